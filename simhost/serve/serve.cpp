#include "simhost/serve/serve.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pthread.h>
#include <sys/random.h>

#include "simhost/session/demo.h"
#include "simhost/session/display_text.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/serve/serve_crash.h"
#include "simhost/serve/serve_page.h"
#include "simhost/serve/serve_session.h"
#include "simhost/session/session.h"

namespace simhost::cli {

namespace {

constexpr size_t kSecretBytes = 32;
constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kServerThreads = 4;
constexpr const char* kCookie = "simhost_key";
constexpr const char* kKeyHeader = "X-Simhost-Key";
// With its charset named, the HTTP library leaves an answer uncompressed
// (it compresses only "application/json" exactly): over loopback brotli
// costs far more time than the bytes it saves (a 10^5-face state: 31 s
// compressed, 0.7 s plain).
constexpr const char* kJson = "application/json; charset=utf-8";

// --- The run's secret --------------------------------------------------------------

std::string newSecret()
{
    unsigned char bytes[kSecretBytes];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error(std::string("cannot draw the server's secret: ") + std::strerror(errno));
        filled += static_cast<size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 0xF];
    }
    return hex;
}

// Takes as long whatever the first differing byte: the time of a refusal
// tells nothing about the secret.
bool sameSecret(const std::string& given, const std::string& secret)
{
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

std::string cookieValue(const httplib::Request& request, const std::string& name)
{
    for (size_t k = 0; k < request.get_header_value_count("Cookie"); ++k) {
        std::string header = request.get_header_value("Cookie", k);
        size_t start = 0;
        while (start <= header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos)
                end = header.size();
            std::string pair = header.substr(start, end - start);
            size_t first = pair.find_first_not_of(' ');
            if (first != std::string::npos && pair.compare(first, name.size() + 1, name + "=") == 0)
                return pair.substr(first + name.size() + 1);
            start = end + 1;
        }
    }
    return "";
}

// --- Who may ask -----------------------------------------------------------------------

class Guard {
public:
    Guard(std::string secret, int port) : secret_(std::move(secret))
    {
        std::string suffix = ":" + std::to_string(port);
        hosts_ = {"127.0.0.1" + suffix, "[::1]" + suffix, "localhost" + suffix};
    }

    const std::string& secret() const { return secret_; }

    // The answer that refuses the request, or nothing when it may go on.
    std::optional<std::string> refusal(const httplib::Request& request) const
    {
        // A page of another site whose name was made to point here sends
        // its own name: refused before the secret is even looked at.
        if (!oneOf(request, "Host", ""))
            return "the Host header must be " + hosts_[0] + ", " + hosts_[1] + " or " + hosts_[2];
        bool keyed = sameSecret(request.get_header_value(kKeyHeader), secret_) ||
                     sameSecret(cookieValue(request, kCookie), secret_) ||
                     (isPage(request) && sameSecret(request.get_param_value("key"), secret_));
        if (!keyed)
            return std::string("this server answers only its own page: open the address it printed, with its key");
        if (request.method != "GET" && request.method != "HEAD" && !oneOf(request, "Origin", "http://"))
            return std::string("a request that changes anything must come from the server's own page (Origin)");
        return std::nullopt;
    }

    static bool isPage(const httplib::Request& request)
    {
        return request.path == "/" && (request.method == "GET" || request.method == "HEAD");
    }

private:
    bool oneOf(const httplib::Request& request, const char* header, const std::string& scheme) const
    {
        if (request.get_header_value_count(header) != 1)
            return false;
        std::string value = request.get_header_value(header);
        return std::any_of(hosts_.begin(), hosts_.end(), [&](const std::string& h) { return value == scheme + h; });
    }

    std::string              secret_;
    std::vector<std::string> hosts_;
};

// --- The host's one thread ----------------------------------------------------------

// Every call into the module runs on the thread that started the server, one
// at a time, as a host calls its tools; the request threads hand their work
// over and wait for it.
class HostThread {
public:
    template <typename Work>
    auto run(Work&& work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::forward<Work>(work));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back([&task] { task(); });
        }
        wake_.notify_one();
        return result.get();
    }

    // Runs the work handed over until stop.
    void loop()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopped_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_one();
    }

private:
    std::mutex                        mutex_;
    std::condition_variable           wake_;
    std::deque<std::function<void()>> jobs_;
    bool                              stopped_ = false;
};

// --- Answers ---------------------------------------------------------------------------------

std::string jsonText(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer(httplib::Response& response, int status, const nlohmann::json& body)
{
    response.status = status;
    response.set_content(jsonText(body), kJson);
}

void refuse(httplib::Response& response, int status, const std::string& why)
{
    answer(response, status, {{"error", why}});
}

// Headers on every answer: nothing cached (the state changes with every
// step), no other site may frame the page or learn its address.
httplib::Headers safetyHeaders()
{
    return {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy", "frame-ancestors 'none'"},
        {"Referrer-Policy", "no-referrer"},
    };
}

std::string shellWord(const std::string& word)
{
    bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+=:,", c) != nullptr;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lines the session starts with: the layers the server was started with.
std::vector<std::string> layerLines(const ServeOptions& options, int32_t layerCount)
{
    auto list = [](const std::vector<int32_t>& layers) {
        std::string text;
        for (int32_t layer : layers)
            text += " " + std::to_string(layer);
        return text;
    };
    int32_t primary = options.primary.value_or(1);
    std::vector<int32_t> foreground = options.foreground.empty() ? std::vector<int32_t>{primary} : options.foreground;
    std::vector<int32_t> background = options.background;
    if (background.empty()) {
        for (int32_t layer = 1; layer <= layerCount; ++layer) {
            if (std::find(foreground.begin(), foreground.end(), layer) == foreground.end())
                background.push_back(layer);
        }
    }
    std::vector<std::string> lines = {"primary " + std::to_string(primary), "foreground" + list(foreground),
                                      background.empty() ? "background none" : "background" + list(background)};
    if (!options.selectLayers.empty())
        lines.push_back("select layer" + list(options.selectLayers));
    return lines;
}

Recording openRecording(const ServeOptions& options)
{
    if (!options.record.empty())
        return Recording(options.record);
    if (options.meshPath.empty())
        return Recording::beside("", "sample");
    std::filesystem::path mesh(options.meshPath);
    return Recording::beside(mesh.parent_path().string(), mesh.stem().string());
}

// The command that plays the recorded session again, as a shell takes it.
std::string replayCommandOf(const ServeOptions& options, const std::string& sessionPath)
{
    std::string command = "simhost run " + shellWord(sessionPath);
    if (!options.meshPath.empty())
        command += " --mesh " + shellWord(options.meshPath);
    if (options.modulePath != TAVRO_MODULE_PATH)
        command += " --module " + shellWord(options.modulePath);
    return command;
}

void printLines(std::ostream& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        out << displayText(line) << "\n";
    out.flush();
}

// One step, with the crash report naming it while it runs.
LiveStep playStep(LiveSession& session, const std::string& line)
{
    struct Done {
        ~Done() { crashReportDone(); }
    } done;
    return session.step(line);
}

// Stops a server once it listens: a stop before that would be lost.
void stopServer(httplib::Server& server)
{
    constexpr int kWaits = 1000;
    for (int i = 0; i < kWaits && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
}

// --- The requests ------------------------------------------------------------------------

class Routes {
public:
    Routes(LiveSession& session, HostThread& host, const Guard& guard, std::ostream& out)
        : session_(session), host_(host), guard_(guard), out_(out)
    {
    }

    void install(httplib::Server& server)
    {
        server.set_payload_max_length(kMaxBody);
        server.set_default_headers(safetyHeaders());
        server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            if (std::optional<std::string> why = guard_.refusal(request)) {
                refuse(response, 403, *why);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get("/", [this](const httplib::Request&, httplib::Response& response) { page(response); });
        server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
            answer(response, 200, host_.run([&] { return session_.state(); }));
        });
        server.Post("/api/step", [this](const httplib::Request& request, httplib::Response& response) {
            step(request, response);
        });
        server.Post("/api/save", [this](const httplib::Request& request, httplib::Response& response) {
            save(request, response);
        });
        server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty())
                return;
            std::string why = response.status == 404   ? "no such page or request"
                              : response.status == 413 ? "the request's body is over 64 KiB"
                                                       : "the request is malformed";
            refuse(response, response.status, why);
        });
        server.set_exception_handler([](const httplib::Request&, httplib::Response& response,
                                        std::exception_ptr error) {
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

private:
    void page(httplib::Response& response)
    {
        response.set_header("Set-Cookie", std::string(kCookie) + "=" + guard_.secret() +
                                              "; Path=/; HttpOnly; SameSite=Strict");
        std::string_view html = livePageHtml();
        response.set_content(html.data(), html.size(), "text/html; charset=utf-8");
    }

    void step(const httplib::Request& request, httplib::Response& response)
    {
        nlohmann::json body;
        try {
            body = nlohmann::json::parse(request.body);
        } catch (const nlohmann::json::parse_error& e) {
            refuse(response, 400, std::string("the body is not JSON: ") + e.what());
            return;
        }
        if (!body.is_object() || !body.contains("step") || !body["step"].is_string()) {
            refuse(response, 400, "the body must be {\"step\": \"ONE SESSION LINE\"}");
            return;
        }
        std::string line = body["step"].get<std::string>();
        host_.run([&] {
            LiveStep done;
            try {
                done = playStep(session_, line);
            } catch (const SessionError& e) {
                refuse(response, 400, e.what());
                return;
            }
            printLines(out_, done.lines);
            nlohmann::json result = {{"ok", done.ok}, {"lines", done.lines}, {"change", std::move(done.change)}};
            if (!done.ok)
                result["failure"] = done.failure;
            answer(response, 200, result);
        });
    }

    void save(const httplib::Request& request, httplib::Response& response)
    {
        nlohmann::json body = nlohmann::json::object();
        try {
            if (!request.body.empty())
                body = nlohmann::json::parse(request.body);
        } catch (const nlohmann::json::parse_error& e) {
            refuse(response, 400, std::string("the body is not JSON: ") + e.what());
            return;
        }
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
            } catch (const std::exception& e) {
                refuse(response, 500, e.what());
            }
        });
    }

    LiveSession&  session_;
    HostThread&   host_;
    const Guard&  guard_;
    std::ostream& out_;
};

// --- Listening ---------------------------------------------------------------------------

// The server on 127.0.0.1 and, where it can have the same port, on [::1].
class Listeners {
public:
    // Binds 127.0.0.1 on the port (any free one for 0), then [::1] on the
    // same; only the first is a must.
    Listeners(int port, std::ostream& err)
    {
        port_ = port;
        if (port_ == 0)
            port_ = v4_.bind_to_any_port("127.0.0.1");
        else if (!v4_.bind_to_port("127.0.0.1", port_))
            port_ = -1;
        if (port_ < 0)
            throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
        both_ = v6_.bind_to_port("::1", port_);
        if (!both_)
            err << "simhost serve: cannot listen on [::1]:" << port_ << " too; serving on 127.0.0.1 only\n";
    }

    int port() const { return port_; }

    void install(Routes& routes)
    {
        routes.install(v4_);
        if (both_)
            routes.install(v6_);
    }

    // Serves, the host thread running on the caller's, until one of the
    // signals: then no new connection, the requests under way answered (the
    // host thread still runs their steps), then the host thread ends.
    void serveUntil(const sigset_t& signals, HostThread& host)
    {
        std::thread v4Thread([&] { v4_.listen_after_bind(); });
        std::thread v6Thread([&] {
            if (both_)
                v6_.listen_after_bind();
        });
        std::thread stopper([&] {
            int signal = 0;
            sigwait(&signals, &signal);
            stopServer(v4_);
            if (both_)
                stopServer(v6_);
            v4Thread.join();
            v6Thread.join();
            host.stop();
        });
        host.loop();
        stopper.join();
    }

private:
    httplib::Server v4_;
    httplib::Server v6_;
    int             port_ = 0;
    bool            both_ = false;
};

// Blocks the signals that end the server, so that only the thread that waits
// for them gets them.
sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Opens the live session and plays the lines it starts with, returning what
// they printed; every step names itself to the crash report as it runs.
std::vector<std::string> startSession(std::optional<LiveSession>& session, const ServeOptions& options,
                                      std::shared_ptr<const ObjMesh> mesh, Recording recording,
                                      const std::string& replayCommand)
{
    std::vector<std::string> startLines = layerLines(options, mesh->layerCount());
    std::string sessionPath = recording.path();
    session.emplace(std::move(mesh), options.meshPath, options.modulePath, std::move(recording), options.outMesh);
    if (!options.outMesh.empty())
        session->checkSave();
    session->beforeStep = [sessionPath, replayCommand](int number, const std::string& text) {
        crashReportDuring(number, text, sessionPath, replayCommand);
    };
    std::vector<std::string> printed;
    for (const std::string& line : startLines) {
        LiveStep done = playStep(*session, line);
        if (!done.ok)
            throw std::runtime_error("cannot start with \"" + line + "\": " + done.failure);
        printed.insert(printed.end(), done.lines.begin(), done.lines.end());
    }
    return printed;
}

}  // namespace

int serve(const ServeOptions& options, std::ostream& out, std::ostream& err)
{
    auto mesh =
        std::make_shared<const ObjMesh>(options.meshPath.empty() ? sampleMesh() : readObjFile(options.meshPath));
    for (const std::string& warning : mesh->warnings)
        err << "simhost: " << warning << "\n";

    Listeners listeners(options.port, err);
    Guard guard(newSecret(), listeners.port());
    Recording recording = openRecording(options);
    std::string sessionPath = recording.path();
    std::string replayCommand = replayCommandOf(options, sessionPath);

    sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    installCrashReport();
    std::optional<LiveSession> session;
    std::vector<std::string> startTranscript;
    try {
        startTranscript = startSession(session, options, mesh, std::move(recording), replayCommand);
    } catch (...) {
        // Nothing of a server that did not start is left behind.
        session.reset();
        std::filesystem::remove(sessionPath);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        throw;
    }

    HostThread host;
    Routes routes(*session, host, guard, out);
    listeners.install(routes);
    out << "simhost serve: open http://127.0.0.1:" << listeners.port() << "/?key=" << guard.secret()
        << " (recording to " << displayText(sessionPath) << ")\n";
    printLines(out, startTranscript);
    listeners.serveUntil(signals, host);
    out << "simhost serve: stopped; the session is in " << displayText(sessionPath) << "\n";
    out.flush();
    return 0;
}

}  // namespace simhost::cli
