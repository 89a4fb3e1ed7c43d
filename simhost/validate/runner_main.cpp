// simhost_validate_runner: the validator on its own, for builds without the
// command line's other commands; it takes the options `simhost validate` takes.
#include <iostream>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "simhost/validate/command_line.h"
#include "simhost/validate/rules.h"
#include "simhost/validate/validator.h"

int main(int argc, char** argv)
{
    CLI::App app{"checks a tool module against a model of the tool on random sessions", "simhost_validate_runner"};
    simhost::validate::CommandLine line;
    simhost::validate::addOptions(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    if (line.listChecks) {
        simhost::validate::listRules(std::cout);
        return 0;
    }
    simhost::validate::Options options = simhost::validate::parsedOptions(line);
    options.progress = ::isatty(STDERR_FILENO) != 0;
    if (options.json)
        return simhost::validate::run(options, simhost::validate::Output{std::cerr, &std::cout});
    return simhost::validate::run(options, std::cout);
}
