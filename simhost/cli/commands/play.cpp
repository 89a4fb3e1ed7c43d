// The run itself, shared by run and demo: outputs checked, the session played, every output staged, then renamed into place.
#include "simhost/cli/commands/play.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include "simhost/cli/progress.h"
#include "simhost/obj/test_stop.h"
#include "simhost/outputs/output_files.h"
#include "simhost/outputs/picture.h"
#include "simhost/outputs/replay.h"
#include "simhost/session/display_text.h"
#include "simhost/session/expected.h"
#include "simhost/session/runner.h"
#include "simhost/session/transcript.h"

namespace simhost::cli {

namespace {

Axis axisOf(const std::string& name)
{
    return name == "x" ? Axis::X : name == "y" ? Axis::Y : Axis::Z;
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
    if (!outputs.expect.empty())
        files.reads(RunInput::Expected, outputs.expect);
    if (!outputs.mesh.empty())
        files.declare(outputs.mesh, RunInput::Mesh);
    if (!outputs.picture.empty())
        files.declare(outputs.picture);
    if (!outputs.replay.empty())
        files.declare(outputs.replay);
    if (!outputs.expected.empty())
        files.declare(outputs.expected);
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
    if (!outputs.expected.empty()) {
        files.stage(outputs.expected, expectationText(result));
        written.push_back({"expected transcript", displayText(outputs.expected)});
    }
}

// A run that differs from its expected transcript fails, naming the first difference.
void checkExpectation(const Expectation& expected, const RunResult& result)
{
    if (auto difference = firstDifference(expected, result))
        throw std::runtime_error("the run differs from the expected transcript \"" + displayText(expected.path) +
                                 "\": " + *difference);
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

// Declares the outputs, plays the session and writes everything it made,
// all or nothing.
void playAndWrite(const Session& session, std::shared_ptr<const ObjMesh> input, const std::string& meshName,
                  const Common& common, const Outputs& outputs, Transcript& transcript, Progress& progress)
{
    if (!outputs.picture.empty() && !pictureFormatOf(outputs.picture))
        throw std::runtime_error("the picture \"" + outputs.picture + "\" must end in .png or .svg");
    std::optional<ReplayRecorder> replay;
    if (!outputs.replay.empty())
        replay.emplace(*input);
    OutputFiles files;
    declareOutputs(files, outputs, common.module);
    std::optional<Expectation> expected;
    if (!outputs.expect.empty())
        expected = readExpectation(outputs.expect);

    ReplayRecorder* recorder = replay ? &*replay : nullptr;
    RunResult result =
        play(session, std::move(input), meshName, common, !outputs.picture.empty(), recorder, transcript, progress);
    if (expected)
        checkExpectation(*expected, result);
    stopForTest("played");

    try {
        std::vector<WrittenFile> written;
        stageResults(files, outputs, result, common, recorder, progress, written);
        stageGivenFiles(files, outputs, written);
        progress.done();
        std::string ending = transcript.ending(result, written);
        files.commit([&] { transcript.end(ending); });
    } catch (const std::exception& e) {
        // Said now, with the error: a file the undoing has to leave.
        if (std::string left = files.abandon(); !left.empty())
            throw OutputError(e.what() + left);
        throw;
    }
}

}  // namespace

void execute(const Session& session, std::shared_ptr<const ObjMesh> input, const std::string& meshName,
             const Common& common, const Outputs& outputs, Transcript& transcript, Progress& progress)
{
    try {
        playAndWrite(session, std::move(input), meshName, common, outputs, transcript, progress);
    } catch (const MeshChanged& change) {
        // Every output is undone by now.
        throw MeshChanged(change, "; nothing was written");
    }
}

std::string baseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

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

}  // namespace simhost::cli
