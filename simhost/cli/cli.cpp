#include "simhost/cli/cli.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "simhost/cli/commands.h"
#include "simhost/session/demo.h"
#include "simhost/session/display_text.h"
#include "simhost/outputs/interruption.h"
#include "simhost/session/mesh_info.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/outputs/output_files.h"
#include "simhost/outputs/picture.h"
#include "simhost/cli/progress.h"
#include "simhost/outputs/replay.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"
#include "simhost/session/transcript.h"

namespace simhost::cli {

namespace {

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

// Names the files the run reads and checks every output path, before the
// session runs.
void declareOutputs(OutputFiles& files, const Outputs& outputs, const std::string& modulePath)
{
    if (!outputs.sessionFile.empty())
        files.reads(RunInput::Session, outputs.sessionFile);
    if (!outputs.meshFile.empty())
        files.reads(RunInput::Mesh, outputs.meshFile);
    files.reads(RunInput::Module, modulePath);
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
}

// Runs the session, printing each step as it completes and recording it for
// the replay when there is one; the result names the session, the mesh and
// the module as the transcript shows them, and keeps the handle lists when
// keepHandles (for the picture).
RunResult play(const Session& session, std::shared_ptr<const ObjMesh> input, const std::string& meshName,
               const Common& common, bool keepHandles, ReplayRecorder* replay, Transcript& transcript,
               Progress& progress)
{
    transcript.begin(displayText(baseName(session.name)), displayText(baseName(meshName)),
                     displayText(common.module));
    size_t played = 0;
    auto observe = [&](const StepRecord& step, const Host& host) {
        progress.phase("step " + std::to_string(++played) + " of " + std::to_string(session.steps.size()), true);
        // The step's text is made once, for the transcript and the replay.
        std::string text;
        if (transcript.showsText() || replay)
            text = stepText(stepLines(step));
        transcript.step(step, text);
        if (replay)
            replay->record(step, std::move(text), host);
    };
    progress.phase("running " + displayText(session.name));
    RunOptions options;
    options.strict = common.strict;
    options.keepHandles = keepHandles;
    RunResult result = runSession(session, std::move(input), meshName, common.module, observe, options);
    progress.done();
    result.sessionName = displayText(baseName(session.name));
    result.meshName = displayText(baseName(meshName));
    result.modulePath = displayText(common.module);
    return result;
}

// Stages what the run made: the edited mesh, the picture and the replay, in
// that order, each listed for the end of the transcript.
void stageResults(OutputFiles& files, const Outputs& outputs, const RunResult& result, const Common& common,
                  const ReplayRecorder* replay, Progress& progress, std::vector<WrittenFile>& written)
{
    if (!outputs.mesh.empty()) {
        progress.phase("writing " + displayText(outputs.mesh));
        files.stage(outputs.mesh,
                    [&](const std::string& temporary) { writeObjFile(*result.mesh, result.after, temporary); });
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
    if (replay) {
        progress.phase("writing " + displayText(outputs.replay));
        files.stage(outputs.replay, [&](const std::string& temporary) {
            replay->writeFile(temporary, result.sessionName + " on " + result.meshName);
        });
        written.push_back({"replay", displayText(outputs.replay)});
    }
}

// Stages the files the run was given to write as they are: sample meshes as
// they were before the session, and texts.
void stageGivenFiles(OutputFiles& files, const Outputs& outputs, std::vector<WrittenFile>& written)
{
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
    std::optional<ReplayRecorder> replay;
    if (!outputs.replay.empty())
        replay.emplace(*input);
    OutputFiles files;
    declareOutputs(files, outputs, common.module);

    ReplayRecorder* recorder = replay ? &*replay : nullptr;
    RunResult result =
        play(session, std::move(input), meshName, common, !outputs.picture.empty(), recorder, transcript, progress);

    std::vector<WrittenFile> written;
    stageResults(files, outputs, result, common, recorder, progress, written);
    stageGivenFiles(files, outputs, written);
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

Command addRunCommand(CLI::App& app, Common& common)
{
    struct Parsed {
        std::string sessionPath;
        std::string meshPath;
        Outputs     outputs;
    };
    auto parsed = std::make_shared<Parsed>();
    CLI::App* run = app.add_subcommand("run", "play a session file on a mesh");
    run->add_option("SESSION", parsed->sessionPath, "the session: one step per line (\"-\": standard input)")
        ->required();
    run->add_option("--mesh", parsed->meshPath, "the mesh, Wavefront OBJ (default: the built-in sample)")
        ->check(kNamesAFile);
    run->add_option("--out-mesh", parsed->outputs.mesh, "where to write the edited mesh (OBJ)")->check(kNamesAFile);
    run->add_option("--picture", parsed->outputs.picture, "where to draw the picture (.png or .svg)")
        ->check(kNamesAFile);
    run->add_option("--html", parsed->outputs.replay, "where to write the replay: the session in 3D, one HTML file")
        ->check(kNamesAFile);
    run->add_flag("--strict", common.strict,
                  "fail the run at a pick, drag, typed value or apply that has no effect (the transcript says why)");
    run->add_flag("--all-points", common.allPoints,
                  "list every moved point at the end of the text transcript, not only the first " +
                      std::to_string(kPointsListed));
    commonOptions(run, common);
    pictureOptions(run, common);

    auto body = [parsed](const CommandContext& context) {
        stopCleanlyOnSignals();
        const std::string& sessionPath = parsed->sessionPath;
        const std::string& meshPath = parsed->meshPath;
        if (sessionPath != "-" && std::filesystem::is_directory(sessionPath))
            throw SessionError("the session \"" + sessionPath + "\" is a directory, not a session file");
        Session session = readSession(sessionPath);
        auto mesh = std::make_shared<const ObjMesh>(meshPath.empty() ? sampleMesh()
                                                                     : readMesh(meshPath, context.progress));
        for (const std::string& warning : mesh->warnings)
            context.err << "simhost: " << warning << "\n";
        Outputs outputs = parsed->outputs;
        outputs.sessionFile = sessionPath;
        outputs.meshFile = meshPath;
        execute(session, mesh, meshPath.empty() ? "sample" : meshPath, context.common, outputs, context.transcript,
                context.progress);
        return 0;
    };
    return {run, body, ""};
}

Command addDemoCommand(CLI::App& app, Common& common)
{
    auto demoDirectory = std::make_shared<std::string>("demo-out");
    CLI::App* demo = app.add_subcommand("demo", "play the built-in session on the built-in sample mesh");
    demo->add_option("--out", *demoDirectory, "directory for the picture and the meshes")
        ->capture_default_str()
        ->check(kNamesAFile);
    commonOptions(demo, common);
    pictureOptions(demo, common);

    auto body = [demoDirectory](const CommandContext& context) {
        stopCleanlyOnSignals();
        std::error_code error;
        std::filesystem::create_directories(*demoDirectory, error);
        if (error)
            throw std::runtime_error("cannot make the directory \"" + *demoDirectory + "\": " + error.message());
        std::string directory =
            demoDirectory->empty() || demoDirectory->back() == '/' ? *demoDirectory : *demoDirectory + "/";
        auto mesh = std::make_shared<const ObjMesh>(sampleMesh());
        Session session = parseSession(demoSession(), "demo");
        Outputs outputs;
        outputs.mesh = directory + "demo.obj";
        outputs.picture = directory + "demo.png";
        outputs.replay = directory + "demo.html";
        outputs.inputMeshes[directory + "sample.obj"] = mesh.get();
        outputs.texts[directory + "demo-session.txt"] = demoSession();
        execute(session, mesh, "sample", context.common, outputs, context.transcript, context.progress);
        return 0;
    };
    return {demo, body, ""};
}

Command addInfoCommand(CLI::App& app, Common& common)
{
    struct Parsed {
        std::string meshPath;
        HandleQuery query;
    };
    auto parsed = std::make_shared<Parsed>();
    CLI::App* info = app.add_subcommand("info", "list a mesh's layers, and the handles the tool offers on it");
    info->add_option("MESH", parsed->meshPath, "the mesh, Wavefront OBJ")->required();
    CLI::Option* primary =
        info->add_option("--primary", parsed->query.primary, "list the handles with this edited layer");
    info->add_option("--foreground", parsed->query.foreground, "the foreground layers (default: the edited layer)");
    info->add_option("--background", parsed->query.background, "the background layers (default: none)");
    info->add_option("--select-layer", parsed->query.selectLayers, "select every point of these layers first");
    info->add_option("--module", common.module, "the tool module to ask")->capture_default_str();

    auto body = [parsed, primary](const CommandContext& context) {
        auto mesh = std::make_shared<const ObjMesh>(readMesh(parsed->meshPath, context.progress));
        for (const std::string& warning : mesh->warnings)
            context.err << "simhost: " << warning << "\n";
        std::string text = describeLayers(*mesh, displayText(baseName(parsed->meshPath)));
        if (primary->count() != 0) {
            context.progress.phase("asking the tool for its handles");
            text += describeHandles(mesh, parsed->query, context.common.module);
            context.progress.done();
        }
        context.out << text;
        context.out.flush();
        if (!context.out)
            throw std::runtime_error("cannot write to standard output");
        return 0;
    };
    return {info, body, ""};
}

// Every subcommand, in the order help lists them.
using AddCommand = Command (*)(CLI::App&, Common&);
struct CommandEntry {
    const char* name;
    AddCommand  add;
};
constexpr CommandEntry kCommands[] = {
    {"run", addRunCommand},           {"demo", addDemoCommand},   {"info", addInfoCommand},
    {"validate", addValidateCommand}, {"serve", addServeCommand},
};

// A first word that is no option and no command of this build: say so
// (naming the commands, or why this build lacks the one asked for).
bool unknownCommand(int argc, const char* const* argv, const std::map<std::string, Command>& commands,
                    std::ostream& err)
{
    if (argc < 2 || argv[1][0] == '-')
        return false;
    auto known = commands.find(argv[1]);
    if (known != commands.end() && known->second.missing.empty())
        return false;
    if (known != commands.end()) {
        err << "simhost: " << known->second.missing << "\n";
        return true;
    }
    std::string names;
    for (const CommandEntry& entry : kCommands)
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    err << "simhost: \"" << displayText(argv[1]) << "\" is not a command; the commands are: " << names
        << " (simhost --help tells more)\n";
    return true;
}

}  // namespace

const CLI::Validator kNamesAFile(
    [](const std::string& path) { return path.empty() ? std::string("the path is empty") : std::string(); }, "");

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"simhost: runs the KR_Tavro_Mek tool on meshes as its host would, replaying a person's gestures"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("simhost ") + SIMHOST_VERSION);

    Common common;
    std::map<std::string, Command> commands;
    for (const CommandEntry& entry : kCommands)
        commands[entry.name] = entry.add(app, common);

    if (unknownCommand(argc, argv, commands, err))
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
    const CommandContext context{common, out, err, progress, transcript};
    try {
        for (const auto& [name, command] : commands) {
            if (command.app != nullptr && command.app->parsed())
                return command.body(context);
        }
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
