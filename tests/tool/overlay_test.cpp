// The overlay: marks at the picked points while picking, and in moving mode
// the line drawn 50 units past both line points with its three marks.
#include <ostream>
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

using simhost::WireCall;

TEST_F(ToolFixture, NothingIsDrawnBeforeTheFirstBuildAndTheRedrawStaysDue)
{
    buildMesh();
    activate();
    callToolEvent(2);  // asks for a redraw before anything is gathered
    ASSERT_EQ(callRedrawQuery(), kRedrawNeeded);
    EXPECT_EQ(host.draw(), std::vector<WireCall>{});
    EXPECT_EQ(callRedrawQuery(), kRedrawNeeded);
}

TEST_F(ToolFixture, PickingWithNothingPickedDrawsNothingButClearsTheRedraw)
{
    buildMesh();
    startPicking();
    host.toolEvent(0);  // restart: redraw due, nothing picked
    EXPECT_TRUE(host.lastLoop().drew);
    EXPECT_EQ(host.lastDrawing(), std::vector<WireCall>{});
    EXPECT_EQ(callRedrawQuery(), 0);
}

struct Pick {
    int32_t handle;
    bool    ctrl;
};

struct PickingDrawCase {
    const char*           name;
    std::vector<Pick>     picks;
    std::vector<WireCall> drawing;
};
void PrintTo(const PickingDrawCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr bool C = true;   // Ctrl pick: a line point
constexpr bool P = false;  // plain pick: the object point

// Handles: 0 (2,2,0) moving; 3 (0,0,0), 4 (10,0,0) reference.
const PickingDrawCase kPickingDrawCases[] = {
    {"OnlyTheObjectPoint", {{0, P}}, {moveTo(2, 2, 0), circle(0.6)}},
    {"OnlyTheLineStart", {{3, C}}, {moveTo(0, 0, 0), circle(0.3)}},
    {"LineStartTwiceDrawsNoLineEnd", {{3, C}, {3, C}}, {moveTo(0, 0, 0), circle(0.3)}},
    {"BothLinePoints", {{3, C}, {4, C}}, {moveTo(0, 0, 0), circle(0.3), moveTo(10, 0, 0), circle(0.3)}},
    {"LineStartBeforeObjectWhateverThePickOrder",
     {{0, P}, {3, C}},
     {moveTo(0, 0, 0), circle(0.3), moveTo(2, 2, 0), circle(0.6)}},
    {"ObjectPointOnTheLineStart", {{3, C}, {3, P}}, {moveTo(0, 0, 0), circle(0.3), moveTo(0, 0, 0), circle(0.6)}},
};

class PickingDrawTest : public ToolFixture, public ::testing::WithParamInterface<PickingDrawCase> {};

TEST_P(PickingDrawTest, MarksThePointsPickedSoFar)
{
    const PickingDrawCase& c = GetParam();
    buildMesh();
    startPicking();
    for (const Pick& pick : c.picks)
        ASSERT_TRUE(host.dragHandle(pick.handle, pick.ctrl ? kCtrl : kLeft, {}));
    EXPECT_TRUE(host.lastLoop().drew);
    EXPECT_EQ(host.lastDrawing(), c.drawing);
    EXPECT_EQ(callRedrawQuery(), 0);
}

INSTANTIATE_TEST_SUITE_P(Picks, PickingDrawTest, ::testing::ValuesIn(kPickingDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MovingDrawCase {
    const char*           name;
    int32_t               start, end, object;
    std::vector<WireCall> drawing;
};
void PrintTo(const MovingDrawCase& c, std::ostream* out)
{
    *out << c.name;
}

// The toggle is set, so the first build lands the object point on its foot
// point; a reference object point stays where it is.
const MovingDrawCase kMovingDrawCases[] = {
    // Line (0,0,0) -> (10,0,0), object (2,2,0) lands on (2,0,0).
    {"LineAlongX", kOrigin, kEast, kObject,
     {moveTo(-50, 0, 0, 1), lineTo(60, 0, 0), moveTo(0, 0, 0), circle(0.2), moveTo(10, 0, 0), circle(0.2),
      moveTo(2, 0, 0), circle(0.6)}},
    // Line (10,0,0) -> (0,0,0), direction (-1,0,0); object foot (2,0,0).
    {"ReversedLine", kEast, kOrigin, kObject,
     {moveTo(60, 0, 0, 1), lineTo(-50, 0, 0), moveTo(10, 0, 0), circle(0.2), moveTo(0, 0, 0), circle(0.2),
      moveTo(2, 0, 0), circle(0.6)}},
    // Line (0,0,0) -> (0,10,0); object (2,3,0) lands on (0,3,0).
    {"LineAlongY", kOrigin, kNorth, 1,
     {moveTo(0, -50, 0, 1), lineTo(0, 60, 0), moveTo(0, 0, 0), circle(0.2), moveTo(0, 10, 0), circle(0.2),
      moveTo(0, 3, 0), circle(0.6)}},
    {"ObjectPointIsTheLineStart", kOrigin, kEast, kOrigin,
     {moveTo(-50, 0, 0, 1), lineTo(60, 0, 0), moveTo(0, 0, 0), circle(0.2), moveTo(10, 0, 0), circle(0.2),
      moveTo(0, 0, 0), circle(0.6)}},
    {"ObjectPointIsTheLineEnd", kOrigin, kEast, kEast,
     {moveTo(-50, 0, 0, 1), lineTo(60, 0, 0), moveTo(0, 0, 0), circle(0.2), moveTo(10, 0, 0), circle(0.2),
      moveTo(10, 0, 0), circle(0.6)}},
};

class MovingDrawTest : public ToolFixture, public ::testing::WithParamInterface<MovingDrawCase> {};

TEST_P(MovingDrawTest, DrawsTheExtendedLineAndThreeMarks)
{
    const MovingDrawCase& c = GetParam();
    buildMesh();
    startPicking();
    pickAll(c.start, c.end, c.object);
    EXPECT_TRUE(host.lastLoop().drew);
    EXPECT_EQ(host.lastDrawing(), c.drawing);
    EXPECT_EQ(callRedrawQuery(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, MovingDrawTest, ::testing::ValuesIn(kMovingDrawCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The marks follow the points the build moved; the line stays put.
TEST_F(ToolFixture, ObjectMarkFollowsTheDraggedPoint)
{
    enterMovingMode();
    ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}));
    EXPECT_EQ(host.lastDrawing(), (std::vector<WireCall>{moveTo(-50, 0, 0, 1), lineTo(60, 0, 0), moveTo(0, 0, 0),
                                                         circle(0.2), moveTo(10, 0, 0), circle(0.2),
                                                         moveTo(7, 0, 0), circle(0.6)}));
}

}  // namespace
}  // namespace tavrotest
