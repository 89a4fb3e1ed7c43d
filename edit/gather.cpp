#include "edit/gather.h"

#include <cstdint>

#include "edit/report_error.h"
#include "module/allocation_registry.h"
#include "module/fp_boundary.h"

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

// Open-addressing set of the host point ids among the reference entries, so
// that the vertex pass finds a vertex in constant time on average. Slots hold
// the ids themselves, so a probe reads no other array; an empty slot holds
// null, and a null id, which cannot mark a slot, is kept aside.
//
// Hosts tend to hand out ids in runs (indices, or records laid out one after
// another), and polygons that share vertices lie close together in polygon
// order. So the hash keeps each run of ids that differ only in their lowest
// bits (once the zero bits all ids share are dropped) within one cache line
// of slots and scatters the runs: the vertex pass then mostly probes lines it
// has just read. Each line still takes at most one line's worth of ids from a
// run, so no id pattern crowds more into a line than scattering alone would.
constexpr uint32_t kLineSlots = 64 / sizeof(HostPointId);

struct IdSet {
    HostPointId* slots;
    uint32_t     mask;
    int          lineShift;  // 64 minus the bits of a line number
    int          zeroBits;   // low bits that are zero in every reference id
    bool         holdsNull;
};

// How far ahead the passes below ask for the slot they will probe, so that its
// cache line is on its way while the host answers the look-ups before it.
constexpr int32_t kPrefetchEntries = 16;
constexpr int32_t kPrefetchPolygons = 4;

uint32_t slotOf(const IdSet& set, HostPointId id)
{
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id)) >> set.zeroBits;
    uint64_t line = ((key / kLineSlots) * 0x9E3779B97F4A7C15ull) >> set.lineShift;
    return static_cast<uint32_t>(line * kLineSlots + key % kLineSlots) & set.mask;
}

// A hint only: the compiler's own prefetch built-in is dropped by some
// optimisers when nothing else in its loop has an effect, so on x86 the
// instruction is written out.
void prefetchSlot(const IdSet& set, HostPointId id)
{
    const char* line = reinterpret_cast<const char*>(&set.slots[slotOf(set, id)]);
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    asm volatile("prefetcht0 %0" : : "m"(*line));
#elif defined(__GNUC__)
    __builtin_prefetch(line);
#else
    (void)line;
#endif
}

bool contains(const IdSet& set, HostPointId id)
{
    if (id == nullptr)
        return set.holdsNull;
    uint32_t slot = slotOf(set, id);
    while (set.slots[slot] != nullptr) {
        if (set.slots[slot] == id)
            return true;
        slot = (slot + 1) & set.mask;
    }
    return false;
}

// Adds an id the set does not hold yet.
void add(IdSet* set, HostPointId id)
{
    if (id == nullptr) {
        set->holdsNull = true;
        return;
    }
    uint32_t slot = slotOf(*set, id);
    while (set->slots[slot] != nullptr && set->slots[slot] != id)
        slot = (slot + 1) & set->mask;
    set->slots[slot] = id;
}

// Low bits that are zero in every reference id (alignment of the host's
// records, say), which would otherwise leave most slots of a line unused.
int zeroBitsOf(const ToolState* state)
{
    uintptr_t all = 0;
    for (int32_t i = state->movingCount; i < state->pointCount; ++i)
        all |= reinterpret_cast<uintptr_t>(state->pointIds[i]);
    int bits = 0;
    while (all != 0 && (all & 1) == 0 && bits < 32) {
        all >>= 1;
        ++bits;
    }
    return bits;
}

// Sizes the set for every entry the reference part of the arrays can hold,
// at most half full. Returns -1 after reporting "Memory error".
int32_t openIdSet(const ToolState* state, IdSet* set)
{
    int64_t entries = static_cast<int64_t>(state->pointCapacity) - state->movingCount;
    uint32_t slotCount = 64;
    int bits = 6;
    while (static_cast<int64_t>(slotCount) < 2 * entries && bits < 30) {
        slotCount <<= 1;
        ++bits;
    }
    int64_t bytes = blockBytes(slotCount, sizeof(HostPointId));
    if (bytes < 0)
        return reportError("Memory error");
    set->slots = static_cast<HostPointId*>(trackedAlloc(static_cast<int32_t>(bytes)));
    if (set->slots == nullptr)
        return reportError("Memory error");
    for (uint32_t i = 0; i < slotCount; ++i)
        set->slots[i] = nullptr;
    set->mask = slotCount - 1;
    int lineBits = bits;
    for (uint32_t n = kLineSlots; n > 1; n >>= 1)
        --lineBits;
    set->lineShift = 64 - lineBits;
    set->zeroBits = zeroBitsOf(state);
    set->holdsNull = false;
    return 0;
}

// Asks for the slots of a polygon's vertices ahead of the look-ups. The host
// reports a vertex under the id the polygon lists, so those are the slots the
// pass is about to probe; a host that answers otherwise costs a miss, nothing more.
void prefetchPolygon(const IdSet& set, const PolygonEntry& polygon)
{
    if (polygon.vertices == nullptr)
        return;
    for (int32_t v = 0; v < polygon.vertexCount; ++v)
        prefetchSlot(set, polygon.vertices[v]);
}

// Appends every polygon vertex not yet among the reference entries, in
// polygon order and vertex order.
int32_t addPolygonVertices(const HostEditOp* op, ToolState* state)
{
    IdSet set{};
    if (openIdSet(state, &set) != 0)
        return -1;
    for (int32_t i = state->movingCount; i < state->pointCount; ++i) {
        if (i + kPrefetchEntries < state->pointCount)
            prefetchSlot(set, state->pointIds[i + kPrefetchEntries]);
        add(&set, state->pointIds[i]);
    }

    state->scanOverflow = 0;
    for (int32_t p = 0; p < state->polygonCount && state->scanOverflow == 0; ++p) {
        if (p + kPrefetchPolygons < state->polygonCount)
            prefetchPolygon(set, state->polygons[p + kPrefetchPolygons]);
        const PolygonEntry& polygon = state->polygons[p];
        if (polygon.vertices == nullptr)
            continue;
        for (int32_t v = 0; v < polygon.vertexCount; ++v) {
            const HostPointInfo* info = op->lookUpPoint(op->opHandle, polygon.vertices[v]);
            if (info == nullptr)
                continue;  // a vertex the host cannot describe is passed over
            if (contains(set, info->id))
                continue;
            appendReference(state, info->id, info->position);
            if (state->scanOverflow != 0)
                break;
            add(&set, info->id);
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
    int32_t r = op->scanPoints(op->opHandle, guarded<takeMovingPoint>, state, kGroupPrimary);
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
        int32_t r = op->scanPoints(op->opHandle, guarded<takeBackgroundPoint>, state, kGroupBackground);
        if (r != 0 || state->scanOverflow != 0)
            return reportError("Polygon scanning error");
    }

    if (op->countPolygons(op->opHandle, kGroupBackground, kModeAll) != 0) {
        state->scanOverflow = 0;
        int32_t r = op->scanPolygons(op->opHandle, guarded<takeBackgroundPolygon>, state, kGroupBackground);
        if (r != 0 || state->scanOverflow != 0)
            return reportError("Polygon scanning error");
        if (addPolygonVertices(op, state) != 0)
            return -1;
    }

    if (state->selectFilter != kFilterAll) {
        state->scanOverflow = 0;
        int32_t r = op->scanPoints(op->opHandle, guarded<takeForegroundPoint>, state, kGroupForeground);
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
    Vec3 p{point->position[0], point->position[1], point->position[2]};
    if (state->moveWhileScanning != 0) {
        // The same additions, in the same order, as applyOffset then applyDistance.
        p = Vec3{p.x + state->scanOffset.x, p.y + state->scanOffset.y, p.z + state->scanOffset.z};
        p = Vec3{p.x + state->scanStep.x, p.y + state->scanStep.y, p.z + state->scanStep.z};
    }
    state->pointIds[state->movingCount] = point->id;
    state->positions[state->movingCount] = p;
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
