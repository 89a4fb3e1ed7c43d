#include "simhost/serve/serve.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <pthread.h>

#include "simhost/obj/obj_mesh.h"
#include "simhost/serve/connections.h"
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

// Serves, the host thread running on the caller's, until one of the
// signals: then no new connection, the request under way answered (the host
// thread still runs its step), then the host thread ends.
void serveUntil(const sigset_t& signals, Connections& connections, const Guard& guard, HostThread& host)
{
    std::thread loop([&] { connections.run(guard); });
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&signals, &signal);
        connections.stop();
        loop.join();
        host.stop();
    });
    host.loop();
    stopper.join();
}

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

    Connections connections(options.port, requestDeadline(), err);
    Guard guard(newSecret(), connections.port());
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
    routes.install(connections.handling());
    out << "simhost serve: open http://127.0.0.1:" << connections.port() << "/?key=" << guard.secret()
        << " (recording to " << displayText(sessionPath) << ")\n";
    printLines(out, startTranscript);
    serveUntil(signals, connections, guard, host);
    out << "simhost serve: stopped; the session is in " << displayText(sessionPath) << "\n";
    out.flush();
    return 0;
}

}  // namespace simhost::cli

