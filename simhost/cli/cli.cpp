#include "simhost/cli/cli.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "simhost/cli/demo.h"
#include "simhost/cli/display_text.h"
#include "simhost/cli/obj_mesh.h"
#include "simhost/cli/output_files.h"
#include "simhost/cli/picture.h"
#include "simhost/cli/runner.h"
#include "simhost/cli/session.h"
#include "simhost/cli/transcript.h"

#ifdef SIMHOST_HAVE_VALIDATE
#include "simhost/validate/validator.h"
#endif

namespace simhost::cli {

namespace {

struct Outputs {
    std::string mesh;     // the edited mesh, OBJ
    std::string picture;  // PNG or SVG
    std::map<std::string, std::string> texts;  // further files: path -> content
    std::map<std::string, const ObjMesh*> inputMeshes;  // path -> mesh as it was before the session
};

struct Common {
    std::string module = TAVRO_MODULE_PATH;
    std::string axis = "z";
    bool        json = false;
};

Axis axisOf(const std::string& name)
{
    return name == "x" ? Axis::X : name == "y" ? Axis::Y : Axis::Z;
}

std::string baseName(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Standard output is checked after each part of the transcript: a
// transcript that could not be printed fails the run like any other output.
void flushOut(std::ostream& out)
{
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write the transcript to standard output");
}

// Checks every output path, runs the session, and produces everything that
// can fail, each output staged beside its target and the transcript, before
// anything is renamed into place; then prints what was written.
void execute(const Session& session, const ObjMesh& mesh, const std::string& meshName, const Common& common,
             const Outputs& outputs, std::ostream& out)
{
    if (!outputs.picture.empty() && !pictureFormatOf(outputs.picture))
        throw std::runtime_error("the picture \"" + outputs.picture + "\" must end in .png or .svg");
    OutputFiles files;
    if (!outputs.mesh.empty())
        files.declare(outputs.mesh);
    if (!outputs.picture.empty())
        files.declare(outputs.picture);
    for (const auto& [path, input] : outputs.inputMeshes)
        files.declare(path);
    for (const auto& [path, text] : outputs.texts)
        files.declare(path);

    RunResult result = runSession(session, mesh, meshName, common.module);
    result.sessionName = displayText(baseName(session.name));
    result.meshName = displayText(baseName(meshName));
    result.modulePath = displayText(common.module);

    std::vector<WrittenFile> written;
    if (!outputs.mesh.empty()) {
        files.stage(outputs.mesh, objText(mesh, result.after));
        written.push_back({"edited mesh", displayText(outputs.mesh)});
    }
    if (!outputs.picture.empty()) {
        files.stage(outputs.picture, [&](const std::string& temporary) {
            drawPicture(result, axisOf(common.axis), *pictureFormatOf(outputs.picture), temporary);
        });
        written.push_back({"picture", displayText(outputs.picture)});
    }
    for (const auto& [path, input] : outputs.inputMeshes) {
        std::vector<Vec3d> before;
        for (const MeshPoint& p : input->mesh.points())
            before.push_back(p.position);
        files.stage(path, objText(*input, before));
        written.push_back({"sample mesh", displayText(path)});
    }
    for (const auto& [path, text] : outputs.texts) {
        files.stage(path, text);
        written.push_back({"session", displayText(path)});
    }

    if (common.json)
        out << transcriptJsonText(result, written) << "\n";
    else
        printTranscript(out, result);
    flushOut(out);
    files.commit();
    if (!common.json) {
        printWritten(out, written);
        flushOut(out);
    }
}

void commonOptions(CLI::App* command, Common& common)
{
    command->add_option("--module", common.module, "the tool module to load")->capture_default_str();
    command->add_option("--axis", common.axis, "the axis the picture looks along (from its positive side)")
        ->check(CLI::IsMember({"x", "y", "z"}))
        ->capture_default_str();
    command->add_flag("--json", common.json, "print the transcript as JSON");
}

}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"simhost: runs the KR_Tavro_Mek tool on meshes as its host would, replaying a person's gestures"};
    app.require_subcommand(1);

    Common common;
    Outputs runOutputs;
    std::string sessionPath;
    std::string meshPath;
    CLI::App* run = app.add_subcommand("run", "play a session file on a mesh");
    run->add_option("SESSION", sessionPath, "the session: one step per line")->required();
    run->add_option("--mesh", meshPath, "the mesh, Wavefront OBJ (default: the built-in sample)");
    run->add_option("--out-mesh", runOutputs.mesh, "where to write the edited mesh (OBJ)");
    run->add_option("--picture", runOutputs.picture, "where to draw the picture (.png or .svg)");
    commonOptions(run, common);

    std::string demoDirectory = "demo-out";
    CLI::App* demo = app.add_subcommand("demo", "play the built-in session on the built-in sample mesh");
    demo->add_option("--out", demoDirectory, "directory for the picture and the meshes")->capture_default_str();
    commonOptions(demo, common);

#ifdef SIMHOST_HAVE_VALIDATE
    simhost::validate::Options validateOptions;
    uint64_t replaySeed = 0;
    CLI::App* validate = app.add_subcommand("validate", "check the module against a model of the tool on random sessions");
    validate->add_option("MODULE", validateOptions.modulePath, "the tool module to check")->required();
    validate->add_option("--sessions", validateOptions.sessions, "how many random sessions")->capture_default_str();
    validate->add_option("--seed", validateOptions.seed, "the first session's seed")->capture_default_str();
    CLI::Option* replay = validate->add_option("--replay", replaySeed, "run only this session's seed, verbosely");
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e, out, err);
    }

    try {
        // A file named without a directory is the one in the current
        // directory, as for every other file argument, not one on the
        // loader's search path.
        if (common.module.find('/') == std::string::npos && std::filesystem::exists(common.module))
            common.module = "./" + common.module;
        if (run->parsed()) {
            Session session = readSessionFile(sessionPath);
            ObjMesh mesh = meshPath.empty() ? sampleMesh() : readObjFile(meshPath);
            for (const std::string& warning : mesh.warnings)
                err << "simhost: " << warning << "\n";
            execute(session, mesh, meshPath.empty() ? "sample" : meshPath, common, runOutputs, out);
            return 0;
        }
        if (demo->parsed()) {
            std::error_code error;
            std::filesystem::create_directories(demoDirectory, error);
            if (error)
                throw std::runtime_error("cannot make the directory \"" + demoDirectory + "\": " + error.message());
            std::string directory = demoDirectory.empty() || demoDirectory.back() == '/' ? demoDirectory
                                                                                          : demoDirectory + "/";
            ObjMesh mesh = sampleMesh();
            Session session = parseSession(demoSession(), "demo");
            Outputs outputs;
            outputs.mesh = directory + "demo.obj";
            outputs.picture = directory + "demo.png";
            outputs.inputMeshes[directory + "sample.obj"] = &mesh;
            outputs.texts[directory + "demo-session.txt"] = demoSession();
            execute(session, mesh, "sample", common, outputs, out);
            return 0;
        }
#ifdef SIMHOST_HAVE_VALIDATE
        if (validate->parsed()) {
            if (replay->count() != 0)
                validateOptions.replay = replaySeed;
            return simhost::validate::run(validateOptions, out);
        }
#endif
    } catch (const std::exception& e) {
        err << "simhost: " << e.what() << "\n";
        return 1;
    }
    return 1;
}

}  // namespace simhost::cli
