// The host side of a build: the HostEditOp operations over the mesh, the
// edit they belong to, the faults a test can inject, and a log of every call.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "host/edit_op.h"
#include "simhost/mesh.h"

namespace simhost {

// Host misbehaviour on demand. Faults apply to builds numbered fromBuild and
// later (builds are numbered from 1 in each activation).
struct HostFaults {
    int32_t fromBuild = 1;
    int32_t failPointScanGroup = -1;  // scanPoints on this group returns 1
    bool    failPolygonScan = false;  // scanPolygons returns 1
    int32_t refuseMoveAt = 0;         // the k-th relocatePoint of a build returns 1
    bool    lookUpNull = false;       // lookUpPoint answers null
    std::map<std::pair<int32_t, int32_t>, int32_t> pointCountOverride;  // (group, mode) -> count
    std::map<int32_t, int32_t> polygonCountOverride;                    // group -> count
};

enum class OpKind { CountPoints, CountPolygons, ScanPoints, ScanPolygons, LookUpPoint, RelocatePoint };

struct OpCall {
    int32_t build = 0;     // build number within the activation
    OpKind  kind = OpKind::CountPoints;
    int32_t group = -1;    // counts and scans
    int32_t mode = -1;     // counts
    int32_t point = -1;    // point index for look-ups and moves
    Vec3d   position;      // moves
    int32_t result = 0;    // counts, scans and moves
};

// One edit: the moves of its latest build over the mesh's positions at its
// start. Each build's operation reports the start positions.
class EditSession {
public:
    // changes, when given, counts the events that change what positionOf
    // answers for some point: each move accepted, and each drop of a build's
    // moves before they were written into the mesh.
    EditSession(Mesh& mesh, const HostFaults& faults, std::vector<OpCall>* log, uint64_t* changes = nullptr);

    // Starts a new edit with this session's arrays: no point reads as moved.
    void reopen(std::vector<OpCall>* log);
    // The operation for a new build; valid until the next call.
    const HostEditOp* beginBuild(int32_t buildNumber);
    // Forgets the moves of the builds so far (a failed edit is dropped).
    void discardMoves();
    // Writes the latest build's moves into the mesh.
    void commit();

    // Inline: an observer asks them for every point after every step.
    bool moved(int32_t point) const
    {
        return point >= 0 && static_cast<size_t>(point) < movedStamp_.size() && stamp_ != 0 &&
               movedStamp_[static_cast<size_t>(point)] == stamp_;
    }
    Vec3d positionOf(int32_t point) const  // start position or latest move
    {
        if (moved(point))
            return movedPosition_[static_cast<size_t>(point)];
        return mesh_.points().at(static_cast<size_t>(point)).position;
    }

    // Operation implementations, public so that a benchmark can call the
    // same host work the tool's build makes.
    static int32_t countPoints(HostOpHandle op, int32_t group, int32_t mode);
    static int32_t countPolygons(HostOpHandle op, int32_t group, int32_t mode);
    static int32_t scanPoints(HostOpHandle op, ScanPointFn callback, void* userData, int32_t group);
    static int32_t scanPolygons(HostOpHandle op, ScanPolygonFn callback, void* userData, int32_t group);
    static const HostPointInfo* lookUpPoint(HostOpHandle op, HostPointId point);
    static int32_t relocatePoint(HostOpHandle op, HostPointId point, const double* position);

private:
    bool faulty() const { return buildNumber_ >= faults_.fromBuild; }
    void noteChange();
    // The latest build's moves stop counting: what positionOf answers
    // changes if there were any.
    void dropMoves();
    void record(OpCall call);

    Mesh&                mesh_;
    const HostFaults&    faults_;
    std::vector<OpCall>* log_;
    uint64_t*            changes_;
    bool                 movesPending_ = false;  // moves under stamp_ not yet written into the mesh
    HostEditOp           op_{};
    int32_t              buildNumber_ = 0;
    int32_t              movesThisBuild_ = 0;
    uint32_t             stamp_ = 0;        // identifies the latest build
    std::vector<uint32_t> movedStamp_;      // per point: build that moved it
    std::vector<Vec3d>   movedPosition_;
    HostPointInfo        lookUp_{};         // answer of the last lookUpPoint
};

}  // namespace simhost
