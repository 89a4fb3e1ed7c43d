// simhost validate: the validator's options, and the run.
#include <cstdint>
#include <memory>

#include "simhost/cli/commands.h"
#include "simhost/cli/progress.h"
#include "simhost/validate/validator.h"

namespace simhost::cli {

// Registers the subcommand and returns it with the body that runs the validator. CLI11 writes to
// the variables bound here when it parses, after this function has returned, so they live in a
// shared_ptr. The body holds the copy that remains, so the returned Command must be kept until
// parsing is done.
Command addValidateCommand(CLI::App& app, Common&)
{
    struct Parsed {
        simhost::validate::Options options;
        uint64_t                   replaySeed = 0;
    };
    auto parsed = std::make_shared<Parsed>();
    CLI::App* validate =
        app.add_subcommand("validate", "check the module against a model of the tool on random sessions");
    validate->add_option("MODULE", parsed->options.modulePath, "the tool module to check")->required();
    validate->add_option("--sessions", parsed->options.sessions, "how many random sessions")->capture_default_str();
    validate->add_option("--seed", parsed->options.seed, "the first session's seed")->capture_default_str();
    validate->add_option("--jobs", parsed->options.jobs, "child processes at a time (default: one per core)");
    CLI::Option* replay =
        validate->add_option("--replay", parsed->replaySeed, "run only this session's seed, verbosely");
    auto body = [parsed, replay](const CommandContext& context) {
        simhost::validate::Options options = parsed->options;
        // Presence decides, not the value: --replay 0 replays seed 0, while leaving the option out
        // keeps options.replay unset by this command.
        if (replay->count() != 0)
            options.replay = parsed->replaySeed;
        // The validator shows its own progress line, sessions done and their rate.
        options.progress = !context.common.quiet && Progress::terminal();
        int code = simhost::validate::run(options, context.out);
        // Each non-zero code becomes the one kExitFailure.
        return code == 0 ? 0 : kExitFailure;
    };
    return {validate, body, ""};
}

}  // namespace simhost::cli
