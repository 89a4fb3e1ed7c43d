#include "edit/gather.h"

#include <cstdint>

#include "edit/report_error.h"
#include "module/allocation_registry.h"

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
    state->positions[state->pointCount] = Vec3{position[0], position[1], position[2]};
    ++state->pointCount;
}

// Open-addressing set of reference entries, keyed by host point id, so that
// the vertex pass finds a vertex among the reference entries in constant time
// on average. Slots hold entry index + 1; 0 marks an empty slot.
struct IdSet {
    int32_t* slots;
    uint32_t mask;
    int      shift;
};

uint32_t slotOf(const IdSet& set, HostPointId id)
{
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id));
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> set.shift) & set.mask;
}

// True when id is already in the set; otherwise records entry under it.
bool findOrInsert(const IdSet& set, const ToolState* state, HostPointId id, int32_t entry)
{
    uint32_t slot = slotOf(set, id);
    while (set.slots[slot] != 0) {
        if (state->pointIds[set.slots[slot] - 1] == id)
            return true;
        slot = (slot + 1) & set.mask;
    }
    if (entry >= 0)
        set.slots[slot] = entry + 1;
    return false;
}

// Sizes the set for every entry the reference part of the arrays can hold,
// at most half full. Returns -1 after reporting "Memory error".
int32_t openIdSet(const ToolState* state, IdSet* set)
{
    int64_t entries = static_cast<int64_t>(state->pointCapacity) - state->movingCount;
    uint32_t slotCount = 16;
    int bits = 4;
    while (static_cast<int64_t>(slotCount) < 2 * entries && bits < 30) {
        slotCount <<= 1;
        ++bits;
    }
    int64_t bytes = blockBytes(slotCount, sizeof(int32_t));
    if (bytes < 0)
        return reportError("Memory error");
    set->slots = static_cast<int32_t*>(trackedAlloc(static_cast<int32_t>(bytes)));
    if (set->slots == nullptr)
        return reportError("Memory error");
    for (uint32_t i = 0; i < slotCount; ++i)
        set->slots[i] = 0;
    set->mask = slotCount - 1;
    set->shift = 64 - bits;
    return 0;
}

// Appends every polygon vertex not yet among the reference entries, in
// polygon order and vertex order.
int32_t addPolygonVertices(const HostEditOp* op, ToolState* state)
{
    IdSet set{};
    if (openIdSet(state, &set) != 0)
        return -1;
    for (int32_t i = state->movingCount; i < state->pointCount; ++i)
        findOrInsert(set, state, state->pointIds[i], i);

    state->scanOverflow = 0;
    for (int32_t p = 0; p < state->polygonCount && state->scanOverflow == 0; ++p) {
        const PolygonEntry& polygon = state->polygons[p];
        if (polygon.vertices == nullptr)
            continue;
        for (int32_t v = 0; v < polygon.vertexCount; ++v) {
            const HostPointInfo* info = op->lookUpPoint(op->opHandle, polygon.vertices[v]);
            if (info == nullptr)
                continue;  // a vertex the host cannot describe is passed over
            if (findOrInsert(set, state, info->id, -1))
                continue;
            appendReference(state, info->id, info->position);
            if (state->scanOverflow != 0)
                break;
            findOrInsert(set, state, info->id, state->pointCount - 1);
        }
    }
    releaseTracked(set.slots);
    if (state->scanOverflow != 0)
        return reportError("Polygon scanning error");
    return 0;
}

}  // namespace

int32_t allocateBuffers(const HostEditOp* op, ToolState* state)
{
    if (op->countPoints(op->opHandle, kGroupPrimary, kModeAll) < 3)
        return reportError("3 points or more");

    int64_t pointEntries = static_cast<int64_t>(op->countPoints(op->opHandle, kGroupForeground, kModeAll)) +
                           op->countPoints(op->opHandle, kGroupBackground, kModeAll);
    int64_t positionBytes = blockBytes(pointEntries, sizeof(Vec3));
    int64_t idBytes = blockBytes(pointEntries, sizeof(HostPointId));
    if (positionBytes < 0 || idBytes < 0)
        return reportError("Memory error");
    if (pointEntries != 0) {
        state->positions = static_cast<Vec3*>(trackedAlloc(static_cast<int32_t>(positionBytes)));
        if (state->positions == nullptr)
            return reportError("Memory error");
        state->pointIds = static_cast<HostPointId*>(trackedAlloc(static_cast<int32_t>(idBytes)));
        if (state->pointIds == nullptr)
            return reportError("Memory error");
    }
    state->pointCapacity = static_cast<int32_t>(pointEntries);

    int64_t polygonEntries = op->countPolygons(op->opHandle, kGroupBackground, kModeAll);
    int64_t polygonBytes = blockBytes(polygonEntries, sizeof(PolygonEntry));
    if (polygonBytes < 0)
        return reportError("Memory error");
    if (polygonEntries != 0) {
        state->polygons = static_cast<PolygonEntry*>(trackedAlloc(static_cast<int32_t>(polygonBytes)));
        if (state->polygons == nullptr)
            return reportError("Memory error");
    }
    state->polygonCapacity = static_cast<int32_t>(polygonEntries);
    return 0;
}

int32_t scanMovingPoints(const HostEditOp* op, ToolState* state)
{
    state->movingCount = 0;
    state->scanOverflow = 0;
    int32_t r = op->scanPoints(op->opHandle, takeMovingPoint, state, kGroupPrimary);
    if (r != 0 || state->scanOverflow != 0)
        return reportError("Point scanning error");
    // The first scan of an activation fixes how many moving entries there are;
    // later scans may not reach into the reference entries behind them.
    if (state->gathered == 0)
        state->movingCapacity = state->movingCount;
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
            return reportError("Polygon scanning error");
    }

    if (op->countPolygons(op->opHandle, kGroupBackground, kModeAll) != 0) {
        state->scanOverflow = 0;
        int32_t r = op->scanPolygons(op->opHandle, takeBackgroundPolygon, state, kGroupBackground);
        if (r != 0 || state->scanOverflow != 0)
            return reportError("Polygon scanning error");
        if (addPolygonVertices(op, state) != 0)
            return -1;
    }

    if (state->selectFilter != kFilterAll) {
        state->scanOverflow = 0;
        int32_t r = op->scanPoints(op->opHandle, takeForegroundPoint, state, kGroupForeground);
        if (r != 0 || state->scanOverflow != 0)
            return reportError("Point scanning error");
    }
    return 0;
}

int32_t takeMovingPoint(void* userData, const HostPointInfo* point)
{
    auto* state = static_cast<ToolState*>(userData);
    if (state->selectFilter != kFilterAll && (point->flags & state->selectFilter) == 0)
        return 0;
    int32_t limit = state->gathered != 0 ? state->movingCapacity : state->pointCapacity;
    if (state->movingCount >= limit) {
        state->scanOverflow = 1;
        return 0;
    }
    state->pointIds[state->movingCount] = point->id;
    state->positions[state->movingCount] = Vec3{point->position[0], point->position[1], point->position[2]};
    ++state->movingCount;
    return 0;
}

int32_t takeForegroundPoint(void* userData, const HostPointInfo* point)
{
    auto* state = static_cast<ToolState*>(userData);
    if ((point->flags & kPointFlagSelected) != 0 && point->layer == state->layerNumber)
        return 0;
    appendReference(state, point->id, point->position);
    return 0;
}

int32_t takeBackgroundPoint(void* userData, const HostPointInfo* point)
{
    appendReference(static_cast<ToolState*>(userData), point->id, point->position);
    return 0;
}

int32_t takeBackgroundPolygon(void* userData, const HostPolygonInfo* polygon)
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
