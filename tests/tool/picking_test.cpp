// Picking the two line points and the object point on the offered handles.
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

struct Pick {
    int32_t handle;
    bool    ctrl;
};

struct PickCase {
    const char*       name;
    std::vector<Pick> picks;
    // Expected afterwards: the three need flags, picking, the three indices
    // (0 where nothing was picked, as the state starts zero-filled).
    int32_t needLineStart, needLineEnd, needObjectPoint, picking;
    int32_t lineStartIndex, lineEndIndex, objectIndex;
};

void PrintTo(const PickCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr bool C = true;   // Ctrl pick: a line point
constexpr bool P = false;  // plain pick: the object point

const PickCase kPickCases[] = {
    {"CtrlPicksTheLineStart", {{3, C}}, 0, 1, 1, 1, 3, 0, 0},
    {"CtrlOnTheLineStartAgainPicksNothing", {{3, C}, {3, C}}, 0, 1, 1, 1, 3, 0, 0},
    {"CtrlOnAnotherHandlePicksTheLineEnd", {{3, C}, {4, C}}, 0, 0, 1, 1, 3, 4, 0},
    {"ThirdCtrlPickChangesNoPick", {{3, C}, {4, C}, {5, C}}, 0, 0, 1, 1, 3, 4, 0},
    {"CtrlOnHandleZeroPicksTheLineStart", {{0, C}, {0, C}, {4, C}}, 0, 0, 1, 1, 0, 4, 0},
    {"PlainPickTakesTheObjectPoint", {{1, P}}, 1, 1, 0, 1, 0, 0, 1},
    {"LaterPlainPickReplacesTheObjectPoint", {{1, P}, {2, P}}, 1, 1, 0, 1, 0, 0, 2},
    {"ObjectFirstThenTwoCtrlPicksEndsPicking", {{1, P}, {3, C}, {4, C}}, 0, 0, 0, 0, 3, 4, 1},
    {"LinePointsThenObjectEndsPicking", {{3, C}, {4, C}, {1, P}}, 0, 0, 0, 0, 3, 4, 1},
    {"ObjectPointMayBeALinePoint", {{3, C}, {4, C}, {3, P}}, 0, 0, 0, 0, 3, 4, 3},
    {"LineEndMustDifferEvenAfterTheObjectPick", {{3, C}, {0, P}, {3, C}, {5, C}}, 0, 0, 0, 0, 3, 5, 0},
};

class PickingTest : public ToolFixture, public ::testing::WithParamInterface<std::tuple<PickCase, int32_t>> {};

// While picking the button plays no part: every case runs with the left and
// with the right button.
TEST_P(PickingTest, PicksFollowTheStateTable)
{
    const auto& [c, button] = GetParam();
    buildMesh();
    startPicking();
    for (size_t i = 0; i < c.picks.size(); ++i) {
        SCOPED_TRACE("pick " + std::to_string(i));
        int32_t flags = (c.picks[i].ctrl ? kCtrl : 0) | button;
        ASSERT_EQ(host.dragHandle(c.picks[i].handle, flags, {}), c.picks[i].handle);
        // Every pick, one that takes nothing included, asks for a rebuild
        // and a redraw.
        EXPECT_EQ(host.lastLoop().action, kActionRebuild);
        EXPECT_TRUE(host.lastLoop().built);
        EXPECT_TRUE(host.lastLoop().drew);
    }
    const tavro::ToolState& s = state();
    EXPECT_EQ(s.needLineStart, c.needLineStart);
    EXPECT_EQ(s.needLineEnd, c.needLineEnd);
    EXPECT_EQ(s.needObjectPoint, c.needObjectPoint);
    EXPECT_EQ(s.picking, c.picking);
    EXPECT_EQ(s.lineStartIndex, c.lineStartIndex);
    EXPECT_EQ(s.lineEndIndex, c.lineEndIndex);
    EXPECT_EQ(s.objectIndex, c.objectIndex);
    // The build after the last pick computes the line only once picking ends.
    EXPECT_EQ(s.lineReady, c.picking == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Picks, PickingTest,
                         ::testing::Combine(::testing::ValuesIn(kPickCases), ::testing::Values(kLeft, kRight)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == kRight ? "_RightButton" : "_LeftButton");
                         });

// A Ctrl pick that takes nothing still raises both flags, seen right after
// the handler returns, before the host's loop clears them.
TEST_F(ToolFixture, CtrlPickWithBothLinePointsPickedRaisesActionAndRedraw)
{
    buildMesh();
    startPicking();
    ASSERT_TRUE(host.click(kOrigin, kCtrl));
    ASSERT_TRUE(host.click(kEast, kCtrl));
    ASSERT_EQ(callQueryAction(), kActionNone);
    ASSERT_EQ(callRedrawQuery(), 0);
    ToolFields before = snapshot();

    EXPECT_EQ(callDrag(kNorth, kCtrl), kNorth);

    ToolFields after = snapshot();
    EXPECT_EQ(after.pendingAction, kActionRebuild);
    EXPECT_EQ(after.needsRedraw, 1);
    after.pendingAction = before.pendingAction;
    after.needsRedraw = before.needsRedraw;
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace tavrotest
