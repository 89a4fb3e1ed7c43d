/*
 * Plays one seeded session of random host events against a module and returns its SessionOutcome.
 * run() draws a mesh, loads the module, chooses a fault, activates the tool, takes 6 to 40 steps,
 * then releases and unloads. An event goes to host_ first; the tool model inside check_ then takes
 * the same event, and check_.afterEvent() follows. host_ and outcome_ are shared with check_,
 * which gets both in the constructor. A CheckFailed ends the sequence early, and run() turns it
 * into the failed rule of the outcome.
 */
#include "simhost/validate/random_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <sstream>

#include "host/tool_record.h"
#include "simhost/tool_panel.h"
#include "simhost/validate/checker.h"
#include "simhost/validate/generator.h"

namespace simhost::validate {

namespace {

// Bits of the flags word that presses and drags pass. Both set give 1 + 8 = 9, the press for apply
// and continue, which pick and dragAlongLine turn back into 1.
constexpr int32_t kCtrl = 1;
constexpr int32_t kRight = 8;

std::string text(Vec3d v)
{
    std::ostringstream s;
    s.precision(17);
    s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return s.str();
}

// A session: the generator draws the mesh, the fault and each event; the
// host plays it against the module; the checker compares what follows with
// the tool model.
class RandomSession {
public:
    RandomSession(const std::string& path, uint64_t seed, const SessionConfig& config, std::ostream* log)
        : path_(path), gen_(seed), check_(host_, config, log, outcome_), log_(log)
    {
    }

    SessionOutcome run();

private:
    ToolModel& model() { return check_.model(); }

    void load();
    void activate();
    void release();
    void reload();
    void press(int32_t flags);
    void dragOffered(int32_t handle, int32_t flags, Vec3d delta);
    void dragOutOfRange();
    void pick();
    void dragAlongLine();
    void typeValue();
    void toolEvent();
    void changeSelection();
    void step();

    std::string     path_;
    Host            host_;
    Generator       gen_;
    SessionOutcome  outcome_;
    // Must stay below host_ and outcome_: members are constructed in the order they are declared,
    // and the constructor hands both to check_.
    Checker         check_;
    std::ostream*   log_;
    FaultPlan       fault_;
    // Counts from 1 and runs on across reloads, so a heap fault planned for activation 2 can
    // strike after a release or after a reload.
    int32_t         activations_ = 0;
};

void RandomSession::load()
{
    std::string error;
    check_.expect(Rule::ModuleLoads, host_.load(path_, &error), "the module \"" + path_ + "\" did not load: " + error);
    check_.loaded();
}

void RandomSession::activate()
{
    ++activations_;
    // The refusal is arranged before the host activates the tool, and just for the planned
    // activation: with heapActivation at 2, activations 1 and 3 pass 0.
    check_.arrangeHeap(fault_.heap && activations_ == fault_.heapActivation ? fault_.heapRefuseAt : 0);
    check_.activated(host_.activate());
    if (gen_.chance(0.75))
        check_.panelOpened(host_.openPanel());
    if (check_.panelOpen()) {
        const void* onLine = check_.get(kControlOnLine);
        check_.expect(Rule::OnLineCarriesOver, onLine != nullptr, "the on-line toggle reads null after activation");
        int32_t value = 0;
        // The getter gives an untyped address, so the toggle is copied out as a 32-bit integer;
        // the null check above has to come first.
        std::memcpy(&value, onLine, sizeof value);
        check_.expect(Rule::OnLineCarriesOver, value == model().placeOnLine,
                      "the on-line toggle did not carry over: " + std::to_string(value));
    }
    host_.runLoop();
    check_.afterEvent();
}

void RandomSession::release()
{
    host_.release();
    check_.released();
}

void RandomSession::reload()
{
    release();
    host_.unload();
    check_.note("unload");
    load();
    check_.note("load");
}

void RandomSession::press(int32_t flags)
{
    int32_t result = host_.press(flags);
    check_.note("press flags " + std::to_string(flags) + " -> " + std::to_string(result));
    check_.expect(Rule::ButtonDown, result == model().buttonDown(flags),
                  "buttonDown answered " + std::to_string(result));
    check_.afterEvent();
}

void RandomSession::dragOffered(int32_t handle, int32_t flags, Vec3d delta)
{
    std::optional<int32_t> result = host_.dragHandle(handle, flags, delta);
    check_.note("drag handle " + std::to_string(handle) + " flags " + std::to_string(flags) + " travel " + text(delta));
    check_.expect(Rule::HandleOffered, result.has_value(), "the host did not offer handle " + std::to_string(handle));
    // Reading *result relies on the check above having stopped the session when the host offered
    // no such handle.
    check_.expect(Rule::DragHandleAnswer, *result == handle, "dragHandle answered " + std::to_string(*result));
    model().dragHandle(handle, flags, delta);
    check_.afterEvent();
}

// A host that passes a handle it did not offer: one the tool has counts as an
// ordinary drag, any other changes nothing.
void RandomSession::dragOutOfRange()
{
    int32_t count = static_cast<int32_t>(host_.handles().size());
    // With 4 handles this gives 4 to 7, or -3 to -1. One time in five the choice below replaces it
    // with the largest or smallest int32_t, to reach the ends of the index range.
    int32_t handle = gen_.chance(0.5) ? count + gen_.uniform(0, 3) : -gen_.uniform(1, 3);
    if (gen_.chance(0.2))
        handle = gen_.chance(0.5) ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
    Vec3d delta = gen_.randomDelta();
    int32_t flags = gen_.uniform(0, 1) * kCtrl + gen_.uniform(0, 1) * kRight;
    int32_t result = host_.dragHandleUnchecked(handle, flags, delta);
    check_.note("unchecked drag of handle " + std::to_string(handle));
    check_.expect(Rule::DragHandleAnswer, result == handle,
                  "dragHandle answered " + std::to_string(result) + " for an out-of-range handle");
    model().dragHandle(handle, flags, delta);
    check_.afterEvent();
}

void RandomSession::pick()
{
    bool lineNeeded = !model().lineStart || !model().lineEnd;
    bool ctrl = lineNeeded ? gen_.chance(0.8) : gen_.chance(0.2);
    int32_t flags = (ctrl ? kCtrl : 0) | (gen_.chance(0.3) ? kRight : 0);
    if ((flags & (kCtrl | kRight)) == (kCtrl | kRight))
        flags = kCtrl;  // that press would apply and continue
    press(flags);
    int32_t count = static_cast<int32_t>(host_.handles().size());
    if (count == 0)
        return;
    int32_t handle = gen_.uniform(0, count - 1);
    // Now and then a line end on the line start's position: coinciding line points.
    if (ctrl && model().lineStart && !model().lineEnd && gen_.chance(0.25)) {
        Vec3d start = host_.handles().at(static_cast<size_t>(*model().lineStart)).position;
        // Equality is exact; with several matches the last one wins, and with none the random
        // handle stays.
        for (const Handle& h : host_.handles()) {
            if (h.index != *model().lineStart && h.position == start)
                handle = h.index;
        }
    }
    dragOffered(handle, flags, Vec3d{});
}

void RandomSession::dragAlongLine()
{
    int32_t flags = gen_.chance(0.5) ? kRight : 0;
    if (gen_.chance(0.15))
        flags |= kCtrl;
    if ((flags & (kCtrl | kRight)) == (kCtrl | kRight))
        flags = kCtrl;
    press(flags);
    int32_t count = static_cast<int32_t>(host_.handles().size());
    if (count == 0)
        return;
    int32_t handle = gen_.uniform(0, count - 1);
    Vec3d end = gen_.randomDelta();
    int32_t steps = gen_.uniform(1, 4);
    for (int32_t k = 1; k <= steps && !host_.handles().empty(); ++k) {
        // With steps at 4 and end.x at 8 the drags ask for 2, 4, 6 and 8: shares of one total
        // travel, not increments to add up.
        double f = static_cast<double>(k) / steps;
        // The handles are read again on each pass because there may be fewer by now. The loop
        // condition leaves at least one, so the result stays at 0 or above.
        handle = std::min(handle, static_cast<int32_t>(host_.handles().size()) - 1);
        dragOffered(handle, flags, Vec3d{end.x * f, end.y * f, end.z * f});
    }
}

void RandomSession::typeValue()
{
    if (!check_.panelOpen())
        check_.panelOpened(host_.openPanel());
    const int32_t ids[] = {kControlPositionX, kControlPositionY, kControlPositionZ, kControlPercent,
                           kControlDistance1, kControlDistance2, kControlOnLine};
    int32_t id = ids[gen_.uniform(0, 6)];
    // The toggle gets 0 or 1 three times in four, otherwise -3 to 3, so values beyond plain on and
    // off are typed too.
    double value = id == kControlOnLine
                       ? static_cast<double>(gen_.uniform(0, 3) == 0 ? gen_.uniform(-3, 3) : gen_.uniform(0, 1))
                       : gen_.randomTypedValue();
    char idText[16];
    std::snprintf(idText, sizeof idText, "0x%X", static_cast<unsigned>(id));
    std::optional<int32_t> answer = host_.type(idText, value);
    std::ostringstream what;
    what.precision(17);
    what << "type " << idText << " = " << value << " -> " << (answer ? std::to_string(*answer) : "none");
    check_.note(what.str());
    check_.expect(Rule::PanelTakesTyped, answer.has_value(),
                  "the panel took no typed value for a control it describes");
    int32_t expected = model().panelSet(id, value);
    check_.expect(Rule::SetterAnswer, *answer == expected,
                  "the setter answered " + std::to_string(*answer) + ", expected " + std::to_string(expected));
    check_.afterEvent();
}

void RandomSession::toolEvent()
{
    const int32_t codes[] = {0, 1, 2, 2, 3, -1, 7, std::numeric_limits<int32_t>::min()};
    int32_t code = codes[gen_.uniform(0, 7)];
    host_.toolEvent(code);
    check_.note("tool event " + std::to_string(code));
    model().toolEvent(code);
    check_.afterEvent();
}

void RandomSession::changeSelection()
{
    Mesh& mesh = host_.mesh();
    bool select = gen_.chance(0.6);
    // All points are visited in both cases: with select false the old selection is wiped,
    // otherwise each point is selected with even odds.
    for (int32_t i = 0; i < static_cast<int32_t>(mesh.points().size()); ++i)
        mesh.select(i, select && gen_.chance(0.5));
    check_.note("selection changed");
}

void RandomSession::step()
{
    if (!host_.active()) {
        activate();
        return;
    }
    int32_t r = gen_.uniform(0, 99);
    // The thresholds are running percentages. When picking is not possible, r below 45 falls
    // through to dragAlongLine, whose share grows from 20 to 65 in 100.
    if (model().picking() && !model().handles.empty() && !model().failed() && r < 45) {
        pick();
    } else if (r < 65) {
        dragAlongLine();
    } else if (r < 76) {
        typeValue();
    } else if (r < 82) {
        toolEvent();
    } else if (r < 86) {
        press(kCtrl | kRight);  // apply and continue
    } else if (r < 89) {
        dragOutOfRange();
    } else if (r < 93) {
        release();
        if (gen_.chance(0.3))
            changeSelection();
        activate();
    } else if (r < 95) {
        reload();
        if (gen_.chance(0.3))
            changeSelection();
        activate();
    } else if (r < 97) {
        check_.checkDrawing(host_.draw());
    } else {
        check_.checkInert();
    }
}

SessionOutcome RandomSession::run()
{
    outcome_.checked.set(static_cast<size_t>(Rule::HostNoError));  // by the handler below
    try {
        gen_.buildMesh(host_);
        load();
        fault_ = gen_.chooseFault(host_);
        // Without a heap probe the planned refusal is dropped: check_ is told of it, and an empty
        // FaultPlan takes its place before the name is copied to the outcome.
        if (fault_.heap && host_.module().heapProbe() == nullptr) {
            check_.skipHeapFault();
            fault_ = FaultPlan{};
        }
        outcome_.fault = fault_.name;
        outcome_.numbering = idSchemeName(host_.mesh().numbering().scheme);
        if (log_ != nullptr)
            *log_ << "  mesh: " << host_.mesh().points().size() << " points numbered " << outcome_.numbering << ", " << host_.mesh().polygons().size()
                  << " polygons; fault: " << outcome_.fault << "\n";
        activate();
        int32_t steps = gen_.uniform(6, 40);
        for (int32_t i = 0; i < steps; ++i)
            step();
        if (host_.active())
            release();
        host_.unload();
    } catch (const CheckFailed& failure) {
        // A failed check brings its own rule. Other exceptions, such as out_of_range from
        // handles().at in pick, count against HostNoError.
        outcome_.fail(failure.rule, failure.what);
    } catch (const std::exception& error) {
        outcome_.fail(Rule::HostNoError, std::string("the host stopped: ") + error.what());
    }
    return outcome_;
}

}  // namespace

// Marks the session failed and puts the rule's id in front: ButtonDown with "buttonDown answered
// 1" gives "event.button-down: buttonDown answered 1". A second call would replace the first
// failure.
void SessionOutcome::fail(Rule rule, const std::string& what)
{
    passed = false;
    failedRule = rule;
    failure = std::string(info(rule).id) + ": " + what;
}

// A skip leaves passed as it is; several may gather, kept in call order.
void SessionOutcome::skip(Rule rule, const std::string& reason)
{
    skipped.push_back(SkippedCheck{rule, reason});
}

// Host, generator and checker are members of a local object, so nothing in them carries over to
// the next seed.
SessionOutcome runRandomSession(const std::string& modulePath, uint64_t seed, const SessionConfig& config,
                          std::ostream* log)
{
    RandomSession session(modulePath, seed, config, log);
    return session.run();
}

}  // namespace simhost::validate
