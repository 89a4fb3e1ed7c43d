#include "simhost/outputs/interruption.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace simhost::cli {

namespace {

struct StopSignal {
    int         number;
    const char* said;  // how the message names it
};

constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT (interrupted)"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP (its terminal was closed)"},
    {SIGPIPE, "SIGPIPE (what read its output stopped reading)"},
};

struct Undo {
    UndoFn undo = nullptr;
    void*  context = nullptr;
};

// Read by the handler; changed only while the signals are held, and by one
// thread at a time.
Undo       g_undos[8];
std::mutex g_undosChanging;
pthread_t  g_thread;

sigset_t stopSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const StopSignal& s : kStopSignals)
        sigaddset(&set, s.number);
    return set;
}

void writeText(const char* text)
{
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void onStopSignal(int number)
{
    // The sets are changed on the thread that installed the handler, under
    // SignalsHeld; another thread would see them half-changed.
    if (!pthread_equal(pthread_self(), g_thread)) {
        pthread_kill(g_thread, number);
        return;
    }
    bool undone = false;
    for (const Undo& u : g_undos) {
        if (u.undo != nullptr && u.undo(u.context))
            undone = true;
    }
    // On a terminal, start from a clean line: the progress line or the
    // echoed ^C may stand there.
    termios terminal{};
    if (tcgetattr(STDERR_FILENO, &terminal) == 0)
        writeText("\r\033[K");
    writeText("simhost: stopped by ");
    for (const StopSignal& s : kStopSignals) {
        if (s.number == number)
            writeText(s.said);
    }
    writeText(undone ? "; no output was written, every file is as it was\n" : "\n");
    _exit(128 + number);
}

}  // namespace

void stopCleanlyOnSignals()
{
    SignalsHeld held;
    g_thread = pthread_self();
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    action.sa_mask = stopSignalSet();
    action.sa_flags = SA_RESTART;
    for (const StopSignal& s : kStopSignals) {
        struct sigaction current {};
        if (sigaction(s.number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaction(s.number, &action, nullptr);
    }
}

void addUndo(UndoFn undo, void* context)
{
    std::lock_guard lock(g_undosChanging);
    for (Undo& u : g_undos) {
        if (u.undo == nullptr) {
            u.context = context;
            u.undo = undo;
            return;
        }
    }
    throw std::runtime_error("too many sets of outputs at once");
}

void removeUndo(void* context)
{
    std::lock_guard lock(g_undosChanging);
    for (Undo& u : g_undos) {
        if (u.context == context)
            u = Undo{};
    }
}

SignalsHeld::SignalsHeld()
{
    sigset_t set = stopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld()
{
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace simhost::cli
