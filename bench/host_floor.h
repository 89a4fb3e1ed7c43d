// The host's floor for each benchmarked build: the host operations the tool's
// build calls, in the same order and number, through the HostEditOp of an
// edit opened the way the simulated host opens one, with callbacks that do
// nothing. No build of the tool can take less than this.
#pragma once

#include <cstdint>
#include <vector>

#include "simhost/edit_session.h"
#include "simhost/mesh.h"

namespace tavrobench {

// The host's work for the first build of an activation: the counts, the
// scans of groups 0, 2 and 1 (group 1 only with a selection), the polygon
// scan, a look-up per corner of every background polygon (one loop over the
// corners' ids, the tightest a host could drive them), and the second group 0
// scan. The edit is opened anew in session, as the host opens each edit in
// the arrays of its last.
void firstBuildFloor(simhost::EditSession& session, simhost::Mesh& mesh, std::vector<simhost::OpCall>* log);

// The host's work for one build while dragging: the scan of group 0, then one
// relocation per point of the primary layer. Each build is made in the given
// edit: the host's own, so that the floor and the tool's builds go through the
// same host arrays. The driver reads no more than it must: the ids, one after
// another, and one position for every move, which the host copies as it
// copies any (a position of each point's own, read from an array, cost the
// floor up to 2 ns a point more than the tool's build at 10^3 points, where
// the tool's positions come to it in its scan's cache lines).
class DragFloor {
public:
    explicit DragFloor(const simhost::Mesh& mesh);
    void build(simhost::EditSession& session, int32_t buildNumber) const;

private:
    std::vector<HostPointId> ids_;  // the moving points
    double                   position_[3] = {1.0, 2.0, 3.0};
};

}  // namespace tavrobench
