// simhost validate: the validator's options, and the run or the list of its checks.
#include <cstdint>
#include <memory>

#include "simhost/cli/commands.h"
#include "simhost/cli/progress.h"
#include "simhost/validate/rules.h"
#include "simhost/validate/validator.h"

namespace simhost::cli {

Command addValidateCommand(CLI::App& app, Common&)
{
    struct Parsed {
        simhost::validate::Options options;
        uint64_t                   replaySeed = 0;
        bool                       listChecks = false;
    };
    auto parsed = std::make_shared<Parsed>();
    CLI::App* validate =
        app.add_subcommand("validate", "check the module against a model of the tool on random sessions");
    CLI::Option* module = validate->add_option("MODULE", parsed->options.modulePath, "the tool module to check");
    CLI::Option* list = validate->add_flag("--list-checks", parsed->listChecks,
                                           "print the rules the sessions check, an id and a description a line");
    // A module is needed for everything but the list.
    validate->parse_complete_callback([module, list] {
        if (module->count() == 0 && list->count() == 0)
            throw CLI::RequiredError(module->get_name());
    });
    validate->add_option("--sessions", parsed->options.sessions, "how many random sessions")->capture_default_str();
    validate->add_option("--seed", parsed->options.seed, "the first session's seed")->capture_default_str();
    validate->add_option("--jobs", parsed->options.jobs, "child processes at a time (default: one per core)");
    CLI::Option* replay =
        validate->add_option("--replay", parsed->replaySeed, "run only this session's seed, verbosely");
    auto body = [parsed, replay](const CommandContext& context) {
        if (parsed->listChecks) {
            simhost::validate::listRules(context.out);
            return 0;
        }
        simhost::validate::Options options = parsed->options;
        if (replay->count() != 0)
            options.replay = parsed->replaySeed;
        // The validator shows its own progress line, sessions done and their rate.
        options.progress = !context.common.quiet && Progress::terminal();
        int code = simhost::validate::run(options, context.out);
        return code == 0 ? 0 : kExitFailure;
    };
    return {validate, body, ""};
}

}  // namespace simhost::cli
