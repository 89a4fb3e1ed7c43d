#include "edit/line.h"

#include <cmath>

#include "edit/report_error.h"

namespace tavro {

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

bool currentPlacement(const ToolState* state, Placement* placement)
{
    if (state->picking != 0 || state->lineReady == 0)
        return false;
    const Vec3& dir = state->lineDirection;
    placement->offset = state->placeOnLine != 0 ? state->landOffset : state->slideOffset;
    placement->step = Vec3{dir.x * state->distance, dir.y * state->distance, dir.z * state->distance};
    return true;
}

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

namespace {

// Hands the moving entries to the host in order. With a placement (the first
// move after a pick, whose scan kept the host's positions), each entry is
// placed first.
int32_t commitMoves(ToolState* state, const HostEditOp* op, const Placement* placement)
{
    for (int32_t i = 0; i < state->movingCount; ++i) {
        Vec3& p = state->positions[i];
        if (placement != nullptr)
            p = placeEntry(*placement, p);
        // A position that overflowed (points already near the largest double,
        // or a line between such points) is never handed to the host.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return reportError(state, "Move points error");
        if (op->relocatePoint(op->opHandle, state->pointIds[i], &p.x) != 0)
            return reportError(state, "Move points error");
    }
    return 0;
}

}  // namespace

int32_t moveAlongLine(ToolState* state, const HostEditOp* op)
{
    Placement firstMove{};
    const Placement* placeNow = nullptr;
    if (state->lineReady == 0) {
        if (computeLine(state) != 0)
            return -1;
        computeOffsets(state);
        state->lineReady = 1;
        currentPlacement(state, &firstMove);
        placeNow = &firstMove;
    }
    state->percent = state->distance / state->lineLength;
    state->remaining = state->lineLength - state->distance;
    return commitMoves(state, op, placeNow);
}

}  // namespace tavro
