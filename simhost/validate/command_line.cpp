// The validator's options on a command-line parser, shared by its front ends.
#include "simhost/validate/command_line.h"

#include <filesystem>

#include "simhost/validate/rules.h"

namespace simhost::validate {

std::string unknownRule(const std::string& id)
{
    // The separator goes in front of each id but the first, which is the one added while the text
    // is still empty.
    std::string known;
    for (const RuleInfo& rule : kRules)
        known += (known.empty() ? "" : ", ") + std::string(rule.id);
    return "no rule has the id \"" + id + "\"; the rules are: " + known;
}

// The parser keeps references to the fields of line, so line must outlive the parse and stay where
// it is.
void addOptions(CLI::App& app, CommandLine& line)
{
    CLI::Option* module = app.add_option("MODULE", line.options.modulePath, "the tool module to check");
    CLI::Option* list = app.add_flag("--list-checks", line.listChecks,
                                     "print the rules the sessions check, an id and a description a line");
    // A module is needed for everything but the list.
    app.parse_complete_callback([module, list] {
        // Marking MODULE as required would reject --list-checks on its own, so the check waits
        // until both counts are known.
        if (module->count() == 0 && list->count() == 0)
            throw CLI::RequiredError(module->get_name());
    });
    // The defaults in the help text are the values line holds at this call.
    app.add_option("--sessions", line.options.sessions, "how many random sessions")->capture_default_str();
    app.add_option("--seed", line.options.seed, "the first session's seed")->capture_default_str();
    app.add_option("--jobs", line.options.jobs, "child processes at a time (default: one per core)");
    line.replay = app.add_option("--replay", line.replaySeed, "run only this session's seed, verbosely");
    app.add_flag("--json", line.options.json,
                 "print the check results as JSON Lines, one object a line (the report goes to standard error)");
    // An empty string accepts the id; other text rejects it and becomes the parser's error
    // message.
    const CLI::Validator ruleId(
        [](const std::string& id) { return ruleWithId(id) ? std::string() : unknownRule(id); }, "");
    // Each --rule takes exactly one id, so in "--rule move.count MODULE" the module is not taken
    // as a second id; repeats add up.
    app.add_option("--rule", line.rules, "report only this rule's checks (repeatable; --list-checks lists the ids)")
        ->check(ruleId)
        ->type_name("ID")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--skip-rule", line.skipRules, "leave this rule's checks out of the report (repeatable)")
        ->check(ruleId)
        ->type_name("ID")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

Options parsedOptions(const CommandLine& line)
{
    Options options = line.options;
    // A module named without a directory is the file in the current
    // directory, as the other commands take it, not one on the loader's
    // search path.
    if (options.modulePath.find('/') == std::string::npos && std::filesystem::exists(options.modulePath))
        options.modulePath = "./" + options.modulePath;
    // The count decides, not the value, because 0 is a seed that can be replayed too.
    if (line.replay != nullptr && line.replay->count() != 0)
        options.replay = line.replaySeed;
    // Naming a rule replaces the starting selection instead of adding to it.
    if (!line.rules.empty()) {
        options.rules.reset();
        // The parser has already refused unknown ids, so the lookup has a value; a repeated id
        // sets the same bit again.
        for (const std::string& id : line.rules)
            options.rules.set(static_cast<size_t>(*ruleWithId(id)));
    }
    // Skips come last and so win: --rule move.count --skip-rule move.count selects nothing.
    for (const std::string& id : line.skipRules)
        options.rules.reset(static_cast<size_t>(*ruleWithId(id)));
    return options;
}

}  // namespace simhost::validate
