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
}

namespace {

const Vec3& currentOffset(const ToolState* state)
{
    return state->placeOnLine != 0 ? state->landOffset : state->slideOffset;
}

Vec3 distanceStep(const ToolState* state)
{
    const Vec3& dir = state->lineDirection;
    return Vec3{dir.x * state->distance, dir.y * state->distance, dir.z * state->distance};
}

void addToMovingEntries(ToolState* state, const Vec3& add)
{
    for (int32_t i = 0; i < state->movingCount; ++i) {
        state->positions[i].x += add.x;
        state->positions[i].y += add.y;
        state->positions[i].z += add.z;
    }
}

}  // namespace

void applyOffset(ToolState* state)
{
    addToMovingEntries(state, currentOffset(state));
}

void applyDistance(ToolState* state)
{
    addToMovingEntries(state, distanceStep(state));
    updateProgress(state);
}

void updateProgress(ToolState* state)
{
    state->percent = state->distance / state->lineLength;
    state->remaining = state->lineLength - state->distance;
}

void moveOnNextScan(ToolState* state)
{
    state->moveWhileScanning = 1;
    state->scanOffset = currentOffset(state);
    state->scanStep = distanceStep(state);
}

int32_t commitMoves(ToolState* state, const HostEditOp* op)
{
    for (int32_t i = 0; i < state->movingCount; ++i) {
        // A position that overflowed (points already near the largest double,
        // or a line between such points) is never handed to the host.
        const Vec3& p = state->positions[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return reportError("Move points error");
        if (op->relocatePoint(op->opHandle, state->pointIds[i], &state->positions[i].x) != 0)
            return reportError("Move points error");
    }
    return 0;
}

}  // namespace tavro
