// The heap the allocation registry takes its blocks from. The shipped module
// links the system heap; the probe build links a heap that tests can make
// refuse a request and whose live blocks they can count.
#pragma once

#include <cstddef>

namespace tavro {

void* heapAllocate(size_t size);  // null when the heap refuses
void heapRelease(void* block);

}  // namespace tavro
