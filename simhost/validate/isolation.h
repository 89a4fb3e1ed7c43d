// Runs sessions in child processes, a batch per child, and tells a session
// that ended its child (a crash, an abort, a sanitizer report, a hang) from
// one that reported a failed check.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "simhost/validate/random_session.h"
#include "simhost/validate/validator.h"

namespace simhost::validate {

using SessionFn = std::function<SessionOutcome(uint64_t seed, std::ostream* log)>;

struct IsolationLimits {
    uint64_t batch = 200;           // sessions per child process
    unsigned sessionSeconds = 120;  // a session running longer is ended and reported
};

// Runs options.sessions sessions from options.seed, or only the replay seed
// in this process with a log to out; writes the report to out and returns
// the process exit code.
int runSessions(const Options& options, const SessionFn& session, std::ostream& out,
                const IsolationLimits& limits = {});
// The same, the check results also written as JSON Lines where output says.
int runSessions(const Options& options, const SessionFn& session, const Output& output,
                const IsolationLimits& limits = {});

}  // namespace simhost::validate
