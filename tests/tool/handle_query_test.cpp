// How often the host asks the tool where its handles stand: after every loop
// it asks how many there are, and their positions again only when the count
// changed or the tool built since the last answers (a handle stands where the
// tool's gathered point stands, which only a build moves). A scan offers a
// handle per point, so every needless question is a million calls.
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
        EXPECT_EQ(g_positionCalls, c.builds ? kHandles : 0);
        EXPECT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
    }
}

TEST_F(HandleQueryTest, HandlesFollowTheBuildThatMovedThem)
{
    pickAll(kOrigin, kEast, kObject);
    // With the toggle set the moving points were carried onto the line.
    EXPECT_TRUE(near(host.handles()[0].position, {2, 0, 0}));
    g_positionCalls = 0;
    host.press(kRight);
    EXPECT_EQ(g_positionCalls, 0);
    ASSERT_TRUE(host.dragHandle(kEast, kRight, {1, 0, 0}).has_value());
    EXPECT_EQ(g_positionCalls, kHandles);
    EXPECT_TRUE(near(host.handles()[0].position, {3, 0, 0}));
    EXPECT_TRUE(near(host.handles()[kEast].position, {10, 0, 0}));
}

TEST_F(HandleQueryTest, AHiddenHandleListIsAskedAfreshWhenShownAgain)
{
    host.toolEvent(0);  // hides the handles
    EXPECT_TRUE(host.handles().empty());
    g_positionCalls = 0;
    host.press(kLeft);
    EXPECT_EQ(g_positionCalls, kHandles);
    EXPECT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
}

}  // namespace
}  // namespace tavrotest
