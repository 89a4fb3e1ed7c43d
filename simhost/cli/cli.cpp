#include "simhost/cli/cli.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include <CLI/CLI.hpp>

#include "simhost/cli/demo.h"
#include "simhost/cli/display_text.h"
#include "simhost/cli/interruption.h"
#include "simhost/cli/mesh_info.h"
#include "simhost/cli/obj_mesh.h"
#include "simhost/cli/output_files.h"
#include "simhost/cli/picture.h"
#ifdef SIMHOST_HAVE_REPLAY
#include "simhost/cli/replay.h"
#endif
#include "simhost/cli/progress.h"
#include "simhost/cli/runner.h"
#ifdef SIMHOST_HAVE_SERVE
#include "simhost/cli/serve.h"
#endif
#include "simhost/cli/session.h"
#include "simhost/cli/transcript.h"

#ifdef SIMHOST_HAVE_VALIDATE
#include "simhost/validate/validator.h"
#endif

namespace simhost::cli {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kCommands = "run, demo, info, validate, serve";

struct Outputs {
    std::string mesh;     // the edited mesh, OBJ
    std::string picture;  // PNG or SVG
    std::string replay;   // the session in 3D, one HTML page
    std::map<std::string, std::string> texts;  // further files: path -> content
    std::map<std::string, const ObjMesh*> inputMeshes;  // path -> mesh as it was before the session
    // The files the run reads, which no output may replace but for the
    // edited mesh on the mesh (an edit in place); empty for built-in ones.
    std::string sessionFile;  // "-": standard input
    std::string meshFile;
};

struct Common {
    std::string module = TAVRO_MODULE_PATH;
    std::string axis = "z";
    bool        json = false;
    bool        quiet = false;
    bool        allHandles = false;
    bool        allPoints = false;  // the text transcript lists every moved point
    bool        strict = false;     // a step that has no effect fails the run
};

Axis axisOf(const std::string& name)
{
    return name == "x" ? Axis::X : name == "y" ? Axis::Y : Axis::Z;
}

std::string baseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// The session named on the command line; "-" is standard input.
Session readSession(const std::string& path)
{
    return path == "-" ? readSessionInput() : readSessionFile(path);
}

ObjMesh readMesh(const std::string& path, Progress& progress)
{
    progress.phase("reading " + displayText(path));
    ObjMesh mesh = readObjFile(path);
    progress.done();
    return mesh;
}

// Checks every output path, runs the session printing each step as it
// completes, and produces everything that can fail, each output staged
// beside its target and the end of the transcript, before anything is
// renamed into place; then prints that end.
void execute(const Session& session, std::shared_ptr<const ObjMesh> input, const std::string& meshName,
             const Common& common, const Outputs& outputs, Transcript& transcript, Progress& progress)
{
    if (!outputs.picture.empty() && !pictureFormatOf(outputs.picture))
        throw std::runtime_error("the picture \"" + outputs.picture + "\" must end in .png or .svg");
#ifndef SIMHOST_HAVE_REPLAY
    // The 32-bit build has no replay page, as it has no pictures.
    if (!outputs.replay.empty())
        throw std::runtime_error("this build of simhost writes no replays (the 64-bit build does)");
#endif
    OutputFiles files;
    if (!outputs.sessionFile.empty())
        files.reads(RunInput::Session, outputs.sessionFile);
    if (!outputs.meshFile.empty())
        files.reads(RunInput::Mesh, outputs.meshFile);
    files.reads(RunInput::Module, common.module);
    if (!outputs.mesh.empty())
        files.declare(outputs.mesh, RunInput::Mesh);
    if (!outputs.picture.empty())
        files.declare(outputs.picture);
    if (!outputs.replay.empty())
        files.declare(outputs.replay);
    for (const auto& [path, input] : outputs.inputMeshes)
        files.declare(path);
    for (const auto& [path, text] : outputs.texts)
        files.declare(path);

    transcript.begin(displayText(baseName(session.name)), displayText(baseName(meshName)),
                     displayText(common.module));
    size_t played = 0;
#ifdef SIMHOST_HAVE_REPLAY
    std::optional<ReplayRecorder> replay;
    if (!outputs.replay.empty())
        replay.emplace(*input);
#endif
    auto observe = [&](const StepRecord& step, const Host& host) {
        progress.phase("step " + std::to_string(++played) + " of " + std::to_string(session.steps.size()), true);
        transcript.step(step);
#ifdef SIMHOST_HAVE_REPLAY
        if (replay)
            replay->record(step, host);
#else
        (void)host;
#endif
    };
    progress.phase("running " + displayText(session.name));
    RunOptions options;
    options.strict = common.strict;
    RunResult result = runSession(session, std::move(input), meshName, common.module, observe, options);
    const ObjMesh& mesh = *result.mesh;
    progress.done();
    result.sessionName = displayText(baseName(session.name));
    result.meshName = displayText(baseName(meshName));
    result.modulePath = displayText(common.module);

    std::vector<WrittenFile> written;
    if (!outputs.mesh.empty()) {
        progress.phase("writing " + displayText(outputs.mesh));
        files.stage(outputs.mesh, [&](const std::string& temporary) { writeObjFile(mesh, result.after, temporary); });
        written.push_back({"edited mesh", displayText(outputs.mesh)});
    }
    if (!outputs.picture.empty()) {
        progress.phase("drawing " + displayText(outputs.picture));
        PictureOptions options;
        options.axis = axisOf(common.axis);
        options.allHandleNumbers = common.allHandles;
        files.stage(outputs.picture, [&](const std::string& temporary) {
            drawPicture(result, options, *pictureFormatOf(outputs.picture), temporary);
        });
        written.push_back({"picture", displayText(outputs.picture)});
    }
#ifdef SIMHOST_HAVE_REPLAY
    if (replay) {
        progress.phase("writing " + displayText(outputs.replay));
        files.stage(outputs.replay, [&](const std::string& temporary) {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            replay->writePage(file, result.sessionName + " on " + result.meshName);
            file.close();
            if (!file)
                throw std::runtime_error("cannot write \"" + temporary + "\"");
        });
        written.push_back({"replay", displayText(outputs.replay)});
    }
#endif
    for (const auto& [path, input] : outputs.inputMeshes) {
        std::vector<Vec3d> before;
        for (const MeshPoint& p : input->mesh.points())
            before.push_back(p.position);
        files.stage(path, [&](const std::string& temporary) { writeObjFile(*input, before, temporary); });
        written.push_back({"sample mesh", displayText(path)});
    }
    for (const auto& [path, text] : outputs.texts) {
        files.stage(path, text);
        written.push_back({"session", displayText(path)});
    }
    progress.done();
    std::string ending = transcript.ending(result, written);
    files.commit([&] { transcript.end(ending); });
}

void commonOptions(CLI::App* command, Common& common)
{
    command->add_option("--module", common.module, "the tool module to load")->capture_default_str();
    command->add_flag("--json", common.json, "print the transcript as JSON Lines: one object per line");
    command->add_flag("-q,--quiet", common.quiet, "print no transcript, only errors");
}

void pictureOptions(CLI::App* command, Common& common)
{
    command->add_option("--axis", common.axis, "the axis the picture looks along (from its positive side)")
        ->check(CLI::IsMember({"x", "y", "z"}))
        ->capture_default_str();
    command->add_flag("--handles", common.allHandles, "number every handle in the picture, however many");
}

// An empty path (an unset shell variable, most often) names no file, and is
// not taken as "no such output".
const CLI::Validator kNamesAFile(
    [](const std::string& path) { return path.empty() ? std::string("the path is empty") : std::string(); }, "");

// A first word that is no option and no command: say so and list them.
bool unknownCommand(int argc, const char* const* argv, std::ostream& err)
{
    if (argc < 2 || argv[1][0] == '-')
        return false;
    std::string word = argv[1];
    for (const char* command : {"run", "demo", "info", "validate", "serve"}) {
        if (word == command)
            return false;
    }
#ifndef SIMHOST_HAVE_VALIDATE
    if (word == "validate") {
        err << "simhost: this build has no validator\n";
        return true;
    }
#endif
#ifndef SIMHOST_HAVE_SERVE
    if (word == "serve") {
        err << "simhost: this build has no server (the 64-bit build has)\n";
        return true;
    }
#endif
    err << "simhost: \"" << displayText(word) << "\" is not a command; the commands are: " << kCommands
        << " (simhost --help tells more)\n";
    return true;
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"simhost: runs the KR_Tavro_Mek tool on meshes as its host would, replaying a person's gestures"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("simhost ") + SIMHOST_VERSION);

    Common common;
    Outputs runOutputs;
    std::string sessionPath;
    std::string meshPath;
    CLI::App* run = app.add_subcommand("run", "play a session file on a mesh");
    run->add_option("SESSION", sessionPath, "the session: one step per line (\"-\": standard input)")->required();
    run->add_option("--mesh", meshPath, "the mesh, Wavefront OBJ (default: the built-in sample)")->check(kNamesAFile);
    run->add_option("--out-mesh", runOutputs.mesh, "where to write the edited mesh (OBJ)")->check(kNamesAFile);
    run->add_option("--picture", runOutputs.picture, "where to draw the picture (.png or .svg)")->check(kNamesAFile);
    run->add_option("--html", runOutputs.replay, "where to write the replay: the session in 3D, one HTML file")
        ->check(kNamesAFile);
    run->add_flag("--strict", common.strict,
                  "fail the run at a pick, drag, typed value or apply that has no effect (the transcript says why)");
    run->add_flag("--all-points", common.allPoints,
                  "list every moved point at the end of the text transcript, not only the first " +
                      std::to_string(kPointsListed));
    commonOptions(run, common);
    pictureOptions(run, common);

    std::string demoDirectory = "demo-out";
    CLI::App* demo = app.add_subcommand("demo", "play the built-in session on the built-in sample mesh");
    demo->add_option("--out", demoDirectory, "directory for the picture and the meshes")
        ->capture_default_str()
        ->check(kNamesAFile);
    commonOptions(demo, common);
    pictureOptions(demo, common);

    std::string infoMeshPath;
    HandleQuery query;
    CLI::App* info = app.add_subcommand("info", "list a mesh's layers, and the handles the tool offers on it");
    info->add_option("MESH", infoMeshPath, "the mesh, Wavefront OBJ")->required();
    CLI::Option* primary = info->add_option("--primary", query.primary, "list the handles with this edited layer");
    info->add_option("--foreground", query.foreground, "the foreground layers (default: the edited layer)");
    info->add_option("--background", query.background, "the background layers (default: none)");
    info->add_option("--select-layer", query.selectLayers, "select every point of these layers first");
    info->add_option("--module", common.module, "the tool module to ask")->capture_default_str();

#ifdef SIMHOST_HAVE_VALIDATE
    simhost::validate::Options validateOptions;
    uint64_t replaySeed = 0;
    CLI::App* validate = app.add_subcommand("validate", "check the module against a model of the tool on random sessions");
    validate->add_option("MODULE", validateOptions.modulePath, "the tool module to check")->required();
    validate->add_option("--sessions", validateOptions.sessions, "how many random sessions")->capture_default_str();
    validate->add_option("--seed", validateOptions.seed, "the first session's seed")->capture_default_str();
    validate->add_option("--jobs", validateOptions.jobs, "child processes at a time (default: one per core)");
    CLI::Option* replay = validate->add_option("--replay", replaySeed, "run only this session's seed, verbosely");
#endif

#ifdef SIMHOST_HAVE_SERVE
    ServeOptions serveOptions;
    CLI::App* serveCommand = app.add_subcommand("serve", "try the tool by hand in a browser, recording a session");
    serveCommand->add_option("--mesh", serveOptions.meshPath, "the mesh, Wavefront OBJ (default: the built-in sample)")
        ->check(kNamesAFile);
    serveCommand->add_option("--module", common.module, "the tool module to load")->capture_default_str();
    serveCommand->add_option("--port", serveOptions.port, "the port on 127.0.0.1 and ::1 (default: a free one)")
        ->check(CLI::Range(0, 65535));
    serveCommand->add_option("--record", serveOptions.record,
                             "the new session file to record to (default: a new file beside the mesh)")
        ->check(kNamesAFile);
    serveCommand->add_option("--out-mesh", serveOptions.outMesh, "where Save writes the edited mesh (OBJ)")
        ->check(kNamesAFile);
    serveCommand->add_option("--primary", serveOptions.primary, "the edited layer to start with (default: 1)");
    serveCommand->add_option("--foreground", serveOptions.foreground, "the foreground layers (default: the edited one)");
    serveCommand->add_option("--background", serveOptions.background, "the background layers (default: the others)");
    serveCommand->add_option("--select-layer", serveOptions.selectLayers, "select every point of these layers first");
#endif

    if (unknownCommand(argc, argv, err))
        return kExitUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e, out, err);
        return code == 0 ? 0 : kExitUsage;
    }

    // A file named without a directory is the one in the current directory,
    // as for every other file argument, not one on the loader's search path.
    if (common.module.find('/') == std::string::npos && std::filesystem::exists(common.module))
        common.module = "./" + common.module;
    Progress progress(!common.quiet && Progress::terminal());
    TranscriptForm form = common.quiet ? TranscriptForm::None
                          : common.json ? TranscriptForm::JsonLines
                                        : TranscriptForm::Text;
    Transcript transcript(out, form, common.allPoints);
    try {
        if (run->parsed() || demo->parsed())
            stopCleanlyOnSignals();
        if (run->parsed()) {
            if (sessionPath != "-" && std::filesystem::is_directory(sessionPath))
                throw SessionError("the session \"" + sessionPath + "\" is a directory, not a session file");
            Session session = readSession(sessionPath);
            auto mesh = std::make_shared<const ObjMesh>(meshPath.empty() ? sampleMesh() : readMesh(meshPath, progress));
            for (const std::string& warning : mesh->warnings)
                err << "simhost: " << warning << "\n";
            runOutputs.sessionFile = sessionPath;
            runOutputs.meshFile = meshPath;
            execute(session, mesh, meshPath.empty() ? "sample" : meshPath, common, runOutputs, transcript, progress);
            return 0;
        }
        if (demo->parsed()) {
            std::error_code error;
            std::filesystem::create_directories(demoDirectory, error);
            if (error)
                throw std::runtime_error("cannot make the directory \"" + demoDirectory + "\": " + error.message());
            std::string directory = demoDirectory.empty() || demoDirectory.back() == '/' ? demoDirectory
                                                                                          : demoDirectory + "/";
            auto mesh = std::make_shared<const ObjMesh>(sampleMesh());
            Session session = parseSession(demoSession(), "demo");
            Outputs outputs;
            outputs.mesh = directory + "demo.obj";
            outputs.picture = directory + "demo.png";
            outputs.replay = directory + "demo.html";
            outputs.inputMeshes[directory + "sample.obj"] = mesh.get();
            outputs.texts[directory + "demo-session.txt"] = demoSession();
            execute(session, mesh, "sample", common, outputs, transcript, progress);
            return 0;
        }
        if (info->parsed()) {
            ObjMesh mesh = readMesh(infoMeshPath, progress);
            for (const std::string& warning : mesh.warnings)
                err << "simhost: " << warning << "\n";
            std::string text = describeLayers(mesh, displayText(baseName(infoMeshPath)));
            if (primary->count() != 0) {
                progress.phase("asking the tool for its handles");
                text += describeHandles(mesh, query, common.module);
                progress.done();
            }
            out << text;
            out.flush();
            if (!out)
                throw std::runtime_error("cannot write to standard output");
            return 0;
        }
#ifdef SIMHOST_HAVE_SERVE
        if (serveCommand->parsed()) {
            serveOptions.modulePath = common.module;
            return serve(serveOptions, out, err);
        }
#endif
#ifdef SIMHOST_HAVE_VALIDATE
        if (validate->parsed()) {
            if (replay->count() != 0)
                validateOptions.replay = replaySeed;
            // The validator shows its own progress line, sessions done and their rate.
            validateOptions.progress = !common.quiet && Progress::terminal();
            int code = simhost::validate::run(validateOptions, out);
            return code == 0 ? 0 : kExitFailure;
        }
#endif
    } catch (const std::exception& e) {
        progress.done();
        err << "simhost: " << e.what() << "\n";
        try {
            transcript.failed(e.what());
        } catch (const std::exception&) {
            // Standard output is lost as well; the message above says what failed.
        }
        return kExitFailure;
    }
    return kExitFailure;
}

}  // namespace simhost::cli
