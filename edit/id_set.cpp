#include "edit/id_set.h"

#include "memory/allocation_registry.h"

namespace tavro {

namespace {

// How many ids ahead the first fill asks for the slot it will probe.
constexpr int32_t kPrefetchAhead = 16;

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
    for (uint32_t n = kIdSetLineSlots; n > 1; n >>= 1)
        --lineBits;
    set->lineShift = 64 - lineBits;
    set->zeroBits = zeroBitsOf(firstIds, firstCount);
    set->holdsNull = false;
    for (int32_t i = 0; i < firstCount; ++i) {
        if (i + kPrefetchAhead < firstCount)
            prefetchId(*set, firstIds[i + kPrefetchAhead]);
        insertId(set, firstIds[i]);
    }
    return true;
}

void closeIdSet(IdSet* set)
{
    releaseTracked(set->slots);
    set->slots = nullptr;
}

}  // namespace tavro
