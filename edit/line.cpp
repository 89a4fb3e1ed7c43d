#include "edit/line.h"

#include <cmath>

#include "edit/report_error.h"

namespace tavro {

namespace {

double component(const Vec3& v, int32_t axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Where the placement puts the object point at distance 0: the line start
// with the toggle on; with it off, the object point slid back along the line
// by its starting distance. At any distance the object point (or, when it is
// a reference point, where it would be if it moved with the moving points)
// stands at this origin plus lineDirection times distance. Both count from
// the points as they were when the line was computed. False while the line
// of the current picks is not computed yet.
bool placementOrigin(const ToolState* state, Vec3* origin)
{
    if (state->picking != 0 || state->lineReady == 0)
        return false;
    if (state->placeOnLine != 0) {
        *origin = state->pickedLineStart;
        return true;
    }
    const Vec3& object = state->pickedObject;
    const Vec3& slide = state->slideOffset;
    *origin = Vec3{object.x + slide.x, object.y + slide.y, object.z + slide.z};
    return true;
}

// Places the entry of a moving point that the host reported at its position:
// the offset, then the step, added component by component in that order, each
// sum stored straight into the entry.
void placeEntry(const Placement& placement, Vec3* entry)
{
    entry->x = (entry->x + placement.offset.x) + placement.step.x;
    entry->y = (entry->y + placement.offset.y) + placement.step.y;
    entry->z = (entry->z + placement.offset.z) + placement.step.z;
}

}  // namespace

void normalise(const Vec3* source, Vec3* destination)
{
    double length = std::sqrt(source->x * source->x + source->y * source->y + source->z * source->z);
    if (length == 0.0) {
        *destination = Vec3{0.0, 0.0, 0.0};
        return;
    }
    *destination = Vec3{source->x / length, source->y / length, source->z / length};
}

int32_t computeLine(ToolState* state)
{
    const Vec3& start = state->positions[state->lineStartIndex];
    const Vec3& end = state->positions[state->lineEndIndex];
    Vec3 d{end.x - start.x, end.y - start.y, end.z - start.z};
    state->lineLength = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (state->lineLength == 0.0)
        return -1;
    normalise(&d, &state->lineDirection);
    return 0;
}

void computeOffsets(ToolState* state)
{
    const Vec3& start = state->positions[state->lineStartIndex];
    const Vec3& object = state->positions[state->objectIndex];
    Vec3 v{object.x - start.x, object.y - start.y, object.z - start.z};
    const Vec3& dir = state->lineDirection;
    state->distance = dir.x * v.x + dir.y * v.y + dir.z * v.z;
    state->slideOffset = Vec3{-state->distance * dir.x, -state->distance * dir.y, -state->distance * dir.z};
    state->landOffset = Vec3{start.x - object.x, start.y - object.y, start.z - object.z};
    state->pickedLineStart = start;
    state->pickedObject = object;
}

int32_t placementForDistance(ToolState* state, Placement* placement)
{
    if (state->lineReady == 0) {
        if (computeLine(state) != 0)
            return -1;
        computeOffsets(state);
        state->lineReady = 1;
    }
    const Vec3& dir = state->lineDirection;
    placement->offset = state->placeOnLine != 0 ? state->landOffset : state->slideOffset;
    placement->step = Vec3{dir.x * state->distance, dir.y * state->distance, dir.z * state->distance};
    state->percent = state->distance / state->lineLength;
    state->remaining = state->lineLength - state->distance;
    return 0;
}

int32_t commitMoves(ToolState* state, const HostEditOp* op, const Placement& placement)
{
    // Read once: the host's call between two moves leaves them alone, but the
    // compiler cannot know it and would read each again after every call.
    // The placement stays in memory, where each addition takes it as an
    // operand: held in the x87 registers, it is stored and loaded again
    // around every call.
    Vec3* const positions = state->positions;
    const HostPointId* const ids = state->pointIds;
    const int32_t count = state->movingCount;
    const RelocatePointFn relocate = op->relocatePoint;
    const HostOpHandle handle = op->opHandle;
    for (int32_t i = 0; i < count; ++i) {
        Vec3& p = positions[i];
        placeEntry(placement, &p);
        // A position that overflowed (points already near the largest double,
        // or a line between such points) is never handed to the host.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return reportError(state, "Move points error");
        if (relocate(handle, ids[i], &p.x) != 0)
            return reportError(state, "Move points error");
    }
    return 0;
}

void setDistanceFromCoordinate(ToolState* state, int32_t axis, double value)
{
    double along = component(state->lineDirection, axis);
    if (along == 0.0)
        return;  // the line does not move along this axis
    // Once the line is computed, the distance is counted from where the
    // placement puts the object point at distance 0, not from the entries:
    // the last build moved a moving line start or object point, and a
    // reference object point never moves, so that counting from the entries
    // would miss the value or move the points again at each typing.
    Vec3 origin{};
    if (placementOrigin(state, &origin)) {
        state->distance = (value - component(origin, axis)) / along;
    } else if (state->placeOnLine != 0) {
        state->distance = (value - component(state->positions[state->lineStartIndex], axis)) / along;
    } else {
        double travel = (value - component(state->positions[state->objectIndex], axis)) / along;
        state->distance = travel + state->distance;
    }
}

}  // namespace tavro
