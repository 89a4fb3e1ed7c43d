/*
 * Keeps heap blocks in one fixed array in the order they were taken, with the live entries below
 * blockCount. Taking a block appends to the array, releasing one closes its gap, and a null
 * address empties it. A failing request takes that same emptying path before it returns null.
 */
#include "memory/allocation_registry.h"

#include "memory/heap.h"

namespace tavro {

AllocationRegistry allocationRegistry;

void clearRegistry()
{
    allocationRegistry.blockCount = 0;
    for (void*& entry : allocationRegistry.blocks)
        entry = nullptr;
}

void* trackedAlloc(int32_t size)
{
    AllocationRegistry& registry = allocationRegistry;
    // A negative size would reach the heap as an enormous request.
    if (registry.blockCount >= kRegistryCapacity || size < 0) {
        releaseTracked(nullptr);
        return nullptr;
    }
    void* block = heapAllocate(static_cast<size_t>(size));
    if (block == nullptr) {
        releaseTracked(nullptr);
        return nullptr;
    }
    registry.blocks[registry.blockCount] = block;
    ++registry.blockCount;
    return block;
}

void releaseTracked(void* block)
{
    AllocationRegistry& registry = allocationRegistry;
    if (block == nullptr) {
        for (int32_t i = 0; i < registry.blockCount; ++i) {
            if (registry.blocks[i] != nullptr) {
                heapRelease(registry.blocks[i]);
                registry.blocks[i] = nullptr;
            }
        }
        registry.blockCount = 0;
        return;
    }
    int32_t found = 0;
    while (found < registry.blockCount && registry.blocks[found] != block)
        ++found;
    if (found == registry.blockCount)
        return;
    heapRelease(block);
    // Later entries move down one place so the order is kept: releasing b from a, b, c leaves a,
    // c, and the vacated last place is nulled.
    for (int32_t i = found + 1; i < registry.blockCount; ++i)
        registry.blocks[i - 1] = registry.blocks[i];
    --registry.blockCount;
    registry.blocks[registry.blockCount] = nullptr;
}

}  // namespace tavro
