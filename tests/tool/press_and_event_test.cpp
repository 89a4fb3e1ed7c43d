// Button presses, the host's tool events, and the queries the host polls.
#include <ostream>
#include <string>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

// --- Apply and continue ------------------------------------------------------

enum class Stage { AfterOneLinePoint, AfterLineAndObject, MovingAfterADrag };

// The name ends up in the generated test's name as well as in failure output, so it has to be
// unique within the suite and made of letters and digits.
struct ApplyCase {
    const char* name;
    Stage       stage;
};
// GoogleTest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const ApplyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ApplyContinueTest : public ToolFixture, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyContinueTest, CtrlRightPressRestartsThePick)
{
    buildMesh();
    startPicking();
    // The stages differ in what the press has to clear: a single line point, a full pick at
    // distance 2, or points already slid along the line.
    switch (GetParam().stage) {
    case Stage::AfterOneLinePoint:
        ASSERT_TRUE(host.click(kOrigin, kCtrl));
        break;
    case Stage::AfterLineAndObject:
        pickAll(kOrigin, kEast, kObject);
        break;
    case Stage::MovingAfterADrag:
        pickAll(kOrigin, kEast, kObject);
        ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}));
        // The pick gives distance 2 and the drag travels 5 along (1,0,0), hence 7.
        ASSERT_DOUBLE_EQ(shown("Distance_1"), 7.0);
        break;
    }
    // Taken before the press, so whatever is not overwritten in the expected view, such as the
    // handle positions and the toggle, must come through unchanged.
    HostView before = view();

    // A bare handler call keeps the host's loop from consuming the action before it is compared.
    // The answer 1 sets this press apart from an ordinary one, which answers 0.
    EXPECT_EQ(callPress(kApplyContinue), 1);

    HostView expected = before;
    expected.action = kActionApplyContinue;
    expected.handleCount = 0;
    expected.redraw = kRedrawNeeded;
    expected.distance = expected.remaining = expected.percent = 0.0;
    EXPECT_EQ(view(), expected);

    // The host ends the edit, opens a new one and builds in it.
    host.runLoop();
    EXPECT_EQ(host.lastLoop().action, kActionApplyContinue);
    EXPECT_TRUE(host.lastLoop().built);
    EXPECT_FALSE(host.lastLoop().buildFailed);
    // Checked ahead of the picks, because shownPicks reads the last recorded drawing and cannot
    // tell by itself when that was made.
    EXPECT_TRUE(host.lastLoop().drew);
    EXPECT_EQ(shownPicks(), ShownPicks{}) << "every pick is dropped";
    EXPECT_TRUE(host.handles().empty());
}

INSTANTIATE_TEST_SUITE_P(Stages, ApplyContinueTest,
                         ::testing::Values(ApplyCase{"AfterOneLinePoint", Stage::AfterOneLinePoint},
                                           ApplyCase{"AfterLineAndObject", Stage::AfterLineAndObject},
                                           ApplyCase{"MovingAfterADrag", Stage::MovingAfterADrag}),
                         [](const auto& info) { return std::string(info.param.name); });

// The applied positions are the next edit's start: the next pick and drag
// work from them.
TEST_F(ToolFixture, ApplyAndContinueKeepsTheMovedPointsForTheNextPick)
{
    enterMovingMode();
    ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}));
    // distance 7: the points stand at (7,0,0), (7,1,0), (8,0,0).
    ASSERT_EQ(host.press(kApplyContinue), 1);

    // Each point is its mesh position carried by (0,-2,0) onto the line and then by the drag's
    // (5,0,0): (2,3,0) goes to (2,1,0) and on to (7,1,0).
    const Vec3d applied[] = {{7, 0, 0}, {7, 1, 0}, {8, 0, 0}};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(near(host.mesh().points()[static_cast<size_t>(i)].position, applied[i])) << "point " << i;
    ASSERT_NE(host.edit(), nullptr);

    // Applying hid the handles, so an ordinary press has to offer them again before anything can
    // be picked.
    ASSERT_EQ(host.press(kLeft), 0);
    ASSERT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(near(host.handles()[i].position, applied[i])) << "handle " << i;

    // New line (0,0,0) -> (0,10,0), direction (0,1,0); the object point
    // (7,0,0) projects to distance 0, so it lands on (0,0,0): every moving
    // point is carried by (-7,0,0).
    pickAll(kOrigin, kNorth, kObject);
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 0.0);
    EXPECT_TRUE(near(host.positionOf(0), {0, 0, 0}));
    EXPECT_TRUE(near(host.positionOf(1), {0, 1, 0}));
    EXPECT_TRUE(near(host.positionOf(2), {1, 0, 0}));

    // A fast drag of (3,4,0) travels 4 along the new line.
    ASSERT_TRUE(host.drag(kObject, kRight, {3, 4, 0}));
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 4.0);
    // Only the y part of the drag lies along the new direction; the 3 in x is dropped. Point 1
    // therefore goes from (0,1,0) to (0,5,0).
    EXPECT_TRUE(near(host.positionOf(0), {0, 4, 0}));
    EXPECT_TRUE(near(host.positionOf(1), {0, 5, 0}));
    EXPECT_TRUE(near(host.positionOf(2), {1, 4, 0}));
}

// --- Ordinary presses -----------------------------------------------------------

class OrdinaryPressTest : public ToolFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(OrdinaryPressTest, PressTakesTheDistanceAsDragBaseAndOffersHandles)
{
    enterMovingMode();
    // Moves the distance to 7 while the drag base is still 2; with both equal, the last check
    // could not tell which of them the press took.
    ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}));
    host.endEdit();  // finishEdit hides the handles and clears the action
    ASSERT_EQ(callHandleCount(), 0);
    ASSERT_EQ(callQueryAction(), kActionNone);
    HostView before = view();

    EXPECT_EQ(callPress(GetParam()), 0);

    // The handle count is the one field allowed to differ, so a press that moved a point or
    // changed a panel value would fail here.
    HostView expected = before;
    expected.handleCount = kHandles;
    EXPECT_EQ(view(), expected);  // action and redraw flag untouched
    // The next drag starts from the distance the press found, not from the
    // press before it (distance 2).
    EXPECT_DOUBLE_EQ(distanceAfterStillDrag(GetParam()), 7.0);
}

// kLeft is 0, meaning neither flag is set. Right and Ctrl are the two halves of kApplyContinue,
// and each alone must still count as an ordinary press.
INSTANTIATE_TEST_SUITE_P(Buttons, OrdinaryPressTest, ::testing::Values(kLeft, kRight, kCtrl),
                         [](const auto& info) {
                             return std::string(info.param == kLeft    ? "Left"
                                                : info.param == kRight ? "RightAlone"
                                                                       : "CtrlAlone");
                         });

// --- Tool events ---------------------------------------------------------------

enum class EventEffect { Restart, OfferHandles, Nothing };

// The code goes to the handler as it stands; the effect selects the expected view and picks.
struct EventCase {
    const char* name;
    int32_t     code;
    EventEffect effect;
};
void PrintTo(const EventCase& c, std::ostream* out)
{
    *out << c.name;
}

class ToolEventTest : public ToolFixture, public ::testing::WithParamInterface<EventCase> {};

TEST_P(ToolEventTest, EventCodeActsOnTheState)
{
    const EventCase& c = GetParam();
    enterMovingMode();
    ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}));
    // Offering handles is only visible with them hidden first.
    if (c.effect == EventEffect::OfferHandles)
        host.endEdit();
    HostView before = view();
    // Action and redraw must both be at rest here, or a value left by the drag could pass for the
    // event's own work.
    ASSERT_EQ(before.action, kActionNone);
    ASSERT_EQ(before.redraw, 0);

    callToolEvent(c.code);

    HostView expected = before;
    // The picks made by enterMovingMode, with the line drawn. Only a restart replaces them with
    // the empty set.
    ShownPicks picks{kOrigin, kEast, kObject, true};
    switch (c.effect) {
    case EventEffect::Restart:
        expected.action = kActionRebuild;
        expected.redraw = kRedrawNeeded;
        expected.handleCount = 0;
        expected.distance = expected.remaining = expected.percent = 0.0;
        picks = ShownPicks{};
        break;
    case EventEffect::OfferHandles:
        // The distance of 7 and the picks stay as they were: this event raises an action and a
        // redraw but undoes none of the edit.
        expected.action = kActionEvent2;
        expected.redraw = kRedrawNeeded;
        expected.handleCount = kHandles;
        break;
    case EventEffect::Nothing:
        break;
    }
    EXPECT_EQ(view(), expected);
    // Drawing comes after the view comparison because it lowers the redraw flag, and before
    // shownPicks because that needs a drawing made after the event.
    host.draw();
    EXPECT_EQ(shownPicks(), picks);
}

// Codes 3 and -1 lie just outside the handled range 0 to 2, one on either side.
INSTANTIATE_TEST_SUITE_P(Codes, ToolEventTest,
                         ::testing::Values(EventCase{"Code0Restarts", 0, EventEffect::Restart},
                                           EventCase{"Code1Restarts", 1, EventEffect::Restart},
                                           EventCase{"Code2OffersHandles", 2, EventEffect::OfferHandles},
                                           EventCase{"Code3DoesNothing", 3, EventEffect::Nothing},
                                           EventCase{"CodeMinus1DoesNothing", -1, EventEffect::Nothing}),
                         [](const auto& info) { return std::string(info.param.name); });

// After a restart the next build moves nothing until three points are picked
// again, and then computes the line afresh.
TEST_F(ToolFixture, RestartedPickBuildsTheLineFromTheNewPicks)
{
    enterMovingMode();
    // Unlike callToolEvent, this lets the host's loop run, so the action, the build and the
    // drawing are already done when they are checked.
    host.toolEvent(1);
    EXPECT_EQ(host.lastLoop().action, kActionRebuild);
    EXPECT_TRUE(host.lastLoop().built);
    EXPECT_EQ(shownPicks(), ShownPicks{});
    ASSERT_EQ(host.press(kLeft), 0);
    // Line (0,0,0) -> (0,10,0), object (2,3,0): distance 3, foot (0,3,0).
    pickAll(kOrigin, kNorth, 1);
    // Measured from where the point stood at the start of the edit, (2,3,0), and not from (2,1,0),
    // where the first pick had carried it; that would give 1.
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 3.0);
    // The overlay draws the new line, 50 beyond each line point along it.
    ASSERT_GE(host.lastDrawing().size(), 2u);
    EXPECT_EQ(host.lastDrawing()[0], moveTo(0, -50, 0, 1));
    EXPECT_EQ(host.lastDrawing()[1], lineTo(0, 60, 0));
    EXPECT_TRUE(near(host.positionOf(1), {0, 3, 0}));
}

// --- Queries -----------------------------------------------------------------------

TEST_F(ToolFixture, QueriesBeforeAndAfterTheFirstOrdinaryPress)
{
    buildMesh();
    activate();
    // Activation alone leaves a rebuild pending but has gathered no points, so there is nothing to
    // offer.
    EXPECT_EQ(callHandleCount(), 0);
    EXPECT_EQ(callQueryAction(), kActionRebuild);
    EXPECT_EQ(callQueryAction(), kActionRebuild);  // reading does not clear it
    EXPECT_EQ(callRedrawQuery(), 0);

    host.runLoop();  // the first build gathers but offers nothing yet
    EXPECT_EQ(host.lastLoop().action, kActionRebuild);
    EXPECT_EQ(callQueryAction(), kActionNone);
    EXPECT_EQ(callHandleCount(), 0);
    EXPECT_TRUE(host.handles().empty());

    EXPECT_EQ(host.press(kLeft), 0);
    EXPECT_EQ(callHandleCount(), kHandles);
    EXPECT_EQ(callRedrawQuery(), 0);  // a press asks for no redraw
    ASSERT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
    // Handle i stands for mesh point i, and as nothing has been moved yet the positions can be
    // compared exactly.
    for (size_t i = 0; i < host.handles().size(); ++i)
        EXPECT_EQ(host.handles()[i].position, host.mesh().points()[i].position) << "handle " << i;
}

TEST_F(ToolFixture, RedrawQueryAnswersThreeUntilTheOverlayDraws)
{
    buildMesh();
    startPicking();
    // Ctrl on a handle picks a line point, which raises the flag. Calling the handler alone keeps
    // the host's loop from drawing and lowering it again.
    callDrag(kOrigin, kCtrl);
    EXPECT_EQ(callRedrawQuery(), kRedrawNeeded);
    EXPECT_EQ(callRedrawQuery(), kRedrawNeeded);
    host.draw();
    EXPECT_EQ(callRedrawQuery(), 0);
}

TEST_F(ToolFixture, HandlePositionFillsTheEntryAndAnswersHandlePlusOne)
{
    buildMesh();
    startPicking();
    // No expected coordinate is -1, so an entry the handler left unwritten would show.
    double out[3] = {-1, -1, -1};
    EXPECT_EQ(callHandlePosition(0, out), 1);
    EXPECT_EQ((Vec3d{out[0], out[1], out[2]}), (Vec3d{2, 2, 0}));
    EXPECT_EQ(callHandlePosition(kNorth, out), kNorth + 1);
    EXPECT_EQ((Vec3d{out[0], out[1], out[2]}), (Vec3d{0, 10, 0}));
}

TEST_F(ToolFixture, FinishEditClearsTheActionAndHidesTheHandles)
{
    enterMovingMode();
    // With no loop to consume it, the drag's rebuild is still pending, which gives finishEdit
    // something to clear.
    callDrag(kObject, kRight, {1, 0, 0});
    ASSERT_EQ(callQueryAction(), kActionRebuild);
    ASSERT_EQ(callHandleCount(), kHandles);
    host.record().finishEdit(host.instance());
    EXPECT_EQ(callQueryAction(), kActionNone);
    EXPECT_EQ(callHandleCount(), 0);
}

}  // namespace
}  // namespace tavrotest
