// The rules a session checks, each with a stable id and a one-line
// description. A failed check reports its rule's id first; the run's summary
// counts failures and skips per rule; `simhost validate --list-checks`
// prints this table.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

namespace simhost::validate {

// The values are used as numbers: they index kRules and serve as bit positions in RuleSet, so they
// must run from 0 without gaps. A new rule goes before HostNoError, with its row at the same place
// in kRules; the static_assert below stops the build otherwise.
enum class Rule : uint8_t {
    ModuleLoads,
    ActivationInstalls,
    PanelOpens,
    PanelGetter,
    OnLineCarriesOver,
    ButtonDown,
    HandleOffered,
    DragHandleAnswer,
    PanelTakesTyped,
    SetterAnswer,
    QueryAction,
    BuildWhenAsked,
    BuildResult,
    FailedBuildText,
    MessagesShown,
    MoveCount,
    MoveKnownPoint,
    MoveMovingPointsOnly,
    MoveHandleOrder,
    MoveFinite,
    MoveNetEffect,
    MoveRefusal,
    PanelReadsAfterMove,
    PanelDistance1,
    PanelPercent,
    PanelDistance2,
    PanelPosition,
    HandleCount,
    HandlePositions,
    FailedNoHandlePosition,
    FailedDrawsNothing,
    FailedAsksNoAction,
    FailedGetterNull,
    FailedSetterRefuses,
    FailedBuildFails,
    FailedBuildCallsNothing,
    HeapRefusalFailsBuild,
    HeapFewBlocks,
    HeapEmptyBeforeGathering,
    HeapEmptyAfterFailure,
    HeapEmptyAfterRelease,
    HeapNoLeak,
    SessionCompletes,
    // Has to stay last: rulesWellFormed takes this value plus one as the number of rules, here 43
    // + 1 = 44.
    HostNoError,
};

// One row of kRules. The views there point at string literals, which live as long as the program,
// so a row can be copied without owning its text.
struct RuleInfo {
    // Repeats the row's own index, which lets rulesWellFormed notice a row in the wrong place and
    // lets ruleWithId hand back the rule of the row it found.
    Rule             rule;
    std::string_view id;           // stable: scripts and logs match on it
    std::string_view description;  // what holds, as the user or the host sees it
};

// In the order of the enumeration.
inline constexpr RuleInfo kRules[] = {
    {Rule::ModuleLoads, "module.loads", "the module loads from its file"},
    {Rule::ActivationInstalls, "activate.installs", "activation answers success and installs the tool"},
    {Rule::PanelOpens, "panel.opens", "opening the panel gives a panel"},
    {Rule::PanelGetter, "panel.getter", "an open panel has a getter"},
    {Rule::OnLineCarriesOver, "panel.on-line-carries-over",
     "after activation the on-line toggle reads what it was at the last release (on after a load)"},
    {Rule::ButtonDown, "event.button-down",
     "buttonDown answers 1 for Ctrl with the right button (apply and continue), 0 otherwise"},
    {Rule::HandleOffered, "handles.offered", "a handle below handleCount can be dragged"},
    {Rule::DragHandleAnswer, "event.drag-handle", "dragHandle answers the handle it was given, offered or not"},
    {Rule::PanelTakesTyped, "panel.takes-typed", "the panel takes a typed value for every control it describes"},
    {Rule::SetterAnswer, "panel.setter-answer",
     "the setter answers 2 to a value it takes (any for the toggle; for a distance, percent or position one that "
     "keeps the distance finite) and 0 to the rest"},
    {Rule::QueryAction, "loop.action", "queryAction asks for the action the last event calls for"},
    {Rule::BuildWhenAsked, "loop.build", "the host builds exactly when the action asks for a build"},
    {Rule::BuildResult, "build.result",
     "a build fails exactly when a scan, a count, a point look-up, a move or the line points call for it"},
    {Rule::FailedBuildText, "build.failed-text", "a build that fails returns \"Failed\""},
    {Rule::MessagesShown, "messages.shown",
     "the messages shown are the expected ones, in order, each asking to cancel the plug-in"},
    {Rule::MoveCount, "move.count", "a build that moves points relocates each moving point once"},
    {Rule::MoveKnownPoint, "move.known-point", "a relocated point is a point of the mesh"},
    {Rule::MoveMovingPointsOnly, "move.moving-points-only", "only moving points are relocated"},
    {Rule::MoveHandleOrder, "move.handle-order", "points are relocated in the order of their handles"},
    {Rule::MoveFinite, "move.finite", "a relocated position is finite"},
    {Rule::MoveNetEffect, "move.net-effect",
     "a relocated point goes to the net effect of the mode and the distance (within 1e-9 relative)"},
    {Rule::MoveRefusal, "move.refusal", "the host refuses exactly the move its injected fault names"},
    {Rule::PanelReadsAfterMove, "panel.reads-after-move", "after a build that moved points every value reads"},
    {Rule::PanelDistance1, "panel.distance-1", "after a move Distance_1 reads the distance"},
    {Rule::PanelPercent, "panel.percent", "after a move Percent reads Distance_1 over the line's length"},
    {Rule::PanelDistance2, "panel.distance-2", "after a move _2 reads the line's length less Distance_1"},
    {Rule::PanelPosition, "panel.position", "after a move Position reads where the object point is"},
    {Rule::HandleCount, "handles.count", "handleCount offers the points the pick and the gathering call for"},
    {Rule::HandlePositions, "handles.positions", "each handle stands where its point is"},
    {Rule::FailedNoHandlePosition, "failed.no-handle-position", "a failed tool writes no handle position"},
    {Rule::FailedDrawsNothing, "failed.draws-nothing", "a failed tool draws nothing"},
    {Rule::FailedAsksNoAction, "failed.asks-no-action", "a failed tool's queryAction answers 0"},
    {Rule::FailedGetterNull, "failed.getter-null", "a failed tool's getter answers null for every control"},
    {Rule::FailedSetterRefuses, "failed.setter-refuses", "a failed tool's setter answers 0"},
    {Rule::FailedBuildFails, "failed.build-fails", "a build of a failed tool returns \"Failed\""},
    {Rule::FailedBuildCallsNothing, "failed.build-calls-nothing", "a build of a failed tool calls no host operation"},
    {Rule::HeapRefusalFailsBuild, "heap.refusal-fails-build",
     "a build in which the heap refuses a request fails with \"Memory error\""},
    {Rule::HeapFewBlocks, "heap.few-blocks", "the tool holds at most 4 live heap blocks"},
    {Rule::HeapEmptyBeforeGathering, "heap.empty-before-gathering", "no heap block is live before the first gathering"},
    {Rule::HeapEmptyAfterFailure, "heap.empty-after-failure",
     "no heap block is live once the tool has shown a failure"},
    {Rule::HeapEmptyAfterRelease, "heap.empty-after-release", "no heap block is live after releaseTool"},
    {Rule::HeapNoLeak, "heap.no-leak", "no memory leaks from a batch of sessions (sanitizer build)"},
    {Rule::SessionCompletes, "session.completes",
     "a session ends without a crash, an abort, a sanitizer report or a hang"},
    {Rule::HostNoError, "host.no-error", "the simulated host meets no error of its own while the module runs"},
};

// Taken from the table rather than the enumeration, so that rulesWellFormed can hold one against
// the other. It also fixes the width of RuleSet, 44 bits with the rules above.
inline constexpr size_t kRuleCount = std::size(kRules);

// Every rule once, in the order of the enumeration, each id told apart.
constexpr bool rulesWellFormed()
{
    // Catches an enumerator added without a row, or a row that was removed: 43 rows against 43 + 1
    // end here. It also means the loop below reaches every enumerator.
    if (kRuleCount != static_cast<size_t>(Rule::HostNoError) + 1)
        return false;
    for (size_t i = 0; i < kRuleCount; ++i) {
        // A row's rule must equal its index. With the rows of ButtonDown (5) and HandleOffered (6)
        // exchanged, the test fails at i = 5, where the row holds 6.
        if (static_cast<size_t>(kRules[i].rule) != i || kRules[i].id.empty())
            return false;
        // Looks back at earlier rows alone, so a pair is compared once. Distinct ids matter
        // because ruleWithId stops at the first match and would not reach a second.
        for (size_t j = 0; j < i; ++j) {
            if (kRules[j].id == kRules[i].id)
                return false;
        }
    }
    return true;
}
// Evaluated while compiling, so a table out of step with the enumeration does not build. info
// depends on this, as it indexes the table without a check of its own.
static_assert(rulesWellFormed(), "kRules lists every rule once, in order, HostNoError last, with distinct ids");

// Direct index into kRules, which works because row i holds the rule numbered i: ButtonDown,
// number 5, gives the sixth row. There is no range check, so the argument has to be one of the
// enumerators. The reference stays valid for the whole run, since kRules has static storage.
constexpr const RuleInfo& info(Rule rule)
{
    return kRules[static_cast<size_t>(rule)];
}

// The rules a session checked at least once.
using RuleSet = std::bitset<kRuleCount>;

// Compares whole ids, with upper and lower case told apart: "panel.percent" gives PanelPercent,
// while "panel" matches no row. An unknown id gives nullopt, which the caller has to test for.
std::optional<Rule> ruleWithId(std::string_view id);

// The table, one rule a line: id, then its description.
void listRules(std::ostream& out);

}  // namespace simhost::validate
