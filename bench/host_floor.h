// The host's floor for each benchmarked build: the host operations the tool's
// build calls, in the same order and number, through the HostEditOp of an
// edit opened the way the simulated host opens one, with callbacks that do
// nothing. No build of the tool can take less than this.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "simhost/edit_session.h"
#include "simhost/mesh.h"

namespace tavrobench {

// The host's work for the first build of an activation: the counts, the
// scans of groups 0, 2 and 1 (group 1 only with a selection), the polygon
// scan, a look-up per polygon vertex, and the second group 0 scan. Every
// polygon of the mesh is taken as a background polygon. The edit is opened
// anew in session, as the host opens each edit in the arrays of its last.
void firstBuildFloor(simhost::EditSession& session, simhost::Mesh& mesh, std::vector<simhost::OpCall>* log);

// The host's work for one build while dragging, in one open edit: the scan of
// group 0, then one relocation per point of the primary layer.
class DragFloor {
public:
    DragFloor(simhost::Mesh& mesh, const simhost::HostFaults& faults, std::vector<simhost::OpCall>* log);
    void build();

private:
    simhost::EditSession                session_;
    std::vector<HostPointId>            ids_;        // the moving points
    std::vector<std::array<double, 3>>  positions_;  // where each is moved to
    int32_t                             builds_ = 0;
};

}  // namespace tavrobench
