// simhost_validate_runner MODULE [--sessions N] [--seed S] [--jobs J] [--replay SEED]
// simhost_validate_runner --list-checks
// the validator on its own, for the bounded pass the tests run.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "simhost/validate/rules.h"
#include "simhost/validate/validator.h"

namespace {

// Takes the whole text as a decimal number or not at all: "12" gives 12, while "12x" and "x" fail.
// A leading minus is refused because strtoull would accept it and wrap the result. On failure
// *value is left alone.
bool number(const char* text, uint64_t* value)
{
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-')
        return false;
    *value = v;
    return true;
}

int usage(const char* program)
{
    std::cerr << "usage: " << program << " MODULE [--sessions N] [--seed S] [--jobs J] [--replay SEED]\n"
              << "       " << program << " --list-checks\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    simhost::validate::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        uint64_t value = 0;
        // An option is taken here just when a number follows it. "--seed" at the end, or before a
        // word, falls through to usage, since its dash keeps it from being a module path.
        if ((arg == "--sessions" || arg == "--seed" || arg == "--replay" || arg == "--jobs") && i + 1 < argc &&
            number(argv[i + 1], &value)) {
            ++i;
            if (arg == "--sessions")
                options.sessions = value;
            else if (arg == "--jobs")
                options.jobs = static_cast<unsigned>(value);
            else if (arg == "--seed")
                options.seed = value;
            else
                options.replay = value;
        } else if (arg == "--list-checks" && argc == 2) {
            simhost::validate::listRules(std::cout);
            return 0;
        } else if (options.modulePath.empty() && !arg.empty() && arg[0] != '-') {
            // A second path finds modulePath filled and ends in usage.
            options.modulePath = arg;
        } else {
            return usage(argv[0]);
        }
    }
    if (options.modulePath.empty())
        return usage(argv[0]);
    // Progress is asked for when standard error is a terminal, not when it is redirected to a
    // file.
    options.progress = ::isatty(STDERR_FILENO) != 0;
    return simhost::validate::run(options, std::cout);
}
