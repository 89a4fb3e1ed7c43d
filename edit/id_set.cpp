// The vertex pass's set of ids: choosing its form, and its memory.
#include "edit/id_set.h"

#include "memory/allocation_registry.h"

namespace tavro {

namespace {

// How many ids ahead the first fill of a hashed set asks for the slot it will
// probe.
constexpr int32_t kPrefetchAhead = 16;

// The most bits a dense set takes per id it is sized for: 8 bytes, half of
// the two slots per id a hashed set takes where ids are 8 bytes wide, as
// much as they take where ids are 4.
constexpr uint64_t kDenseBitsPerId = 64;

// Low bits that are zero in value, or 0 for 0.
int zeroLowBits(uintptr_t value)
{
    int bits = 0;
    while (value != 0 && (value & 1) == 0) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

// Low bits that are zero in every id (alignment of the host's records, say),
// which would otherwise leave most slots of a line unused.
int zeroBitsOf(const HostPointId* ids, int32_t count)
{
    uintptr_t all = 0;
    for (int32_t i = 0; i < count; ++i)
        all |= reinterpret_cast<uintptr_t>(ids[i]);
    int bits = zeroLowBits(all);
    return bits < 32 ? bits : 32;
}

// A tracked block of bytes, or null when it is refused or does not fit a
// request (every tracked block is then released).
template <typename T>
T* trackedBlock(int64_t bytes)
{
    if (bytes > INT32_MAX) {
        releaseTracked(nullptr);
        return nullptr;
    }
    return static_cast<T*>(trackedAlloc(static_cast<int32_t>(bytes)));
}

// The hashed part, at most half full with capacity ids.
bool openHashed(IdSet* set, int64_t capacity)
{
    uint32_t slotCount = 64;
    int bits = 6;
    while (static_cast<int64_t>(slotCount) < 2 * capacity && bits < 30) {
        slotCount <<= 1;
        ++bits;
    }
    set->slots = trackedBlock<HostPointId>(static_cast<int64_t>(slotCount) * static_cast<int64_t>(sizeof(HostPointId)));
    if (set->slots == nullptr)
        return false;
    for (uint32_t i = 0; i < slotCount; ++i)
        set->slots[i] = nullptr;
    set->mask = slotCount - 1;
    int lineBits = bits;
    for (uint32_t n = kIdSetLineSlots; n > 1; n >>= 1)
        --lineBits;
    set->lineShift = 64 - lineBits;
    set->holdsNull = false;
    return true;
}

// The dense range the first ids fill, or false when they spread over more
// than kDenseBitsPerId bits per id of capacity (or there are none).
bool denseRange(IdSet* set, int64_t capacity, const HostPointId* ids, int32_t count)
{
    if (count == 0 || capacity < count)
        return false;
    uintptr_t least = reinterpret_cast<uintptr_t>(ids[0]);
    uintptr_t greatest = least;
    for (int32_t i = 1; i < count; ++i) {
        uintptr_t id = reinterpret_cast<uintptr_t>(ids[i]);
        least = id < least ? id : least;
        greatest = id > greatest ? id : greatest;
    }
    uintptr_t varying = 0;
    for (int32_t i = 0; i < count; ++i)
        varying |= reinterpret_cast<uintptr_t>(ids[i]) - least;
    int step = zeroLowBits(varying);
    uintptr_t steps = (greatest - least) >> step;
    if (static_cast<uint64_t>(steps) >= static_cast<uint64_t>(capacity) * kDenseBitsPerId)
        return false;
    set->least = least;
    set->stepBits = step;
    set->lowMask = (uintptr_t{1} << step) - 1;
    set->span = steps + 1;
    return true;
}

bool openDense(IdSet* set, int64_t capacity, const HostPointId* ids, int32_t count)
{
    int64_t words = static_cast<int64_t>((set->span + 31) / 32);
    set->bits = trackedBlock<uint32_t>(words * static_cast<int64_t>(sizeof(uint32_t)));
    if (set->bits == nullptr)
        return false;
    for (int64_t i = 0; i < words; ++i)
        set->bits[i] = 0;
    // Every id of the first fill lies in the range; only ids added later can
    // fall outside it.
    set->outsideRoom = capacity - count;
    for (int32_t i = 0; i < count; ++i)
        insertId(set, ids[i]);
    return true;
}

}  // namespace

bool openIdSet(IdSet* set, int64_t capacity, const HostPointId* firstIds, int32_t firstCount)
{
    *set = IdSet{};
    set->zeroBits = zeroBitsOf(firstIds, firstCount);
    if (denseRange(set, capacity, firstIds, firstCount))
        return openDense(set, capacity, firstIds, firstCount);
    if (!openHashed(set, capacity))
        return false;
    for (int32_t i = 0; i < firstCount; ++i) {
        if (i + kPrefetchAhead < firstCount)
            prefetchId(*set, firstIds[i + kPrefetchAhead]);
        insertHashedId(set, firstIds[i]);
    }
    return true;
}

IdInsert insertOutsideId(IdSet* set, HostPointId id)
{
    if (set->slots == nullptr && !openHashed(set, set->outsideRoom)) {
        set->bits = nullptr;  // released with every other tracked block
        return IdInsert::Failed;
    }
    return insertHashedId(set, id);
}

void closeIdSet(IdSet* set)
{
    if (set->bits != nullptr)
        releaseTracked(set->bits);
    if (set->slots != nullptr)
        releaseTracked(set->slots);
    set->bits = nullptr;
    set->slots = nullptr;
}

}  // namespace tavro
