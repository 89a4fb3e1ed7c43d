// simhost/validate: the validator, and the options its two front ends
// (simhost validate and simhost_validate_runner) declare with one function
// (command_line.h). Includes the host library (simhost/*.h) and host/;
// nothing else of simhost.
//
// The validator: random but legal host sessions and injected faults against a
// module, each session isolated in a child process so that a crash or a
// sanitizer report is reported with its seed and the run goes on; its report
// for a person, and its check results for scripts (check_results.h).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "simhost/validate/rules.h"

namespace simhost::validate {

struct Options {
    std::string modulePath;
    uint64_t sessions = 3000;
    uint64_t seed = 1;
    std::optional<uint64_t> replay;  // run only this session's seed, in-process, verbosely
    unsigned jobs = 0;               // child processes at a time; 0: one per core
    bool progress = false;           // a progress line on standard error
    bool json = false;               // the check results as JSON Lines (see Output)
    // The rules reported: a check of another rule is still made, since the
    // session cannot go on past a failed one, but its result is left out and
    // a session that stops at it is not counted as failed.
    RuleSet rules = RuleSet().set();
};

// Where a run writes: the report a person reads, and, with --json, the check
// results, one JSON object a line (check_results.h).
struct Output {
    std::ostream& report;
    std::ostream* results = nullptr;
};

// Session i uses seed seed + i; batches of sessions run in child processes,
// jobs of them at a time. Writes one line per failing session with the
// command that replays it, and ends with "N passed, M failed". Returns the
// process exit code: 0 when every session passed.
int run(const Options& options, const Output& output);
int run(const Options& options, std::ostream& out);

}  // namespace simhost::validate
