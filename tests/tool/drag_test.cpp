// Dragging in moving mode: the distance along the line follows the pointer
// travel since the press, one tenth of it with the left button.
#include <ostream>
#include <string>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

struct DragCase {
    const char* name;
    int32_t     handle;
    int32_t     flags;
    Vec3d       delta;
    double      distance;  // expected; the press found it at 2
};
void PrintTo(const DragCase& c, std::ostream* out)
{
    *out << c.name;
}

// Line (0,0,0) -> (10,0,0), so the travel along it is delta.x.
const DragCase kDragCases[] = {
    {"LeftButtonTakesOneTenthOfTheTravel", 0, kLeft, {5, 3, 0}, 2.5},
    {"RightButtonTakesTheFullTravel", 0, kRight, {5, 3, 0}, 7.0},
    {"LeftTravelAtRightAnglesKeepsTheDistance", 0, kLeft, {0, 4, -3}, 2.0},
    {"RightTravelAtRightAnglesKeepsTheDistance", 0, kRight, {0, 4, -3}, 2.0},
    {"TravelAgainstTheLineGoesBehindTheLineStart", 0, kRight, {-5, 1, 0}, -3.0},
    {"AReferenceHandleDragsTheSameWay", kNorth, kRight, {5, 3, 0}, 7.0},
    {"AnotherMovingHandleDragsTheSameWay", 2, kLeft, {5, 3, 0}, 2.5},
    {"CtrlDragMovesAndPicksNothing", kNorth, kCtrl, {5, 3, 0}, 2.5},
};

class DragTest : public ToolFixture, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, DistanceIsDragBasePlusTravelAlongTheLine)
{
    const DragCase& c = GetParam();
    enterMovingMode();
    ASSERT_EQ(host.press(c.flags), 0);

    ASSERT_EQ(host.dragHandle(c.handle, c.flags, c.delta), c.handle);

    EXPECT_DOUBLE_EQ(shown("Distance_1"), c.distance);
    EXPECT_EQ(host.lastLoop().action, kActionRebuild);
    EXPECT_TRUE(host.lastLoop().drew);
    // A drag is no pick, whatever the handle or modifier: the overlay shows
    // the same line and object point.
    EXPECT_EQ(shownPicks(), (ShownPicks{kOrigin, kEast, kObject, true}));
    // The rebuild carries the object point to (distance, 0, 0) on the line,
    // and the other moving points with it.
    double d = c.distance;
    EXPECT_TRUE(near(host.positionOf(0), {d, 0, 0}));
    EXPECT_TRUE(near(host.positionOf(1), {d, 1, 0}));
    EXPECT_TRUE(near(host.positionOf(2), {d + 1, 0, 0}));
    EXPECT_DOUBLE_EQ(shown("Percent"), d / 10);
    EXPECT_DOUBLE_EQ(shown("_2"), 10 - d);
    // The drag leaves the press's distance as the base of its later steps.
    EXPECT_DOUBLE_EQ(distanceAfterStillDrag(c.flags), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Drags, DragTest, ::testing::ValuesIn(kDragCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The host reports the travel since the press, so the distance after several
// steps depends on the last step alone.
TEST_F(ToolFixture, DragStepsDoNotAddUp)
{
    enterMovingMode();
    ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}, 4));  // travel 1.25, 2.5, 3.75, 5
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 7.0);              // 2 + 5, not 2 + 12.5
    EXPECT_TRUE(near(host.positionOf(0), {7, 0, 0}));

    ASSERT_TRUE(host.drag(kObject, kLeft, {10, 0, 0}, 5));  // slow: 2, 4, ... 10 times 0.1
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 8.0);             // 7 + 1
    EXPECT_TRUE(near(host.positionOf(0), {8, 0, 0}));
}

// Each press takes the present distance as the base of the next drag.
TEST_F(ToolFixture, NextPressStartsFromTheDistanceReached)
{
    enterMovingMode();
    ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}, 2));
    ASSERT_DOUBLE_EQ(shown("Distance_1"), 7.0);
    ASSERT_TRUE(host.drag(kObject, kRight, {-1, 0, 0}, 3));
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 6.0);
    EXPECT_TRUE(near(host.positionOf(2), {7, 0, 0}));
    EXPECT_DOUBLE_EQ(distanceAfterStillDrag(kRight), 7.0);
}

}  // namespace
}  // namespace tavrotest
