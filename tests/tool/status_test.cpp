// The handlers once a build has failed (status -1), and after "No data"
// (status 1), which stops nothing.
#include <ostream>
#include <string>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

// Two ways into the failed state: one that keeps the arrays (coinciding line
// points fail without a message) and one that releases them ("Move points
// error"), where a handler that read them would read freed memory.
enum class Failure { CoincidingLinePoints, RefusedMove };
const char* nameOf(Failure f)
{
    return f == Failure::CoincidingLinePoints ? "CoincidingLinePoints" : "RefusedMove";
}
void PrintTo(Failure f, std::ostream* out)
{
    *out << nameOf(f);
}

class FailedToolTest : public ToolFixture, public ::testing::WithParamInterface<Failure> {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        loadProbe();
    }

    // Picks the line 3 -> 4 and the object point 0; the build after the last
    // pick fails. toggleOff clears the on-line toggle in the panel first.
    void failABuild(bool toggleOff = false)
    {
        bool coincide = GetParam() == Failure::CoincidingLinePoints;
        buildMesh(coincide);
        if (!coincide)
            host.faults().refuseMoveAt = 2;
        activate();
        host.runLoop();
        if (toggleOff) {
            ASSERT_NE(host.openPanel(), nullptr);
            ASSERT_EQ(host.type("Tavro mek", 0), 2);
            ASSERT_EQ(panelValue("Tavro mek"), 0.0);
        }
        ASSERT_EQ(host.press(kLeft), 0);
        pickAll(kOrigin, kEast, kObject);
        ASSERT_EQ(host.lastLoop().buildText, "Failed");
        ASSERT_EQ(readiness(), Readiness::Failed);
        if (coincide) {
            ASSERT_TRUE(host.messages.empty());
        } else {
            ASSERT_EQ(messageLines(), std::vector<std::string>{"Move points error"});
        }
    }
};

TEST_P(FailedToolTest, EventsDragsHandlePositionsDrawingAndBuildsDoNothing)
{
    failABuild();
    ASSERT_EQ(callRedrawQuery(), kRedrawNeeded);  // raised by the failing pick, never drawn away
    // A failed tool shows the host nothing of its state, so only the state
    // itself can tell that these calls leave it alone.
    ToolFields before = snapshot();
    int32_t builds = host.buildCount();

    for (int32_t code : {0, 1, 2})
        callToolEvent(code);
    callDrag(kObject, kRight, {5, 0, 0});
    callDrag(kNorth, kCtrl);
    callDrag(kObject, kLeft);
    double out[3] = {-7, -7, -7};
    callHandlePosition(0, out);
    EXPECT_EQ((Vec3d{out[0], out[1], out[2]}), (Vec3d{-7, -7, -7}));
    EXPECT_TRUE(host.draw().empty());
    EXPECT_EQ(snapshot(), before);

    host.runLoop();
    EXPECT_EQ(host.lastLoop().action, kActionNone);
    EXPECT_FALSE(host.lastLoop().built);
    EXPECT_EQ(host.buildCount(), builds);
    // The redraw flag stays up, so the host keeps trying, and nothing is drawn.
    EXPECT_TRUE(host.lastLoop().drew);
    EXPECT_TRUE(host.lastDrawing().empty());
    EXPECT_EQ(callRedrawQuery(), kRedrawNeeded);
}

TEST_P(FailedToolTest, QueryActionAnswersZeroEvenAfterApplyAndContinue)
{
    failABuild();
    // The failed build left its action pending; the host is told nothing, so
    // the state is read to show what is withheld.
    EXPECT_EQ(state().pendingAction, kActionRebuild);
    EXPECT_EQ(callQueryAction(), kActionNone);

    int32_t builds = host.buildCount();
    EXPECT_EQ(host.press(kApplyContinue), 1);
    EXPECT_EQ(state().pendingAction, kActionApplyContinue);
    EXPECT_EQ(state().picking, 1);
    EXPECT_EQ(state().needLineStart, 1);
    EXPECT_EQ(callQueryAction(), kActionNone);
    EXPECT_EQ(host.lastLoop().action, kActionNone);
    EXPECT_EQ(host.buildCount(), builds);

    host.record().finishEdit(host.instance());
    EXPECT_EQ(state().pendingAction, kActionNone);
}

TEST_P(FailedToolTest, OrdinaryPressStillOffersHandlesWithoutPositions)
{
    failABuild();
    host.record().finishEdit(host.instance());
    ASSERT_EQ(callHandleCount(), 0);
    double distance = state().distance;

    EXPECT_EQ(callPress(kLeft), 0);
    EXPECT_EQ(state().dragBase, distance);
    EXPECT_EQ(callHandleCount(), kHandles);
    // The host asks each handle's position; none is written.
    host.runLoop();
    ASSERT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
    for (const simhost::Handle& h : host.handles())
        EXPECT_EQ(h.position, (Vec3d{0, 0, 0})) << "handle " << h.index;
}

TEST_P(FailedToolTest, ReleaseStillSavesTheToggleAndFreesEveryBlock)
{
    failABuild(/*toggleOff=*/true);
    // Coinciding line points fail without a message, so the arrays live on
    // until the release.
    if (GetParam() == Failure::CoincidingLinePoints) {
        EXPECT_GT(heap().liveBlocks, 0);
    }
    host.release();
    EXPECT_EQ(heap().liveBlocks, 0);
    activate();
    EXPECT_EQ(panelValue("Tavro mek"), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedToolTest,
                         ::testing::Values(Failure::CoincidingLinePoints, Failure::RefusedMove),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// "No data" shows a message and sets status 1; the handlers go on, and once
// the primary layer has points the edit works as usual.
TEST_F(ToolFixture, HandlersKeepWorkingAfterNoData)
{
    useLayers();
    // Mesh points 0..2 in the background; layer 1 is empty.
    addPoints(2, {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}});
    activate();
    host.runLoop();
    ASSERT_EQ(host.lastLoop().buildText, "Failed");
    ASSERT_EQ(messageLines(), std::vector<std::string>{"No data"});
    ASSERT_EQ(readiness(), Readiness::AfterMessage);

    EXPECT_EQ(callQueryAction(), kActionRebuild);  // the failed build left it
    callToolEvent(2);
    // Nothing is gathered, so the host is offered no handle yet; the tool
    // has still taken note to offer them.
    EXPECT_EQ(callHandleCount(), 0);
    EXPECT_EQ(state().handlesShown, 1);
    EXPECT_EQ(callQueryAction(), kActionEvent2);
    host.toolEvent(1);  // asks for a build again: "No data" again
    EXPECT_EQ(messageLines(), (std::vector<std::string>{"No data", "No data"}));

    // The user adds selected points (mesh 3..5) to the edited layer; they are
    // gathered first, so the handles are laid out as in the fixture's mesh.
    addPoints(1, {{2, 2, 0}, {2, 3, 0}, {3, 2, 0}}, true);
    host.runLoop();
    ASSERT_TRUE(host.lastLoop().built);
    ASSERT_FALSE(host.lastLoop().buildFailed);
    ASSERT_EQ(host.press(kLeft), 0);
    pickAll(kOrigin, kEast, kObject);
    ASSERT_TRUE(host.drag(kObject, kRight, {5, 0, 0}));

    EXPECT_EQ(readiness(), Readiness::AfterMessage);
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 7.0);
    EXPECT_TRUE(near(host.positionOf(3), {7, 0, 0}));
    EXPECT_TRUE(near(host.positionOf(4), {7, 1, 0}));
    EXPECT_TRUE(near(host.positionOf(5), {8, 0, 0}));
    EXPECT_EQ(host.lastDrawing().size(), 8u);  // the overlay draws as well
    double out[3] = {};
    EXPECT_EQ(callHandlePosition(kEast, out), kEast + 1);
    EXPECT_EQ((Vec3d{out[0], out[1], out[2]}), (Vec3d{10, 0, 0}));
}

}  // namespace
}  // namespace tavrotest
