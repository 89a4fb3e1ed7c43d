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

// Entries a drag step moves and hands over at a time: small enough to stay in
// the processor's cache between the arithmetic and the host's moves.
constexpr int32_t kMoveBlock = 2048;

const Vec3& currentOffset(const ToolState* state)
{
    return state->placeOnLine != 0 ? state->landOffset : state->slideOffset;
}

Vec3 distanceStep(const ToolState* state)
{
    const Vec3& dir = state->lineDirection;
    return Vec3{dir.x * state->distance, dir.y * state->distance, dir.z * state->distance};
}

void addToEntries(ToolState* state, const Vec3& add, int32_t begin, int32_t end)
{
    for (int32_t i = begin; i < end; ++i) {
        state->positions[i].x += add.x;
        state->positions[i].y += add.y;
        state->positions[i].z += add.z;
    }
}

void updateProgress(ToolState* state)
{
    state->percent = state->distance / state->lineLength;
    state->remaining = state->lineLength - state->distance;
}

int32_t commitEntries(ToolState* state, const HostEditOp* op, int32_t begin, int32_t end)
{
    for (int32_t i = begin; i < end; ++i) {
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

}  // namespace

void applyOffset(ToolState* state)
{
    addToEntries(state, currentOffset(state), 0, state->movingCount);
}

void applyDistance(ToolState* state)
{
    addToEntries(state, distanceStep(state), 0, state->movingCount);
    updateProgress(state);
}

int32_t commitMoves(ToolState* state, const HostEditOp* op)
{
    return commitEntries(state, op, 0, state->movingCount);
}

int32_t moveAndCommit(ToolState* state, const HostEditOp* op)
{
    Vec3 offset = currentOffset(state);
    Vec3 step = distanceStep(state);
    updateProgress(state);
    for (int32_t begin = 0; begin < state->movingCount; begin += kMoveBlock) {
        int32_t end = state->movingCount - begin > kMoveBlock ? begin + kMoveBlock : state->movingCount;
        addToEntries(state, offset, begin, end);
        addToEntries(state, step, begin, end);
        if (commitEntries(state, op, begin, end) != 0)
            return -1;
    }
    return 0;
}

}  // namespace tavro
