// A host whose counts disagree with what its scans visit: the arrays sized
// at the first build are never written past (the sanitizer build watches), the
// scan that overflows fails the build with its own message, and counts that
// cannot be allocated fail before the heap is asked.
#include <cstdint>
#include <vector>

#include "tests/edit/edit_fixture.h"

namespace tavrotest {
namespace {

using simhost::OpKind;

// Point k of a call stands at (k, layer, 0), so layers never share a position, but a second call
// for the same layer repeats the first one's positions. Mesh indices follow the order of the
// calls, which the polygons below rely on.
void points(simhost::Host& host, int32_t layer, int n, bool selected = false)
{
    for (int k = 0; k < n; ++k)
        host.mesh().addPoint(layer, Vec3d{static_cast<double>(k), static_cast<double>(layer), 0}, selected);
}

// One mismatch between counts and scans. The arrangement runs after the standard layers are set
// and before activation, so the first build already sizes its arrays from the false count.
struct OverflowCase {
    const char* name;
    void (*arrange)(simhost::Host& host);
    const char* message;
    friend void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }
};

class ScanOverflowTest : public EditFixture, public ::testing::WithParamInterface<OverflowCase> {};

// The message is what tells the scans apart: point scans of the moving side report a point error,
// while background points, polygons and their vertices all report a polygon error.
TEST_P(ScanOverflowTest, FailsTheBuildWithThatScansMessage)
{
    const OverflowCase& c = GetParam();
    useStandardLayers(host.mesh());
    c.arrange(host);
    activate();

    EXPECT_EQ(host.runLoop().buildText, "Failed");
    EXPECT_EQ(host.messages, onlyMessage(c.message));
    EXPECT_EQ(readiness(), Readiness::Failed);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScanOverflowTest,
    ::testing::Values(
        OverflowCase{"PrimaryScan",
                     [](simhost::Host& h) {
                         points(h, 1, 4);
                         // Four points are visited against a reported 3, and no background count
                         // adds room, so the fourth has no entry.
                         h.faults().pointCountOverride[{kGroupForeground, kModeAll}] = 3;
                     },
                     "Point scanning error"},
        OverflowCase{"ForegroundScan",
                     [](simhost::Host& h) {
                         points(h, 1, 2, true);
                         points(h, 1, 2);
                         // The two selected points alone would fit the reported 3; together with
                         // the two unselected ones they make 4.
                         h.faults().pointCountOverride[{kGroupForeground, kModeAll}] = 3;
                     },
                     "Point scanning error"},
        OverflowCase{"BackgroundPointScan",
                     [](simhost::Host& h) {
                         points(h, 1, 3);
                         points(h, 2, 3);
                         // Room for 3 + 1 = 4 entries, while the scans visit 3 + 3 = 6.
                         h.faults().pointCountOverride[{kGroupBackground, kModeAll}] = 1;
                     },
                     "Polygon scanning error"},
        OverflowCase{"BackgroundPolygonScan",
                     [](simhost::Host& h) {
                         points(h, 1, 3);
                         points(h, 2, 3);
                         h.mesh().addPolygon(2, {3, 4, 5});
                         // Both polygons use the same three background points, so the point arrays
                         // suffice and only the second polygon exceeds the reported count of 1.
                         h.mesh().addPolygon(2, {5, 4, 3});
                         h.faults().polygonCountOverride[kGroupBackground] = 1;
                     },
                     "Polygon scanning error"},
        OverflowCase{"VertexOutsideTheBackgroundWithNoRoom",
                     [](simhost::Host& h) {
                         points(h, 1, 3);
                         points(h, 2, 2);
                         points(h, 9, 1);  // layer 9 is neither foreground nor background
                         // The counts are true here: 3 + 2 = 5 entries, all filled by the scans.
                         // Vertex 5 is the layer 9 point and would need a sixth.
                         h.mesh().addPolygon(2, {3, 5, 4});
                     },
                     "Polygon scanning error"}),
    [](const ::testing::TestParamInfo<OverflowCase>& info) { return std::string(info.param.name); });

struct GrowthCase {
    const char* name;
    int         backgroundPoints;  // 0: the moving entries end the arrays
    friend void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }
};

class PrimaryLayerGrowthTest : public EditFixture, public ::testing::WithParamInterface<GrowthCase> {};

// The arrays keep the size of the first build, so a fourth primary point has no place among three
// moving entries. With background points it would land on the first reference entry, without them
// past the end; both must fail alike.
TEST_P(PrimaryLayerGrowthTest, MorePrimaryPointsThanAtTheFirstBuildFailTheScan)
{
    useStandardLayers(host.mesh());
    points(host, 1, 3);
    points(host, 2, GetParam().backgroundPoints);
    activate();
    ASSERT_EQ(host.runLoop().buildText, "");

    points(host, 1, 1);
    // Built directly, because after a successful build the tool asks for none and the loop would
    // not run one.
    EXPECT_STREQ(host.build(), "Failed");
    EXPECT_EQ(host.messages, onlyMessage("Point scanning error"));
    EXPECT_EQ(readiness(), Readiness::Failed);
}

INSTANTIATE_TEST_SUITE_P(Arrays, PrimaryLayerGrowthTest,
                         ::testing::Values(GrowthCase{"ReferenceEntriesBehind", 2}, GrowthCase{"NothingBehind", 0}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

// Reported counts that must be rejected by arithmetic alone. The polygon count uses -2 for "no
// override" because -1 is itself a tested value.
struct CountCase {
    const char* name;
    std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>> pointCounts;  // (group, mode) -> count
    int32_t     polygonCount;  // background polygons reported; -2: the mesh's own
    int32_t     requests;      // heap requests the build makes before it fails
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class UnallocatableCountTest : public EditFixture, public ::testing::WithParamInterface<CountCase> {};

TEST_P(UnallocatableCountTest, FailsWithMemoryErrorBeforeAskingTheHeap)
{
    const CountCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(loadProbe());
    useStandardLayers(host.mesh());
    points(host, 1, 3);
    points(host, 2, 2);
    host.mesh().addPolygon(2, {3, 4});
    for (const auto& [key, count] : c.pointCounts)
        host.faults().pointCountOverride[key] = count;
    if (c.polygonCount != -2)
        host.faults().polygonCountOverride[kGroupBackground] = c.polygonCount;
    activate();
    // Zeroed after activation, so that only the requests of the build itself are counted.
    heap().requests = 0;

    EXPECT_EQ(host.runLoop().buildText, "Failed");
    EXPECT_EQ(host.messages, onlyMessage("Memory error"));
    EXPECT_EQ(readiness(), Readiness::Failed);
    EXPECT_EQ(heap().requests, c.requests);
    // Matters for the polygon cases, where two point arrays were already taken and must be given
    // back.
    EXPECT_EQ(heap().liveBlocks, 0);
}

constexpr std::pair<int32_t, int32_t> kForegroundAll{kGroupForeground, kModeAll};
constexpr std::pair<int32_t, int32_t> kBackgroundAll{kGroupBackground, kModeAll};
// The smallest count whose Vec3 entries take more bytes than a 32-bit size holds.
constexpr int32_t kTooManyPoints = INT32_MAX / 24 + 1;

// Each count just crosses a limit: 89478486 points of 24 bytes take 2147483664 bytes, 17 more than
// INT32_MAX, and 268435456 polygons of 8 bytes take 2147483648, one more. The two INT32_MAX counts
// add up to 4294967294, which would wrap to -2 in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Counts, UnallocatableCountTest,
    ::testing::Values(CountCase{"NegativeForegroundCount", {{kForegroundAll, -100}}, -2, 0},
                      CountCase{"NegativeBackgroundCount", {{kBackgroundAll, -100}}, -2, 0},
                      CountCase{"PointBytesBeyond32Bits", {{kForegroundAll, kTooManyPoints}}, -2, 0},
                      CountCase{"PointCountSumBeyond32Bits", {{kForegroundAll, INT32_MAX}, {kBackgroundAll, INT32_MAX}},
                                -2, 0},
                      // The point arrays are taken; the polygon array is not asked for.
                      CountCase{"NegativePolygonCount", {}, -1, 2},
                      CountCase{"PolygonBytesBeyond32Bits", {}, INT32_MAX / 8 + 1, 2}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// Shows what happens to a polygon vertex that no scan gathered when the arrays still have a free
// entry.
class PolygonVertexTest : public EditFixture {
protected:
    // Nothing selected, so the one point of foreground layer 3 leaves room in
    // the arrays; one polygon vertex lies in layer 9, outside every group.
    void vertexMesh()
    {
        useStandardLayers(host.mesh());
        host.mesh().setForeground({1, 3});
        host.layerListText = "1";  // the layer query names the primary layer only
        points(host, 1, 3);
        points(host, 3, 1);
        points(host, 2, 2);
        points(host, 9, 1);
        // Indices are 0 to 2 on layer 1, 3 on layer 3, 4 and 5 on layer 2, and 6 on layer 9. The
        // counts give 4 + 2 = 6 entries and the scans fill 5, so exactly one is left for vertex 6.
        host.mesh().addPolygon(2, {4, 6, 5});
    }
};

TEST_F(PolygonVertexTest, AVertexOutsideTheBackgroundPointsIsAppendedWhenItFits)
{
    vertexMesh();
    activate();

    EXPECT_EQ(host.runLoop().buildText, "");
    // Point 3 is counted but not gathered, and the appended vertex comes after the background
    // points.
    EXPECT_EQ(entryPoints(), (std::vector<int32_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(entryPositions().back(), host.mesh().points()[6].position);
}

TEST_F(PolygonVertexTest, AVertexTheHostCannotLookUpIsPassedOver)
{
    vertexMesh();
    host.faults().lookUpNull = true;
    activate();

    EXPECT_EQ(host.runLoop().buildText, "");
    EXPECT_TRUE(host.messages.empty());
    // One look-up for each vertex of the polygon. Vertices 4 and 5 stay among the entries because
    // the point scan had already gathered them.
    EXPECT_EQ(countCalls(1, OpKind::LookUpPoint), 3);
    EXPECT_EQ(entryPoints(), (std::vector<int32_t>{0, 1, 2, 4, 5}));
}

}  // namespace
}  // namespace tavrotest
