// How often the host asks the tool where its handles stand: after every loop
// it asks how many there are; their positions it asks when it first needs
// them after the count changed or the tool built (a handle stands where the
// tool's gathered point stands, which only a build moves), and only then. A
// scan offers a handle per point, so every needless question is a million
// calls.
#include <string>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

HandlePositionFn g_toolsHandlePosition = nullptr;
int g_positionCalls = 0;

int32_t HOST_ABI countedHandlePosition(void* instance, int32_t unused, int32_t handle, double* out)
{
    ++g_positionCalls;
    return g_toolsHandlePosition(instance, unused, handle, out);
}

class HandleQueryTest : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        buildMesh();
        startPicking();
        g_toolsHandlePosition = host.table().handlePosition;
        host.table().handlePosition = countedHandlePosition;
        g_positionCalls = 0;
    }
};

struct QueryCase {
    const char* what;
    void (*step)(simhost::Host&);
    bool builds;
};

const QueryCase kQueryCases[] = {
    {"a press", [](simhost::Host& host) { host.press(kLeft); }, false},
    {"a loop with nothing pending", [](simhost::Host& host) { host.runLoop(); }, false},
    {"a pick", [](simhost::Host& host) { host.dragHandle(kOrigin, kCtrl, {}); }, true},
    {"a typed value", [](simhost::Host& host) {
         host.openPanel();
         host.type("Percent", 0.5);
     }, true},
};

TEST_F(HandleQueryTest, PositionsAreAskedAgainOnlyAfterABuild)
{
    for (const QueryCase& c : kQueryCases) {
        SCOPED_TRACE(c.what);
        g_positionCalls = 0;
        const int32_t buildsBefore = host.buildCount();
        c.step(host);
        ASSERT_EQ(host.buildCount() != buildsBefore, c.builds);
        EXPECT_EQ(g_positionCalls, 0) << "asked before anything needed them";
        EXPECT_EQ(host.handleCount(), static_cast<size_t>(kHandles));
        EXPECT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
        EXPECT_EQ(g_positionCalls, c.builds ? kHandles : 0);
        host.handles();
        EXPECT_EQ(g_positionCalls, c.builds ? kHandles : 0) << "asked again with nothing built";
    }
}

TEST_F(HandleQueryTest, BuildsThatNothingLooksAtInBetweenAreAskedAboutOnce)
{
    host.openPanel();
    const int32_t buildsBefore = host.buildCount();
    for (double percent : {0.25, 0.5, 0.75})
        host.type("Percent", percent);
    ASSERT_EQ(host.buildCount(), buildsBefore + 3);
    EXPECT_EQ(g_positionCalls, 0);
    EXPECT_EQ(host.nearestHandle({2, 2, 0}), kObject);
    EXPECT_EQ(g_positionCalls, kHandles);
}

TEST_F(HandleQueryTest, HandlesFollowTheBuildThatMovedThem)
{
    pickAll(kOrigin, kEast, kObject);
    // With the toggle set the moving points were carried onto the line.
    EXPECT_TRUE(near(host.handles()[0].position, {2, 0, 0}));
    g_positionCalls = 0;
    host.press(kRight);
    ASSERT_TRUE(host.dragHandle(kEast, kRight, {1, 0, 0}).has_value());
    EXPECT_TRUE(near(host.handles()[0].position, {3, 0, 0}));
    EXPECT_EQ(g_positionCalls, kHandles);
    EXPECT_TRUE(near(host.handles()[kEast].position, {10, 0, 0}));
}

TEST_F(HandleQueryTest, AHiddenHandleListIsAskedAfreshWhenShownAgain)
{
    host.toolEvent(0);  // hides the handles
    EXPECT_TRUE(host.handles().empty());
    g_positionCalls = 0;
    host.press(kLeft);
    EXPECT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
    EXPECT_EQ(g_positionCalls, kHandles);
}

}  // namespace
}  // namespace tavrotest
