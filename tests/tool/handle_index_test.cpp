// Handle indices that name no gathered point are ignored: nothing is picked,
// moved or written, whatever a misbehaving host passes.
#include <climits>
#include <ostream>
#include <string>

#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

// The stage decides which indices are out of range: before the first build no point is gathered,
// so even handle 0 names nothing; later kHandles is the first index past the end.
enum class Stage { BeforeGathering, Picking, Moving };

struct IndexCase {
    const char* name;
    Stage       stage;
    int32_t     handle;
};
void PrintTo(const IndexCase& c, std::ostream* out)
{
    *out << c.name;
}

// The extremes INT32_MAX and INT32_MIN sit beside the near misses -1 and kHandles, so a bounds
// check that is off by one or overflows shows up.
const IndexCase kIndexCases[] = {
    {"BeforeGatheringHandleZero", Stage::BeforeGathering, 0},
    {"BeforeGatheringNegative", Stage::BeforeGathering, -1},
    {"PickingNegative", Stage::Picking, -1},
    {"PickingPointCount", Stage::Picking, kHandles},
    {"PickingHuge", Stage::Picking, INT32_MAX},
    {"PickingMostNegative", Stage::Picking, INT32_MIN},
    {"MovingNegative", Stage::Moving, -1},
    {"MovingPointCount", Stage::Moving, kHandles},
    {"MovingHuge", Stage::Moving, INT32_MAX},
};

class HandleIndexTest : public ToolFixture, public ::testing::WithParamInterface<IndexCase> {
protected:
    void SetUp() override
    {
        // The base has to load the module before any stage can activate the tool.
        ToolFixture::SetUp();
        switch (GetParam().stage) {
        case Stage::BeforeGathering:
            buildMesh();
            activate();
            break;
        case Stage::Picking:
            buildMesh();
            startPicking();
            break;
        case Stage::Moving:
            enterMovingMode();
            break;
        }
    }
};

TEST_P(HandleIndexTest, DragOnANonHandlePicksAndMovesNothing)
{
    const IndexCase& c = GetParam();
    for (int32_t flags : {kCtrl, kLeft, kRight}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        // Taken afresh for each flag, so a change is pinned to the button or modifier that caused
        // it.
        ToolFields before = snapshot();
        if (c.stage == Stage::BeforeGathering) {
            // The handler alone: the host's loop would run the first build.
            EXPECT_EQ(callDrag(c.handle, flags, {5, 0, 0}), c.handle);
        } else {
            // The handler returns the handle even when it ignores it, so the result alone proves
            // little; no action, no build and no drawing show that nothing was picked.
            EXPECT_EQ(host.dragHandleUnchecked(c.handle, flags, {5, 0, 0}), c.handle);
            EXPECT_EQ(host.lastLoop().action, kActionNone);
            EXPECT_FALSE(host.lastLoop().built);
            EXPECT_FALSE(host.lastLoop().drew);
        }
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_P(HandleIndexTest, HandlePositionOfANonHandleWritesNothing)
{
    // The -7 filler makes any write visible, even one of zeros, which an array starting at zero
    // would hide.
    double out[3] = {-7, -7, -7};
    EXPECT_EQ(callHandlePosition(GetParam().handle, out), 0);
    EXPECT_EQ((Vec3d{out[0], out[1], out[2]}), (Vec3d{-7, -7, -7}));
}

INSTANTIATE_TEST_SUITE_P(Indices, HandleIndexTest, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrotest
