#include "simhost/serve/serve_crash.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace simhost::cli {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The message is made before the step runs: the handler only writes it.
// Two buffers, so that the one being filled is never the one the handler
// may be reading.
constexpr size_t kMessageSize = 4096;
char g_messages[2][kMessageSize];
std::atomic<int> g_current{-1};  // the buffer for the running step, or -1

void putText(int fd, const char* text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "a signal";
}

void onCrash(int signal)
{
    int current = g_current.load();
    putText(STDERR_FILENO, "\nsimhost serve: ");
    putText(STDERR_FILENO, signalName(signal));
    if (current >= 0) {
        putText(STDERR_FILENO, " ");
        putText(STDERR_FILENO, g_messages[current]);
    } else {
        putText(STDERR_FILENO, " outside any step; the server stops\n");
    }
    // The default action ends the process with the signal, as it would have.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void installCrashReport()
{
    static std::vector<char> stack(static_cast<size_t>(SIGSTKSZ) * 4);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action{};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

void crashReportDuring(int line, const std::string& step, const std::string& sessionPath,
                       const std::string& replayCommand)
{
    int next = g_current.load() == 0 ? 1 : 0;
    std::string text = "while the tool ran step " + std::to_string(line) + " \"" + step +
                       "\": the server stops. The session up to that step is in " + sessionPath +
                       "; to reproduce the crash: " + replayCommand + "\n";
    if (text.size() >= kMessageSize)
        text = text.substr(0, kMessageSize - 5) + "...\n";
    std::memcpy(g_messages[next], text.c_str(), text.size() + 1);
    g_current.store(next);
}

void crashReportDone()
{
    g_current.store(-1);
}

}  // namespace simhost::cli
