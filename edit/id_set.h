// A set of host point ids, so that the vertex pass finds in constant time on
// average whether a polygon's vertex is already among the reference entries.
#pragma once

#include <cstdint>

#include "host/abi.h"

namespace tavro {

// Hosts mostly hand out ids in one run per mesh (indices, or records laid
// out one after another), so the set takes one of two forms, chosen from the
// ids of its first fill:
// - dense: a bit per possible id between the least and the greatest of them,
//   the ids that differ from the least only in the low bits they all share,
//   counted in steps of the lowest bit that varies. A host numbering its
//   10^6 points from 1 gets 125 KB of bits that stay in the cache, where a
//   table of the ids themselves takes 16 MB and a cache miss per probe;
// - hashed: open addressing over slots that hold the ids themselves, so a
//   probe reads no other array; an empty slot holds null, and a null id,
//   which cannot mark a slot, is kept aside. Ids the first fill spreads
//   thinly over their range take this form, and a dense set keeps the ids
//   outside its range in a hashed one of its own, made at the first of them.
struct IdSet {
    // Dense form; bits is null in the hashed form.
    uint32_t* bits;
    uintptr_t least;     // the first fill's least id
    uintptr_t span;      // number of bits
    uintptr_t lowMask;   // low bits every id of the range shares with least
    int       stepBits;  // the number of those bits

    // Hashed form, or a dense set's ids outside its range.
    HostPointId* slots;        // null until a dense set meets its first outside id
    uint32_t     mask;         // slot count minus 1; the count is a power of 2
    int          lineShift;    // 64 minus the bits of a cache line's number
    int          zeroBits;     // low bits that are zero in every id of the first fill
    bool         holdsNull;
    int64_t      outsideRoom;  // how many ids a dense set's hashed part is sized for
};

// Sizes a set for up to capacity ids and adds the first ids, which also
// choose its form. False when its memory could not be had; the allocation
// registry has then released every tracked block.
bool openIdSet(IdSet* set, int64_t capacity, const HostPointId* firstIds, int32_t firstCount);
// Releases its memory.
void closeIdSet(IdSet* set);

enum class IdInsert { Added, Present, Failed };

// A dense set's id outside its range: into the hashed part, made on the first
// call. Failed when that memory could not be had (every tracked block is then
// released).
IdInsert insertOutsideId(IdSet* set, HostPointId id);

// The look-ups below run once per polygon vertex, so they are inline.

// The hash keeps each run of ids that differ only in their lowest bits (once
// the zero bits all ids share are dropped) within one cache line of slots and
// scatters the runs: the vertex pass then mostly probes lines it has just
// read. Each line still takes at most one line's worth of ids from a run, so
// no id pattern crowds more into a line than scattering alone would.
inline constexpr uint32_t kIdSetLineSlots = 64 / sizeof(HostPointId);

inline uint32_t idSlotOf(const IdSet& set, HostPointId id)
{
    uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(id)) >> set.zeroBits;
    uint64_t line = ((key / kIdSetLineSlots) * 0x9E3779B97F4A7C15ull) >> set.lineShift;
    return static_cast<uint32_t>(line * kIdSetLineSlots + key % kIdSetLineSlots) & set.mask;
}

inline IdInsert insertHashedId(IdSet* set, HostPointId id)
{
    if (id == nullptr) {
        bool added = !set->holdsNull;
        set->holdsNull = true;
        return added ? IdInsert::Added : IdInsert::Present;
    }
    uint32_t slot = idSlotOf(*set, id);
    while (set->slots[slot] != nullptr) {
        if (set->slots[slot] == id)
            return IdInsert::Present;
        slot = (slot + 1) & set->mask;
    }
    set->slots[slot] = id;
    return IdInsert::Added;
}

// Adds the id, or finds it there already.
inline IdInsert insertId(IdSet* set, HostPointId id)
{
    if (set->bits == nullptr)
        return insertHashedId(set, id);
    uintptr_t offset = reinterpret_cast<uintptr_t>(id) - set->least;  // wraps for ids below the least
    uintptr_t bit = offset >> set->stepBits;
    if ((offset & set->lowMask) != 0 || bit >= set->span)
        return insertOutsideId(set, id);
    uint32_t& word = set->bits[bit / 32];
    uint32_t flag = uint32_t{1} << (bit % 32);
    if ((word & flag) != 0)
        return IdInsert::Present;
    word |= flag;
    return IdInsert::Added;
}

// Whether the set is hashed: only then does a look-up ahead pay.
inline bool idSetHashed(const IdSet& set)
{
    return set.bits == nullptr;
}

// Asks for the cache line that a look-up of id in a hashed set probes first.
// A loop that does nothing else is deleted whole by GCC when it is written
// with __builtin_prefetch (GCC 12 at -O2 compiles it to a bare return), so on
// x86 the instruction is written out; the first build at 10^6 points measured
// 4 to 11 % faster with it.
inline void prefetchId(const IdSet& set, HostPointId id)
{
    const HostPointId* slot = &set.slots[idSlotOf(set, id)];
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
    asm volatile("prefetcht0 %0" : : "m"(*slot));
#elif defined(__GNUC__)
    __builtin_prefetch(slot);
#else
    (void)slot;
#endif
}

}  // namespace tavro
