/*
 * Finds a rule by its id and prints the rule table, both by walking kRules in order.
 */
#include "simhost/validate/rules.h"

#include <algorithm>
#include <string>

namespace simhost::validate {

std::optional<Rule> ruleWithId(std::string_view id)
{
    for (const RuleInfo& rule : kRules) {
        if (rule.id == id)
            return rule.rule;
    }
    return std::nullopt;
}

void listRules(std::ostream& out)
{
    // The longest id sets the column: with a width of 26, a 12-character id gets 16 spaces.
    size_t width = 0;
    for (const RuleInfo& rule : kRules)
        width = std::max(width, rule.id.size());
    for (const RuleInfo& rule : kRules)
        out << rule.id << std::string(width + 2 - rule.id.size(), ' ') << rule.description << "\n";
}

}  // namespace simhost::validate
