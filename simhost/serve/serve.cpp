/*
 * Runs the server from start to stop. serve() loads the mesh, takes the port, opens the recording
 * and plays the starting lines, so that a bad layer or an unusable recording ends the start before
 * a request is answered. The caller's thread then becomes the host thread, while one thread
 * handles connections and another waits for SIGINT or SIGTERM. Failures to start come out as
 * exceptions, with the new recording removed once the session had begun to open; a stop by signal
 * returns 0.
 */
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
#include "simhost/serve/module_host_choice.h"
#include "simhost/serve/serve_session.h"
#include "simhost/session/demo.h"
#include "simhost/session/session.h"
#include "simhost/session/display_text.h"

namespace simhost::cli {

namespace {

// The lines the session starts with: the layers the server was started with.
std::vector<std::string> layerLines(const ServeOptions& options, int32_t layerCount)
{
    // Puts a space before each number, so {2, 3} becomes " 2 3" and can follow a keyword directly.
    auto list = [](const std::vector<int32_t>& layers) {
        std::string text;
        for (int32_t layer : layers)
            text += " " + std::to_string(layer);
        return text;
    };
    int32_t primary = options.primary.value_or(1);
    std::vector<int32_t> foreground = options.foreground.empty() ? std::vector<int32_t>{primary} : options.foreground;
    std::vector<int32_t> background = options.background;
    // Without a choice, the background is the layers not in the foreground. With three layers and
    // no options the lines are "primary 1", "foreground 1" and "background 2 3"; with a single
    // layer the last one is "background none".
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

// An explicit --record path wins. Otherwise the mesh's place and name are used: "work/part.obj"
// gives the folder "work" and the stem "part".
Recording openRecording(const ServeOptions& options)
{
    if (!options.record.empty())
        return Recording(options.record);
    if (options.meshPath.empty())
        return Recording::beside("", "sample");
    std::filesystem::path mesh(options.meshPath);
    return Recording::beside(mesh.parent_path().string(), mesh.stem().string());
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
        // The order matters: a request under way may be waiting in host.run, so the connections
        // must finish while the host thread still works. Stopping the host first could leave
        // loop.join() waiting forever.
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
    // Only fills the set. serve() blocks these signals with pthread_sigmask before the threads are
    // made, which inherit the mask; sigwait needs them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// The lines a session starts with: the layers the server was started with,
// or the steps of the recording it resumes.
std::vector<std::string> startLines(const ServeOptions& options, int32_t layerCount)
{
    if (options.resume.empty())
        return layerLines(options, layerCount);
    if (options.primary || !options.foreground.empty() || !options.background.empty() ||
        !options.selectLayers.empty())
        throw std::runtime_error("--resume takes the layers from the recording it resumes: leave out --primary, "
                                 "--foreground, --background and --select-layer");
    std::vector<std::string> lines;
    for (const Step& step : readSessionFile(options.resume).steps)
        lines.push_back(step.text);
    return lines;
}

ModuleHostSetup moduleHostSetup(const ServeOptions& options)
{
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(options.stepTimeout > 0 && options.stepTimeout <= 24 * 3600))
        throw std::runtime_error("--step-timeout is a number of seconds above 0 and up to a day");
    ModuleHostSetup setup;
    setup.launch = chooseModuleHost(options.modulePath, {options.loader, options.moduleHost});
    // Multiplied before the cast, so fractions of a second count: 1.5 becomes 1500 ms.
    setup.stepTimeout = std::chrono::milliseconds(static_cast<int64_t>(options.stepTimeout * 1000));
    return setup;
}

// Opens the live session and plays the lines it starts with, returning what
// they printed.
std::vector<std::string> startSession(std::optional<LiveSession>& session, const ServeOptions& options,
                                      std::shared_ptr<const ObjMesh> mesh, Recording recording)
{
    // Worked out before the session opens, so options that clash with --resume are refused before
    // a module host is chosen.
    std::vector<std::string> lines = startLines(options, mesh->layerCount());
    session.emplace(std::move(mesh), options.meshPath, options.modulePath, moduleHostSetup(options),
                    std::move(recording), options.outMesh);
    if (!options.outMesh.empty())
        session->checkSave();
    std::vector<std::string> printed;
    size_t start = 0;  // the leading layer lines: the session's start, never undone
    // Rests on the order of StepKind: an enumerator added ahead of Background would count as a
    // layer line here. The scan stops at the first other step, so a layer line further on in a
    // resumed recording is not part of the start.
    while (start < lines.size() && parseStep(lines[start]).kind <= StepKind::Background)
        ++start;
    // The first line that fails ends the start, since later ones may build on it.
    for (const std::string& line : lines) {
        LiveStep done = session->step(line);
        if (!done.ok && options.resume.empty())
            throw std::runtime_error("cannot start with \"" + line + "\": " + done.failure);
        if (!done.ok)
            throw std::runtime_error("cannot resume " + options.resume + ": its step \"" + line + "\" is not " +
                                     "carried out: " + done.failure);
        printed.insert(printed.end(), done.lines.begin(), done.lines.end());
    }
    // start is an index into lines: three layer lines followed by two steps give 3.
    session->startHere(start);
    return printed;
}

}  // namespace

int serve(const ServeOptions& options, std::ostream& out, std::ostream& err)
{
    auto mesh =
        std::make_shared<const ObjMesh>(options.meshPath.empty() ? sampleMesh() : readObjFile(options.meshPath));
    for (const std::string& warning : mesh->warnings)
        err << "simhost: " << warning << "\n";

    // The port is taken before the recording is opened, so a failure here leaves no recording
    // behind. The guard and the printed link use connections.port(), the port in use, not the
    // option.
    Connections connections(options.port, requestDeadline(), err);
    Guard guard(newSecret(), connections.port());
    Recording recording = openRecording(options);
    // Copied now because recording is moved into the session below, while the path is still needed
    // for the clean-up and the messages.
    std::string sessionPath = recording.path();

    sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::optional<LiveSession> session;
    std::vector<std::string> startTranscript;
    try {
        startTranscript = startSession(session, options, mesh, std::move(recording));
    } catch (...) {
        // Nothing of a server that did not start is left behind.
        session.reset();
        // The session owns the recording, so it is let go before the file is removed. The signals
        // are then unblocked for the caller.
        std::filesystem::remove(sessionPath);
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        throw;
    }

    // Nothing runs on the host until serveUntil() enters its loop, so the handlers have to be
    // installed before that. The starting lines above were played directly, as no other thread
    // used the session yet.
    HostThread host;
    Routes routes(*session, host, guard, out, options.testsDir);
    routes.install(connections.handling());
    out << "simhost serve: " << displayText(session->moduleHostLine()) << "\n";
    out << "simhost serve: open http://127.0.0.1:" << connections.port() << "/?key=" << guard.secret()
        << " (recording to " << displayText(sessionPath) << ")\n";
    printLines(out, startTranscript);
    serveUntil(signals, connections, guard, host);
    out << "simhost serve: stopped; the session is in " << displayText(sessionPath) << "\n";
    out.flush();
    return 0;
}

}  // namespace simhost::cli

