// Every heap block the tool uses is taken through this registry, so that all
// of them can be released in one call when the tool's work ends or fails.
#pragma once

#include <cstdint>

namespace tavro {

inline constexpr int32_t kRegistryCapacity = 256;

struct AllocationRegistry {
    int32_t blockCount;                 // tracked blocks, 0 to 256
    void*   blocks[kRegistryCapacity];  // entries below blockCount, in order taken
};

extern AllocationRegistry allocationRegistry;

// Forgets every tracked block without releasing it.
void clearRegistry();

// A new block of size bytes, or null. A refused request releases every block
// tracked so far: the caller must treat all its earlier blocks as gone.
void* trackedAlloc(int32_t size);

// Null releases every tracked block; an address releases that one block if it
// is tracked and does nothing otherwise.
void releaseTracked(void* block);

}  // namespace tavro
