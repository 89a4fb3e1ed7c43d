// The line through the two line points, the offsets of a pick, where the
// current distance places the moving points, and the moves handed to the host.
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

// The placement for the current distance and toggle; false while the line of
// the current picks is not computed yet (or a point is still to be picked).
bool currentPlacement(const ToolState* state, Placement* placement);

// Where the placement puts the object point at distance 0: the line start
// with the toggle on; with it off, the object point slid back along the line
// by its starting distance. At any distance the object point (or, when it is
// a reference point, where it would be if it moved with the moving points)
// stands at this origin plus lineDirection times distance. Both count from
// the points as they were when the line was computed. False while the line
// of the current picks is not computed yet.
bool placementOrigin(const ToolState* state, Vec3* origin);

// The entry of a moving point that the host reports at position: the offset,
// then the step, added component by component in that order.
inline Vec3 placeEntry(const Placement& placement, const Vec3& position)
{
    Vec3 p{position.x + placement.offset.x, position.y + placement.offset.y, position.z + placement.offset.z};
    return Vec3{p.x + placement.step.x, p.y + placement.step.y, p.z + placement.step.z};
}

// Carries the moving points to the current distance and hands them to the
// host. When the line of the picks was already known, the moving-point scan
// of this build placed the entries as it took them; the first move after a
// pick computes the line and the offsets from the scanned entries and places
// them here. -1 when the line points coincide (no message) or after a move
// the host refused ("Move points error").
int32_t moveAlongLine(ToolState* state, const HostEditOp* op);

}  // namespace tavro
