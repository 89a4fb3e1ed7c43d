// The shipped module's heap: the system heap, as it is.
#include <cstdlib>

#include "memory/heap.h"

namespace tavro {

void* heapAllocate(size_t size)
{
    return std::malloc(size);
}

void heapRelease(void* block)
{
    std::free(block);
}

}  // namespace tavro
