#include "simhost/serve/serve.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <pthread.h>

#include "simhost/obj/obj_mesh.h"
#include "simhost/serve/guard.h"
#include "simhost/serve/host_thread.h"
#include "simhost/serve/routes.h"
#include "simhost/serve/serve_crash.h"
#include "simhost/serve/serve_session.h"
#include "simhost/session/demo.h"
#include "simhost/session/display_text.h"

namespace simhost::cli {

namespace {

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

// Stops a server once it listens: a stop before that would be lost.
void stopServer(httplib::Server& server)
{
    constexpr int kWaits = 1000;
    for (int i = 0; i < kWaits && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.stop();
}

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

