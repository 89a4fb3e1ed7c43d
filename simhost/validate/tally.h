// The counts of a run's sessions, per rule as well, and the summary that
// ends its report.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "simhost/validate/check_results.h"
#include "simhost/validate/rules.h"

namespace simhost::validate {

struct RuleCounts {
    uint64_t checked = 0;                     // sessions that made the check
    uint64_t failed = 0;                      // sessions it failed in (batches, for a leak)
    std::map<std::string, uint64_t> skipped;  // why it could not be made -> sessions
};

struct Tally {
    explicit Tally(const RuleSet& chosen) : selected(chosen) {}

    RuleSet  selected;      // the rules reported
    uint64_t passed = 0;
    uint64_t failed = 0;
    uint64_t leftOut = 0;   // sessions that passed the rules selected but stopped at another's check
    uint64_t moved = 0;
    std::map<std::string, uint64_t> faults;
    std::array<RuleCounts, kRuleCount> rules;

    RuleCounts& rule(Rule r) { return rules[static_cast<size_t>(r)]; }
    bool reports(Rule r) const { return selected[static_cast<size_t>(r)]; }

    // A session whose process ended in it; false when its rule is left out
    // (the session then counts as passed).
    bool crashed();
    // A batch whose sessions leaked (they are counted already); false when
    // the rule is left out.
    bool leaked();
    // A session's report; whether it counts as failed.
    bool session(const SessionReport& report);
};

// The end of a run's report: sessions that moved points, the faults
// injected, per rule the failed and skipped checks, and the counts.
void summarise(const Tally& tally, std::ostream& out);

}  // namespace simhost::validate
