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
    // The picks the overlay shows afterwards (-1: not picked), and whether
    // it draws the line, as it does once all three points are picked.
    ShownPicks        shown;
};

void PrintTo(const PickCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr bool C = true;   // Ctrl pick: a line point
constexpr bool P = false;  // plain pick: the object point

const PickCase kPickCases[] = {
    {"CtrlPicksTheLineStart", {{3, C}}, {3, -1, -1, false}},
    {"CtrlOnTheLineStartAgainPicksNothing", {{3, C}, {3, C}}, {3, -1, -1, false}},
    {"CtrlOnAnotherHandlePicksTheLineEnd", {{3, C}, {4, C}}, {3, 4, -1, false}},
    {"ThirdCtrlPickChangesNoPick", {{3, C}, {4, C}, {5, C}}, {3, 4, -1, false}},
    {"CtrlOnHandleZeroPicksTheLineStart", {{0, C}, {0, C}, {4, C}}, {0, 4, -1, false}},
    {"PlainPickTakesTheObjectPoint", {{1, P}}, {-1, -1, 1, false}},
    {"LaterPlainPickReplacesTheObjectPoint", {{1, P}, {2, P}}, {-1, -1, 2, false}},
    {"ObjectFirstThenTwoCtrlPicksEndsPicking", {{1, P}, {3, C}, {4, C}}, {3, 4, 1, true}},
    {"LinePointsThenObjectEndsPicking", {{3, C}, {4, C}, {1, P}}, {3, 4, 1, true}},
    {"ObjectPointMayBeALinePoint", {{3, C}, {4, C}, {3, P}}, {3, 4, 3, true}},
    {"LineEndMustDifferEvenAfterTheObjectPick", {{3, C}, {0, P}, {3, C}, {5, C}}, {3, 5, 0, true}},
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
    // The drawing after the last pick's build: the line only once picking
    // ends, the marks on the points picked so far.
    EXPECT_EQ(shownPicks(), c.shown);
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
    HostView before = view();
    const std::vector<simhost::WireCall> drawn = host.lastDrawing();

    EXPECT_EQ(callDrag(kNorth, kCtrl), kNorth);

    HostView after = view();
    EXPECT_EQ(after.action, kActionRebuild);
    EXPECT_EQ(after.redraw, kRedrawNeeded);
    after.action = before.action;
    after.redraw = before.redraw;
    EXPECT_EQ(after, before);
    EXPECT_EQ(host.draw(), drawn) << "the picks the overlay shows are unchanged";
}

}  // namespace
}  // namespace tavrotest
