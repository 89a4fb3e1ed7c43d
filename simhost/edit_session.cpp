/*
 * Answers a tool's counts, scans, look-ups and moves during a build, and keeps the moves apart
 * from the mesh until commit copies them in. beginBuild hands out a table of static functions with
 * the session as its handle; they get the session back from it, apply injected faults and log the
 * call. A move counts only while its point's stamp equals the session's current one, so one
 * increment drops them all. Counts, scans and look-ups read the mesh and do not see pending moves.
 */
#include "simhost/edit_session.h"

#include "simhost/host_fp_state.h"

namespace simhost {

namespace {

EditSession* sessionOf(HostOpHandle op)
{
    return static_cast<EditSession*>(op);
}

}  // namespace

// The mesh and the faults, and the log and counter if given, are held by reference or pointer, so
// they must outlive the session.
EditSession::EditSession(Mesh& mesh, const HostFaults& faults, std::vector<OpCall>* log, uint64_t* changes)
    : mesh_(mesh), faults_(faults), log_(log), changes_(changes)
{
    movedStamp_.assign(mesh_.points().size(), 0);
    movedPosition_.resize(mesh_.points().size());
}

void EditSession::reopen(std::vector<OpCall>* log)
{
    log_ = log;
    buildNumber_ = 0;
    movesThisBuild_ = 0;
    dropMoves();
}

const HostEditOp* EditSession::beginBuild(int32_t buildNumber)
{
    buildNumber_ = buildNumber;
    movesThisBuild_ = 0;
    dropMoves();  // a rebuild replaces the moves of the builds before it
    // The arrays only grow. Points the mesh has gained get stamp 0, which moved() never accepts.
    if (movedStamp_.size() < mesh_.points().size()) {
        movedStamp_.resize(mesh_.points().size(), 0);
        movedPosition_.resize(mesh_.points().size());
    }
    op_ = HostEditOp{};
    op_.opHandle = this;
    op_.layer = mesh_.primary();
    op_.countPoints = countPoints;
    op_.countPolygons = countPolygons;
    op_.scanPoints = scanPoints;
    op_.scanPolygons = scanPolygons;
    op_.lookUpPoint = lookUpPoint;
    op_.relocatePoint = relocatePoint;
    return &op_;
}

void EditSession::discardMoves()
{
    dropMoves();
}

// Counts one change for the whole batch, and none if nothing is pending: three accepted moves and
// then two drops in a row add four, three from relocatePoint and one here.
void EditSession::dropMoves()
{
    ++stamp_;
    if (movesPending_)
        noteChange();
    movesPending_ = false;
}

void EditSession::noteChange()
{
    if (changes_ != nullptr)
        ++*changes_;
}

void EditSession::commit()
{
    auto& points = mesh_.points();
    // Both bounds matter: the mesh may have gained points since beginBuild, or hold fewer than the
    // arrays, which do not shrink.
    for (size_t i = 0; i < movedStamp_.size() && i < points.size(); ++i) {
        if (movedStamp_[i] == stamp_)
            points[i].position = movedPosition_[i];
    }
    // The same positions, now the mesh's own.
    ++stamp_;
    // Cleared without noteChange, because positionOf still gives the same answers; left set, the
    // next dropMoves would count a change that did not happen.
    movesPending_ = false;
}

void EditSession::record(OpCall call)
{
    if (log_ == nullptr)
        return;
    call.build = buildNumber_;
    log_->push_back(call);
}

int32_t EditSession::countPoints(HostOpHandle op, int32_t group, int32_t mode)
{
    EditSession* s = sessionOf(op);
    int32_t count = 0;
    auto forced = s->faults_.pointCountOverride.find({group, mode});
    if (s->faulty() && forced != s->faults_.pointCountOverride.end()) {
        count = forced->second;
    } else {
        count = s->mesh_.pointCount(group, mode);
    }
    s->record(OpCall{0, OpKind::CountPoints, group, mode, -1, {}, count});
    return count;
}

int32_t EditSession::countPolygons(HostOpHandle op, int32_t group, int32_t mode)
{
    EditSession* s = sessionOf(op);
    int32_t count = 0;
    auto forced = s->faults_.polygonCountOverride.find(group);
    if (s->faulty() && forced != s->faults_.polygonCountOverride.end()) {
        count = forced->second;
    } else {
        count = s->mesh_.polygonCount(group);
    }
    s->record(OpCall{0, OpKind::CountPolygons, group, mode, -1, {}, count});
    return count;
}

int32_t EditSession::scanPoints(HostOpHandle op, ScanPointFn callback, void* userData, int32_t group)
{
    EditSession* s = sessionOf(op);
    if (s->faulty() && s->faults_.failPointScanGroup == group) {
        s->record(OpCall{0, OpKind::ScanPoints, group, -1, -1, {}, 1});
        return 1;
    }
    const auto& points = s->mesh_.points();
    withServiceCallbacks("a point scan's callback", [&](auto run) {
        // One record serves the whole scan and is refilled for each point, so a callback must copy
        // what it wants to keep.
        HostPointInfo info{};
        for (size_t i = 0; i < points.size(); ++i) {
            const MeshPoint& p = points[i];
            if (!s->mesh_.inGroup(p.layer, group))
                continue;
            info.id = s->mesh_.idOf(static_cast<int32_t>(i));
            info.layer = p.layer;
            info.flags = p.selected ? kPointFlagSelected : 0;
            info.position[0] = p.position.x;
            info.position[1] = p.position.y;
            info.position[2] = p.position.z;
            run([&] { callback(userData, &info); });
        }
    });
    // Logged after the callbacks, so operations a callback calls itself come before their scan in
    // the log.
    s->record(OpCall{0, OpKind::ScanPoints, group, -1, -1, {}, 0});
    return 0;
}

int32_t EditSession::scanPolygons(HostOpHandle op, ScanPolygonFn callback, void* userData, int32_t group)
{
    EditSession* s = sessionOf(op);
    if (s->faulty() && s->faults_.failPolygonScan) {
        s->record(OpCall{0, OpKind::ScanPolygons, group, -1, -1, {}, 1});
        return 1;
    }
    const PolygonList& polygons = s->mesh_.polygons();
    const auto& runs = polygons.layerRuns();
    withServiceCallbacks("a polygon scan's callback", [&](auto run) {
        HostPolygonInfo info{};
        for (size_t r = 0; r < runs.size(); ++r) {
            if (!s->mesh_.inGroup(runs[r].layer, group))
                continue;
            const size_t end = polygons.runEnd(r);
            for (size_t p = runs[r].first; p < end; ++p) {
                // Vertex counts are differences of neighbouring offsets: starts of 0, 4, 7 give
                // polygon 0 four vertices and polygon 1 three.
                info.vertexCount = static_cast<int32_t>(polygons.starts()[p + 1] - polygons.starts()[p]);
                info.vertices = s->mesh_.polygonIds(p);
                run([&] { callback(userData, &info); });
            }
        }
    });
    s->record(OpCall{0, OpKind::ScanPolygons, group, -1, -1, {}, 0});
    return 0;
}

const HostPointInfo* EditSession::lookUpPoint(HostOpHandle op, HostPointId point)
{
    EditSession* s = sessionOf(op);
    int32_t index = s->mesh_.indexOf(point);
    bool known = index >= 0 && static_cast<size_t>(index) < s->mesh_.points().size();
    s->record(OpCall{0, OpKind::LookUpPoint, -1, -1, index, {}, known ? 0 : 1});
    if (!known || (s->faulty() && s->faults_.lookUpNull))
        return nullptr;
    const MeshPoint& p = s->mesh_.points()[static_cast<size_t>(index)];
    // The answer lives in the session, so the next successful look-up overwrites it.
    s->lookUp_ = HostPointInfo{};
    s->lookUp_.id = point;
    s->lookUp_.layer = p.layer;
    s->lookUp_.flags = p.selected ? kPointFlagSelected : 0;
    s->lookUp_.position[0] = p.position.x;
    s->lookUp_.position[1] = p.position.y;
    s->lookUp_.position[2] = p.position.z;
    return &s->lookUp_;
}

int32_t EditSession::relocatePoint(HostOpHandle op, HostPointId point, const double* position)
{
    EditSession* s = sessionOf(op);
    // Counted before any check, so a move of an unknown point uses up a number too: with
    // refuseMoveAt 3, the third call is refused whatever became of the first two. Counting starts
    // at 1, so the default 0 refuses none.
    ++s->movesThisBuild_;
    int32_t index = s->mesh_.indexOf(point);
    Vec3d to{position[0], position[1], position[2]};
    int32_t result = 0;
    if (index < 0 || static_cast<size_t>(index) >= s->movedStamp_.size())
        result = 1;
    else if (s->faulty() && s->faults_.refuseMoveAt == s->movesThisBuild_)
        result = 1;
    if (result == 0) {
        // A second move of the same point replaces the first, but each one is counted as a change.
        s->movedStamp_[static_cast<size_t>(index)] = s->stamp_;
        s->movedPosition_[static_cast<size_t>(index)] = to;
        s->movesPending_ = true;
        s->noteChange();
    }
    s->record(OpCall{0, OpKind::RelocatePoint, -1, -1, index, to, result});
    return result;
}

}  // namespace simhost
