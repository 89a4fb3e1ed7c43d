// The thread block and thread-local storage, as code inside the image reads
// them through fs, and the order of its TLS callback and entry point.
#include <gtest/gtest.h>

#include "simhost/pe/thread_block.h"
#include "tests/loader/loader_fixture.h"

namespace loadertest {
namespace {

using simhost::pe::PeImage;
using simhost::pe::PeLoadOptions;
using simhost::pe::threadBlock;

uint32_t address32(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Every test loads the probe DLL afresh, so the calls recorded during attach are there before the
// test body starts.
class ThreadBlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(image.load(testDll("loader_probe"), PeLoadOptions{}, &error)) << error;
    }

    PeImage image;
};

TEST_F(ThreadBlockTest, ImageReadsItsThreadBlockThroughFs)
{
    uint32_t seen[6] = {};
    exported<void (*)(uint32_t*)>(image, "read_thread_block")(seen);
    // The names bind by position, so they must follow the order in which the probe writes its six
    // words.
    const auto [exceptionList, stackBase, stackLimit, self, tlsArray, stackPointer] = seen;
    EXPECT_EQ(exceptionList, 0xFFFFFFFFu) << "no end marker in the exception list";
    EXPECT_EQ(self, address32(threadBlock())) << "self pointer";
    // The stack grows downward: the limit is the low end and the base the high end, with the
    // current pointer between them.
    EXPECT_LT(stackLimit, stackPointer) << "the stack pointer lies below the stack limit";
    EXPECT_LT(stackPointer, stackBase) << "the stack pointer lies above the stack base";
    EXPECT_EQ(tlsArray, address32(simhost::pe::imageTlsTable()));
}

TEST_F(ThreadBlockTest, ImageFindsItsThreadLocalDataThroughItsIndex)
{
    EXPECT_EQ(exported<int (*)()>(image, "read_tls_marker")(), 0x5EED7105);
}

TEST_F(ThreadBlockTest, TlsGetValueReadsTheThreadsSlots)
{
    auto tlsSlot = exported<void* (*)(uint32_t)>(image, "tls_slot");
    auto lastError = exported<uint32_t (*)()>(image, "last_error");
    // The slot is written directly in the thread block and read back through the image, which
    // shows that both sides use the same storage.
    threadBlock()->tlsSlots[7] = 0x1234;
    EXPECT_EQ(tlsSlot(7), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(lastError(), 0u);
    // The slot count is the first index out of range. Null alone could also be an empty slot, so
    // the last error tells the two apart.
    EXPECT_EQ(tlsSlot(simhost::pe::kTlsSlotCount), nullptr);
    EXPECT_EQ(lastError(), 87u) << "ERROR_INVALID_PARAMETER for a slot out of range";
    // The thread block is not part of the fixture, so the slot is cleared for later tests on this
    // thread.
    threadBlock()->tlsSlots[7] = 0;
}

// The log holds 10 plus the reason for the callback and the bare reason for the entry point.
// DLL_PROCESS_ATTACH is 1, so the expected sequence is 11, then 1.
TEST_F(ThreadBlockTest, TlsCallbackRunsBeforeTheEntryPointOnAttach)
{
    auto count = exported<int (*)()>(image, "call_count");
    auto callAt = exported<int (*)(int)>(image, "call_at");
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(callAt(0), 10 + 1) << "TLS callback with DLL_PROCESS_ATTACH";
    EXPECT_EQ(callAt(1), 1) << "entry point with DLL_PROCESS_ATTACH";
}

}  // namespace
}  // namespace loadertest
