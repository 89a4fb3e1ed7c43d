// The server's side of the module host: starts the process, checks its
// hello, hands it the module and the mesh, then one step at a time; a
// module host that dies, hangs or breaks the protocol is ended and reported
// as lost, and nothing of the server goes with it.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

#include "simhost/serve/module_host_protocol.h"
#include "simhost/session/session.h"

namespace simhost::cli {

// How to start a module host: the program and its arguments, and what it is
// in words (for the startup line).
struct ModuleHostLaunch {
    std::vector<std::string> argv;
    std::string              description;
};

// The module host is gone: crashed (ended by a signal, exited, closed its
// pipe or sent a malformed frame) or hung (no answer in time, then killed).
// how says it in a few words: "SIGSEGV", "exit status 3", "no answer in 10 s".
struct ModuleHostLost : std::runtime_error {
    ModuleHostLost(bool hung, std::string how, const std::string& message)
        : std::runtime_error(message), hung(hung), how(std::move(how))
    {
    }
    bool        hung;
    std::string how;
};

class ModuleClient {
public:
    // Starts the module host and loads the module in it. Throws
    // ModuleHostLost when it does not come up, std::runtime_error when it
    // speaks another protocol or cannot load the module (its message).
    ModuleClient(const ModuleHostLaunch& launch, const ObjMesh& mesh, const std::string& modulePath,
                 std::chrono::milliseconds stepTimeout);
    ~ModuleClient();  // tells it to quit; ended if it does not
    ModuleClient(const ModuleClient&) = delete;
    ModuleClient& operator=(const ModuleClient&) = delete;

    const Hello& hello() const { return hello_; }
    const Loaded& loaded() const { return loaded_; }
    pid_t pid() const { return started_; }

    // Plays one step; throws ModuleHostLost.
    StepDone play(const Step& step, StepAnswerForm form);
    // Everything the server shows of the host; throws ModuleHostLost.
    HostView snapshot();

private:
    void start(const ModuleHostLaunch& launch);
    void send(FrameWriter& frame, std::chrono::milliseconds timeout);
    FrameReader receive(FrameKind kind, std::chrono::milliseconds timeout);
    // Ends the process (when it still runs) and throws ModuleHostLost.
    [[noreturn]] void lose(bool hung, const std::string& how);
    [[noreturn]] void loseAtEnd();  // the pipe closed: how the process ended
    void end(bool force);
    void drainErrors();

    std::chrono::milliseconds stepTimeout_;
    pid_t       pid_ = -1;      // while it runs
    pid_t       started_ = -1;  // the process started, for messages
    int         toChild_ = -1;
    int         fromChild_ = -1;
    int         errors_ = -1;
    FrameBuffer buffer_;
    std::string errorText_;  // the end of what the module host wrote on its standard error
    Hello       hello_;
    Loaded      loaded_;
};

// A wait status in a few words: "SIGSEGV", "exit status 3".
std::string endedHow(int status);

}  // namespace simhost::cli
