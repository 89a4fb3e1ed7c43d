// simhost serve: the server's options, and its start.
#include <memory>

#include "simhost/cli/commands.h"
#include "simhost/serve/serve.h"

namespace simhost::cli {

// Most options are stored straight in a ServeOptions that the body passes to serve; only --module
// goes through common. The build without a server defines the same function but returns a null
// command and a reason, where this one returns an empty reason.
Command addServeCommand(CLI::App& app, Common& common)
{
    // Shared ownership keeps the options alive from here, through parsing, until the body has
    // finished with them.
    auto options = std::make_shared<ServeOptions>();
    CLI::App* serveCommand = app.add_subcommand("serve", "try the tool by hand in a browser, recording a session");
    serveCommand->add_option("--mesh", options->meshPath, "the mesh, Wavefront OBJ (default: the built-in sample)")
        ->check(kNamesAFile);
    serveCommand->add_option("--module", common.module, "the tool module to load")->capture_default_str();
    // The range is checked during parsing, so 65536 is refused before the body runs; 0 is
    // accepted.
    serveCommand->add_option("--port", options->port, "the port on 127.0.0.1 and ::1 (default: a free one)")
        ->check(CLI::Range(0, 65535));
    serveCommand->add_option("--record", options->record,
                             "the new session file to record to (default: a new file beside the mesh)")
        ->check(kNamesAFile);
    serveCommand->add_option("--out-mesh", options->outMesh, "where Save writes the edited mesh (OBJ)")
        ->check(kNamesAFile);
    serveCommand->add_option("--primary", options->primary, "the edited layer to start with (default: 1)");
    serveCommand->add_option("--foreground", options->foreground, "the foreground layers (default: the edited one)");
    serveCommand->add_option("--background", options->background, "the background layers (default: the others)");
    serveCommand->add_option("--select-layer", options->selectLayers, "select every point of these layers first");
    serveCommand->add_option("--loader", options->loader,
                             "how the module host loads the module: native (a 64-bit Linux module), pe (a "
                             "Windows DLL in the 32-bit simhost, through qemu-i386) or wine (a Windows DLL in "
                             "the Windows simhost under Wine); default: by the module's file")
        ->check(CLI::IsMember({"native", "pe", "wine"}));
    serveCommand->add_option("--module-host", options->moduleHost,
                             "the module host program (default: the one this tree builds for the loader)")
        ->check(kNamesAFile);
    serveCommand->add_option("--step-timeout", options->stepTimeout,
                             "seconds a step may take before the module host is taken for hung and ended")
        ->capture_default_str();
    // Unlike the output paths above, this folder has to exist already when the command line is
    // parsed.
    serveCommand->add_option("--tests-dir", options->testsDir,
                             "the folder where the page's Save as test writes a recorded test")
        ->check(CLI::ExistingDirectory);
    // Must be an existing file at parsing time, whereas the path given to --record may name one
    // still to be made.
    serveCommand->add_option("--resume", options->resume,
                             "a recording to play first; the new recording starts with its steps")
        ->check(CLI::ExistingFile);
    // Reads the options only when the command runs, by which time parsing has filled them in; what
    // serve returns becomes the command's result.
    auto body = [options](const CommandContext& context) {
        // Has to come before the call to serve, which is given the options but not common.
        options->modulePath = context.common.module;
        return serve(*options, context.out, context.err);
    };
    return {serveCommand, body, ""};
}

}  // namespace simhost::cli
