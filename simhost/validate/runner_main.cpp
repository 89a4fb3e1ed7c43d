// simhost_validate_runner MODULE [--sessions N] [--seed S] [--jobs J] [--replay SEED]:
// the validator on its own, for the bounded pass the tests run.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

#include "simhost/validate/validator.h"

namespace {

bool number(const char* text, uint64_t* value)
{
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-')
        return false;
    *value = v;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    simhost::validate::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        uint64_t value = 0;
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
        } else if (options.modulePath.empty() && !arg.empty() && arg[0] != '-') {
            options.modulePath = arg;
        } else {
            std::cerr << "usage: " << argv[0] << " MODULE [--sessions N] [--seed S] [--jobs J] [--replay SEED]\n";
            return 2;
        }
    }
    if (options.modulePath.empty()) {
        std::cerr << "usage: " << argv[0] << " MODULE [--sessions N] [--seed S] [--jobs J] [--replay SEED]\n";
        return 2;
    }
    options.progress = ::isatty(STDERR_FILENO) != 0;
    return simhost::validate::run(options, std::cout);
}
