// The validator's run: random sessions of the module at a path, each isolated.
#include "simhost/validate/validator.h"

#include "simhost/validate/isolation.h"
#include "simhost/validate/random_session.h"

namespace simhost::validate {

int run(const Options& options, std::ostream& out)
{
    return run(options, Output{out});
}

int run(const Options& options, const Output& output)
{
    const std::string path = options.modulePath;
    SessionFn session = [path](uint64_t seed, std::ostream* log) {
        return runRandomSession(path, seed, SessionConfig{}, log);
    };
    return runSessions(options, session, output);
}

}  // namespace simhost::validate
