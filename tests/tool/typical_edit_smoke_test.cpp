/*
 * Runs one whole edit through the host, from layers and first build to the three picks, and checks
 * the tool's state directly.
 */
#include "tests/support/fixture.h"

namespace tavrotest {
namespace {

class SmokeTest : public HostFixture {};

TEST_F(SmokeTest, TypicalEditMovesTheObjectPointOntoTheLine)
{
    host.mesh().setPrimary(1);
    host.mesh().setForeground({1});
    host.mesh().setBackground({2});
    addPoints(1, {{1, 2, 0}, {1, 3, 0}, {2, 2, 0}}, true);
    addPoints(2, {{0, 0, 0}, {4, 0, 0}});
    activate();
    host.runLoop();
    ASSERT_EQ(state().gathered, 1);
    ASSERT_EQ(state().pointCount, 5);
    host.press(0);
    ASSERT_TRUE(host.click(3, kEventFlagCtrl));
    ASSERT_TRUE(host.click(4, kEventFlagCtrl));
    ASSERT_TRUE(host.click(0, 0));
    EXPECT_EQ(state().picking, 0);
    EXPECT_DOUBLE_EQ(state().distance, 1.0);
    // The foot of (1,2,0) on the x axis is (1,0,0); point 1 is carried by the same (0,-2,0).
    EXPECT_EQ(host.positionOf(0), (Vec3d{1, 0, 0}));
    EXPECT_EQ(host.positionOf(1), (Vec3d{1, 1, 0}));
}

}  // namespace
}  // namespace tavrotest
