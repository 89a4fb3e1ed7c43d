#include "edit/id_set.h"

#include "memory/allocation_registry.h"

namespace tavro {

namespace {

// Hosts tend to hand out ids in runs (indices, or records laid out one after
// another), and polygons that share vertices lie close together in polygon
// order. So the hash keeps each run of ids that differ only in their lowest
// bits (once the zero bits all ids share are dropped) within one cache line
// of slots and scatters the runs: the vertex pass then mostly probes lines it
// has just read. Each line still takes at most one line's worth of ids from a
// run, so no id pattern crowds more into a line than scattering alone would.
constexpr uint32_t kLineSlots = 64 / sizeof(HostPointId);

// How many ids ahead the first fill asks for the slot it will probe.
constexpr int32_t kPrefetchAhead = 16;

uint32_t slotOf(const IdSet& set, HostPointId id)
{
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id)) >> set.zeroBits;
    uint64_t line = ((key / kLineSlots) * 0x9E3779B97F4A7C15ull) >> set.lineShift;
    return static_cast<uint32_t>(line * kLineSlots + key % kLineSlots) & set.mask;
}

// Low bits that are zero in every id (alignment of the host's records, say),
// which would otherwise leave most slots of a line unused.
int zeroBitsOf(const HostPointId* ids, int32_t count)
{
    uintptr_t all = 0;
    for (int32_t i = 0; i < count; ++i)
        all |= reinterpret_cast<uintptr_t>(ids[i]);
    int bits = 0;
    while (all != 0 && (all & 1) == 0 && bits < 32) {
        all >>= 1;
        ++bits;
    }
    return bits;
}

void prefetch(const IdSet& set, HostPointId id)
{
    __builtin_prefetch(&set.slots[slotOf(set, id)]);
}

}  // namespace

bool openIdSet(IdSet* set, int64_t capacity, const HostPointId* firstIds, int32_t firstCount)
{
    uint32_t slotCount = 64;
    int bits = 6;
    while (static_cast<int64_t>(slotCount) < 2 * capacity && bits < 30) {
        slotCount <<= 1;
        ++bits;
    }
    // trackedAlloc takes a 32-bit size.
    int64_t bytes = static_cast<int64_t>(slotCount) * static_cast<int64_t>(sizeof(HostPointId));
    if (bytes > INT32_MAX) {
        releaseTracked(nullptr);
        return false;
    }
    set->slots = static_cast<HostPointId*>(trackedAlloc(static_cast<int32_t>(bytes)));
    if (set->slots == nullptr)
        return false;
    for (uint32_t i = 0; i < slotCount; ++i)
        set->slots[i] = nullptr;
    set->mask = slotCount - 1;
    int lineBits = bits;
    for (uint32_t n = kLineSlots; n > 1; n >>= 1)
        --lineBits;
    set->lineShift = 64 - lineBits;
    set->zeroBits = zeroBitsOf(firstIds, firstCount);
    set->holdsNull = false;
    for (int32_t i = 0; i < firstCount; ++i) {
        if (i + kPrefetchAhead < firstCount)
            prefetch(*set, firstIds[i + kPrefetchAhead]);
        insertId(set, firstIds[i]);
    }
    return true;
}

void closeIdSet(IdSet* set)
{
    releaseTracked(set->slots);
    set->slots = nullptr;
}

bool insertId(IdSet* set, HostPointId id)
{
    if (id == nullptr) {
        bool added = !set->holdsNull;
        set->holdsNull = true;
        return added;
    }
    uint32_t slot = slotOf(*set, id);
    while (set->slots[slot] != nullptr) {
        if (set->slots[slot] == id)
            return false;
        slot = (slot + 1) & set->mask;
    }
    set->slots[slot] = id;
    return true;
}

void prefetchIds(const IdSet& set, const HostPointId* ids, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        prefetch(set, ids[i]);
}

}  // namespace tavro
