/*
 * Builds a Windows-style thread block for each thread that asks for one and points the fs segment
 * at it, so that Windows code can read its fields. threadBlock() does this once and keeps the
 * result in a thread-local pointer, which later calls return. Addresses are stored in 32-bit
 * fields, so the block and the stack must lie within 32-bit address space. The flags for image TLS
 * indexes are shared by the whole process, while the table they index is separate in each thread.
 */
#include "simhost/pe/thread_block.h"

#include <asm/ldt.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace simhost::pe {

namespace {

thread_local ThreadBlock* t_block = nullptr;
thread_local void* t_imageTls[kImageTlsCount];
bool g_tlsIndexUsed[kImageTlsCount];

uint32_t address32(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// A process block the runtime may look into: present, all zero.
void* processBlock()
{
    static void* block = mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block;
}

// Points fs at the block through a thread-local descriptor; glibc uses gs
// for its own thread data, so fs is free for Windows code.
void loadSegment(ThreadBlock* block)
{
    user_desc desc{};
    desc.entry_number = static_cast<unsigned>(-1);
    desc.base_addr = address32(block);
    desc.limit = sizeof(ThreadBlock) - 1;
    desc.seg_32bit = 1;
    desc.useable = 1;
    if (syscall(SYS_set_thread_area, &desc) != 0)
        std::abort();
    // Asked for entry -1, the kernel picks a free slot and writes its number back into desc. The
    // selector is that number times 8 plus 3 for user privilege, so entry 13 gives 0x6B.
    const uint16_t selector = static_cast<uint16_t>(desc.entry_number * 8 + 3);
    __asm__ volatile("movw %0, %%fs" : : "r"(selector));
}

}  // namespace

ThreadBlock* threadBlock()
{
    if (t_block != nullptr)
        return t_block;
    void* page = mmap(nullptr, sizeof(ThreadBlock), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        std::abort();
    auto* block = static_cast<ThreadBlock*>(page);
    block->exceptionList = kExceptionListEnd;
    pthread_attr_t attr;
    void* stackLow = nullptr;
    size_t stackSize = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &stackLow, &stackSize);
        pthread_attr_destroy(&attr);
    }
    block->stackLimit = address32(stackLow);
    block->stackBase = address32(static_cast<char*>(stackLow) + stackSize);
    block->self = address32(block);
    block->processId = static_cast<uint32_t>(getpid());
    block->threadId = static_cast<uint32_t>(syscall(SYS_gettid));
    block->imageTls = address32(t_imageTls);
    block->processBlock = address32(processBlock());
    loadSegment(block);
    t_block = block;
    return block;
}

void** imageTlsTable()
{
    threadBlock();
    return t_imageTls;
}

int allocateImageTlsIndex()
{
    for (int i = 0; i < kImageTlsCount; ++i) {
        if (!g_tlsIndexUsed[i]) {
            g_tlsIndexUsed[i] = true;
            return i;
        }
    }
    return -1;
}

void releaseImageTlsIndex(int index)
{
    // An index out of range, such as the -1 of a failed allocation, is ignored.
    if (index >= 0 && index < kImageTlsCount)
        g_tlsIndexUsed[index] = false;
}

}  // namespace simhost::pe
