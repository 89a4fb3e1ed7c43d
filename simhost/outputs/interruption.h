// A run stopped by a signal: SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal
// closed) or SIGPIPE (what reads the transcript stopped reading). Every set
// of outputs still open is undone, so that no temporary file is left and
// every target is as it was; a line on standard error says what stopped the
// run, and the process exits with 128 + the signal's number, as a shell
// reports a process the signal ended.
#pragma once

#include <signal.h>

namespace simhost::cli {

// Handles those signals from now on, on behalf of the calling thread; a
// signal another thread receives is passed on to it. A signal the process
// was started with ignored (nohup, a background job) stays ignored.
void stopCleanlyOnSignals();

// Undoes one set of outputs from inside the signal handler, so it may make
// only async-signal-safe calls. True when the set had outputs not yet
// committed (now undone).
using UndoFn = bool (*)(void* context);

// A set registers its undo while it lives. Call both while SignalsHeld.
void addUndo(UndoFn undo, void* context);
void removeUndo(void* context);

// Holds those signals back on this thread while alive, so that the handler
// never sees a set of outputs half-way through a change; a signal arriving
// meanwhile is handled as soon as the outermost holder ends.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace simhost::cli
