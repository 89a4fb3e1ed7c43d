// A heap for test builds: the system heap behind a counter that can refuse the
// n-th request, with a size header so live bytes can be reported.
#include <cstdlib>
#include <cstring>

#include "host/abi.h"
#include "memory/heap.h"
#include "memory/heap_probe.h"

extern "C" {
KR_EXPORT HeapProbe krHeapProbe = {0, 0, 0, 0, 0};
}

namespace tavro {

namespace {
constexpr size_t kHeader = 16;  // keeps the block's alignment for doubles
}

void* heapAllocate(size_t size)
{
    ++krHeapProbe.requests;
    if (krHeapProbe.refuseAt != 0 && krHeapProbe.requests == krHeapProbe.refuseAt)
        return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (raw == nullptr)
        return nullptr;
    std::memcpy(raw, &size, sizeof size);
    ++krHeapProbe.liveBlocks;
    krHeapProbe.liveBytes += static_cast<int64_t>(size);
    return raw + kHeader;
}

void heapRelease(void* block)
{
    if (block == nullptr)
        return;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    size_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    --krHeapProbe.liveBlocks;
    ++krHeapProbe.releases;
    krHeapProbe.liveBytes -= static_cast<int64_t>(size);
    std::free(raw);
}

}  // namespace tavro
