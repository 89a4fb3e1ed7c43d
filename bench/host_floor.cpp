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

// A look-up of every corner of every background polygon, in polygon order and
// vertex order, as the vertex pass makes them: one loop over the ids the host
// hands out for the corners, run by run of background polygons.
void lookUpBackgroundCorners(const HostEditOp* op, const simhost::Mesh& mesh)
{
    const simhost::PolygonList& polygons = mesh.polygons();
    if (polygons.empty())
        return;
    const HostPointId* ids = mesh.polygonIds(0);  // every corner's id, in order
    const size_t* starts = polygons.starts().data();
    const auto& runs = polygons.layerRuns();
    HostOpHandle h = op->opHandle;
    for (size_t r = 0; r < runs.size(); ++r) {
        if (!mesh.inGroup(runs[r].layer, kGroupBackground))
            continue;
        const HostPointId* end = ids + starts[polygons.runEnd(r)];
        for (const HostPointId* id = ids + starts[runs[r].first]; id != end; ++id)
            op->lookUpPoint(h, *id);
    }
}

}  // namespace

void firstBuildFloor(simhost::EditSession& session, simhost::Mesh& mesh, std::vector<simhost::OpCall>* log)
{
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
        lookUpBackgroundCorners(op, mesh);
    }
    if (selected)
        op->scanPoints(h, ignorePoint, nullptr, kGroupForeground);

    op->scanPoints(h, ignorePoint, nullptr, kGroupPrimary);  // every build's refresh
}

DragFloor::DragFloor(const simhost::Mesh& mesh)
{
    const auto& points = mesh.points();
    for (size_t i = 0; i < points.size(); ++i) {
        if (!mesh.inGroup(points[i].layer, kGroupPrimary))
            continue;
        ids_.push_back(mesh.idOf(static_cast<int32_t>(i)));
    }
}

void DragFloor::build(simhost::EditSession& session, int32_t buildNumber) const
{
    const HostEditOp* op = session.beginBuild(buildNumber);
    HostOpHandle h = op->opHandle;
    op->scanPoints(h, ignorePoint, nullptr, kGroupPrimary);
    for (HostPointId id : ids_)
        op->relocatePoint(h, id, position_);
}

}  // namespace tavrobench
