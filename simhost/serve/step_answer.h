// A step's answer as the live page reads it: a small JSON head and the big
// arrays as a binary tail of raw little-endian values, each moved point
// sent once, and a handle that stands where a point stands named by that
// point rather than sent again.
//
// Layout (every number little-endian):
//   u32 H                      the head's length in bytes
//   H bytes                    the head, UTF-8 JSON:
//     {"ok", "lines", "failure" (when not ok),
//      "change": {"from", "state" (as in the JSON answer),
//                 "moved": M, "handles": {"count", "explicit": E,
//                 "stood": R1, "stands": R2}, "selection": true|false}}
//   zero bytes up to a multiple of 8, then the tail, each array starting
//   at a multiple of 8 (zero bytes between), in this order:
//     Float64 x y z * M   where each moved point stands now
//     Float64 x y z * E   the positions of the handles sent whole
//     Uint32 * M          the moved points
//     Uint32 * E          the places in the list of handles sent whole
//     Int32 * E           the handle each of those places holds
//     Uint32 (first place, first point, length) * R1
//                         runs of places whose handle (numbered as its
//                         place) stands where the run's points stood before
//                         the step (the page's positions before it applies
//                         the moves)
//     Uint32 (first place, first point, length) * R2
//                         the same, where the points stand after the step
//     Uint8 * pointCount  the whole selection (1: selected), only when
//                         "selection" is true
// The page changes what it holds as the JSON answer's change says: the
// handle count first, the "stood" runs from the positions it holds, then
// the moved points, then the "stands" runs and the handles sent whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "simhost/mesh.h"
#include "simhost/serve/serve_session.h"

namespace simhost::cli {

// The media type a page asks for (Accept) and gets (Content-Type).
inline constexpr const char* kStepAnswerType = "application/x-simhost-step";

// A run of places in the list of handles, each holding the handle of its
// own number, standing at consecutive points.
struct HandleRun {
    uint32_t slot = 0;
    uint32_t point = 0;
    uint32_t length = 0;
};

// Where a step's changed handles stand, as the answer sends them.
struct HandleLinks {
    std::vector<HandleRun> stood;   // at their points' positions before the step
    std::vector<HandleRun> stands;  // at their points' positions after it
    std::vector<uint32_t>  slots;   // the rest, sent whole
    std::vector<int32_t>   indices;
    std::vector<Vec3d>     positions;
};

// Follows one session's answers, in order: it holds the positions the page
// holds (to find where handles stand) and the point each place of the list
// of handles stood at last, so that a drag's handles are found at once.
class StepAnswerEncoder {
public:
    // `positions`: every point's position as the page holds it before the
    // first step this encoder follows.
    explicit StepAnswerEncoder(std::vector<Vec3d> positions);

    // Takes the step's change: finds where its changed handles stand and
    // brings the page's positions to those after the step.
    HandleLinks follow(const StateChange& change);

private:
    // A point whose position after the step has the bits of `at`, by a
    // table of every position made when first needed after a move; -1 when
    // none has.
    int64_t anyPointAt(const Vec3d& at);

    std::vector<Vec3d>    page_;        // as the page holds them after the last step followed
    std::vector<int64_t>  lastPoint_;   // per place in the list of handles: the point it stood at, or -1
    std::vector<uint64_t> movedStamp_;  // per point: the step (stamp_) that last moved it
    std::vector<uint32_t> movedIndex_;  // per point moved by this step: its place in the step's moves
    uint64_t              stamp_ = 0;
    std::vector<std::pair<Vec3d, uint32_t>> table_;  // every position with its point, sorted by bits
    bool                  tableMade_ = false;
};

// The binary answer of a step, its handles as `links` found them.
std::string encodeStepAnswer(const LiveStep& step, const HandleLinks& links);

}  // namespace simhost::cli
