// The allocation registry as a unit, on the probe heap compiled into this
// program, so that every block given and released can be counted.
#include <gtest/gtest.h>

#include <vector>

#include "memory/allocation_registry.h"
#include "memory/heap.h"
#include "memory/heap_probe.h"

// Global counters and the refusal setting of the probe heap, shared by all tests here and
// therefore reset in SetUp.
extern "C" HeapProbe krHeapProbe;

namespace tavrotest {
namespace {

using tavro::allocationRegistry;
using tavro::clearRegistry;
using tavro::kRegistryCapacity;
using tavro::releaseTracked;
using tavro::trackedAlloc;

// Ties two views together: the registry's table shows what is tracked, and the probe's counters
// show what the heap really gave and took back.
class AllocationRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing forgets blocks without releasing them, so nothing left by an earlier test
        // reaches this test's release count. The fresh probe then numbers heap requests from 1.
        clearRegistry();
        krHeapProbe = HeapProbe{};
    }

    void TearDown() override
    {
        // Null releases everything tracked. A live block after that is one the registry lost and
        // the test did not release itself.
        releaseTracked(nullptr);
        EXPECT_EQ(krHeapProbe.liveBlocks, 0);
    }

    // Takes n blocks, asserting that each is given.
    std::vector<void*> take(int n)
    {
        std::vector<void*> blocks;
        for (int i = 0; i < n; ++i) {
            void* block = trackedAlloc(16);
            // An EXPECT rather than an ASSERT, because a fatal assertion cannot be used in a
            // function that returns a value.
            EXPECT_NE(block, nullptr) << "request " << i + 1;
            blocks.push_back(block);
        }
        return blocks;
    }

    // The tracked entries, in table order.
    static std::vector<void*> tracked()
    {
        return std::vector<void*>(allocationRegistry.blocks, allocationRegistry.blocks + allocationRegistry.blockCount);
    }

    // Checks the table from blockCount to its end: an entry past the count must be null, not a
    // stale pointer.
    static bool untrackedEntriesNull()
    {
        for (int32_t i = allocationRegistry.blockCount; i < kRegistryCapacity; ++i) {
            if (allocationRegistry.blocks[i] != nullptr)
                return false;
        }
        return true;
    }
};

TEST_F(AllocationRegistryTest, RequestBeyondAFullTableReleasesAllBlocksWithoutAskingTheHeap)
{
    std::vector<void*> blocks = take(kRegistryCapacity);
    EXPECT_EQ(tracked(), blocks);
    EXPECT_EQ(krHeapProbe.liveBlocks, kRegistryCapacity);

    // The table is full, so this request fails and empties it. The request count below stays at
    // the capacity, which shows that the heap was not asked.
    EXPECT_EQ(trackedAlloc(16), nullptr);
    EXPECT_EQ(allocationRegistry.blockCount, 0);
    EXPECT_TRUE(untrackedEntriesNull());
    EXPECT_EQ(krHeapProbe.liveBlocks, 0);
    EXPECT_EQ(krHeapProbe.releases, kRegistryCapacity);
    EXPECT_EQ(krHeapProbe.requests, kRegistryCapacity);

    // The overflow leaves the registry usable: the next block goes into the first entry.
    void* again = trackedAlloc(16);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tracked(), std::vector<void*>{again});
}

TEST_F(AllocationRegistryTest, ReleasingOneBlockKeepsTheOthersInOrder)
{
    std::vector<void*> pqr = take(3);
    // Removing the middle of p, q, r closes the gap to p, r instead of moving the last entry in by
    // swap; the next block is then appended.
    releaseTracked(pqr[1]);
    EXPECT_EQ(tracked(), (std::vector<void*>{pqr[0], pqr[2]}));
    EXPECT_TRUE(untrackedEntriesNull());
    EXPECT_EQ(krHeapProbe.liveBlocks, 2);

    void* s = trackedAlloc(16);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tracked(), (std::vector<void*>{pqr[0], pqr[2], s}));
}

TEST_F(AllocationRegistryTest, ReleasingTheFirstOfAFullTableMovesTheRestDown)
{
    std::vector<void*> blocks = take(kRegistryCapacity);
    releaseTracked(blocks.front());
    EXPECT_EQ(tracked(), std::vector<void*>(blocks.begin() + 1, blocks.end()));
    EXPECT_EQ(allocationRegistry.blockCount, kRegistryCapacity - 1);
    // After the move down, the last entry would still repeat its old pointer unless it were
    // cleared.
    EXPECT_EQ(allocationRegistry.blocks[kRegistryCapacity - 1], nullptr);
    EXPECT_EQ(krHeapProbe.releases, 1);

    // One entry is free again, so this request fills the table without setting off the release of
    // all blocks.
    void* next = trackedAlloc(16);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(allocationRegistry.blocks[kRegistryCapacity - 1], next);
    EXPECT_EQ(allocationRegistry.blockCount, kRegistryCapacity);
}

TEST_F(AllocationRegistryTest, ReleasingTheSameBlockTwiceReleasesItOnce)
{
    std::vector<void*> blocks = take(3);
    releaseTracked(blocks[0]);
    // The snapshot is taken after the first release. The second finds no matching entry, so
    // neither table nor counters may move.
    std::vector<void*> after = tracked();
    releaseTracked(blocks[0]);
    EXPECT_EQ(tracked(), after);
    EXPECT_EQ(krHeapProbe.releases, 1);
    EXPECT_EQ(krHeapProbe.liveBlocks, 2);
}

TEST_F(AllocationRegistryTest, ReleasingAnAddressNeverTakenChangesNothing)
{
    std::vector<void*> blocks = take(2);
    // The address of a local variable cannot match a tracked block, and it must not be handed to
    // the heap.
    int notABlock = 0;
    releaseTracked(&notABlock);
    EXPECT_EQ(tracked(), blocks);
    EXPECT_EQ(krHeapProbe.releases, 0);
}

TEST_F(AllocationRegistryTest, ReleasingEverythingOnAnEmptyRegistryChangesNothing)
{
    releaseTracked(nullptr);
    EXPECT_EQ(allocationRegistry.blockCount, 0);
    EXPECT_TRUE(untrackedEntriesNull());
    EXPECT_EQ(krHeapProbe.releases, 0);
}

TEST_F(AllocationRegistryTest, ClearingForgetsTrackedBlocksWithoutReleasingThem)
{
    std::vector<void*> blocks = take(3);
    clearRegistry();
    EXPECT_EQ(allocationRegistry.blockCount, 0);
    EXPECT_TRUE(untrackedEntriesNull());
    EXPECT_EQ(krHeapProbe.liveBlocks, 3);

    releaseTracked(nullptr);
    EXPECT_EQ(krHeapProbe.releases, 0) << "forgotten blocks were released";
    // The registry no longer knows these blocks, so they go back to the heap directly; otherwise
    // TearDown would count three live blocks.
    for (void* block : blocks)
        tavro::heapRelease(block);
}

// One way for a request to fail while three blocks are already tracked.
struct RefusedRequest {
    const char* name;
    int32_t     refuseAt;  // the heap refuses this request; 0: never
    int32_t     size;
    int32_t     heapRequests;  // requests the heap has seen afterwards
};

class RefusedRequestTest : public AllocationRegistryTest, public ::testing::WithParamInterface<RefusedRequest> {};

TEST_P(RefusedRequestTest, RefusedRequestReleasesEveryTrackedBlock)
{
    const RefusedRequest& c = GetParam();
    // These are heap requests 1 to 3, so a refuseAt of 4 strikes the very next one.
    take(3);
    krHeapProbe.refuseAt = c.refuseAt;
    EXPECT_EQ(trackedAlloc(c.size), nullptr);
    EXPECT_EQ(allocationRegistry.blockCount, 0);
    EXPECT_TRUE(untrackedEntriesNull());
    EXPECT_EQ(krHeapProbe.liveBlocks, 0);
    EXPECT_EQ(krHeapProbe.releases, 3);
    // A refusal by the heap counts as request 4. A negative size is turned down before the heap is
    // asked, so the count stays at 3.
    EXPECT_EQ(krHeapProbe.requests, c.heapRequests);

    krHeapProbe.refuseAt = 0;
    void* next = trackedAlloc(16);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(tracked(), std::vector<void*>{next});
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedRequestTest,
                         ::testing::Values(RefusedRequest{"HeapRefuses", 4, 16, 4},
                                           RefusedRequest{"NegativeSize", 0, -1, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrotest
