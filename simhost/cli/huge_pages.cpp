// simhost's allocations through operator new, with one difference from the
// library's: a block of 4 MB or more (a scan's arrays, a point each: its
// positions, the host's copy of the mesh, the handles, an edit's moves) is
// offered to the kernel for transparent huge pages. Such a block is written
// whole soon after it is made, and on a virtual machine each 4 KB page's first
// write costs a fault of several microseconds: a million-point run made some
// 60 000 of them. With 2 MB pages it makes a few hundred. Where the kernel
// does not take the advice (huge pages off, or only for regions advised, as
// here) the block is an ordinary one; memory is not rounded up, as only the
// whole 2 MB stretches inside the block are advised.
//
// Only the simhost program carries this file: the tests and the sanitizer
// builds keep the library's operator new, which the sanitizers replace.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kAdvisedFrom = std::size_t{4} << 20;

void* allocate(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    if (size >= kAdvisedFrom) {
        const auto start = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
        const std::uintptr_t last = (start + size) / kHugePage * kHugePage;
        // Advice only: a kernel that refuses it leaves the block as it was.
        if (first < last)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
#endif
    return block;
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
