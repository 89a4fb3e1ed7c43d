// Gathering the moving points and the reference points from the host's mesh.
#pragma once

#include "edit/line.h"
#include "host/edit_op.h"
#include "tool/tool_state.h"

namespace tavro {

// The first build's steps, in this order; each returns -1 after a message.
int32_t allocateBuffers(const HostEditOp* op, ToolState* state);
int32_t scanMovingPoints(const HostEditOp* op, ToolState* state);
int32_t scanReferencePoints(const HostEditOp* op, ToolState* state);
// The moving-point scan of every build: once the line of the current picks
// is known, each entry is placed as the scan takes it, so the build makes no
// further pass over the arrays before handing the moves to the host.
int32_t refreshMovingPoints(const HostEditOp* op, ToolState* state);

// What the moving-point scan hands the host as its user data.
struct MovingScan {
    ToolState*       state;
    const Placement* placement;  // null: the entries keep the host's positions
    bool             overflow;   // the host visited more moving points than fit
};

// Scan callbacks; they always return 0. takeMovingPoint's user data is a
// MovingScan, the others' the tool state.
int32_t HOST_ABI takeMovingPoint(void* userData, const HostPointInfo* point);
int32_t HOST_ABI takeForegroundPoint(void* userData, const HostPointInfo* point);
int32_t HOST_ABI takeBackgroundPoint(void* userData, const HostPointInfo* point);
int32_t HOST_ABI takeBackgroundPolygon(void* userData, const HostPolygonInfo* polygon);

}  // namespace tavro
