// The build driver: every way a build fails, what it shows, the state it
// leaves, and the inert tool after it; builds while picking.
#include <vector>

#include "tests/edit/edit_fixture.h"

namespace tavrotest {
namespace {

using simhost::OpKind;

// Handles of the standard mesh: five selected points of the edited layer
// move; the line points lie in the background; one unselected point of the
// edited layer comes last.
constexpr int32_t kObject = 0;
constexpr int32_t kLineStart = 5;
constexpr int32_t kLineEnd = 6;

void standardMesh(simhost::Host& host, Vec3d lineEnd = Vec3d{4, 0, 0})
{
    simhost::Mesh& mesh = host.mesh();
    useStandardLayers(mesh);
    for (Vec3d p : {Vec3d{1, 2, 0}, Vec3d{2, 2, 0}, Vec3d{1, 3, 0}, Vec3d{3, 3, 0}, Vec3d{2, 4, 0}})
        mesh.addPoint(1, p, true);
    mesh.addPoint(1, Vec3d{9, 9, 0});
    int32_t start = mesh.addPoint(2, Vec3d{0, 0, 0});
    int32_t end = mesh.addPoint(2, lineEnd);
    mesh.addPolygon(2, {start, end});
}

void primaryPoints(simhost::Host& host, int n)
{
    for (int k = 0; k < n; ++k)
        host.mesh().addPoint(1, Vec3d{static_cast<double>(k), 1, 0});
}

// Where the failing build comes in the session.
enum class FailsAt {
    FirstBuild,   // the build right after activation
    SecondBuild,  // the build of the first pick
    LastPick,     // the build after the object point is picked
};

struct FailureCase {
    const char* name;
    void (*arrange)(simhost::Host& host, HeapProbe& heap);
    FailsAt     failsAt;
    const char* message;  // null: the failure shows no message
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class BuildFailureTest : public EditFixture, public ::testing::WithParamInterface<FailureCase> {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(loadProbe());
    }

    // Runs the session up to and including the failing build; its number.
    int32_t reachFailingBuild(FailsAt at)
    {
        activate();
        host.runLoop();
        if (at == FailsAt::FirstBuild)
            return 1;
        EXPECT_EQ(host.lastLoop().buildText, "");
        if (at == FailsAt::SecondBuild) {
            host.press(0);
            EXPECT_TRUE(host.click(kLineStart, kEventFlagCtrl));
            return 2;
        }
        pickLine(kLineStart, kLineEnd, kObject);
        return 4;
    }
};

TEST_P(BuildFailureTest, FailsShowsItsMessageAndLeavesTheToolInert)
{
    const FailureCase& c = GetParam();
    c.arrange(host, heap());
    const int32_t failing = reachFailingBuild(c.failsAt);

    ASSERT_EQ(host.buildCount(), failing);
    EXPECT_TRUE(host.lastLoop().buildFailed);
    EXPECT_EQ(host.lastLoop().buildText, "Failed");
    if (c.message != nullptr) {
        EXPECT_EQ(host.messages, onlyMessage(c.message));
        EXPECT_EQ(heap().liveBlocks, 0) << "a shown failure releases every tracked block";
    } else {
        EXPECT_TRUE(host.messages.empty());
    }
    EXPECT_EQ(readiness(), Readiness::Failed);
    // A failed tool answers no action whatever is pending, so only its state
    // shows that the failed build left the action as it found it.
    EXPECT_EQ(state().pendingAction, 1) << "only a successful build clears the pending action";

    // Inert: the host is asked for nothing, and a build it makes anyway fails
    // without a single operation call.
    EXPECT_FALSE(host.runLoop().built);
    const size_t shown = host.messages.size();
    EXPECT_STREQ(host.build(), "Failed");
    EXPECT_EQ(host.buildCount(), failing + 1);
    EXPECT_EQ(countCalls(failing + 1), 0);
    EXPECT_EQ(host.messages.size(), shown);
    EXPECT_EQ(readiness(), Readiness::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BuildFailureTest,
    ::testing::Values(
        FailureCase{"OnePrimaryPoint", [](simhost::Host& h, HeapProbe&) { primaryPoints(h, 1); },
                    FailsAt::FirstBuild, "3 points or more"},
        FailureCase{"TwoPrimaryPoints", [](simhost::Host& h, HeapProbe&) { primaryPoints(h, 2); },
                    FailsAt::FirstBuild, "3 points or more"},
        FailureCase{"PositionsRefused",
                    [](simhost::Host& h, HeapProbe& heap) {
                        standardMesh(h);
                        heap.refuseAt = 1;
                    },
                    FailsAt::FirstBuild, "Memory error"},
        FailureCase{"PointIdsRefused",
                    [](simhost::Host& h, HeapProbe& heap) {
                        standardMesh(h);
                        heap.refuseAt = 2;
                    },
                    FailsAt::FirstBuild, "Memory error"},
        FailureCase{"PolygonsRefused",
                    [](simhost::Host& h, HeapProbe& heap) {
                        standardMesh(h);
                        heap.refuseAt = 3;
                    },
                    FailsAt::FirstBuild, "Memory error"},
        FailureCase{"VertexLookUpSetRefused",
                    [](simhost::Host& h, HeapProbe& heap) {
                        standardMesh(h);
                        heap.refuseAt = 4;
                    },
                    FailsAt::FirstBuild, "Memory error"},
        // A vertex (mesh point 4, a moving point) whose id lies below the
        // background points' (mesh points 6 and 7): the look-up set makes
        // room for such ids only when it meets the first.
        FailureCase{"VertexLookUpSetOutsideItsRangeRefused",
                    [](simhost::Host& h, HeapProbe& heap) {
                        standardMesh(h);
                        h.mesh().addPolygon(2, {6, 7, 4});
                        h.mesh().setNumbering(simhost::PointNumbering{simhost::IdScheme::FromOne, 0});
                        heap.refuseAt = 5;
                    },
                    FailsAt::FirstBuild, "Memory error"},
        FailureCase{"PrimaryScanAtTheFirstBuild",
                    [](simhost::Host& h, HeapProbe&) {
                        standardMesh(h);
                        h.faults().failPointScanGroup = 0;
                    },
                    FailsAt::FirstBuild, "Point scanning error"},
        FailureCase{"PrimaryScanAtALaterBuild",
                    [](simhost::Host& h, HeapProbe&) {
                        standardMesh(h);
                        h.faults().failPointScanGroup = 0;
                        h.faults().fromBuild = 2;
                    },
                    FailsAt::SecondBuild, "Point scanning error"},
        FailureCase{"ForegroundScan",
                    [](simhost::Host& h, HeapProbe&) {
                        standardMesh(h);
                        h.faults().failPointScanGroup = 1;
                    },
                    FailsAt::FirstBuild, "Point scanning error"},
        FailureCase{"BackgroundPointScan",
                    [](simhost::Host& h, HeapProbe&) {
                        standardMesh(h);
                        h.faults().failPointScanGroup = 2;
                    },
                    FailsAt::FirstBuild, "Polygon scanning error"},
        FailureCase{"BackgroundPolygonScan",
                    [](simhost::Host& h, HeapProbe&) {
                        standardMesh(h);
                        h.faults().failPolygonScan = true;
                    },
                    FailsAt::FirstBuild, "Polygon scanning error"},
        FailureCase{"CoincidingLinePoints", [](simhost::Host& h, HeapProbe&) { standardMesh(h, Vec3d{0, 0, 0}); },
                    FailsAt::LastPick, nullptr},
        FailureCase{"MoveRefused",
                    [](simhost::Host& h, HeapProbe&) {
                        standardMesh(h);
                        h.faults().refuseMoveAt = 3;
                    },
                    FailsAt::LastPick, "Move points error"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

class BuildDriverTest : public EditFixture {};

TEST_F(BuildDriverTest, AnEmptyPrimaryLayerShowsNoDataAtEveryBuildUntilItHasPoints)
{
    useLayers();
    addPoints(2, {{0, 0, 0}, {4, 0, 0}});
    activate();

    for (int32_t build : {1, 2}) {
        simhost::LoopResult r = host.runLoop();
        EXPECT_EQ(r.buildText, "Failed") << "build " << build;
        EXPECT_EQ(host.messages.size(), static_cast<size_t>(build));
        EXPECT_EQ(host.messages.back(), (simhost::ShownMessage{"No data", kCancelLine}));
        EXPECT_EQ(readiness(), Readiness::AfterMessage);
        EXPECT_EQ(countCalls(build, OpKind::ScanPoints), 0) << "nothing is gathered";
        EXPECT_EQ(queryAction(), kActionRebuild);
    }

    // A shown message does not stop the tool: once the layer has points the
    // next build gathers them.
    addPoints(1, {{1, 1, 0}, {2, 1, 0}, {3, 1, 0}});
    EXPECT_EQ(host.runLoop().buildText, "");
    EXPECT_EQ(countCalls(3, OpKind::ScanPoints, kGroupPrimary), 2) << "the first gathering";
    EXPECT_EQ(readiness(), Readiness::AfterMessage);
    EXPECT_EQ(queryAction(), kActionNone);
}

TEST_F(BuildDriverTest, ThreePrimaryPointsAreEnoughToGather)
{
    useLayers();
    primaryPoints(host, 3);
    activate();

    EXPECT_EQ(host.runLoop().buildText, "");
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(readiness(), Readiness::Ready);
    EXPECT_EQ(entryPoints(), (std::vector<int32_t>{0, 1, 2}));
    // Nothing is selected, so all three are moving points: the build after
    // the picks hands each of them to the host.
    ASSERT_NO_FATAL_FAILURE(pickLine(0, 1, 2));
    EXPECT_EQ(callsOf(host.buildCount(), OpKind::RelocatePoint).size(), 3u);
}

TEST_F(BuildDriverTest, ARefusedThirdOfFiveMovesHandsOverOnlyTheFirstTwo)
{
    standardMesh(host);
    host.faults().refuseMoveAt = 3;
    activate();
    host.runLoop();
    ASSERT_NO_FATAL_FAILURE(pickLine(kLineStart, kLineEnd, kObject));

    ASSERT_EQ(host.lastLoop().buildText, "Failed");
    EXPECT_EQ(host.messages, onlyMessage("Move points error"));
    const std::vector<simhost::OpCall> moves = callsOf(host.buildCount(), OpKind::RelocatePoint);
    ASSERT_EQ(moves.size(), 3u) << "no move is tried after the refused one";
    EXPECT_EQ(moves[0].point, 0);
    EXPECT_EQ(moves[0].result, 0);
    EXPECT_EQ(moves[0].position, (Vec3d{1, 0, 0}));
    EXPECT_EQ(moves[1].point, 1);
    EXPECT_EQ(moves[1].result, 0);
    EXPECT_EQ(moves[1].position, (Vec3d{2, 0, 0}));
    EXPECT_EQ(moves[2].point, 2);
    EXPECT_NE(moves[2].result, 0);
}

TEST_F(BuildDriverTest, BuildsWhilePickingMoveNothingAndClearThePendingAction)
{
    standardMesh(host);
    activate();
    EXPECT_EQ(host.runLoop().buildText, "");
    EXPECT_EQ(queryAction(), kActionNone);

    host.press(0);
    ASSERT_TRUE(host.click(kLineStart, kEventFlagCtrl));
    ASSERT_TRUE(host.click(kLineEnd, kEventFlagCtrl));

    EXPECT_EQ(host.buildCount(), 3);
    EXPECT_EQ(host.buildTexts.size(), 0u) << "every build succeeded";
    EXPECT_FALSE(drawsTheLine()) << "the object point is still to pick";
    EXPECT_EQ(queryAction(), kActionNone);
    for (int32_t build : {1, 2, 3})
        EXPECT_EQ(countCalls(build, OpKind::RelocatePoint), 0) << "build " << build;
}

}  // namespace
}  // namespace tavrotest
