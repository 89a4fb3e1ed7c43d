// simhost module-host: the process simhost serve starts to load the module
// and play its steps, talking the module host's protocol on standard input
// and output. Not for a person: it is left out of the command list.
#include <cstdint>
#include <string>

#include "simhost/cli/commands.h"
#include "simhost/serve/module_host.h"

namespace simhost::cli {

namespace {

std::string whatThisIs()
{
    std::string bits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
#ifdef TAVRO_WINDOWS_IMAGES
    const char* modules = "Linux modules by dlopen, Windows DLLs by simhost's own image loader";
#else
    const char* modules = "Linux modules by dlopen";
#endif
    return std::string("simhost ") + SIMHOST_VERSION + " module host, " + bits + " Linux, " + modules;
}

}  // namespace

Command addModuleHostCommand(CLI::App& app, Common&)
{
    CLI::App* command = app.add_subcommand("module-host", "the module host of simhost serve (its protocol on "
                                                          "standard input and output)");
    command->group("");
    auto body = [](const CommandContext& context) { return runModuleHostOnStdio(whatThisIs(), context.err); };
    return {command, body, ""};
}

}  // namespace simhost::cli
