/*
 * Brings the tool to a known point of an edit and condenses what can be seen of it into values
 * that compare with ==. The mesh has to be built first, then the handles offered, then the points
 * picked; enterMovingMode runs that whole sequence. The single handler calls go straight to the
 * tool's tables, so an action or redraw they raise stays pending for the test to read. From there
 * view asks what the host could ask, snapshot reads the state directly, and shownPicks works back
 * from the last drawing.
 */
#include "tests/tool/tool_fixture.h"

#include <cmath>
#include <cstring>
#include <ostream>
#include <sstream>

namespace tavrotest {

namespace {

// std::array brings its own ==, which the defaulted comparison of ToolFields builds on.
std::array<double, 3> asArray(const tavro::Vec3& v)
{
    return {v.x, v.y, v.z};
}

std::string text(Vec3d v)
{
    std::ostringstream out;
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

// Each call starts on a new line below the heading, and an empty list is spelled out so that it
// does not look like missing output.
std::string text(const std::vector<simhost::WireCall>& calls)
{
    std::string out;
    for (const simhost::WireCall& call : calls)
        out += "\n  " + simhost::describe(call);
    return out.empty() ? "\n  (no call)" : out;
}

}  // namespace

// The three need flags are printed without separators, in the order line start, line end, object:
// "need 011" means only the line start is no longer needed.
void PrintTo(const ToolFields& f, std::ostream* out)
{
    *out << "{pendingAction " << f.pendingAction << ", handlesShown " << f.handlesShown << ", needsRedraw "
         << f.needsRedraw << ", status " << f.status << ", picking " << f.picking << ", need " << f.needLineStart
         << f.needLineEnd << f.needObjectPoint << ", picks " << f.lineStartIndex << "/" << f.lineEndIndex << "/"
         << f.objectIndex << ", distance " << f.distance << ", dragBase " << f.dragBase << ", lineReady "
         << f.lineReady << "}";
}

void PrintTo(const HostView& v, std::ostream* out)
{
    // A dash stands for a value the panel does not have, which keeps it apart from a real 0.
    // Inside this function the lambda hides the text overloads above.
    auto text = [](const std::optional<double>& value) { return value ? std::to_string(*value) : std::string("-"); };
    *out << "{action " << v.action << ", redraw " << v.redraw << ", handles " << v.handleCount << ", positions "
         << v.positions.size() << ", ready " << text(v.ready) << ", on line " << text(v.onLine) << ", distance "
         << text(v.distance) << ", percent " << text(v.percent) << ", remaining " << text(v.remaining)
         << ", object (" << text(v.object[0]) << ", " << text(v.object[1]) << ", " << text(v.object[2]) << ")}";
}

void PrintTo(const ShownPicks& p, std::ostream* out)
{
    *out << "{line start " << p.lineStart << ", line end " << p.lineEnd << ", object " << p.object
         << (p.line ? ", line drawn}" : ", no line}");
}

::testing::AssertionResult near(Vec3d actual, Vec3d expected, double tol)
{
    // The limits are inclusive, and a NaN coordinate fails because every comparison with it is
    // false.
    if (std::fabs(actual.x - expected.x) <= tol && std::fabs(actual.y - expected.y) <= tol &&
        std::fabs(actual.z - expected.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "position " << text(actual) << ", expected " << text(expected);
}

::testing::AssertionResult sameDrawing(const std::vector<simhost::WireCall>& actual,
                                       const std::vector<simhost::WireCall>& expected, float tol)
{
    // The sizes are compared first, so the loop never reads past the shorter list; it stops at the
    // first difference. Only points get the tolerance, while radius and code must match exactly.
    bool same = actual.size() == expected.size();
    for (size_t i = 0; same && i < actual.size(); ++i) {
        const simhost::WireCall& a = actual[i];
        const simhost::WireCall& e = expected[i];
        same = a.kind == e.kind && a.code == e.code && a.radius == e.radius;
        for (int k = 0; same && k < 3; ++k)
            same = std::fabs(a.point[k] - e.point[k]) <= tol;
    }
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drawing:" << text(actual) << "\nexpected:" << text(expected);
}

simhost::WireCall moveTo(float x, float y, float z, int32_t code)
{
    return simhost::WireCall{simhost::WireKind::MoveTo, {x, y, z}, 0.0, code};
}

simhost::WireCall lineTo(float x, float y, float z)
{
    return simhost::WireCall{simhost::WireKind::LineTo, {x, y, z}, 0.0, 0};
}

// A circle carries no centre of its own: it lies at the preceding MoveTo, so the point stays zero.
simhost::WireCall circle(double radius)
{
    return simhost::WireCall{simhost::WireKind::Circle, {}, radius, 101};
}

// The order of the two addPoints calls fixes the mesh indices that kObject to kNorth rely on:
// moving points 0 to 2, reference points 3 to 5.
void ToolFixture::buildMesh(bool coincide)
{
    useLayers();
    addPoints(1, {{2, 2, 0}, {2, 3, 0}, {3, 2, 0}}, true);
    addPoints(2, {{0, 0, 0}, coincide ? Vec3d{0, 0, 0} : Vec3d{10, 0, 0}, {0, 10, 0}});
}

// The loop must run before the press, since the first build gathers the points that the press then
// offers as handles.
void ToolFixture::startPicking()
{
    activate();
    host.runLoop();
    ASSERT_TRUE(host.lastLoop().built);
    ASSERT_FALSE(host.lastLoop().buildFailed);
    ASSERT_EQ(host.press(kLeft), 0);
    ASSERT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
}

// The order matters: the line's direction runs from start to end. kLeft adds no flag, so by
// default the line picks carry Ctrl alone.
void ToolFixture::pickAll(int32_t start, int32_t end, int32_t object, int32_t button)
{
    ASSERT_TRUE(host.click(start, kCtrl | button));
    ASSERT_TRUE(host.click(end, kCtrl | button));
    ASSERT_TRUE(host.click(object, button));
}

void ToolFixture::enterMovingMode()
{
    buildMesh();
    startPicking();
    pickAll(kOrigin, kEast, kObject);
    ASSERT_TRUE(drawsTheLine());
    // The object point (2,2,0) has its foot on the x axis at (2,0,0), 2 away from the line start.
    ASSERT_DOUBLE_EQ(shown("Distance_1"), 2.0);
}

int32_t ToolFixture::callDrag(int32_t handle, int32_t flags, Vec3d delta)
{
    HostToolEvent event = simhost::makeToolEvent(flags, delta);
    return host.table().dragHandle(host.instance(), &event, handle);
}

int32_t ToolFixture::callPress(int32_t flags)
{
    HostToolEvent event = simhost::makeToolEvent(flags, Vec3d{});
    return host.table().buttonDown(host.instance(), &event);
}

void ToolFixture::callToolEvent(int32_t code)
{
    host.table().toolEvent(host.instance(), code);
}

int32_t ToolFixture::callQueryAction()
{
    return host.record().queryAction(host.instance());
}

int32_t ToolFixture::callRedrawQuery()
{
    return host.table().redrawQuery(host.instance());
}

int32_t ToolFixture::callHandleCount()
{
    return host.table().handleCount(host.instance());
}

// out needs room for three doubles.
int32_t ToolFixture::callHandlePosition(int32_t handle, double* out)
{
    return host.table().handlePosition(host.instance(), 0, handle, out);
}

HostView ToolFixture::view()
{
    // The values are matched to the members by position, so this list must follow the order of
    // HostView; swapping two of the same type would still compile.
    HostView v{callQueryAction(), callRedrawQuery(), callHandleCount(), {}, panelValue("--hidden--"),
               panelValue("Tavro mek"), panelValue("Distance_1"), panelValue("Percent"), panelValue("_2"),
               {panelValue("Position X"), panelValue("Y"), panelValue("Z")}};
    // All six entries are asked for whatever the handle count says, and only those answered with
    // handle plus one are kept.
    for (int32_t i = 0; i < kHandles; ++i) {
        double p[3] = {0, 0, 0};
        if (callHandlePosition(i, p) == i + 1)
            v.positions.push_back({p[0], p[1], p[2]});
    }
    return v;
}

// Replays the drawing: a MoveTo sets the spot and a circle marks the pick there. A radius above
// 0.5 means the object point; smaller circles fill the line start first and then the line end, so
// marks on 3 and then 4 give 3/4.
ShownPicks ToolFixture::shownPicks()
{
    ShownPicks picks;
    Vec3d at{};
    for (const simhost::WireCall& call : host.lastDrawing()) {
        if (call.kind == simhost::WireKind::LineTo) {
            picks.line = true;
        } else if (call.kind == simhost::WireKind::MoveTo) {
            at = Vec3d{call.point[0], call.point[1], call.point[2]};
        } else if (call.radius > 0.5) {
            picks.object = host.nearestHandle(at);
        } else {
            (picks.lineStart < 0 ? picks.lineStart : picks.lineEnd) = host.nearestHandle(at);
        }
    }
    return picks;
}

double ToolFixture::distanceAfterStillDrag(int32_t flags)
{
    // EXPECT is used because ASSERT returns without a value, which a function returning double
    // does not allow.
    EXPECT_EQ(callDrag(kObject, flags), kObject);
    return shown("Distance_1");
}

ToolFields ToolFixture::snapshot()
{
    const tavro::ToolState& s = state();
    ToolFields f{s.pendingAction, s.handlesShown, s.needsRedraw, s.status, s.lineReady, s.gathered,
                 s.placeOnLine, s.picking, s.needLineStart, s.needLineEnd, s.needObjectPoint,
                 s.lineStartIndex, s.lineEndIndex, s.objectIndex, s.distance, s.remaining, s.dragBase,
                 s.lineLength, s.percent, asArray(s.lineDirection), asArray(s.slideOffset),
                 asArray(s.landOffset), s.movingCount, s.pointCount, {}};
    // A failed tool may have released its arrays: they are not read then.
    if (s.status != tavro::kStatusFailed && s.positions != nullptr) {
        // The positions are copied, so a later handler call that rewrites the array shows up as a
        // difference between two snapshots.
        for (int32_t i = 0; i < s.pointCount; ++i)
            f.positions.push_back(asArray(s.positions[i]));
    }
    return f;
}

}  // namespace tavrotest
