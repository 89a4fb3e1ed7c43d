// Gathering the moving points and the reference points from the host's mesh.
#pragma once

#include "host/edit_op.h"
#include "tool/tool_state.h"

namespace tavro {

// The scans of one build. At the first build of an activation: the selection
// filter, the edited layer, the arrays, the moving points and the reference
// points. At every build: the moving points again, each entry at the
// position the host reports now. -1 when a step failed and said so.
int32_t scanSelection(const HostEditOp* op, ToolState* state);

// What the moving-point scan hands the host as its user data: where the next
// moving entry goes and how many fit, so that the callback, once per point,
// reads nothing else of the tool state.
struct MovingScan {
    HostPointId* ids;        // pointIds
    Vec3*        positions;  // positions
    int32_t      count;      // moving entries taken so far
    int32_t      limit;      // moving entries that fit
    int32_t      filter;     // flags a point must have one of to move; 0: every point moves
    bool         overflow;   // the host visited more moving points than fit
};

// Scan callbacks; they always return 0. takeMovingPoint's user data is a
// MovingScan, the others' the tool state. They run no floating-point
// instruction, so they go to the host without a floating-point boundary.
int32_t HOST_ABI takeMovingPoint(void* userData, const HostPointInfo* point);
int32_t HOST_ABI takeForegroundPoint(void* userData, const HostPointInfo* point);
int32_t HOST_ABI takeBackgroundPoint(void* userData, const HostPointInfo* point);
int32_t HOST_ABI takeBackgroundPolygon(void* userData, const HostPolygonInfo* polygon);

}  // namespace tavro
