// simhost demo: the built-in session on the built-in sample mesh, its outputs in one folder.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "simhost/cli/commands.h"
#include "simhost/cli/commands/play.h"
#include "simhost/outputs/interruption.h"
#include "simhost/session/demo.h"

namespace simhost::cli {

// Registers the subcommand and returns a body that runCli calls after parsing. The body makes the
// output directory, builds the sample mesh and session, places each output path under that
// directory and passes them to execute; an exception ends in runCli as exit code 1.
Command addDemoCommand(CLI::App& app, Common& common)
{
    // Shared because the parser fills it, and the body reads it, after this function has returned.
    auto demoDirectory = std::make_shared<std::string>("demo-out");
    CLI::App* demo = app.add_subcommand("demo", "play the built-in session on the built-in sample mesh");
    demo->add_option("--out", *demoDirectory, "directory for the picture and the meshes")
        ->capture_default_str()
        ->check(kNamesAFile);
    commonOptions(demo, common);
    pictureOptions(demo, common);

    auto body = [demoDirectory](const CommandContext& context) {
        stopCleanlyOnSignals();
        // The error_code overload does not throw, so the message below can name the directory.
        std::error_code error;
        std::filesystem::create_directories(*demoDirectory, error);
        if (error)
            throw std::runtime_error("cannot make the directory \"" + *demoDirectory + "\": " + error.message());
        // "out" becomes "out/", while "out/" stays as it is, so file names can simply be appended.
        std::string directory =
            demoDirectory->empty() || demoDirectory->back() == '/' ? *demoDirectory : *demoDirectory + "/";
        auto mesh = std::make_shared<const ObjMesh>(sampleMesh());
        Session session = parseSession(demoSession(), "demo");
        Outputs outputs;
        outputs.mesh = directory + "demo.obj";
        outputs.picture = directory + "demo.png";
        outputs.replay = directory + "demo.html";
        // A bare pointer: the local mesh must keep its ownership until execute returns.
        outputs.inputMeshes[directory + "sample.obj"] = mesh.get();
        outputs.texts[directory + "demo-session.txt"] = demoSession();
        execute(session, mesh, "sample", context.common, outputs, context.transcript, context.progress);
        return 0;
    };
    // The empty last field marks the command as present; unknownCommand rejects one with text
    // there.
    return {demo, body, ""};
}

}  // namespace simhost::cli
