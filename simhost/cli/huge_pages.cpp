// simhost's operator new: the library's, but with large blocks offered for
// huge pages (huge_pages.h). Only the simhost program carries this file: the
// tests keep the library's operator new, and the sanitizer builds their own.
#include <cstdlib>
#include <new>

#include "simhost/cli/huge_pages.h"

namespace {

void* allocate(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    simhost::cli::adviseHugePages(block, size);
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
