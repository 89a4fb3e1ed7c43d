// The check results of a run as JSON Lines, for scripts: one object a line,
// each a rule's check in one session (or, for a leak, a batch of them).
//   {"rule":"move.count","status":"Success","seed":17}
//   {"rule":"move.net-effect","status":"Failed","reason":"...","seed":17}
//   {"rule":"heap.few-blocks","status":"Skipped","reason":"...","seed":17}
//   {"rule":"heap.no-leak","status":"Failed","reason":"...","seed":401,"last_seed":600}
// "seed" replays the session: simhost validate MODULE --replay SEED.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "simhost/validate/random_session.h"
#include "simhost/validate/rules.h"

namespace simhost::validate {

enum class CheckStatus { Success, Failed, Skipped };

// What a session's child reported about it.
struct SessionReport {
    uint64_t            seed = 0;
    bool                passed = true;
    bool                moved = false;  // a build moved points
    std::string         fault;
    RuleSet             checked;
    std::optional<Rule> failedRule;
    std::string         failure;  // without the rule's id in front
    std::vector<SkippedCheck> skipped;
};

class CheckResults {
public:
    // Writes to out (nothing when it is null) the results of the rules selected.
    CheckResults(std::ostream* out, const RuleSet& selected) : out_(out), selected_(selected) {}

    // Every check the session made or skipped, and that it completed.
    void session(const SessionReport& report);
    void result(Rule rule, CheckStatus status, const std::string& reason, uint64_t seed,
                std::optional<uint64_t> lastSeed = std::nullopt);

private:
    std::ostream* out_;
    RuleSet       selected_;
};

}  // namespace simhost::validate
