// Gathering: which host points become moving and reference entries, in what
// order, and which host scans the first and later builds make.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "tests/edit/edit_fixture.h"

namespace tavrotest {
namespace {

using simhost::OpKind;

class GatherTest : public EditFixture {
protected:
    // A point per call, at a position that tells it apart: (index, layer, 0).
    int32_t point(int32_t layer, bool selected = false)
    {
        auto index = static_cast<int32_t>(host.mesh().points().size());
        return host.mesh().addPoint(layer, Vec3d{static_cast<double>(index), static_cast<double>(layer), 0},
                                    selected);
    }

    // Foreground layers 1 (primary) and 3; the layer query names only the
    // primary one, so activation accepts the selection.
    void useSecondForegroundLayer()
    {
        useLayers();
        host.mesh().setForeground({1, 3});
        host.layerListText = "1";
    }

    void firstBuild()
    {
        activate();
        ASSERT_EQ(host.runLoop().buildText, "");
        ASSERT_TRUE(host.lastLoop().built);
    }

    std::vector<Vec3d> meshPositions(const std::vector<int32_t>& points)
    {
        std::vector<Vec3d> result;
        for (int32_t p : points)
            result.push_back(host.mesh().points()[static_cast<size_t>(p)].position);
        return result;
    }
};

TEST_F(GatherTest, EntriesStandMovingThenBackgroundThenNewVerticesThenForeground)
{
    useSecondForegroundLayer();
    const int32_t p0 = point(1, true);
    const int32_t b0 = point(2);
    const int32_t p1 = point(1);
    const int32_t f0 = point(3);
    const int32_t p2 = point(1, true);
    const int32_t h0 = point(9);  // layer 9 is neither foreground nor background
    const int32_t b1 = point(2);
    const int32_t p3 = point(1);
    const int32_t h1 = point(9);
    const int32_t f1 = point(3, true);  // selected, but not in the edited layer
    const int32_t p4 = point(1, true);
    const int32_t b2 = point(2);
    host.mesh().addPolygon(2, {b1, h1, b0});
    host.mesh().addPolygon(2, {h0, h1, b2});
    // Two vertices lie outside the background points; the host counts two
    // more background points than it visits, so that they fit.
    host.faults().pointCountOverride[{kGroupBackground, kModeAll}] = 5;

    firstBuild();

    // Only the selected points of the edited layer move, so they come first;
    // the selected point of layer 3 and the unselected ones of layer 1 are
    // reference points, after the vertices of both polygons.
    const std::vector<int32_t> expected{p0, p2, p4, b0, b1, b2, h1, h0, p1, f0, p3, f1};
    EXPECT_EQ(entryPoints(), expected);
    EXPECT_EQ(entryPositions(), meshPositions(expected));
}

TEST_F(GatherTest, WithNothingSelectedEveryPrimaryPointMovesAndNoForegroundScanIsMade)
{
    useSecondForegroundLayer();
    const int32_t p0 = point(1);
    point(3, true);  // a selection elsewhere does not count for the edited layer
    const int32_t p1 = point(1);
    const int32_t b0 = point(2);
    const int32_t p2 = point(1);
    const int32_t p3 = point(1);

    firstBuild();
    ASSERT_EQ(host.build(), nullptr);

    // Every point of the edited layer is a moving point, ahead of the rest.
    EXPECT_EQ(entryPoints(), (std::vector<int32_t>{p0, p1, p2, p3, b0}));
    for (int32_t build : {1, 2})
        EXPECT_EQ(countCalls(build, OpKind::ScanPoints, kGroupForeground), 0) << "build " << build;
}

TEST_F(GatherTest, SharedVerticesAndVerticesAmongTheBackgroundPointsGiveOneEntry)
{
    // Nothing selected, so the points of layer 3 leave room that the
    // vertices outside the background layer can take.
    useSecondForegroundLayer();
    const int32_t p0 = point(1);
    const int32_t p1 = point(1);
    const int32_t p2 = point(1);
    for (int k = 0; k < 3; ++k)
        point(3);
    const int32_t b0 = point(2);
    const int32_t b1 = point(2);
    const int32_t h0 = point(9);
    const int32_t h1 = point(9);
    const int32_t h2 = point(9);
    host.mesh().addPolygon(2, {b0, h0, h1});
    host.mesh().addPolygon(2, {h1, b1, h0, h2});
    host.mesh().addPolygon(2, {h2, b0});

    firstBuild();

    const std::vector<int32_t> expected{p0, p1, p2, b0, b1, h0, h1, h2};
    EXPECT_EQ(entryPoints(), expected);
    EXPECT_EQ(entryPositions(), meshPositions(expected));
    EXPECT_EQ(countCalls(1, OpKind::LookUpPoint), 9);
}

// Every entry holds the host's coordinates bit for bit, among them those a
// copy through the x87 registers under another precision or with denormal
// operands flagged could change or flag: the least subnormal, the double
// after 1, minus zero. Moving points, background points, a vertex only a
// polygon names, and foreground points alike.
TEST_F(GatherTest, EntriesHoldTheHostsCoordinatesBitForBit)
{
    useSecondForegroundLayer();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double above = std::nextafter(1.0, 2.0);
    simhost::Mesh& mesh = host.mesh();
    const int32_t p0 = mesh.addPoint(1, {tiny, above, -0.0}, true);
    const int32_t p1 = mesh.addPoint(1, {above, -tiny, 3}, true);
    const int32_t p2 = mesh.addPoint(1, {-0.0, 0, above}, true);
    const int32_t b0 = mesh.addPoint(2, {-tiny, -0.0, above});
    const int32_t h0 = mesh.addPoint(9, {above, tiny, -tiny});
    const int32_t f0 = mesh.addPoint(3, {tiny, tiny, above});
    mesh.addPolygon(2, {b0, h0, b0});
    host.faults().pointCountOverride[{kGroupBackground, kModeAll}] = 2;

    firstBuild();

    auto bits = [](const Vec3d& p) { return std::array{std::bit_cast<uint64_t>(p.x), std::bit_cast<uint64_t>(p.y),
                                                       std::bit_cast<uint64_t>(p.z)}; };
    const std::vector<int32_t> expected{p0, p1, p2, b0, h0, f0};
    const std::vector<Vec3d> entries = entryPositions();
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(bits(entries[k]), bits(mesh.points()[static_cast<size_t>(expected[k])].position)) << "entry " << k;
}

TEST_F(GatherTest, NoBackgroundPointsMeansNoBackgroundPointScan)
{
    useLayers();
    const int32_t p0 = point(1, true);
    const int32_t p1 = point(1);
    const int32_t p2 = point(1, true);
    const int32_t p3 = point(1);

    firstBuild();

    EXPECT_EQ(entryPoints(), (std::vector<int32_t>{p0, p2, p1, p3}));
    EXPECT_EQ(countCalls(1, OpKind::ScanPoints, kGroupBackground), 0);
    EXPECT_EQ(countCalls(1, OpKind::ScanPoints, kGroupForeground), 1);
}

TEST_F(GatherTest, NoBackgroundPolygonsMeansNoPolygonArrayAndNoVertexPass)
{
    loadProbe();
    useLayers();
    for (int k = 0; k < 3; ++k)
        point(1);
    const int32_t b0 = point(2);

    activate();
    heap().requests = 0;
    ASSERT_EQ(host.runLoop().buildText, "");

    EXPECT_EQ(entryPoints().back(), b0);
    EXPECT_EQ(countCalls(1, OpKind::ScanPolygons), 0);
    EXPECT_EQ(countCalls(1, OpKind::LookUpPoint), 0);
    EXPECT_EQ(heap().requests, 2) << "only the two point arrays";
}

TEST_F(GatherTest, TheVertexPassReleasesItsLookUpSetWhenItEnds)
{
    loadProbe();
    useLayers();
    for (int k = 0; k < 3; ++k)
        point(1);
    const int32_t b0 = point(2);
    const int32_t b1 = point(2);
    const int32_t b2 = point(2);
    host.mesh().addPolygon(2, {b0, b1, b2});

    activate();
    heap().requests = 0;
    heap().releases = 0;
    ASSERT_EQ(host.runLoop().buildText, "");

    EXPECT_EQ(heap().requests, 4);
    EXPECT_EQ(heap().releases, 1);
    EXPECT_EQ(heap().liveBlocks, 3) << "the point arrays and the polygon array stay";
}

TEST_F(GatherTest, LaterBuildsRefreshTheMovingEntriesAndKeepTheReferenceEntries)
{
    useLayers();
    const int32_t p0 = point(1, true);
    const int32_t p1 = point(1);
    const int32_t p2 = point(1, true);
    const int32_t b0 = point(2);
    firstBuild();
    const std::vector<Vec3d> first = entryPositions();
    ASSERT_EQ(first, meshPositions({p0, p2, b0, p1}));

    auto& points = host.mesh().points();
    points[static_cast<size_t>(p0)].position = Vec3d{10, 11, 12};
    points[static_cast<size_t>(p1)].position = Vec3d{20, 21, 22};
    points[static_cast<size_t>(b0)].position = Vec3d{30, 31, 32};
    ASSERT_EQ(host.build(), nullptr);

    // The moving entry p0 stands where the host has it now, the others where
    // they stood at the first build.
    const std::vector<Vec3d> expected{Vec3d{10, 11, 12}, first[1], first[2], first[3]};
    EXPECT_EQ(entryPositions(), expected);
}

TEST_F(GatherTest, FirstBuildScansThePrimaryLayerTwiceLaterBuildsOnceAndNothingElse)
{
    useLayers();
    for (int k = 0; k < 3; ++k)
        point(1, k == 1);
    point(2);
    host.mesh().addPolygon(2, {3});
    firstBuild();
    ASSERT_EQ(host.build(), nullptr);
    ASSERT_EQ(host.build(), nullptr);

    EXPECT_EQ(countCalls(1, OpKind::ScanPoints, kGroupPrimary), 2);
    for (int32_t build : {2, 3}) {
        EXPECT_EQ(countCalls(build, OpKind::ScanPoints, kGroupPrimary), 1) << "build " << build;
        EXPECT_EQ(countCalls(build), 1) << "build " << build << " makes no other host call";
    }
}

// A host may give a point the null id (it numbers from 0, say): it is an id
// like any other. Listed by the background scan and again by polygons, or by
// two polygons only, that point still gives one entry.
struct NullIdCase {
    const char*              name;
    int32_t                  layerOfNullPoint;  // 2: a background point; 9: a polygon vertex only
    simhost::PointNumbering  numbering;         // gives mesh point 0 the null id
};

void PrintTo(const NullIdCase& c, std::ostream* os)
{
    *os << c.name;
}

class NullIdGather : public GatherTest, public ::testing::WithParamInterface<NullIdCase> {};

TEST_P(NullIdGather, ThePointWithTheNullIdGivesOneEntry)
{
    const NullIdCase& c = GetParam();
    useSecondForegroundLayer();
    const int32_t x0 = point(c.layerOfNullPoint);
    const int32_t p0 = point(1);
    const int32_t p1 = point(1);
    const int32_t p2 = point(1);
    point(3);  // room for a vertex outside the background
    point(3);
    const int32_t b1 = point(2);
    host.mesh().addPolygon(2, {b1, x0});
    host.mesh().addPolygon(2, {x0, b1});
    host.mesh().setNumbering(c.numbering);
    ASSERT_EQ(host.mesh().idOf(x0), nullptr);

    firstBuild();

    const std::vector<int32_t> expected = c.layerOfNullPoint == 2 ? std::vector<int32_t>{p0, p1, p2, x0, b1}
                                                                   : std::vector<int32_t>{p0, p1, p2, b1, x0};
    EXPECT_EQ(entryPoints(), expected);
    EXPECT_EQ(entryPositions(), meshPositions(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Numberings, NullIdGather,
    ::testing::Values(NullIdCase{"BackgroundPointFromZero", 2, {simhost::IdScheme::FromZero, 0}},
                      NullIdCase{"BackgroundPointSparse", 2, {simhost::IdScheme::Sparse, 8}},
                      NullIdCase{"VertexOnlyFromZero", 9, {simhost::IdScheme::FromZero, 0}},
                      NullIdCase{"VertexOnlySparse", 9, {simhost::IdScheme::Sparse, 16}}),
    [](const ::testing::TestParamInfo<NullIdCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrotest
