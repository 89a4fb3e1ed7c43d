// The command line's entry: the table of subcommands, the message for an
// unknown one, and the run of the one parsed, every fault a message.
#include "simhost/cli/cli.h"

#include <filesystem>
#include <map>
#include <ostream>

#include "simhost/cli/commands.h"
#include "simhost/cli/progress.h"
#include "simhost/session/display_text.h"
#include "simhost/session/transcript.h"

namespace simhost::cli {

namespace {

// Every subcommand, in the order help lists them.
using AddCommand = Command (*)(CLI::App&, Common&);
struct CommandEntry {
    const char* name;
    AddCommand  add;
    bool        listed = true;  // named in help and in the unknown command's message
};
constexpr CommandEntry kCommands[] = {
    {"run", addRunCommand},           {"demo", addDemoCommand},   {"info", addInfoCommand},
    {"validate", addValidateCommand}, {"serve", addServeCommand},
    // The process simhost serve starts to load the module.
    {"module-host", addModuleHostCommand, false},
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
    for (const CommandEntry& entry : kCommands) {
        if (entry.listed)
            names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    err << "simhost: \"" << displayText(argv[1]) << "\" is not a command; the commands are: " << names
        << " (simhost --help tells more)\n";
    return true;
}

}  // namespace

// CLI11 takes an empty result as success and any other text as the error message. The empty
// description adds nothing to the help.
const CLI::Validator kNamesAFile(
    [](const std::string& path) { return path.empty() ? std::string("the path is empty") : std::string(); }, "");

// Returns the body's own value when a command runs through, kExitUsage for a command line that
// cannot be used, and kExitFailure when a body throws.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"simhost: runs the KR_Tavro_Mek tool on meshes as its host would, replaying a person's gestures"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("simhost ") + SIMHOST_VERSION);

    Common common;
    std::map<std::string, Command> commands;
    // Registration must come before the check below, which looks the first word up in this map,
    // and before parsing, which needs the options.
    for (const CommandEntry& entry : kCommands)
        commands[entry.name] = entry.add(app, common);

    // Comes before the parser so that a mistyped command gets the message with the command names
    // instead of the parser's own.
    if (unknownCommand(argc, argv, commands, err))
        return kExitUsage;
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version; exit prints their text and gives 0. Every
        // other code is replaced by kExitUsage.
        int code = app.exit(e, out, err);
        return code == 0 ? 0 : kExitUsage;
    }

    // A file named without a directory is the one in the current directory,
    // as for every other file argument, not one on the loader's search path.
    if (common.module.find('/') == std::string::npos && std::filesystem::exists(common.module))
        common.module = "./" + common.module;
    Progress progress(!common.quiet && Progress::terminal());
    // With both flags given, --quiet wins over --json.
    TranscriptForm form = common.quiet ? TranscriptForm::None
                          : common.json ? TranscriptForm::JsonLines
                                        : TranscriptForm::Text;
    Transcript transcript(out, form, common.allPoints);
    const CommandContext context{common, out, err, progress, transcript};
    try {
        // An entry may have a null app, so that is tested before parsed(). Exactly one subcommand
        // is required, so the first match is the one asked for.
        for (const auto& [name, command] : commands) {
            if (command.app != nullptr && command.app->parsed())
                return command.body(context);
        }
    } catch (const std::exception& e) {
        // The throw may have skipped the done() of the phase it came from, so the display is ended
        // here before the message is printed.
        progress.done();
        err << "simhost: " << e.what() << "\n";
        // Recording the failure can itself throw when standard output is what failed; catching
        // that here keeps the exit code.
        try {
            transcript.failed(e.what());
        } catch (const std::exception&) {
            // Standard output is lost as well; the message above says what failed.
        }
        return kExitFailure;
    }
    // Reached only when no command in the map was parsed.
    return kExitFailure;
}

}  // namespace simhost::cli
