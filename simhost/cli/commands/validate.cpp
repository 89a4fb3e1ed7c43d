// simhost validate: the validator's options, and the run or the list of its checks.
#include <memory>

#include "simhost/cli/commands.h"
#include "simhost/cli/progress.h"
#include "simhost/validate/command_line.h"
#include "simhost/validate/rules.h"
#include "simhost/validate/validator.h"

namespace simhost::cli {

Command addValidateCommand(CLI::App& app, Common&)
{
    auto line = std::make_shared<simhost::validate::CommandLine>();
    CLI::App* validate =
        app.add_subcommand("validate", "check the module against a model of the tool on random sessions");
    simhost::validate::addOptions(*validate, *line);
    auto body = [line](const CommandContext& context) {
        if (line->listChecks) {
            simhost::validate::listRules(context.out);
            return 0;
        }
        simhost::validate::Options options = simhost::validate::parsedOptions(*line);
        // The validator shows its own progress line, sessions done and their rate.
        options.progress = !context.common.quiet && Progress::terminal();
        // With --json standard output holds the results alone; the report goes beside the errors.
        const simhost::validate::Output output =
            options.json ? simhost::validate::Output{context.err, &context.out} : simhost::validate::Output{context.out};
        int code = simhost::validate::run(options, output);
        return code == 0 ? 0 : kExitFailure;
    };
    return {validate, body, ""};
}

}  // namespace simhost::cli
