// The validator's options, declared once on a command-line parser for both of
// its front ends: `simhost validate` and the standalone runner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "simhost/validate/validator.h"

namespace simhost::validate {

// What the options parse into.
struct CommandLine {
    Options                  options;
    uint64_t                 replaySeed = 0;
    bool                     listChecks = false;
    std::vector<std::string> rules;      // --rule: report only these
    std::vector<std::string> skipRules;  // --skip-rule: leave these out
    CLI::Option*             replay = nullptr;
};

// Declares MODULE, --list-checks, --sessions, --seed, --jobs, --replay,
// --json, --rule and --skip-rule on app; a module is required unless
// --list-checks is given, and a rule id must be one of the table's.
void addOptions(CLI::App& app, CommandLine& line);

// The options as the run takes them, once app has parsed (progress is the
// front end's to set).
Options parsedOptions(const CommandLine& line);

// The message for an id that names no rule, naming the ones that do.
std::string unknownRule(const std::string& id);

}  // namespace simhost::validate
