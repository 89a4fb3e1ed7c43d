// The requests simhost serve answers (the HTTP interface is described in
// serve.h): the page, the state, a step and a save, each checked by the
// guard first; every call into the module goes through the host's one thread.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "simhost/serve/guard.h"
#include "simhost/serve/host_thread.h"
#include "simhost/serve/serve_session.h"
#include "simhost/serve/state_answer.h"
#include "simhost/serve/step_answer.h"

namespace simhost::cli {

class Routes {
public:
    Routes(LiveSession& session, HostThread& host, const Guard& guard, std::ostream& out,
           std::string testsDir = {})
        : session_(session), host_(host), guard_(guard), out_(out), testsDir_(std::move(testsDir))
    {
    }

    // Sets the server's limits, headers and handlers.
    void install(httplib::Server& server);

private:
    void page(httplib::Response& response);
    void step(const httplib::Request& request, httplib::Response& response);
    void save(const httplib::Request& request, httplib::Response& response);
    // A step's (or an undo's) answer: the encoder follows its change, and
    // it goes out in binary when the page asked for that, else as JSON.
    // `start`: when the step began, for its times.
    void answerDone(httplib::Response& response, const LiveStep& done, bool binary,
                    std::chrono::steady_clock::time_point start);
    // On the host thread, before a step plays: the encoder knows the page's
    // positions from the first step on; the step's start, for its times.
    std::chrono::steady_clock::time_point stepBegins();
    // POST /api/save-test.
    void saveTest(const httplib::Request& request, httplib::Response& response);
    // POST /api/undo and /api/redo.
    void undoOrRedo(const httplib::Request& request, httplib::Response& response, bool undo);

    LiveSession&  session_;
    HostThread&   host_;
    const Guard&  guard_;
    std::ostream& out_;
    std::string   testsDir_;  // --tests-dir; empty: no saving as a test
    // Follows every step's change, on the host's thread, so that a page
    // asking for the binary answer gets its handles by their points.
    std::optional<StepAnswerEncoder> encoder_;
    // The mesh's arrays for the binary state, made at its first request.
    std::optional<MeshArrays> meshArrays_;
};

// Each line of a transcript, shown as display text, then flushed.
void printLines(std::ostream& out, const std::vector<std::string>& lines);

}  // namespace simhost::cli
