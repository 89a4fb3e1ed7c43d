// The module's heap use as the host sees it, on the probe build whose heap
// can refuse a request and counts the blocks it has given.
#include <vector>

#include "tests/support/fixture.h"

namespace tavrotest {
namespace {

using simhost::ShownMessage;

class ProbeHeapTest : public HostFixture {
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        loadProbe();
        // Edited layer 1 with three selected points; background layer 2 with a
        // triangle, so the first build takes every kind of block.
        useLayers();
        addPoints(1, {{1, 2, 0}, {1, 3, 0}, {2, 2, 0}}, true);
        std::vector<int32_t> triangle = addPoints(2, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
        host.mesh().addPolygon(2, triangle);
        heap().requests = 0;
    }
};

class RefusedFirstBuildTest : public ProbeHeapTest, public ::testing::WithParamInterface<int32_t> {};

// Requests 1 to 3 are the position, identifier and polygon arrays; 4 is the
// vertex pass's identifier set.
TEST_P(RefusedFirstBuildTest, RefusedRequestFailsTheBuildWithMemoryError)
{
    heap().refuseAt = GetParam();
    activate();
    host.runLoop();
    EXPECT_EQ(host.buildTexts, std::vector<std::string>{"Failed"});
    EXPECT_EQ(host.messages, (std::vector<ShownMessage>{{"Memory error", " >> Please cancel plug-in"}}));
    EXPECT_EQ(readiness(), Readiness::Failed);
    EXPECT_EQ(heap().requests, GetParam()) << "the build went on asking after the refusal";
    EXPECT_EQ(heap().liveBlocks, 0);
    EXPECT_EQ(heap().liveBytes, 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, RefusedFirstBuildTest, ::testing::Values(1, 2, 3, 4));

TEST_F(ProbeHeapTest, ReleaseToolReleasesEveryBlock)
{
    activate();
    host.runLoop();
    ASSERT_TRUE(host.lastLoop().built);
    ASSERT_FALSE(host.lastLoop().buildFailed);
    host.press(0);
    ASSERT_TRUE(host.click(3, kEventFlagCtrl));
    ASSERT_TRUE(host.click(4, kEventFlagCtrl));
    ASSERT_TRUE(host.click(0, 0));
    ASSERT_TRUE(host.drag(0, kEventFlagRightButton, {1, 0, 0}));
    ASSERT_EQ(readiness(), Readiness::Ready);
    ASSERT_GT(heap().liveBlocks, 0);

    host.release();
    EXPECT_EQ(heap().liveBlocks, 0);
    EXPECT_EQ(heap().liveBytes, 0);
    EXPECT_EQ(heap().releases, heap().requests);
}

}  // namespace
}  // namespace tavrotest
