// One random host session: a random mesh, a random injected fault or none,
// and a random but legal sequence of host calls, every answer and host call
// of the module checked against the tool model.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "simhost/validate/rules.h"

namespace simhost::validate {

// Ways to make the validator itself wrong, so that its own tests can show
// that a wrong expectation is caught.
struct SessionConfig {
    double moveBias = 0.0;  // added to every expected move position
};

// A check the session could not make, and why.
struct SkippedCheck {
    Rule        rule;
    std::string reason;
};

struct SessionOutcome {
    bool        passed = true;
    std::optional<Rule> failedRule;  // the rule of the first check that failed
    std::string failure;        // that check: "rule-id: what failed (after: the event before it)"
    std::string fault;          // the injected fault, "none" when the session has none
    std::string numbering;      // how the host numbered the mesh's points
    int32_t     events = 0;
    int32_t     builds = 0;
    int32_t     movingBuilds = 0;   // successful builds that moved points
    int32_t     failedBuilds = 0;
    RuleSet     checked;        // the rules checked at least once
    std::vector<SkippedCheck> skipped;

    void fail(Rule rule, const std::string& what);
    void skip(Rule rule, const std::string& reason);
};

// Runs the session of this seed against a fresh load of the module. With a
// log, every event and its result is written to it.
SessionOutcome runRandomSession(const std::string& modulePath, uint64_t seed, const SessionConfig& config,
                          std::ostream* log);

}  // namespace simhost::validate
