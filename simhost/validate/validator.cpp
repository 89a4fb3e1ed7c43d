/*
 * Binds the module path to the random session runner and hands the resulting callable to
 * runSessions, whose return value becomes the exit code.
 */
#include "simhost/validate/validator.h"

#include "simhost/validate/isolation.h"
#include "simhost/validate/random_session.h"

namespace simhost::validate {

int run(const Options& options, std::ostream& out)
{
    const std::string path = options.modulePath;
    SessionFn session = [path](uint64_t seed, std::ostream* log) {
        return runRandomSession(path, seed, SessionConfig{}, log);
    };
    return runSessions(options, session, out);
}

}  // namespace simhost::validate
