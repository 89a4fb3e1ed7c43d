/*
 * Works out, from what was recorded around one step, a sentence saying why the step changed
 * nothing, or an empty string when there is nothing to explain. noEffect is the entry point and
 * rules causes out in a fixed order: steps that need no reason, failed builds, a refused value,
 * then the helper for the step's kind. The helpers lean on that order, since the drag and typing
 * ones are reached only when no point moved. No state is kept between calls.
 */
#include "simhost/session/step_effect.h"

#include <algorithm>
#include <cmath>

#include "host/tool_record.h"

namespace simhost::cli {

namespace {

// The tolerance is absolute up to magnitude 1 and relative above it: values near 2000 may differ
// by 2e-6, values near 0.5 by 1e-9.
bool sameValue(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// The axis a coordinate control sets (0, 1, 2), or -1.
int axisOf(const std::string& label)
{
    return label == "Position X" ? 0 : label == "Y" ? 1 : label == "Z" ? 2 : -1;
}

// A position as the overlay draws it: in single precision.
Vec3d drawn(const Vec3d& p)
{
    return {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
}

double component(const Vec3d& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// The panel's value for a control that takes a number, as the step left it.
std::optional<double> panelValue(const PanelValues& panel, const std::string& label)
{
    for (const PanelNumber& number : kPanelNumbers)
        if (label == number.label)
            return panel.*number.value;
    return std::nullopt;
}

std::string stillPicking(const OverlaySight& after, const char* what)
{
    return std::string("the tool is still picking (") + after.missing() + "), so " + what +
           " moved nothing: the points move once the line points and the object point are picked";
}

// A pick the overlay shows no trace of.
std::string unpicked(const Step& step, const StepSight& sight)
{
    // Asks the overlay from before the step, so the pick that completes the three points is not
    // caught here: its line shows only afterwards.
    if (sight.before.line)
        return "the three points are picked already: a pick now is a drag of no travel and picks nothing "
               "(apply, Ctrl + right button, starts a new pick)";
    // From here on only a Ctrl pick that left the line incomplete can be given a reason.
    if ((step.flags & kEventFlagCtrl) == 0 || sight.after.line)
        return "";
    auto lineMarks = [](const OverlaySight& s) {
        return (s.find(MarkKind::LineStart) != nullptr) + (s.find(MarkKind::LineEnd) != nullptr);
    };
    // A pick that took a line point changes the number of line marks, so an equal count means it
    // was not taken.
    int before = lineMarks(sight.before);
    if (lineMarks(sight.after) != before)
        return "";
    if (before == 2)
        return "both line points are picked already, so nothing was picked (a pick without Ctrl picks the "
               "object point)";
    const OverlayMark* start = sight.before.find(MarkKind::LineStart);
    if (start != nullptr && sight.handle) {
        // The handle is rounded to single precision first because the comparison is exact: 0.1 as
        // a double does not equal 0.1 as a float.
        if (drawn(sight.handle->position) == start->centre)
            return "handle " + std::to_string(sight.handle->index) +
                   " is the line start already, and the line end must be another point, so nothing was picked";
    }
    return "nothing was picked";
}

std::string unmovedDrag(const Step& step, const StepSight& sight)
{
    // Must come first, because the line is dereferenced below.
    if (!sight.after.line)
        return stillPicking(sight.after, "the drag");
    const Vec3d& t = step.travel;
    if (t.x == 0 && t.y == 0 && t.z == 0)
        return "the drag has no travel, so nothing moved";
    const auto& [from, to] = *sight.after.line;
    Vec3d d{to.x - from.x, to.y - from.y, to.z - from.z};
    double along = t.x * d.x + t.y * d.y + t.z * d.z;
    // The dot product is measured against both lengths, so the limit is a cosine of 1e-6 whatever
    // the scale. Travel (0, 5, 0) on a line along (10, 0, 0) gives 0 and counts as a right angle;
    // travel (3, 4, 0) gives 30 against 0.00005 and does not.
    if (std::fabs(along) <= 1e-6 * std::hypot(t.x, t.y, t.z) * std::hypot(d.x, d.y, d.z))
        return "the drag's travel is at right angles to the line, so nothing moved";
    return "nothing moved";
}

std::string unmovedTyping(const Step& step, const StepRecord& record, const StepSight& sight)
{
    if (step.onOff || step.label == "Tavro mek")
        return "";
    if (!sight.after.line)
        return stillPicking(sight.after, "the typed value");
    std::optional<double> now = record.panel ? panelValue(*record.panel, step.label) : std::nullopt;
    // The panel already shows the typed number, so the step got what it asked for although no
    // point moved.
    if (now && sameValue(*now, step.value))
        return "";
    int axis = axisOf(step.label);
    if (axis >= 0) {
        const auto& [from, to] = *sight.after.line;
        // A line from (0, 0, 0) to (10, 5, 0) has equal Z at both ends, so a typed Z has nothing
        // to act on.
        if (component(from, axis) == component(to, axis)) {
            const char* name = axis == 0 ? "X" : axis == 1 ? "Y" : "Z";
            return std::string("the line has no ") + name + " component: the typed " + name + " was ignored";
        }
    }
    return "nothing moved";
}

}  // namespace

std::string noEffect(const Step& step, const StepRecord& record, const StepSight& sight)
{
    bool meant = step.kind == StepKind::Pick || step.kind == StepKind::Drag || step.kind == StepKind::Type ||
                 step.kind == StepKind::Apply;
    // A step with a recorded failure already carries its explanation.
    if (!meant || !record.failure.empty())
        return "";
    bool silentFailure = !record.failedBuilds.empty() && record.messages.empty();
    // Tested before this step's own silent failure, so the line of the earlier failed build is
    // named. If points moved and no build failed silently, the earlier failure is not brought up.
    if (sight.failedSince && (silentFailure || sight.moved == 0))
        return "the tool has taken nothing since its build failed at line " + std::to_string(*sight.failedSince) +
               " (release it and activate it again)";
    if (silentFailure) {
        // The line end is marked, or is being picked by this step.
        const OverlayMark* start = sight.before.find(MarkKind::LineStart);
        const OverlayMark* end = sight.before.find(MarkKind::LineEnd);
        std::optional<Vec3d> endAt;
        if (end != nullptr)
            endAt = end->centre;
        else if (step.kind == StepKind::Pick && (step.flags & kEventFlagCtrl) != 0 && sight.handle)
            endAt = drawn(sight.handle->position);
        std::string cause = start != nullptr && endAt && start->centre == *endAt ? "the line points coincide: " : "";
        return cause + "the build failed without a message, and the tool takes nothing more until it is activated "
                       "again";
    }
    if (step.kind == StepKind::Type && sight.answer && *sight.answer == 0)
        return "the tool refused the value";
    // Picks are judged by the overlay's marks, so they leave before the test for moved points.
    if (step.kind == StepKind::Pick)
        return unpicked(step, sight);
    if (sight.moved != 0)
        return "";
    if (step.kind == StepKind::Drag)
        return unmovedDrag(step, sight);
    if (step.kind == StepKind::Type)
        return unmovedTyping(step, record, sight);
    // Only an apply gets this far; one that moved nothing without a failed build is given no
    // reason.
    return "";
}

}  // namespace simhost::cli
