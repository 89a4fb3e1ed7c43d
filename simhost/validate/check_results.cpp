// The check results of a run as JSON Lines.
#include "simhost/validate/check_results.h"

#include <set>
#include <utility>

#include <nlohmann/json.hpp>

namespace simhost::validate {

namespace {

const char* statusName(CheckStatus status)
{
    switch (status) {
    case CheckStatus::Success:
        return "Success";
    case CheckStatus::Failed:
        return "Failed";
    case CheckStatus::Skipped:
        return "Skipped";
    }
    return "";
}

}  // namespace

void CheckResults::result(Rule rule, CheckStatus status, const std::string& reason, uint64_t seed,
                          std::optional<uint64_t> lastSeed)
{
    // Without a stream, or for a rule that is not selected, nothing is written, so callers report
    // without asking first. The rule's value is its index in selected_.
    if (out_ == nullptr || !selected_[static_cast<size_t>(rule)])
        return;
    // The ordered type keeps the keys in the order they are added, with rule and status first.
    nlohmann::ordered_json line = {{"rule", info(rule).id}, {"status", statusName(status)}};
    if (status != CheckStatus::Success)
        line["reason"] = reason;
    line["seed"] = seed;
    if (lastSeed)
        line["last_seed"] = *lastSeed;
    *out_ << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

// Writes one line for each rule the session checked, then the skipped checks, then the completion,
// all under the session's seed.
void CheckResults::session(const SessionReport& report)
{
    for (const RuleInfo& rule : kRules) {
        if (!report.checked[static_cast<size_t>(rule.rule)])
            continue;
        if (report.failedRule == rule.rule)
            result(rule.rule, CheckStatus::Failed, report.failure, report.seed);
        else
            result(rule.rule, CheckStatus::Success, "", report.seed);
    }
    // A check skipped at every event of a kind is reported once per reason.
    std::set<std::pair<Rule, std::string>> told;
    for (const SkippedCheck& skip : report.skipped) {
        // The insert succeeds only for a new pair: one rule skipped five times for two reasons
        // gives two lines.
        if (told.insert({skip.rule, skip.reason}).second)
            result(skip.rule, CheckStatus::Skipped, skip.reason, report.seed);
    }
    // Reported as a success even when the report names a failed rule.
    result(Rule::SessionCompletes, CheckStatus::Success, "", report.seed);
}

}  // namespace simhost::validate
