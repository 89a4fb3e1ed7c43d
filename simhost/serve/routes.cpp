/*
 * Answers the page's HTTP requests from one live session. install() wires the paths; a request
 * passes the guard in the pre-routing handler, then its handler checks the body where one is
 * expected and gives host_.run a lambda that does the session's work. Those lambdas hold locals by
 * reference, so run() has to wait for them to end. Steps, undo and redo share one path:
 * stepBegins(), the session call, then answerDone(), which moves encoder_ along and writes the
 * answer. encoder_ and meshArrays_ are touched only inside such lambdas, which is why they have no
 * lock.
 */
#include "simhost/serve/routes.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "simhost/obj/mesh_text.h"
#include "simhost/serve/http_limits.h"
#include "simhost/serve/serve_page.h"
#include "simhost/session/display_text.h"
#include "simhost/session/session.h"

namespace simhost::cli {

namespace {

// With its charset named, the HTTP library leaves an answer uncompressed
// (it compresses only "application/json" exactly): over loopback brotli
// costs far more time than the bytes it saves (a 10^5-face state: 31 s
// compressed, 0.7 s plain).
constexpr const char* kJson = "application/json; charset=utf-8";

std::string jsonText(const nlohmann::json& value)
{
    // Compact output, with no line breaks or indentation. Under the library's default error
    // handler, a string that is not valid UTF-8, such as a file name in another encoding, would
    // make dump() throw; here its bad bytes become U+FFFD.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    response.set_content(jsonText(body), kJson);
}

// The server's times of a step, as the page's benchmark reads them, in
// milliseconds: the tool's builds (timed in the module host), the step
// played (sent to the module host, played there, its change back and
// taken in) and the whole answer (played and encoded).
std::string serverTiming(double build, double played, double whole)
{
    // snprintf cuts the text at 127 characters rather than run over the buffer. Times of 1.5, 2
    // and 2.25 give "build;dur=1.500, play;dur=2.000, answer;dur=2.250".
    char text[128];
    std::snprintf(text, sizeof text, "build;dur=%.3f, play;dur=%.3f, answer;dur=%.3f", build, played, whole);
    return text;
}

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock does not jump when the system's time is set, and the double keeps fractions
    // of a millisecond.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Whether the request asks for the binary answer (step_answer.h).
bool wantsBinary(const httplib::Request& request)
{
    // A substring match, so the type may stand among others in Accept; without the header the
    // value is empty and the answer is JSON.
    return request.get_header_value("Accept").find(kStepAnswerType) != std::string::npos;
}

void refuse(httplib::Response& response, int status, const std::string& why)
{
    answer(response, status, {{"error", why}});
}


}  // namespace

void printLines(std::ostream& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        out << displayText(line) << "\n";
    out.flush();
}



// The handlers keep `this`, so the Routes object must outlive the last request the server handles.
void Routes::install(httplib::Server& server)
{
    // The connection layer has bounded the request before it gets here
    // (http_limits.h); the library's own bound stays as a second one.
    server.set_payload_max_length(kMaxBody);
    server.set_default_headers(safetyHeaders());
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        // Handled ends the routing: a refused request reaches none of the handlers below.
        if (std::optional<std::string> why = guard_.refusal(request)) {
            refuse(response, 403, *why);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/", [this](const httplib::Request&, httplib::Response& response) { page(response); });
    // The page's script, apart from its HTML: with its charset named the
    // HTTP library sends it as it is, where compressing it took most of a
    // second before the page's first byte.
    server.Get("/live.js", [](const httplib::Request&, httplib::Response& response) {
        std::string_view script = livePageScript();
        response.set_content(script.data(), script.size(), "application/javascript; charset=utf-8");
    });
    server.Get("/api/state", [this](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Accept").find(kStateAnswerType) == std::string::npos) {
            answer(response, 200, host_.run([&] { return session_.state(); }));
            return;
        }
        response.status = 200;
        // Encoded on the host thread, so no step can run between reading the parts and writing
        // them out. The mesh arrays are kept for later requests, which holds only while the
        // session's mesh stays the same.
        response.body = host_.run([&] {
            LiveSession::StateParts parts = session_.stateParts();
            if (!meshArrays_)
                meshArrays_.emplace(meshArrays(parts.mesh));
            return encodeState(parts, *meshArrays_);
        });
        response.set_header("Content-Type", kStateAnswerType);
    });
    server.Post("/api/step", [this](const httplib::Request& request, httplib::Response& response) {
        step(request, response);
    });
    server.Post("/api/save", [this](const httplib::Request& request, httplib::Response& response) {
        save(request, response);
    });
    server.Post("/api/save-test", [this](const httplib::Request& request, httplib::Response& response) {
        saveTest(request, response);
    });
    server.Post("/api/undo", [this](const httplib::Request& request, httplib::Response& response) {
        undoOrRedo(request, response, true);
    });
    server.Post("/api/redo", [this](const httplib::Request& request, httplib::Response& response) {
        undoOrRedo(request, response, false);
    });
    // The library calls this for error statuses, those set by refuse() included. A body already
    // there is such an answer and stays; an empty one means that the library itself turned the
    // request down.
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (!response.body.empty())
            return;
        // The 413 text spells out the size, so it does not follow a change of kMaxBody.
        std::string why = response.status == 404   ? "no such page or request"
                          : response.status == 413 ? "the request's body is over 64 KiB"
                                                   : "the request is malformed";
        refuse(response, response.status, why);
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                    std::exception_ptr error) {
        // Stays the answer when what was thrown is not a std::exception. An exception_ptr can be
        // looked into only by rethrowing it.
        std::string why = "the server failed";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        refuse(response, 500, why);
    });
}

void Routes::page(httplib::Response& response)
{
    response.set_header("Set-Cookie", guard_.setCookie());
    std::string_view html = livePageHtml();
    response.set_content(html.data(), html.size(), "text/html; charset=utf-8");
}

void Routes::step(const httplib::Request& request, httplib::Response& response)
{
    nlohmann::json body;
    try {
        // Parsed before host_.run, so a malformed body takes none of the host thread's time.
        body = nlohmann::json::parse(request.body);
    } catch (const nlohmann::json::parse_error& e) {
        refuse(response, 400, std::string("the body is not JSON: ") + e.what());
        return;
    }
    // The order matters: [] with a key throws on an array and would add a null member to an object
    // that lacks it. The body ["step"] stops at the first test, {"step": 5} at the last.
    if (!body.is_object() || !body.contains("step") || !body["step"].is_string()) {
        refuse(response, 400, "the body must be {\"step\": \"ONE SESSION LINE\"}");
        return;
    }
    // value() below would throw on another type, so a "continues" of 1 is refused here; an absent
    // one counts as false.
    if (body.contains("continues") && !body["continues"].is_boolean()) {
        refuse(response, 400, "\"continues\" is true or false");
        return;
    }
    std::string line = body["step"].get<std::string>();
    bool continues = body.value("continues", false);
    const bool binary = wantsBinary(request);
    host_.run([&] {
        auto start = stepBegins();
        LiveStep done;
        try {
            // A step that throws SessionError skips answerDone(), so encoder_ does not move; this
            // relies on such a step leaving the session as it was. A step that comes back with ok
            // false is still answered through answerDone(), with status 200.
            done = session_.step(line, continues);
        } catch (const SessionError& e) {
            refuse(response, 400, e.what());
            return;
        }
        answerDone(response, done, binary, start);
    });
}

std::chrono::steady_clock::time_point Routes::stepBegins()
{
    // Must come before the session plays the step: made afterwards, the encoder would start from
    // positions that already hold the change follow() is about to be given. The clock is read
    // after this, so the one-time cost is not counted in the first step's times.
    if (!encoder_)
        encoder_.emplace(session_.pagePositions());
    return std::chrono::steady_clock::now();
}

void Routes::answerDone(httplib::Response& response, const LiveStep& done, bool binary,
                        std::chrono::steady_clock::time_point start)
{
    // Read before the encoding below, so that "play" leaves it out.
    double played = millisecondsSince(start);
    double build = done.buildSeconds * 1000;
    // Done for JSON answers too, though only the binary one uses the links: an encoder that missed
    // a change would be behind at the next binary request.
    HandleLinks links = encoder_->follow(done.change);
    if (binary) {
        response.status = 200;
        response.body = encodeStepAnswer(done, links);
        response.set_header("Content-Type", kStepAnswerType);
    } else {
        nlohmann::json result = {{"ok", done.ok}, {"lines", done.lines}, {"change", changeJson(done.change)}};
        if (!done.ok)
            result["failure"] = done.failure;
        answer(response, 200, result);
    }
    // The second reading comes after the body is made, so "answer" covers playing and encoding but
    // not the sending.
    response.set_header("Server-Timing", serverTiming(build, played, millisecondsSince(start)));
    printLines(out_, done.lines);
}

void Routes::saveTest(const httplib::Request& request, httplib::Response& response)
{
    // Compared byte for byte: "{ }" is refused here, although save(), which parses its body, takes
    // it.
    if (request.body != "{}" && !request.body.empty()) {
        refuse(response, 400, "the body must be {}: the test goes into the folder simhost serve was started with");
        return;
    }
    if (testsDir_.empty()) {
        refuse(response, 409, "no folder for tests: start simhost serve with --tests-dir DIR");
        return;
    }
    host_.run([&] {
        try {
            // The link names the running program, so the expected transcript comes from the same
            // program as the session. With the error_code form an unreadable link gives an empty
            // path instead of throwing.
            std::error_code error;
            std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
            std::string written = session_.saveAsTest(testsDir_, self);
            out_ << "wrote recorded test: " << displayText(written) << "\n";
            out_.flush();
            answer(response, 200, {{"written", written}});
        } catch (const std::exception& e) {
            refuse(response, 500, e.what());
        }
    });
}

void Routes::undoOrRedo(const httplib::Request& request, httplib::Response& response, bool undo)
{
    if (request.body != "{}" && !request.body.empty()) {
        refuse(response, 400, "the body must be {}");
        return;
    }
    const bool binary = wantsBinary(request);
    host_.run([&] {
        auto start = stepBegins();
        LiveStep done;
        try {
            // An undo or redo yields a LiveStep with a change of its own, so the encoder follows
            // it forward like a played step. With nothing to undo or redo, neither the encoder nor
            // the transcript moves.
            done = undo ? session_.undo() : session_.redo();
        } catch (const NothingToDo& e) {
            refuse(response, 409, e.what());
            return;
        }
        answerDone(response, done, binary, start);
    });
}

void Routes::save(const httplib::Request& request, httplib::Response& response)
{
    nlohmann::json body = nlohmann::json::object();
    try {
        if (!request.body.empty())
            body = nlohmann::json::parse(request.body);
    } catch (const nlohmann::json::parse_error& e) {
        refuse(response, 400, std::string("the body is not JSON: ") + e.what());
        return;
    }
    // Both tests are needed: null and [] count as empty too but are no objects. An empty request
    // body has stayed the {} set above and passes.
    if (!body.is_object() || !body.empty()) {
        refuse(response, 400, "the body must be {}: the file is the one simhost serve was started with");
        return;
    }
    if (session_.outMesh().empty()) {
        refuse(response, 409, "no file to save to: start simhost serve with --out-mesh FILE.obj");
        return;
    }
    host_.run([&] {
        try {
            std::string written = session_.save();
            out_ << "wrote edited mesh: " << displayText(written) << "\n";
            out_.flush();
            answer(response, 200, {{"written", written}});
        } catch (const MeshChanged& e) {
            // The mesh file is no longer what the session was started on:
            // nothing to save from it, and the session goes on.
            refuse(response, 409, e.what());
        } catch (const std::exception& e) {
            refuse(response, 500, e.what());
        }
    });
}

}  // namespace simhost::cli
