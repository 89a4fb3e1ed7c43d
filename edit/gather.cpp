#include "edit/gather.h"

#include <cstdint>

#include "edit/id_set.h"
#include "edit/report_error.h"
#include "memory/allocation_registry.h"

namespace tavro {

namespace {

constexpr int64_t kMaxBlockBytes = INT32_MAX;  // trackedAlloc takes a 32-bit size

// Byte size of count entries of elementSize bytes, or -1 when the count is
// negative or the size does not fit a 32-bit request.
int64_t blockBytes(int64_t count, size_t elementSize)
{
    if (count < 0 || count > kMaxBlockBytes / static_cast<int64_t>(elementSize))
        return -1;
    return count * static_cast<int64_t>(elementSize);
}

// Appends one reference entry unless the arrays are full; a full array marks
// the scan in progress as overflowing, which fails it once the host returns.
void appendReference(ToolState* state, HostPointId id, const double* position)
{
    if (state->pointCount >= state->pointCapacity) {
        state->scanOverflow = 1;
        return;
    }
    state->pointIds[state->pointCount] = id;
    copyCoordinates(&state->positions[state->pointCount], position);
    ++state->pointCount;
}

// How many polygons ahead the vertex pass asks for the slots of a hashed id
// set that their vertices probe, so that those cache lines are on their way
// while the host answers the look-ups before them.
constexpr int32_t kPrefetchPolygons = 4;

// Appends every polygon vertex not yet among the reference entries, in
// polygon order and vertex order.
int32_t addPolygonVertices(const HostEditOp* op, ToolState* state)
{
    // Sized for every entry the reference part of the arrays can hold, and
    // filled with the reference entries so far.
    IdSet set{};
    if (!openIdSet(&set, static_cast<int64_t>(state->pointCapacity) - state->movingCount,
                   state->pointIds + state->movingCount, state->pointCount - state->movingCount))
        return reportError(state, "Memory error");

    // The arrays take the new vertices directly: a vertex the set has not
    // seen goes to the next reference entry while there is one.
    bool full = false;
    const bool lookAhead = idSetHashed(set);
    for (int32_t p = 0; p < state->polygonCount && !full; ++p) {
        if (lookAhead && p + kPrefetchPolygons < state->polygonCount) {
            // The host reports a vertex under the id the polygon lists, so
            // those are the slots the pass is about to probe.
            const PolygonEntry& ahead = state->polygons[p + kPrefetchPolygons];
            for (int32_t v = 0; ahead.vertices != nullptr && v < ahead.vertexCount; ++v)
                prefetchId(set, ahead.vertices[v]);
        }
        const PolygonEntry& polygon = state->polygons[p];
        for (int32_t v = 0; polygon.vertices != nullptr && v < polygon.vertexCount; ++v) {
            const HostPointInfo* info = op->lookUpPoint(op->opHandle, polygon.vertices[v]);
            if (info == nullptr)
                continue;  // a vertex the host cannot describe is passed over
            IdInsert inserted = insertId(&set, info->id);
            if (inserted == IdInsert::Failed)
                return reportError(state, "Memory error");
            if (inserted == IdInsert::Present)
                continue;
            full = state->pointCount >= state->pointCapacity;
            if (full)
                break;
            state->pointIds[state->pointCount] = info->id;
            copyCoordinates(&state->positions[state->pointCount], info->position);
            ++state->pointCount;
        }
    }
    closeIdSet(&set);
    if (full)
        return reportError(state, "Polygon scanning error");
    return 0;
}

// The moving-point scan: entry i is the i-th point of group 0 that passes the
// selection filter, at the host's position.
int32_t scanMovingPoints(const HostEditOp* op, ToolState* state)
{
    MovingScan scan{state->pointIds,
                    state->positions,
                    0,
                    state->gathered != 0 ? state->movingCapacity : state->pointCapacity,
                    state->selectFilter != kFilterAll ? state->selectFilter : 0,
                    false};
    int32_t r = op->scanPoints(op->opHandle, takeMovingPoint, &scan, kGroupPrimary);
    state->movingCount = scan.count;
    if (r != 0 || scan.overflow)
        return reportError(state, "Point scanning error");
    // The first scan of an activation fixes how many moving entries there are;
    // later scans may not reach into the reference entries behind them.
    if (state->gathered == 0)
        state->movingCapacity = state->movingCount;
    return 0;
}

int32_t allocateBuffers(const HostEditOp* op, ToolState* state)
{
    if (op->countPoints(op->opHandle, kGroupPrimary, kModeAll) < 3)
        return reportError(state, "3 points or more");

    int64_t pointEntries = static_cast<int64_t>(op->countPoints(op->opHandle, kGroupForeground, kModeAll)) +
                           op->countPoints(op->opHandle, kGroupBackground, kModeAll);
    int64_t positionBytes = blockBytes(pointEntries, sizeof(Vec3));
    int64_t idBytes = blockBytes(pointEntries, sizeof(HostPointId));
    if (positionBytes < 0 || idBytes < 0)
        return reportError(state, "Memory error");
    if (pointEntries != 0) {
        state->positions = static_cast<Vec3*>(trackedAlloc(static_cast<int32_t>(positionBytes)));
        if (state->positions == nullptr)
            return reportError(state, "Memory error");
        state->pointIds = static_cast<HostPointId*>(trackedAlloc(static_cast<int32_t>(idBytes)));
        if (state->pointIds == nullptr)
            return reportError(state, "Memory error");
    }
    state->pointCapacity = static_cast<int32_t>(pointEntries);

    int64_t polygonEntries = op->countPolygons(op->opHandle, kGroupBackground, kModeAll);
    int64_t polygonBytes = blockBytes(polygonEntries, sizeof(PolygonEntry));
    if (polygonBytes < 0)
        return reportError(state, "Memory error");
    if (polygonEntries != 0) {
        state->polygons = static_cast<PolygonEntry*>(trackedAlloc(static_cast<int32_t>(polygonBytes)));
        if (state->polygons == nullptr)
            return reportError(state, "Memory error");
    }
    state->polygonCapacity = static_cast<int32_t>(polygonEntries);
    return 0;
}

int32_t scanReferencePoints(const HostEditOp* op, ToolState* state)
{
    state->pointCount = state->movingCount;
    state->polygonCount = 0;

    if (op->countPoints(op->opHandle, kGroupBackground, kModeAll) != 0) {
        state->scanOverflow = 0;
        int32_t r = op->scanPoints(op->opHandle, takeBackgroundPoint, state, kGroupBackground);
        if (r != 0 || state->scanOverflow != 0)
            return reportError(state, "Polygon scanning error");
    }

    if (op->countPolygons(op->opHandle, kGroupBackground, kModeAll) != 0) {
        state->scanOverflow = 0;
        int32_t r = op->scanPolygons(op->opHandle, takeBackgroundPolygon, state, kGroupBackground);
        if (r != 0 || state->scanOverflow != 0)
            return reportError(state, "Polygon scanning error");
        if (addPolygonVertices(op, state) != 0)
            return -1;
    }

    if (state->selectFilter != kFilterAll) {
        state->scanOverflow = 0;
        int32_t r = op->scanPoints(op->opHandle, takeForegroundPoint, state, kGroupForeground);
        if (r != 0 || state->scanOverflow != 0)
            return reportError(state, "Point scanning error");
    }
    return 0;
}

// First build of an activation: fixes the selection filter and the edited
// layer, and sizes the arrays.
int32_t prepareGathering(const HostEditOp* op, ToolState* state)
{
    state->selectFilter =
        op->countPoints(op->opHandle, kGroupPrimary, kModeSelected) != 0 ? kFilterSelected : kFilterAll;
    state->layerNumber = op->layer;
    return allocateBuffers(op, state);
}

}  // namespace

int32_t scanSelection(const HostEditOp* op, ToolState* state)
{
    // Every build takes the moving points at the host's positions now. At the
    // first build of an activation that scan also fixes how many moving
    // entries there are, the reference entries then go behind them, and the
    // moving points are taken once more, as at every later build.
    int32_t movingScans = 1;
    if (state->gathered == 0) {
        if (prepareGathering(op, state) != 0)
            return -1;
        movingScans = 2;
    }
    for (int32_t scan = 0; scan < movingScans; ++scan) {
        if (scanMovingPoints(op, state) != 0)
            return -1;
        if (state->gathered == 0) {
            if (scanReferencePoints(op, state) != 0)
                return -1;
            state->gathered = 1;
        }
    }
    return 0;
}

int32_t HOST_ABI takeMovingPoint(void* userData, const HostPointInfo* point)
{
    auto* scan = static_cast<MovingScan*>(userData);
    if (scan->filter != 0 && (point->flags & scan->filter) == 0)
        return 0;
    const int32_t entry = scan->count;
    if (entry >= scan->limit) {
        scan->overflow = true;
        return 0;
    }
    scan->ids[entry] = point->id;
    copyCoordinates(&scan->positions[entry], point->position);
    scan->count = entry + 1;
    return 0;
}

int32_t HOST_ABI takeForegroundPoint(void* userData, const HostPointInfo* point)
{
    auto* state = static_cast<ToolState*>(userData);
    if ((point->flags & kPointFlagSelected) != 0 && point->layer == state->layerNumber)
        return 0;
    appendReference(state, point->id, point->position);
    return 0;
}

int32_t HOST_ABI takeBackgroundPoint(void* userData, const HostPointInfo* point)
{
    appendReference(static_cast<ToolState*>(userData), point->id, point->position);
    return 0;
}

int32_t HOST_ABI takeBackgroundPolygon(void* userData, const HostPolygonInfo* polygon)
{
    auto* state = static_cast<ToolState*>(userData);
    if (state->polygonCount >= state->polygonCapacity) {
        state->scanOverflow = 1;
        return 0;
    }
    state->polygons[state->polygonCount] = PolygonEntry{polygon->vertexCount, polygon->vertices};
    ++state->polygonCount;
    return 0;
}

}  // namespace tavro
