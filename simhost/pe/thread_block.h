// The thread information block that Windows code finds through the fs
// segment: the loaded image's runtime reads its self pointer, stack bounds,
// exception-list end, error code and thread-local storage from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace simhost::pe {

inline constexpr uint32_t kExceptionListEnd = 0xFFFFFFFF;
inline constexpr int kTlsSlotCount = 64;     // slots read by TlsGetValue
inline constexpr int kImageTlsCount = 64;    // images with thread-local data

// The 32-bit thread block up to the TLS slots; one 4 KiB page per thread.
struct ThreadBlock {
    uint32_t exceptionList;     // 0x00: kExceptionListEnd, no handler registered
    uint32_t stackBase;         // 0x04: highest address of the thread's stack
    uint32_t stackLimit;        // 0x08: lowest address of the thread's stack
    uint32_t subsystemTib;      // 0x0C
    uint32_t fiberData;         // 0x10
    uint32_t arbitraryPointer;  // 0x14
    uint32_t self;              // 0x18: this block's own address
    uint32_t environment;       // 0x1C
    uint32_t processId;         // 0x20
    uint32_t threadId;          // 0x24
    uint32_t rpcHandle;         // 0x28
    uint32_t imageTls;          // 0x2C: array of each image's TLS block, by its index
    uint32_t processBlock;      // 0x30: a zeroed process block
    uint32_t lastError;         // 0x34: GetLastError's value
    uint8_t  unused38[0xE10 - 0x38];
    uint32_t tlsSlots[kTlsSlotCount];  // 0xE10: TlsGetValue's slots
    uint8_t  unusedF10[0x1000 - 0xF10];
};
static_assert(offsetof(ThreadBlock, self) == 0x18);
static_assert(offsetof(ThreadBlock, imageTls) == 0x2C);
static_assert(offsetof(ThreadBlock, lastError) == 0x34);
static_assert(offsetof(ThreadBlock, tlsSlots) == 0xE10);
static_assert(sizeof(ThreadBlock) == 0x1000);

// The calling thread's block, set up on first use: fs then reaches it.
// Windows code runs on the thread that loaded it; one block per thread.
ThreadBlock* threadBlock();

// The calling thread's table of image TLS blocks (fs:0x2C).
void** imageTlsTable();

// A free index into that table for an image, or -1; and its release.
int allocateImageTlsIndex();
void releaseImageTlsIndex(int index);

}  // namespace simhost::pe
