#include "simhost/validate/tool_model.h"

#include <cmath>
#include <limits>

#include "host/edit_op.h"

namespace simhost::validate {

namespace {

constexpr int32_t kFlagCtrl = 1;
constexpr int32_t kFlagRight = 8;

// A count as the host's operation answers it, overrides included.
int32_t countPoints(const Mesh& mesh, const HostFaults& faults, bool faulty, int32_t group, int32_t mode)
{
    auto forced = faults.pointCountOverride.find({group, mode});
    if (faulty && forced != faults.pointCountOverride.end())
        return forced->second;
    int32_t count = 0;
    for (const MeshPoint& p : mesh.points()) {
        if (mesh.inGroup(p.layer, group) && (mode != kModeSelected || p.selected))
            ++count;
    }
    return count;
}

int32_t countPolygons(const Mesh& mesh, const HostFaults& faults, bool faulty, int32_t group)
{
    auto forced = faults.polygonCountOverride.find(group);
    if (faulty && forced != faults.polygonCountOverride.end())
        return forced->second;
    int32_t count = 0;
    for (const MeshPolygon& p : mesh.polygons()) {
        if (mesh.inGroup(p.layer, group))
            ++count;
    }
    return count;
}

// Largest entry count whose byte size still fits a 32-bit request.
int64_t maxEntries(size_t entrySize)
{
    return std::numeric_limits<int32_t>::max() / static_cast<int64_t>(entrySize);
}

double component(Vec3d v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

}  // namespace

bool HeapModel::take()
{
    ++requests;
    if (refuseAt != 0 && requests == refuseAt) {
        liveBlocks = 0;  // a refused request releases every tracked block
        return false;
    }
    ++liveBlocks;
    return true;
}

void ToolModel::activated()
{
    int32_t keep = placeOnLineDefault;
    *this = ToolModel{};
    placeOnLineDefault = keep;
    pendingAction = 1;
    placeOnLine = placeOnLineDefault;
    resetPicking();
}

void ToolModel::released()
{
    placeOnLineDefault = placeOnLine;
}

void ToolModel::resetPicking()
{
    picking = needLineStart = needLineEnd = needObjectPoint = true;
    percent = dragBase = distance = remaining = 0.0;
    lineReady = false;
}

int32_t ToolModel::buttonDown(int32_t flags)
{
    if ((flags & (kFlagCtrl | kFlagRight)) == (kFlagCtrl | kFlagRight)) {
        pendingAction = 4;
        handlesShown = false;
        resetPicking();
        return 1;
    }
    dragBase = distance;
    handlesShown = true;
    return 0;
}

void ToolModel::dragHandle(int32_t handle, int32_t flags, Vec3d delta)
{
    if (status == -1 || handle < 0 || handle >= pointCount || !arrays)
        return;
    if (picking) {
        if ((flags & kFlagCtrl) != 0) {
            if (needLineStart) {
                lineStartIndex = handle;
                needLineStart = false;
            } else if (needLineEnd && handle != lineStartIndex) {
                lineEndIndex = handle;
                needLineEnd = false;
            }
        } else {
            objectIndex = handle;
            needObjectPoint = false;
        }
        picking = needLineStart || needLineEnd || needObjectPoint;
    } else {
        double p = lineDirection.x * delta.x + lineDirection.y * delta.y + lineDirection.z * delta.z;
        distance = dragBase + ((flags & kFlagRight) != 0 ? p : 0.1 * p);
    }
    pendingAction = 1;
}

void ToolModel::toolEvent(int32_t code)
{
    if (status == -1)
        return;
    if (code == 0 || code == 1) {
        pendingAction = 1;
        handlesShown = false;
        resetPicking();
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

int32_t ToolModel::panelSet(int32_t id, double v)
{
    if (status == -1)
        return 0;
    if (id >= 0x8003 && id <= 0x8008) {
        if (!std::isfinite(v))
            return 0;
        double before = distance;
        if (id == 0x8006) {
            distance = lineLength * v;
        } else if (id == 0x8007) {
            distance = v;
        } else if (id == 0x8008) {
            distance = lineLength - v;
        } else {
            int axis = id - 0x8003;
            double along = component(lineDirection, axis);
            if (along != 0.0) {
                if (placeOnLine != 0) {
                    distance = (v - component(positions.at(static_cast<size_t>(lineStartIndex)), axis)) / along;
                } else {
                    double travel = (v - component(positions.at(static_cast<size_t>(objectIndex)), axis)) / along;
                    distance = travel + distance;
                }
            }
        }
        if (!std::isfinite(distance)) {
            distance = before;
            return 0;
        }
    } else if (id == 0x800A) {
        placeOnLine = static_cast<int32_t>(v);
    } else {
        return 0;
    }
    pendingAction = 1;
    return 2;
}

ExpectedBuild ToolModel::fail(ExpectedBuild e, const char* message, HeapModel* heap)
{
    e.failed = true;
    if (message != nullptr) {
        e.message = message;
        if (heap != nullptr)
            heap->releaseAll();
    }
    status = -1;
    return e;
}

bool ToolModel::append(int32_t point, Vec3d position)
{
    if (pointCount >= pointCapacity)
        return false;
    entries[static_cast<size_t>(pointCount)] = point;
    positions[static_cast<size_t>(pointCount)] = position;
    ++pointCount;
    return true;
}

bool ToolModel::isMovingPoint(int32_t point) const
{
    for (int32_t i = 0; i < movingCount; ++i) {
        if (entries[static_cast<size_t>(i)] == point)
            return true;
    }
    return false;
}

ExpectedBuild ToolModel::build(const Mesh& mesh, const HostFaults& faults, int32_t buildNumber, HeapModel* heap)
{
    ExpectedBuild e;
    if (status == -1) {
        e.failed = true;
        e.hostCalls = false;
        return e;
    }
    const bool faulty = buildNumber >= faults.fromBuild;
    const auto& points = mesh.points();
    auto positionOf = [&](int32_t i) { return points[static_cast<size_t>(i)].position; };
    auto scanFails = [&](int32_t group) { return faulty && faults.failPointScanGroup == group; };

    // The moving points: group 0 in scan order, through the selection filter.
    auto scanMoving = [&](int32_t limit) {
        movingCount = 0;
        if (scanFails(0))
            return false;
        int32_t found = 0;
        bool overflow = false;
        for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i) {
            const MeshPoint& p = points[static_cast<size_t>(i)];
            if (!mesh.inGroup(p.layer, kGroupPrimary))
                continue;
            if (selectFilter != -1 && !p.selected)
                continue;
            if (found >= limit) {
                overflow = true;
                continue;
            }
            entries[static_cast<size_t>(found)] = i;
            positions[static_cast<size_t>(found)] = p.position;
            ++found;
        }
        movingCount = found;
        return !overflow;
    };

    if (!gathered) {
        if (countPoints(mesh, faults, faulty, kGroupPrimary, kModeAll) == 0) {
            e.failed = true;
            e.message = "No data";
            status = 1;
            if (heap != nullptr)
                heap->releaseAll();
            return e;
        }
        selectFilter = countPoints(mesh, faults, faulty, kGroupPrimary, kModeSelected) != 0 ? 1 : -1;
        layerNumber = mesh.primary();
        if (countPoints(mesh, faults, faulty, kGroupPrimary, kModeAll) < 3)
            return fail(e, "3 points or more", heap);
        int64_t pointEntries = static_cast<int64_t>(countPoints(mesh, faults, faulty, kGroupForeground, kModeAll)) +
                               countPoints(mesh, faults, faulty, kGroupBackground, kModeAll);
        if (pointEntries < 0 || pointEntries > maxEntries(3 * sizeof(double)))
            return fail(e, "Memory error", heap);
        if (pointEntries != 0) {
            if (heap != nullptr && (!heap->take() || !heap->take()))
                return fail(e, "Memory error", heap);
            arrays = true;
        }
        pointCapacity = static_cast<int32_t>(pointEntries);
        entries.assign(static_cast<size_t>(pointCapacity), -1);
        positions.assign(static_cast<size_t>(pointCapacity), Vec3d{});
        int64_t polygonEntries = countPolygons(mesh, faults, faulty, kGroupBackground);
        if (polygonEntries < 0 || polygonEntries > maxEntries(2 * sizeof(void*)))
            return fail(e, "Memory error", heap);
        if (polygonEntries != 0 && heap != nullptr && !heap->take())
            return fail(e, "Memory error", heap);
        if (!scanMoving(pointCapacity))
            return fail(e, "Point scanning error", heap);
        movingCapacity = movingCount;

        pointCount = movingCount;
        if (countPoints(mesh, faults, faulty, kGroupBackground, kModeAll) != 0) {
            if (scanFails(kGroupBackground))
                return fail(e, "Polygon scanning error", heap);
            bool fits = true;
            for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i) {
                if (mesh.inGroup(points[static_cast<size_t>(i)].layer, kGroupBackground))
                    fits = append(i, positionOf(i)) && fits;
            }
            if (!fits)
                return fail(e, "Polygon scanning error", heap);
        }
        if (countPolygons(mesh, faults, faulty, kGroupBackground) != 0) {
            if (faulty && faults.failPolygonScan)
                return fail(e, "Polygon scanning error", heap);
            std::vector<const MeshPolygon*> taken;
            for (const MeshPolygon& polygon : mesh.polygons()) {
                if (mesh.inGroup(polygon.layer, kGroupBackground))
                    taken.push_back(&polygon);
            }
            if (static_cast<int64_t>(taken.size()) > polygonEntries)
                return fail(e, "Polygon scanning error", heap);
            if (heap != nullptr && !heap->take())
                return fail(e, "Memory error", heap);
            bool fits = true;
            for (size_t p = 0; p < taken.size() && fits; ++p) {
                for (int32_t v : taken[p]->vertices) {
                    if (faulty && faults.lookUpNull)
                        continue;
                    bool known = false;
                    for (int32_t k = movingCount; k < pointCount && !known; ++k)
                        known = entries[static_cast<size_t>(k)] == v;
                    if (known)
                        continue;
                    if (!append(v, positionOf(v))) {
                        fits = false;
                        break;
                    }
                }
            }
            if (heap != nullptr)
                --heap->liveBlocks;  // the id set goes as soon as the pass ends
            if (!fits)
                return fail(e, "Polygon scanning error", heap);
        }
        if (selectFilter != -1) {
            if (scanFails(kGroupForeground))
                return fail(e, "Point scanning error", heap);
            bool fits = true;
            for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i) {
                const MeshPoint& p = points[static_cast<size_t>(i)];
                if (!mesh.inGroup(p.layer, kGroupForeground))
                    continue;
                if (p.selected && p.layer == layerNumber)
                    continue;
                fits = append(i, p.position) && fits;
            }
            if (!fits)
                return fail(e, "Point scanning error", heap);
        }
        gathered = true;
    }

    if (!scanMoving(movingCapacity))
        return fail(e, "Point scanning error", heap);

    if (!picking) {
        if (!lineReady) {
            Vec3d s = positions[static_cast<size_t>(lineStartIndex)];
            Vec3d end = positions[static_cast<size_t>(lineEndIndex)];
            Vec3d d{end.x - s.x, end.y - s.y, end.z - s.z};
            lineLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (lineLength == 0.0)
                return fail(e, nullptr, heap);
            lineDirection = Vec3d{d.x / lineLength, d.y / lineLength, d.z / lineLength};
            Vec3d o = positions[static_cast<size_t>(objectIndex)];
            Vec3d v{o.x - s.x, o.y - s.y, o.z - s.z};
            distance = lineDirection.x * v.x + lineDirection.y * v.y + lineDirection.z * v.z;
            slideOffset = Vec3d{-distance * lineDirection.x, -distance * lineDirection.y, -distance * lineDirection.z};
            landOffset = Vec3d{s.x - o.x, s.y - o.y, s.z - o.z};
            startAtPick = s;
            endAtPick = end;
            objectAtPick = o;
            distanceAtPick = distance;
            lineReady = true;
        }
        // The tool's own arithmetic, so that the handles it offers can be
        // compared; the host's moves are checked against netEffect instead.
        Vec3d offset = placeOnLine != 0 ? landOffset : slideOffset;
        Vec3d step{lineDirection.x * distance, lineDirection.y * distance, lineDirection.z * distance};
        for (int32_t i = 0; i < movingCount; ++i) {
            Vec3d& p = positions[static_cast<size_t>(i)];
            p = Vec3d{p.x + offset.x, p.y + offset.y, p.z + offset.z};
            p = Vec3d{p.x + step.x, p.y + step.y, p.z + step.z};
        }
        percent = distance / lineLength;
        remaining = lineLength - distance;
        for (int32_t i = 0; i < movingCount; ++i) {
            int32_t point = entries[static_cast<size_t>(i)];
            Vec3d next = positions[static_cast<size_t>(i)];
            if (!std::isfinite(next.x) || !std::isfinite(next.y) || !std::isfinite(next.z))
                return fail(e, "Move points error", heap);  // never handed to the host
            e.movePoints.push_back(point);
            e.movePositions.push_back(netEffect(*this, positionOf(point)));
            if (faulty && faults.refuseMoveAt == i + 1) {
                e.refusedMove = i + 1;
                return fail(e, "Move points error", heap);
            }
        }
        e.moved = true;
    }
    pendingAction = 0;
    return e;
}

Vec3d netEffect(const ToolModel& m, Vec3d p)
{
    const Vec3d& dir = m.lineDirection;
    if (m.placeOnLine != 0) {
        Vec3d so{m.startAtPick.x - m.objectAtPick.x, m.startAtPick.y - m.objectAtPick.y,
                 m.startAtPick.z - m.objectAtPick.z};
        return Vec3d{p.x + so.x + m.distance * dir.x, p.y + so.y + m.distance * dir.y, p.z + so.z + m.distance * dir.z};
    }
    double travel = m.distance - m.distanceAtPick;
    return Vec3d{p.x + travel * dir.x, p.y + travel * dir.y, p.z + travel * dir.z};
}

}  // namespace simhost::validate
