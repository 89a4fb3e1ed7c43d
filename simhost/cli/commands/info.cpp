// simhost info: a mesh's layers, and the handles the tool offers on it.
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "simhost/cli/commands.h"
#include "simhost/cli/commands/play.h"
#include "simhost/cli/progress.h"
#include "simhost/session/display_text.h"
#include "simhost/session/mesh_info.h"

namespace simhost::cli {

// Only registers the options; CLI11 fills them in during parsing, and the returned body runs after
// that. Both the options and the parser hold on to common.module, so common must outlive app.
Command addInfoCommand(CLI::App& app, Common& common)
{
    struct Parsed {
        std::string meshPath;
        HandleQuery query;
    };
    // Shared with the body because the options write into these fields after this function has
    // returned.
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
        // The text is collected first and printed in one go, so a failure while asking for handles
        // leaves standard output empty.
        std::string text = describeLayers(*mesh, displayText(baseName(parsed->meshPath)));
        // Tests whether --primary was given, not its value. Without it the module is never asked,
        // and --foreground, --background and --select-layer have no effect.
        if (primary->count() != 0) {
            context.progress.phase("asking the tool for its handles");
            text += describeHandles(mesh, parsed->query, context.common.module);
            context.progress.done();
        }
        context.out << text;
        // Flushing here makes a failed write, such as to a full disk, show in the stream state
        // tested next.
        context.out.flush();
        if (!context.out)
            throw std::runtime_error("cannot write to standard output");
        return 0;
    };
    return {info, body, ""};
}

}  // namespace simhost::cli
