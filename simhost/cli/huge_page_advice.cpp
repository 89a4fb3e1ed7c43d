/*
 * Narrows a block to the aligned 2 MB pages wholly inside it and advises the kernel on those
 * alone.
 */
#include "simhost/cli/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace simhost::cli {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kAdvisedFrom = std::size_t{4} << 20;

}  // namespace

void adviseHugePages(void* block, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    if (block == nullptr || size < kAdvisedFrom)
        return;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    // Start rounds up, end rounds down: 4 MB starting at 1 MB gives 2 MB to 4 MB, one huge page.
    const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t last = (start + size) / kHugePage * kHugePage;
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

}  // namespace simhost::cli
