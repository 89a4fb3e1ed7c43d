// The host's count of position changes, which lets the command line skip
// comparing a million points after a step that moved none: whenever a point
// stands elsewhere after a step, the count changed; a step that only asks,
// presses or writes the moves into the mesh leaves it as it was.
#include <string>
#include <vector>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

struct ChangeCase {
    const char* name;
    const char* what;
    void (*step)(simhost::Host&);
    bool moves;  // whether some point stands elsewhere after the step
};

const ChangeCase kChangeCases[] = {
    {"Loop", "a loop with nothing pending", [](simhost::Host& host) { host.runLoop(); }, false},
    {"Press", "a press", [](simhost::Host& host) { host.press(kRight); }, false},
    {"Drag", "a drag", [](simhost::Host& host) { host.dragHandle(kEast, kRight, {1, 0, 0}); }, true},
    {"RefusedBuild", "a build refused at its first move, whose edit is dropped",
     [](simhost::Host& host) {
         host.faults().fromBuild = host.buildCount() + 1;
         host.faults().refuseMoveAt = 1;
         host.dragHandle(kEast, kRight, {1, 0, 0});
     },
     true},
    {"ActivationOverAnOpenEdit", "an activation over an open edit, which drops its moves",
     [](simhost::Host& host) {
         // The tool lets its blocks go first: activated anew without that,
         // it would leak them.
         host.table().releaseTool(host.instance());
         host.activate();
     },
     true},
    {"Release", "a release, which writes the moves into the mesh", [](simhost::Host& host) { host.release(); }, false},
};

class PositionChangeTest : public ToolFixture, public ::testing::WithParamInterface<ChangeCase> {
protected:
    std::vector<Vec3d> positions()
    {
        std::vector<Vec3d> all;
        for (size_t i = 0; i < host.mesh().points().size(); ++i)
            all.push_back(host.positionOf(static_cast<int32_t>(i)));
        return all;
    }
};

TEST_P(PositionChangeTest, TheCountChangesExactlyWhenAPointMoved)
{
    enterMovingMode();  // the moving points carried onto the line, in an open edit
    const std::vector<Vec3d> before = positions();
    const uint64_t changesBefore = host.positionChanges();
    SCOPED_TRACE(GetParam().what);
    GetParam().step(host);
    EXPECT_EQ(positions() != before, GetParam().moves);
    EXPECT_EQ(host.positionChanges() != changesBefore, GetParam().moves);
}

INSTANTIATE_TEST_SUITE_P(Steps, PositionChangeTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrotest
