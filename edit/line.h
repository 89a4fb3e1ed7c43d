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
// applyOffset, applyDistance and commitMoves, a block of entries at a time so
// that each block is handed to the host while still in cache. Every entry takes
// the same additions in the same order, and the host gets the same moves in the
// same order; only after a refused move do the entries past its block keep
// their scanned positions, which nothing reads once the failure has released
// the arrays.
int32_t moveAndCommit(ToolState* state, const HostEditOp* op);

}  // namespace tavro
