// The line through the two line points, the offsets of a pick, the placement
// the current distance gives the moving points, and the moves handed to the
// host.
#pragma once

#include "host/edit_op.h"
#include "tool/tool_state.h"

namespace tavro {

// Where the current distance puts the moving points: each entry is the host's
// position plus the offset of the pick (land or slide), then plus the step
// along the line (lineDirection times distance).
struct Placement {
    Vec3 offset;
    Vec3 step;
};

// Unit vector of source, or (0, 0, 0) for a zero vector; source may be destination.
void normalise(const Vec3* source, Vec3* destination);

int32_t computeLine(ToolState* state);  // -1 when the line points coincide
void computeOffsets(ToolState* state);

// The placement for the current distance and toggle, with percent and
// remaining to match. The first call after a pick computes the line and the
// offsets from the entries as this build's scan left them. -1 (no message)
// when the line points coincide.
int32_t placementForDistance(ToolState* state, Placement* placement);

// Places each moving entry where the placement puts the host's position it
// holds, and hands it to the host, in order: the one place a placement is
// applied. -1 after a position that overflowed or a move the host refused
// ("Move points error").
int32_t commitMoves(ToolState* state, const HostEditOp* op, const Placement& placement);

// Sets the distance at which the object point's coordinate on axis (0 x, 1 y,
// 2 z) becomes value. A line that does not run along that axis leaves the
// distance as it was.
void setDistanceFromCoordinate(ToolState* state, int32_t axis, double value);

}  // namespace tavro
