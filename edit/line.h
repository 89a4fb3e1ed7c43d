// The line through the two line points, the offsets of a pick, and the moves
// that carry the moving points to the current distance along the line.
#pragma once

#include "host/edit_op.h"
#include "tool/tool_state.h"

namespace tavro {

// Unit vector of source, or (0, 0, 0) for a zero vector; source may be destination.
void normalise(const Vec3* source, Vec3* destination);

int32_t computeLine(ToolState* state);  // -1 when the line points coincide
void computeOffsets(ToolState* state);
void applyOffset(ToolState* state);
void applyDistance(ToolState* state);
int32_t commitMoves(ToolState* state, const HostEditOp* op);  // -1 after a refused move
// percent and remaining for the current distance, as applyDistance leaves them.
void updateProgress(ToolState* state);
// Has the next moving-point scan apply the offset and the distance step to
// each entry as it takes it: the same additions, in the same order, as
// applyOffset then applyDistance, without another pass over the arrays.
void moveOnNextScan(ToolState* state);

}  // namespace tavro
