/*
 * Replays the tool's sequences of host calls with callbacks that do no work, leaving only the
 * host's own cost to time. firstBuildFloor reopens the caller's session on each call, while
 * DragFloor keeps one session and prepares its points once. The benchmarks compare the logged
 * calls in order and number, so a count or scan that looks redundant has to stay.
 */
#include "bench/host_floor.h"

namespace tavrobench {

namespace {

int32_t ignorePoint(void*, const HostPointInfo*)
{
    return 0;
}

int32_t ignorePolygon(void*, const HostPolygonInfo*)
{
    return 0;
}

}  // namespace

void firstBuildFloor(simhost::EditSession& session, simhost::Mesh& mesh, std::vector<simhost::OpCall>* log)
{
    // Reopening lets every call run as build 1, the number the benchmark filters the log by.
    session.reopen(log);
    const HostEditOp* op = session.beginBuild(1);
    HostOpHandle h = op->opHandle;

    op->countPoints(h, kGroupPrimary, kModeAll);  // anything to edit at all
    bool selected = op->countPoints(h, kGroupPrimary, kModeSelected) != 0;
    op->countPoints(h, kGroupPrimary, kModeAll);  // enough points
    op->countPoints(h, kGroupForeground, kModeAll);
    op->countPoints(h, kGroupBackground, kModeAll);
    op->countPolygons(h, kGroupBackground, kModeAll);
    op->scanPoints(h, ignorePoint, nullptr, kGroupPrimary);

    if (op->countPoints(h, kGroupBackground, kModeAll) != 0)
        op->scanPoints(h, ignorePoint, nullptr, kGroupBackground);
    if (op->countPolygons(h, kGroupBackground, kModeAll) != 0) {
        op->scanPolygons(h, ignorePolygon, nullptr, kGroupBackground);
        // One look-up per polygon corner, shared vertices included: 31 x 31 quads make 3844
        // look-ups for 1024 points.
        for (size_t p = 0; p < mesh.polygons().size(); ++p) {
            const HostPointId* ids = mesh.polygonIds(p);
            for (size_t v = 0; v < mesh.polygons()[p].vertices.size(); ++v)
                op->lookUpPoint(h, ids[v]);
        }
    }
    if (selected)
        op->scanPoints(h, ignorePoint, nullptr, kGroupForeground);

    op->scanPoints(h, ignorePoint, nullptr, kGroupPrimary);  // every build's refresh
}

DragFloor::DragFloor(simhost::Mesh& mesh, const simhost::HostFaults& faults, std::vector<simhost::OpCall>* log)
    : session_(mesh, faults, log)
{
    // Targets are computed here to keep that work out of the timed build. ids_ and positions_ stay
    // parallel, and later mesh changes are not picked up.
    const auto& points = mesh.points();
    for (size_t i = 0; i < points.size(); ++i) {
        if (!mesh.inGroup(points[i].layer, kGroupPrimary))
            continue;
        const simhost::Vec3d& p = points[i].position;
        ids_.push_back(mesh.idOf(static_cast<int32_t>(i)));
        positions_.push_back({p.x + 1.0, p.y, p.z});
    }
}

void DragFloor::build()
{
    // The increment comes first, so the first build is number 1.
    const HostEditOp* op = session_.beginBuild(++builds_);
    HostOpHandle h = op->opHandle;
    op->scanPoints(h, ignorePoint, nullptr, kGroupPrimary);
    for (size_t i = 0; i < ids_.size(); ++i)
        op->relocatePoint(h, ids_[i], positions_[i].data());
}

}  // namespace tavrobench
