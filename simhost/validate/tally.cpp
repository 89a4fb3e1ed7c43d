// Counting a run's sessions and the summary of its report.
#include "simhost/validate/tally.h"

#include <utility>

namespace simhost::validate {

bool Tally::crashed()
{
    if (!reports(Rule::SessionCompletes)) {
        ++passed;
        ++leftOut;
        return false;
    }
    ++failed;
    ++rule(Rule::SessionCompletes).checked;
    ++rule(Rule::SessionCompletes).failed;
    return true;
}

bool Tally::leaked()
{
    if (!reports(Rule::HeapNoLeak))
        return false;
    ++failed;
    ++rule(Rule::HeapNoLeak).checked;
    ++rule(Rule::HeapNoLeak).failed;
    return true;
}

bool Tally::session(const SessionReport& report)
{
    const bool fails = !report.passed && (!report.failedRule || reports(*report.failedRule));
    ++(fails ? failed : passed);
    leftOut += !report.passed && !fails ? 1 : 0;
    moved += report.moved ? 1 : 0;
    if (!report.fault.empty())
        ++faults[report.fault];
    const RuleSet checked = report.checked & selected;
    for (size_t i = 0; i < kRuleCount; ++i)
        rules[i].checked += checked[i] ? 1 : 0;
    if (reports(Rule::SessionCompletes))
        ++rule(Rule::SessionCompletes).checked;
    if (fails && report.failedRule)
        ++rule(*report.failedRule).failed;
    for (const SkippedCheck& skip : report.skipped) {
        if (reports(skip.rule))
            ++rule(skip.rule).skipped[skip.reason];
    }
    return fails;
}

namespace {

// Per rule, what a reader of a failed run needs: the rules that failed and
// how often, the checks that could not be made and why, and how many rules
// were checked (the table itself: --list-checks).
void summariseRules(const Tally& tally, std::ostream& out)
{
    const auto sessions = [](uint64_t n) { return std::to_string(n) + (n == 1 ? " session" : " sessions"); };
    bool heading = false;
    for (const RuleInfo& rule : kRules) {
        const RuleCounts& counts = tally.rules[static_cast<size_t>(rule.rule)];
        if (counts.failed == 0)
            continue;
        if (!std::exchange(heading, true))
            out << "failed checks by rule:\n";
        // A leak is found per batch of sessions, not per session.
        const std::string times = rule.rule == Rule::HeapNoLeak
                                      ? std::to_string(counts.failed) + (counts.failed == 1 ? " batch" : " batches")
                                      : sessions(counts.failed);
        out << "  " << rule.id << ": " << times << " (" << rule.description << ")\n";
    }
    heading = false;
    for (const RuleInfo& rule : kRules) {
        for (const auto& [reason, count] : tally.rules[static_cast<size_t>(rule.rule)].skipped) {
            if (!std::exchange(heading, true))
                out << "skipped checks by rule:\n";
            out << "  " << rule.id << ": " << sessions(count) << " (" << reason << ")\n";
        }
    }
    std::string unreached;
    size_t reached = 0;
    for (const RuleInfo& rule : kRules) {
        if (!tally.reports(rule.rule))
            continue;
        const RuleCounts& counts = tally.rules[static_cast<size_t>(rule.rule)];
        if (counts.checked > 0)
            ++reached;
        else if (counts.skipped.empty())
            unreached += (unreached.empty() ? "" : ", ") + std::string(rule.id);
    }
    out << "rules checked: " << reached << " of " << tally.selected.count();
    // A failed check ends its session, so in a failing run the rules after it
    // go unreached for that reason alone; in a clean one an unreached rule is
    // a gap in what the sessions try.
    if (!unreached.empty() && tally.failed == 0)
        out << "; no session reached " << unreached;
    out << "\n";
    if (tally.selected.count() < kRuleCount)
        out << "rules left out (--rule, --skip-rule): " << kRuleCount - tally.selected.count() << "; sessions that "
            << "stopped at a check of one: " << tally.leftOut << "\n";
}

}  // namespace

void summarise(const Tally& tally, std::ostream& out)
{
    out << "sessions that moved points: " << tally.moved << "\n";
    if (!tally.faults.empty()) {
        out << "faults injected:";
        bool first = true;
        for (const auto& [name, count] : tally.faults) {
            out << (first ? " " : ", ") << name << " " << count;
            first = false;
        }
        out << "\n";
    }
    summariseRules(tally, out);
    out << tally.passed << " passed, " << tally.failed << " failed\n";
    out.flush();
}


}  // namespace simhost::validate
