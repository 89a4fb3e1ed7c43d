// simhost's subcommands as the command line sees them: each one adds its
// options to the parser and hands back what it does once they are parsed.
// The part only some builds carry (the server) has a stand-in in the other
// builds that says why the command is missing.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include <CLI/CLI.hpp>

namespace simhost::cli {

class Progress;
class Transcript;

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The options several subcommands share, set as the command line is parsed.
struct Common {
    std::string module = TAVRO_MODULE_PATH;
    std::string axis = "z";
    bool        json = false;
    bool        quiet = false;
    bool        allHandles = false;
    bool        allPoints = false;  // the text transcript lists every moved point
    bool        strict = false;     // a step that has no effect fails the run
};

// What a subcommand's body works with once the command line is parsed.
struct CommandContext {
    const Common& common;
    std::ostream& out;
    std::ostream& err;
    Progress&     progress;
    Transcript&   transcript;
};

// A subcommand of this build: the body to run when it was parsed (its exit
// code), or, where this build lacks it, why.
struct Command {
    CLI::App*                                 app = nullptr;
    std::function<int(const CommandContext&)> body;
    std::string                               missing;
};

// An empty path (an unset shell variable, most often) names no file, and is
// not taken as "no such output".
extern const CLI::Validator kNamesAFile;

Command addRunCommand(CLI::App& app, Common& common);
Command addDemoCommand(CLI::App& app, Common& common);
Command addInfoCommand(CLI::App& app, Common& common);
Command addValidateCommand(CLI::App& app, Common& common);
Command addServeCommand(CLI::App& app, Common& common);
Command addModuleHostCommand(CLI::App& app, Common& common);

}  // namespace simhost::cli
