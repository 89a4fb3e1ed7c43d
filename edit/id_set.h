// A set of host point ids, so that the vertex pass finds in constant time on
// average whether a polygon's vertex is already among the reference entries.
#pragma once

#include <cstdint>

#include "host/abi.h"

namespace tavro {

// Open addressing over a tracked block of slots that hold the ids themselves,
// so a probe reads no other array; an empty slot holds null, and a null id,
// which cannot mark a slot, is kept aside.
struct IdSet {
    HostPointId* slots;
    uint32_t     mask;       // slot count minus 1; the count is a power of 2
    int          lineShift;  // 64 minus the bits of a cache line's number
    int          zeroBits;   // low bits that are zero in every id of the first fill
    bool         holdsNull;
};

// Sizes a set for up to capacity ids, at most half full, and adds the first
// ids, which also tell it which low bits all ids leave zero. False when the
// slots could not be had; the allocation registry has then released every
// tracked block.
bool openIdSet(IdSet* set, int64_t capacity, const HostPointId* firstIds, int32_t firstCount);
// Releases the slots.
void closeIdSet(IdSet* set);

// Adds the id; false when the set already held it.
bool insertId(IdSet* set, HostPointId id);
// Asks for the cache lines that look-ups of these ids will probe first.
void prefetchIds(const IdSet& set, const HostPointId* ids, int32_t count);

}  // namespace tavro
