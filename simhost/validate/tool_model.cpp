#include "simhost/validate/tool_model.h"

#include <cmath>
#include <set>

#include "host/edit_op.h"
#include "simhost/tool_panel.h"

namespace simhost::validate {

namespace {

// The event flags as the user produces them.
constexpr int32_t kCtrlHeld = 1;
constexpr int32_t kRightButton = 8;

Vec3d plus(Vec3d a, Vec3d b) { return Vec3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d minus(Vec3d a, Vec3d b) { return Vec3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d times(double k, Vec3d v) { return Vec3d{k * v.x, k * v.y, k * v.z}; }
double dot(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double along(Vec3d v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
bool finite(Vec3d v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What the host answers to the tool's counts, its injected faults included.
int32_t reportedPoints(const Mesh& mesh, const HostFaults& faults, bool faulty, int32_t group, int32_t mode)
{
    auto forced = faults.pointCountOverride.find({group, mode});
    return faulty && forced != faults.pointCountOverride.end() ? forced->second : mesh.pointCount(group, mode);
}

int32_t reportedPolygons(const Mesh& mesh, const HostFaults& faults, bool faulty)
{
    auto forced = faults.polygonCountOverride.find(kGroupBackground);
    return faulty && forced != faults.polygonCountOverride.end() ? forced->second
                                                                  : mesh.polygonCount(kGroupBackground);
}

bool scanFails(const HostFaults& faults, bool faulty, int32_t group)
{
    return faulty && faults.failPointScanGroup == group;
}

std::vector<int32_t> pointsOf(const Mesh& mesh, int32_t group)
{
    std::vector<int32_t> result;
    for (int32_t i = 0; i < static_cast<int32_t>(mesh.points().size()); ++i) {
        if (mesh.inGroup(mesh.points()[static_cast<size_t>(i)].layer, group))
            result.push_back(i);
    }
    return result;
}

}  // namespace

void ToolModel::activated()
{
    int32_t onLine = onLineDefault_;
    *this = ToolModel{};
    onLineDefault_ = onLine;
    placeOnLine = onLine;  // the toggle carries over while the module stays loaded
    pendingAction = 1;     // a fresh tool asks for its first build
}

// Apply and continue, and tool events 0 and 1, start a new pick from nothing:
// the distance reads 0 again, the line of the last pick stays behind it.
void ToolModel::restartPick()
{
    lineStart.reset();
    lineEnd.reset();
    object.reset();
    lineReady_ = false;
    distance = 0.0;
    dragBase_ = 0.0;
}

// Ctrl with the right button applies the edit and starts a new pick; any
// other press offers the handles and starts a drag from the present distance.
int32_t ToolModel::buttonDown(int32_t flags)
{
    if ((flags & kCtrlHeld) != 0 && (flags & kRightButton) != 0) {
        pendingAction = 4;
        handlesShown = false;
        restartPick();
        return 1;
    }
    dragBase_ = distance;
    handlesShown = true;
    return 0;
}

// The help list's gestures. While picking (either button): Ctrl picks the
// line start, then the line end, which must be another handle; a Ctrl pick
// with both chosen, or on the line start again, chooses nothing. A pick
// without Ctrl chooses the object point, replacing an earlier one. Once all
// three are chosen, a drag moves the points along the line by the pointer's
// travel projected on it, a tenth of it with the left button, counted from
// the distance at the press. A handle the tool does not have (a failed tool
// has none usable) is refused: nothing changes and no build is asked for.
void ToolModel::dragHandle(int32_t handle, int32_t flags, Vec3d delta)
{
    if (failed() || handle < 0 || handle >= static_cast<int32_t>(handles.size()))
        return;
    if (picking()) {
        if ((flags & kCtrlHeld) == 0) {
            object = handle;
            shownObject_ = handle;
        } else if (!lineStart) {
            lineStart = handle;
            shownLineStart_ = handle;
        } else if (!lineEnd && handle != *lineStart) {
            lineEnd = handle;
        }
    } else {
        double travel = dot(line->direction, delta);
        distance = dragBase_ + ((flags & kRightButton) != 0 ? travel : travel / 10.0);
    }
    pendingAction = 1;
}

void ToolModel::toolEvent(int32_t code)
{
    if (failed())
        return;
    if (code == 0 || code == 1) {
        pendingAction = 1;
        handlesShown = false;
        restartPick();
    } else if (code == 2) {
        pendingAction = 2;
        handlesShown = true;
    }
}

void ToolModel::finishEdit()
{
    pendingAction = 0;
    handlesShown = false;
}

// Typed values, as the panel's labels promise: Percent is the place along
// the line as a fraction of its length, Distance_1 the distance from the line
// start, _2 the distance left to the line end. A coordinate moves the points
// along the line until the object point has it, and changes nothing along an
// axis the line does not move along. Once the line is placed, the object
// point (or, when it is a reference point, where it would be if it moved with
// the moving points) stands at a distance's place on the line with "Tavro mek"
// on, measured from the line start as it stood when the line was placed
// (also when the line start is itself a moving point); with it off, at the
// place it stood when the line was placed, slid along the line by how far the
// distance has gone from its foot. So typing the same coordinate twice moves
// nothing the second time. While a pick is under way, the line of the last
// pick (or none) is the one that counts, measured from where the line start
// handle stands now with "Tavro mek" on, and from the handle the panel shows
// as the object point with it off. The tool's own rule: a value that is not a
// number, or that would carry the points to an infinite distance, is refused
// like an unknown control.
int32_t ToolModel::panelSet(int32_t id, double v)
{
    if (failed())
        return 0;
    if (id == kControlOnLine) {
        placeOnLine = static_cast<int32_t>(v);
        pendingAction = 1;
        return 2;
    }
    if (id < kControlPositionX || id > kControlDistance2)
        return 0;
    if (!std::isfinite(v))
        return 0;
    const double length = line ? line->length : 0.0;
    double next = distance;
    if (id == kControlPercent) {
        next = v * length;
    } else if (id == kControlDistance1) {
        next = v;
    } else if (id == kControlDistance2) {
        next = length - v;
    } else if (line) {
        const int axis = id - kControlPositionX;
        const double rate = along(line->direction, axis);  // how far the axis moves per unit of distance
        if (rate != 0.0) {
            if (lineReady_) {
                // Where the object point stands at distance 0.
                const Vec3d origin = placeOnLine != 0
                                         ? line->start
                                         : minus(line->object, times(line->startDistance, line->direction));
                next = (v - along(origin, axis)) / rate;
            } else if (placeOnLine != 0) {
                next = (v - along(handles[static_cast<size_t>(shownLineStart_)].position, axis)) / rate;
            } else if (std::optional<Vec3d> shown = objectPosition()) {
                next = distance + (v - along(*shown, axis)) / rate;
            }
        }
    }
    if (!std::isfinite(next))
        return 0;
    distance = next;
    pendingAction = 1;
    return 2;
}

std::optional<Vec3d> ToolModel::objectPosition() const
{
    if (shownObject_ < 0 || shownObject_ >= static_cast<int32_t>(handles.size()))
        return std::nullopt;
    return handles[static_cast<size_t>(shownObject_)].position;
}

bool ToolModel::isMovingPoint(int32_t point) const
{
    for (int32_t i = 0; i < movingCount; ++i) {
        if (handles[static_cast<size_t>(i)].point == point)
            return true;
    }
    return false;
}

// The moves for the current distance, from where the host reports a point:
// with "Tavro mek" on the moving set keeps its shape and the object point
// lands on the line at the distance; off, the set slides along the line by
// how far the distance has gone from the object point's foot.
Vec3d ToolModel::netEffect(Vec3d p) const
{
    if (placeOnLine != 0)
        return plus(p, minus(plus(line->start, times(distance, line->direction)), line->object));
    return plus(p, times(distance - line->startDistance, line->direction));
}

ExpectedBuild ToolModel::fail(ExpectedBuild e, std::optional<std::string> message)
{
    e.failed = true;
    e.message = std::move(message);
    status = -1;
    return e;
}

// The handles of the first build, in the order the host finds them:
//  1. the moving points: the edited layer's selected points, or all of them
//     when none is selected, in the host's order;
//  2. the background points;
//  3. the vertices of background polygons not yet among the handles of 2
//     and 3 (a vertex the host cannot look up is left out);
//  4. with a selection, the other foreground points: the edited layer's
//     unselected points and the points of other foreground layers.
// A host whose counts disagree with its scans meets the tool's own rules:
// it keeps room for as many handles as the foreground and background counts
// add up to, and for as many polygons as counted; a count below zero is
// "Memory error", and a part that does not fit fails with its scan's error.
std::optional<std::string> ToolModel::gather(const Mesh& mesh, const HostFaults& faults, bool faulty,
                                             bool heapRefused)
{
    if (reportedPoints(mesh, faults, faulty, kGroupPrimary, kModeAll) < 3)
        return "3 points or more";
    selection_ = reportedPoints(mesh, faults, faulty, kGroupPrimary, kModeSelected) != 0;
    const int64_t room = static_cast<int64_t>(reportedPoints(mesh, faults, faulty, kGroupForeground, kModeAll)) +
                         reportedPoints(mesh, faults, faulty, kGroupBackground, kModeAll);
    const int32_t polygonRoom = reportedPolygons(mesh, faults, faulty);
    if (room < 0 || polygonRoom < 0 || heapRefused)
        return "Memory error";

    std::vector<int32_t> found;
    if (scanFails(faults, faulty, kGroupPrimary))
        return "Point scanning error";
    for (int32_t p : pointsOf(mesh, kGroupPrimary)) {
        if (!selection_ || mesh.points()[static_cast<size_t>(p)].selected)
            found.push_back(p);
    }
    if (static_cast<int64_t>(found.size()) > room)
        return "Point scanning error";
    const size_t moving = found.size();

    std::set<int32_t> reference;
    auto offer = [&](int32_t p) {
        if (reference.insert(p).second)
            found.push_back(p);
    };
    if (reportedPoints(mesh, faults, faulty, kGroupBackground, kModeAll) != 0) {
        if (scanFails(faults, faulty, kGroupBackground))
            return "Polygon scanning error";
        for (int32_t p : pointsOf(mesh, kGroupBackground))
            offer(p);
        if (static_cast<int64_t>(found.size()) > room)
            return "Polygon scanning error";
    }
    if (polygonRoom != 0) {
        if (faulty && faults.failPolygonScan)
            return "Polygon scanning error";
        if (mesh.polygonCount(kGroupBackground) > polygonRoom)
            return "Polygon scanning error";
        for (MeshPolygon polygon : mesh.polygons()) {
            if (!mesh.inGroup(polygon.layer, kGroupBackground) || (faulty && faults.lookUpNull))
                continue;
            for (int32_t v : polygon.vertices)
                offer(v);
        }
        if (static_cast<int64_t>(found.size()) > room)
            return "Polygon scanning error";
    }
    if (selection_) {
        if (scanFails(faults, faulty, kGroupForeground))
            return "Point scanning error";
        for (int32_t p : pointsOf(mesh, kGroupForeground)) {
            const MeshPoint& point = mesh.points()[static_cast<size_t>(p)];
            if (!(point.selected && point.layer == mesh.primary()))
                found.push_back(p);
        }
        if (static_cast<int64_t>(found.size()) > room)
            return "Point scanning error";
    }

    handles.clear();
    for (int32_t p : found)
        handles.push_back(ExpectedHandle{p, mesh.points()[static_cast<size_t>(p)].position});
    movingCount = static_cast<int32_t>(moving);
    movingRoom_ = movingCount;
    gathered_ = true;
    return std::nullopt;
}

// Every build takes the moving points afresh from the host; the reference
// handles keep where they were at the first build. The tool's rule: a later
// scan may not find more moving points than the first one did.
std::optional<std::string> ToolModel::refreshMoving(const Mesh& mesh, bool faulty, const HostFaults& faults)
{
    if (scanFails(faults, faulty, kGroupPrimary))
        return "Point scanning error";
    std::vector<int32_t> moving;
    for (int32_t p : pointsOf(mesh, kGroupPrimary)) {
        if (!selection_ || mesh.points()[static_cast<size_t>(p)].selected)
            moving.push_back(p);
    }
    if (static_cast<int32_t>(moving.size()) > movingRoom_)
        return "Point scanning error";
    movingCount = static_cast<int32_t>(moving.size());
    for (size_t i = 0; i < moving.size(); ++i)
        handles[i] = ExpectedHandle{moving[i], mesh.points()[static_cast<size_t>(moving[i])].position};
    return std::nullopt;
}

// The first build after a completed pick places the line through the two
// line points as the host reports them then; the distance starts at the
// object point's foot on it. Two line points at one place give no line.
bool ToolModel::placeLine()
{
    const Vec3d start = handles[static_cast<size_t>(*lineStart)].position;
    const Vec3d end = handles[static_cast<size_t>(*lineEnd)].position;
    const Vec3d o = handles[static_cast<size_t>(*object)].position;
    const Vec3d span = minus(end, start);
    const double length = std::sqrt(dot(span, span));
    if (length == 0.0)
        return false;
    PickedLine picked;
    picked.start = start;
    picked.object = o;
    picked.direction = times(1.0 / length, span);
    picked.length = length;
    picked.startDistance = dot(minus(o, start), picked.direction);
    line = picked;
    distance = picked.startDistance;
    lineReady_ = true;
    return true;
}

// The moving points go to their net effect, in the order of their handles.
// The tool's rule: a position that is not finite is never handed to the
// host; the build fails there with "Move points error", as when the host
// refuses a move.
void ToolModel::expectMoves(const Mesh& mesh, const HostFaults& faults, bool faulty, ExpectedBuild* e)
{
    for (int32_t i = 0; i < movingCount; ++i) {
        ExpectedHandle& h = handles[static_cast<size_t>(i)];
        const Vec3d next = netEffect(mesh.points()[static_cast<size_t>(h.point)].position);
        if (!finite(next)) {
            e->failed = true;
            e->message = "Move points error";
            return;
        }
        e->movePoints.push_back(h.point);
        e->movePositions.push_back(next);
        if (faulty && faults.refuseMoveAt == i + 1) {
            e->refusedMove = i + 1;
            e->failed = true;
            e->message = "Move points error";
            return;
        }
        h.position = next;
    }
    e->moved = true;
}

ExpectedBuild ToolModel::build(const Mesh& mesh, const HostFaults& faults, int32_t buildNumber, bool heapRefused)
{
    ExpectedBuild e;
    if (failed()) {
        e.failed = true;
        e.hostCalls = false;
        return e;
    }
    const bool faulty = buildNumber >= faults.fromBuild;
    if (!gathered_) {
        if (reportedPoints(mesh, faults, faulty, kGroupPrimary, kModeAll) == 0) {
            // An empty edited layer: the message at each build, and the tool
            // stays usable.
            status = 1;
            e.failed = true;
            e.message = "No data";
            return e;
        }
        if (std::optional<std::string> message = gather(mesh, faults, faulty, heapRefused))
            return fail(e, message);
    }
    if (std::optional<std::string> message = refreshMoving(mesh, faulty, faults))
        return fail(e, message);
    if (!picking()) {
        if (!lineReady_ && !placeLine())
            return fail(e, std::nullopt);  // no message for coinciding line points
        expectMoves(mesh, faults, faulty, &e);
        if (e.failed)
            return fail(e, e.message);
    }
    pendingAction = 0;
    return e;
}

}  // namespace simhost::validate
