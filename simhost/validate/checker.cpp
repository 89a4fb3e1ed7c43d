/*
 * Judges a module by comparing what it did with what a model of the tool predicts. The session
 * reports each step; afterEvent() then advances the model and checks the action, any build, the
 * messages, the handles and the heap. Each comparison marks its rule as checked in the outcome,
 * and a mismatch throws CheckFailed, so a later check can rely on the earlier ones. Recorded host
 * calls are cleared after each round, so that a build is judged by its own calls. loaded() decides
 * whether the module's heap counters take part.
 */
#include "simhost/validate/checker.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "host/tool_record.h"
#include "simhost/tool_panel.h"

namespace simhost::validate {

namespace {

constexpr const char* kSecondLine = " >> Please cancel plug-in";
constexpr const char* kNoHeapProbe = "the module has no heap probe";

// A sound tool holds its point arrays and polygon list, and for a moment a
// working block; anything beyond a handful is a leak in the making.
constexpr int32_t kMostLiveBlocks = 4;

double norm(Vec3d v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bool finite(Vec3d v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Within a tight tolerance relative to the magnitudes involved; equal
// infinities (a percentage of a distance near the largest double) agree.
bool near(double a, double b, double scale)
{
    // The exact test comes first because infinity minus infinity is NaN, which would fail the
    // comparison. The 1.0 keeps a floor for values near zero: scale 0 allows a difference of 1e-9,
    // scale 99 allows 1e-7.
    return a == b || std::fabs(a - b) <= 1e-9 * (1.0 + scale);
}

bool near(Vec3d a, Vec3d b, double scale)
{
    return near(a.x, b.x, scale) && near(a.y, b.y, scale) && near(a.z, b.z, scale);
}

std::string text(Vec3d v)
{
    std::ostringstream s;
    // Seventeen significant digits tell any two doubles apart, so values that differ only slightly
    // do not print alike in a failure.
    s.precision(17);
    s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return s.str();
}

std::string text(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// The magnitudes a moved position is made of, for the tolerance.
double moveScale(const ToolModel& model, Vec3d p)
{
    // Rounding error grows with the size of the terms added, even when they cancel to a small
    // result, so the magnitudes are summed rather than taken from the result.
    double scale = norm(p) + std::fabs(model.distance);
    if (model.line)
        scale += norm(model.line->start) + norm(model.line->object) + std::fabs(model.line->startDistance);
    return scale;
}

}  // namespace

void Checker::note(const std::string& what)
{
    lastEvent_ = what;
    if (log_ != nullptr)
        *log_ << "  " << what << "\n";
}

void Checker::failCheck(Rule rule, const std::string& what)
{
    // The rule counts as checked even when failCheck() is called directly and not through
    // expect().
    outcome_.checked.set(static_cast<size_t>(rule));
    throw CheckFailed{rule, what + " (after: " + lastEvent_ + ")"};
}

void Checker::loaded()
{
    model_.moduleLoaded();
    probe_ = host_.module().heapProbe() != nullptr;
    panelOpen_ = false;
    // heapSkipped_ keeps a session that loads the module several times from reporting the same
    // skips again.
    if (!probe_ && !heapSkipped_) {
        // The heap is seen only through the probe module's counters.
        for (Rule rule : {Rule::HeapFewBlocks, Rule::HeapEmptyBeforeGathering, Rule::HeapEmptyAfterFailure,
                          Rule::HeapEmptyAfterRelease})
            outcome_.skip(rule, kNoHeapProbe);
        heapSkipped_ = true;
    }
}

void Checker::arrangeHeap(int32_t refuseAt)
{
    // The reset comes before the probe test, so a refusal arranged earlier cannot linger when the
    // module now loaded has no probe.
    heapRefuseAt_ = 0;
    heapRefused_ = false;
    if (!probe_)
        return;
    HeapProbe* probe = host_.module().heapProbe();
    // Counting restarts here, so refuseAt is relative to this point: 3 means the third request
    // from now on, and 0 means that no refusal is expected.
    probe->requests = 0;
    probe->refuseAt = refuseAt;
    heapRefuseAt_ = refuseAt;
}

void Checker::skipHeapFault()
{
    outcome_.skip(Rule::HeapRefusalFailsBuild, kNoHeapProbe);
}

void Checker::activated(int32_t result)
{
    // A new activation starts with a clean slate: a failure shown earlier no longer demands an
    // empty heap, and the inert checks may run again.
    inertChecked_ = false;
    failureShown_ = false;
    note("activate -> " + std::to_string(result));
    expect(Rule::ActivationInstalls, result == kActivateOk && host_.active(), "activation did not install the tool");
    model_.activated();
    host_.calls().clear();
}

void Checker::panelOpened(const void* panel)
{
    note("open panel");
    expect(Rule::PanelOpens, panel != nullptr, "openPanel gave no panel");
    panelOpen_ = true;
}

void Checker::released()
{
    note("release");
    // The model closes any edit still open before it is released.
    model_.finishEdit();
    model_.released();
    if (probe_) {
        const int32_t live = host_.module().heapProbe()->liveBlocks;
        expect(Rule::HeapEmptyAfterRelease, live == 0,
               "the heap holds " + std::to_string(live) + " blocks after releaseTool");
    }
    host_.calls().clear();
}

const void* Checker::get(int32_t id)
{
    HostPanel* panel = host_.panel().last();
    // expect() throws on failure, so the panel and its getter are known to exist on the next line.
    expect(Rule::PanelGetter, panel != nullptr && panel->getter != nullptr, "the panel has no getter");
    return panel->getter(host_.instance(), id);
}

// Whether the probe heap refused its request since the last look.
bool Checker::heapRefusedNow()
{
    // The answer is true once per arranged refusal. With heapRefuseAt_ 3 it is false after two
    // requests, true at the first look after the third, and false from then on, so only one build
    // is charged with the refusal.
    if (!probe_ || heapRefuseAt_ == 0 || heapRefused_)
        return false;
    heapRefused_ = host_.module().heapProbe()->requests >= heapRefuseAt_;
    return heapRefused_;
}

void Checker::afterEvent()
{
    ++outcome_.events;
    const LoopResult& loop = host_.lastLoop();
    int32_t action = model_.queryAction();
    expect(Rule::QueryAction, loop.action == action,
           "queryAction answered " + std::to_string(loop.action) + ", expected " + std::to_string(action));
    // Actions 2 and 4 end the edit and 1 and 4 ask for a build, so 4 does both. The edit is
    // finished in the model before its build is predicted.
    if (action == 2 || action == 4)
        model_.finishEdit();
    bool build = action == 1 || action == 4;
    expect(Rule::BuildWhenAsked, loop.built == build,
           build ? "the host was not asked to build" : "the host was asked to build");
    if (build) {
        const bool heapRefused = heapRefusedNow();
        // The model predicts the build from the host's mesh and faults and the heap's refusal. The
        // refusal also selects the rule that an unexpected result is charged to.
        ExpectedBuild e = model_.build(host_.mesh(), host_.faults(), host_.buildCount(), heapRefused);
        expect(heapRefused ? Rule::HeapRefusalFailsBuild : Rule::BuildResult, loop.buildFailed == e.failed,
               std::string("the build ") + (loop.buildFailed ? "failed" : "succeeded") + " unexpectedly");
        checkBuild(e);
    }
    // expectedMessages_ is never cleared here, so the whole list is compared, and a repeated or
    // missing message shows up as well as a wrong one.
    expect(Rule::MessagesShown, host_.messages == expectedMessages_,
           "messages differ: " + std::to_string(host_.messages.size()) + " shown, " +
               std::to_string(expectedMessages_.size()) + " expected" +
               (host_.messages.empty() ? std::string() : ", last \"" + host_.messages.back().first + "\""));
    checkHandles();
    checkHeap();
    if (model_.failed() && !inertChecked_)
        checkInert();
    host_.calls().clear();
}

void Checker::checkBuild(const ExpectedBuild& e)
{
    ++outcome_.builds;
    if (e.failed) {
        ++outcome_.failedBuilds;
        expect(Rule::FailedBuildText, host_.lastLoop().buildText == "Failed",
               "a failed build returned \"" + host_.lastLoop().buildText + "\"");
        // Once set, this stays set until the next activation, and checkHeap() then expects no live
        // blocks.
        failureShown_ = failureShown_ || e.message.has_value();
    }
    if (!e.hostCalls) {
        expect(Rule::FailedBuildCallsNothing, host_.calls().empty(), "the inert tool called the host during a build");
        return;
    }
    // A message the host withholds is not expected in its list, though the failure still counts as
    // shown.
    if (e.message && !host_.withholdMessages)
        expectedMessages_.push_back(ShownMessage{*e.message, kSecondLine});
    checkMoves(e);
    if (e.moved) {
        ++outcome_.movingBuilds;
        if (panelOpen_)
            checkPanelAfterMove();
    }
}

// Only moving points are relocated, in the order of their handles, each to a
// finite position equal to the net effect for the mode and the distance.
void Checker::checkMoves(const ExpectedBuild& e)
{
    std::vector<const OpCall*> moves;
    // Other kinds of host call are passed over; only relocations are counted and compared.
    for (const OpCall& call : host_.calls()) {
        if (call.kind == OpKind::RelocatePoint)
            moves.push_back(&call);
    }
    // With the counts equal, the loop can use one index for the calls made and for the expected
    // points and positions.
    expect(Rule::MoveCount, moves.size() == e.movePoints.size(),
           "the build made " + std::to_string(moves.size()) + " moves, expected " +
               std::to_string(e.movePoints.size()));
    const Mesh& mesh = host_.mesh();
    for (size_t i = 0; i < moves.size(); ++i) {
        const OpCall& call = *moves[i];
        std::string which = "move " + std::to_string(i + 1) + " (point " + std::to_string(call.point) + ")";
        // This check must precede the lookup of the point in the mesh below, which is not
        // range-checked itself.
        expect(Rule::MoveKnownPoint, call.point >= 0 && static_cast<size_t>(call.point) < mesh.points().size(),
               which + ": no such point");
        expect(Rule::MoveMovingPointsOnly, model_.isMovingPoint(call.point), which + ": not a moving point");
        expect(Rule::MoveHandleOrder, call.point == e.movePoints[i],
               which + ": expected point " + std::to_string(e.movePoints[i]));
        expect(Rule::MoveFinite, finite(call.position), which + ": position not finite " + text(call.position));
        Vec3d expected = e.movePositions[i];
        // With a bias of 0 the model's position is compared as it stands; a bias beyond the
        // tolerance makes a matching move fail.
        expected.x += config_.moveBias;
        Vec3d p = mesh.points()[static_cast<size_t>(call.point)].position;
        expect(Rule::MoveNetEffect, near(call.position, expected, moveScale(model_, p)),
               which + ": moved to " + text(call.position) + ", net effect " + text(expected));
        // refusedMove counts from 1, so 2 names the move at index 1. That move must have a nonzero
        // host answer and every other one zero.
        bool refused = e.refusedMove == static_cast<int32_t>(i + 1);
        expect(Rule::MoveRefusal, (call.result != 0) == refused,
               which + ": host answer " + std::to_string(call.result));
    }
}

// After a build that moved points the panel tells where they are: Distance_1
// is the distance, Percent and "_2" agree with it and the line's length, and
// the position is the object point's.
void Checker::checkPanelAfterMove()
{
    auto read = [&](int32_t id) {
        const void* value = get(id);
        expect(Rule::PanelReadsAfterMove, value != nullptr,
               "control " + std::to_string(id) + " reads null after a move");
        double v = 0;
        // The getter returns an untyped pointer; these controls are read as doubles, copied out
        // after the null check.
        std::memcpy(&v, value, sizeof v);
        return v;
    };
    // The model must have a line here; checkBuild() calls this only after a build that moved
    // points, with the panel open.
    const PickedLine& line = *model_.line;
    const double d1 = read(kControlDistance1);
    const double percent = read(kControlPercent);
    const double remaining = read(kControlDistance2);
    const double scale = std::fabs(d1) + line.length + norm(line.start) + norm(line.object);
    expect(Rule::PanelDistance1, near(d1, model_.distance, scale),
           "Distance_1 reads " + text(d1) + ", expected " + text(model_.distance));
    // Percent is a fraction, not a number out of 100: on a line of length 10 with Distance_1 at 4,
    // it should read 0.4 and "_2" should read 6.
    expect(Rule::PanelPercent, near(percent, d1 / line.length, std::fabs(percent)),
           "Percent reads " + text(percent) + ", Distance_1 / length is " + text(d1 / line.length));
    expect(Rule::PanelDistance2, near(remaining, line.length - d1, line.length + std::fabs(d1)),
           "_2 reads " + text(remaining) + ", length - Distance_1 is " + text(line.length - d1));
    if (std::optional<Vec3d> object = model_.objectPosition()) {
        Vec3d shown{read(kControlPositionX), read(kControlPositionY), read(kControlPositionZ)};
        expect(Rule::PanelPosition, near(shown, *object, moveScale(model_, *object)),
               "Position reads " + text(shown) + ", the object point is at " + text(*object));
    }
}

// The handles offered stand where the model's points are; a failed tool
// writes no handle position.
void Checker::checkHandles()
{
    const std::vector<Handle>& handles = host_.handles();
    if (model_.failed()) {
        // Handles may still be listed after a failure, but each must keep the default position.
        // The model's handles are not consulted in this case.
        for (const Handle& h : handles)
            expect(Rule::FailedNoHandlePosition, h.position == Vec3d{},
                   "the failed tool wrote the position of handle " + std::to_string(h.index));
        return;
    }
    expect(Rule::HandleCount, static_cast<int32_t>(handles.size()) == model_.handleCount(),
           "handleCount answered " + std::to_string(handles.size()) + ", expected " +
               std::to_string(model_.handleCount()));
    for (const Handle& h : handles) {
        Vec3d expected = model_.handles[static_cast<size_t>(h.index)].position;
        expect(Rule::HandlePositions, near(h.position, expected, moveScale(model_, expected) + norm(h.position)),
               "handle " + std::to_string(h.index) + " stands at " + text(h.position) + ", expected " + text(expected));
    }
}

// The heap, by what any sound tool keeps to: a handful of blocks at most,
// none before its first gathering, none once it has shown a failure (its
// message says to cancel), none after releaseTool (checked at the release).
// A block touched after its release is the sanitizer build's to find.
void Checker::checkHeap()
{
    // The counters belong to the module, so they are read only while it is loaded; probe_ keeps
    // its value from the last load.
    if (!probe_ || !host_.module().loaded())
        return;
    const int32_t live = host_.module().heapProbe()->liveBlocks;
    expect(Rule::HeapFewBlocks, live <= kMostLiveBlocks, "the heap holds " + std::to_string(live) + " blocks");
    if (!model_.gathered())
        expect(Rule::HeapEmptyBeforeGathering, live == 0,
               "the heap holds " + std::to_string(live) + " blocks before the first gathering");
    if (failureShown_)
        expect(Rule::HeapEmptyAfterFailure, live == 0,
               "the heap holds " + std::to_string(live) + " blocks after a failure was shown");
}

void Checker::checkDrawing(const std::vector<WireCall>& drawing)
{
    note("redraw");
    // What a working tool draws is not compared here; only a failed one is held to drawing
    // nothing.
    if (model_.failed())
        expect(Rule::FailedDrawsNothing, drawing.empty(), "the failed tool drew");
}

void Checker::checkInert()
{
    if (!model_.failed())
        return;
    // Set before anything else, because the afterEvent() call below would otherwise start these
    // checks again without end.
    inertChecked_ = true;
    note("inert checks");
    expect(Rule::FailedAsksNoAction, host_.record().queryAction(host_.instance()) == 0,
           "the failed tool asks for an action");
    const std::vector<WireCall>& drawing = host_.draw();
    expect(Rule::FailedDrawsNothing, drawing.empty(), "the failed tool drew");
    if (panelOpen_) {
        // The loop relies on the control ids being consecutive: 0x8001 to 0x800A, ten in all.
        for (int32_t id = kControlActive; id <= kControlOnLine; ++id)
            expect(Rule::FailedGetterNull, get(id) == nullptr,
                   "the failed tool's getter answers for control " + std::to_string(id));
        // 0x8007 is the id of the Distance_1 control. The answer must be present and 0, and the
        // attempt is then checked like any other event.
        std::optional<int32_t> answer = host_.type("0x8007", 1.0);
        expect(Rule::FailedSetterRefuses, answer.has_value() && *answer == 0, "the failed tool's setter took a value");
        afterEvent();
    }
    // A host that builds anyway gets "Failed" and no call.
    host_.calls().clear();
    const char* result = host_.build();
    expect(Rule::FailedBuildFails, result != nullptr && std::strcmp(result, "Failed") == 0,
           "a build of the failed tool did not fail");
    expect(Rule::FailedBuildCallsNothing, host_.calls().empty(), "a build of the failed tool called the host");
    host_.calls().clear();
}

}  // namespace simhost::validate
