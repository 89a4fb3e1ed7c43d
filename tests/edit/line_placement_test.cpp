// Line placement: the line, the offsets and the moves computed once the two
// line points and the object point are picked, seen through the positions the
// host is handed.
#include <cmath>
#include <vector>

#include "edit/line.h"
#include "tests/edit/edit_fixture.h"

namespace tavrotest {
namespace {

// Entries of the line mesh: the three selected points of the edited layer
// move; the line points lie in the background.
constexpr int32_t kObject = 0;
constexpr int32_t kCompanion = 1;
constexpr int32_t kLineStart = 3;
constexpr int32_t kLineEnd = 4;

class LinePlacementTest : public EditFixture {
protected:
    // Line from (0, 0, 0) to (4, 0, 0); the object point and two companions
    // move together.
    void buildLineMesh(Vec3d object)
    {
        useLayers();
        addPoints(1, {object, {2, 2, 0}, {1, 3, 0}}, true);
        addPoints(2, {{0, 0, 0}, {4, 0, 0}});
        activate();
        ASSERT_EQ(host.runLoop().buildText, "");
        // The handles stand at the mesh points in mesh order (the object
        // point may coincide with the line start).
        std::vector<Vec3d> meshPositions;
        for (const simhost::MeshPoint& point : host.mesh().points())
            meshPositions.push_back(point.position);
        ASSERT_EQ(entryPositions(), meshPositions);
    }

    void setPlaceOnLine(int32_t on)
    {
        ASSERT_NE(host.openPanel(), nullptr);
        ASSERT_EQ(host.type("Tavro mek", on), 2);
        ASSERT_EQ(panelValue("Tavro mek"), on);
    }

    // A right-button drag of the object handle: distance grows by the travel.
    void dragAlongLine(double travel)
    {
        ASSERT_TRUE(host.drag(kObject, kEventFlagRightButton, Vec3d{travel, 0, 0}));
        ASSERT_FALSE(host.lastLoop().buildFailed);
    }

    // The line's direction and the two offsets of the pick, which the host
    // sees only through the moves they add up to: read from the tool's state.
    Vec3d lineDirection() { return Vec3d{state().lineDirection.x, state().lineDirection.y, state().lineDirection.z}; }
    Vec3d slideOffset() { return Vec3d{state().slideOffset.x, state().slideOffset.y, state().slideOffset.z}; }
    Vec3d landOffset() { return Vec3d{state().landOffset.x, state().landOffset.y, state().landOffset.z}; }
};

struct PickCase {
    const char* name;
    Vec3d       object;
    double      distance;
    double      percent;
    double      remaining;
    Vec3d       slideOffset;
    Vec3d       landOffset;
    friend void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }
};

class LineFromPickTest : public LinePlacementTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(LineFromPickTest, ComputesLineOffsetsAndLandsTheObjectPointOnItsFoot)
{
    const PickCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(buildLineMesh(c.object));
    ASSERT_NO_FATAL_FAILURE(pickLine(kLineStart, kLineEnd, kObject));

    ASSERT_EQ(host.lastLoop().buildText, "");
    EXPECT_TRUE(drawsTheLine());
    EXPECT_DOUBLE_EQ(shown("Distance_1") + shown("_2"), 4.0) << "the line's length";
    EXPECT_EQ(lineDirection(), (Vec3d{1, 0, 0}));
    EXPECT_DOUBLE_EQ(shown("Distance_1"), c.distance);
    EXPECT_DOUBLE_EQ(shown("Percent"), c.percent);
    EXPECT_DOUBLE_EQ(shown("_2"), c.remaining);
    EXPECT_EQ(slideOffset(), c.slideOffset);
    EXPECT_EQ(landOffset(), c.landOffset);
    // Nothing is clamped: the object point lands on its foot, wherever it lies.
    EXPECT_EQ(host.positionOf(kObject), (Vec3d{c.distance, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Objects, LineFromPickTest,
    ::testing::Values(
        PickCase{"BesideTheLine", {1, 2, 0}, 1.0, 0.25, 3.0, {-1, 0, 0}, {-1, -2, 0}},
        PickCase{"BehindTheLineStart", {-2, 1, 0}, -2.0, -0.5, 6.0, {2, 0, 0}, {2, -1, 0}},
        PickCase{"BeyondTheLineEnd", {6, -1, 0}, 6.0, 1.5, -2.0, {-6, 0, 0}, {-6, 1, 0}},
        PickCase{"AtTheLineStart", {0, 0, 0}, 0.0, 0.0, 4.0, {0, 0, 0}, {0, 0, 0}}),
    [](const ::testing::TestParamInfo<PickCase>& info) { return std::string(info.param.name); });

struct ModeCase {
    const char* name;
    int32_t     placeOnLine;
    Vec3d       objectAtOne;     // object point at distance 1
    Vec3d       objectAtThree;   // object point at distance 3
    Vec3d       companionAtThree;
    friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class PlacementModeTest : public LinePlacementTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(PlacementModeTest, MovesTheSelectionToTheDistanceAlongTheLine)
{
    const ModeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(buildLineMesh(Vec3d{1, 2, 0}));
    ASSERT_NO_FATAL_FAILURE(setPlaceOnLine(c.placeOnLine));
    ASSERT_NO_FATAL_FAILURE(pickLine(kLineStart, kLineEnd, kObject));
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 1.0);
    EXPECT_EQ(host.positionOf(kObject), c.objectAtOne);

    ASSERT_NO_FATAL_FAILURE(dragAlongLine(2.0));

    EXPECT_DOUBLE_EQ(shown("Distance_1"), 3.0);
    EXPECT_DOUBLE_EQ(shown("Percent"), 0.75);
    EXPECT_DOUBLE_EQ(shown("_2"), 1.0);
    EXPECT_EQ(host.positionOf(kObject), c.objectAtThree);
    EXPECT_EQ(host.positionOf(kCompanion), c.companionAtThree);
    // The reference points are never moved.
    EXPECT_EQ(host.positionOf(kLineStart), (Vec3d{0, 0, 0}));
    EXPECT_EQ(host.positionOf(kLineEnd), (Vec3d{4, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PlacementModeTest,
    ::testing::Values(ModeCase{"OnTheLine", 1, {1, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                      ModeCase{"ParallelToTheLine", 0, {1, 2, 0}, {3, 2, 0}, {4, 2, 0}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

TEST_F(LinePlacementTest, ASlantedLineMeasuresTheDistanceAlongItsOwnDirection)
{
    useLayers();
    addPoints(1, {{4, 1, 1}, {4, 2, 3}, {5, 1, 1}}, true);
    addPoints(2, {{1, 1, 1}, {3, 3, 2}});
    activate();
    host.runLoop();
    ASSERT_NO_FATAL_FAILURE(pickLine(kLineStart, kLineEnd, kObject));

    const double third = 1.0 / 3.0;
    EXPECT_DOUBLE_EQ(shown("Distance_1") + shown("_2"), 3.0) << "the line's length";
    const Vec3d direction = lineDirection();
    EXPECT_DOUBLE_EQ(direction.x, 2 * third);
    EXPECT_DOUBLE_EQ(direction.y, 2 * third);
    EXPECT_DOUBLE_EQ(direction.z, third);
    EXPECT_DOUBLE_EQ(shown("Distance_1"), 2.0);
    EXPECT_DOUBLE_EQ(shown("Percent"), 2 * third);
    EXPECT_DOUBLE_EQ(shown("_2"), 1.0);
    EXPECT_EQ(landOffset(), (Vec3d{-3, 0, 0}));
    const Vec3d slide = slideOffset();
    EXPECT_NEAR(slide.x, -4 * third, 1e-12);
    EXPECT_NEAR(slide.y, -4 * third, 1e-12);
    EXPECT_NEAR(slide.z, -2 * third, 1e-12);
    // The object point lands on its foot, start + 2 * direction; the others
    // keep their offsets from it.
    const Vec3d foot = host.positionOf(kObject);
    EXPECT_NEAR(foot.x, 7 * third, 1e-12);
    EXPECT_NEAR(foot.y, 7 * third, 1e-12);
    EXPECT_NEAR(foot.z, 5 * third, 1e-12);
    const Vec3d companion = host.positionOf(kCompanion);
    EXPECT_NEAR(companion.x - foot.x, 0, 1e-12);
    EXPECT_NEAR(companion.y - foot.y, 1, 1e-12);
    EXPECT_NEAR(companion.z - foot.z, 2, 1e-12);
}

TEST_F(LinePlacementTest, AReferenceObjectPointStaysWhileTheMovingPointsFollowIt)
{
    useLayers();
    addPoints(1, {{5, 5, 0}, {6, 5, 0}, {5, 7, 1}}, true);
    addPoints(2, {{0, 0, 0}, {4, 0, 0}, {1, 2, 0}});
    activate();
    host.runLoop();
    constexpr int32_t kReferenceObject = 5;
    ASSERT_NO_FATAL_FAILURE(pickLine(kLineStart, kLineEnd, kReferenceObject));

    // Carried as if attached to the object point brought to (1, 0, 0).
    EXPECT_EQ(host.positionOf(0), (Vec3d{5, 3, 0}));
    EXPECT_EQ(host.positionOf(1), (Vec3d{6, 3, 0}));
    EXPECT_EQ(host.positionOf(2), (Vec3d{5, 5, 1}));
    EXPECT_EQ(host.positionOf(kReferenceObject), (Vec3d{1, 2, 0}));

    ASSERT_TRUE(host.drag(0, kEventFlagRightButton, Vec3d{2, 0, 0}));
    EXPECT_EQ(host.positionOf(0), (Vec3d{7, 3, 0}));
    EXPECT_EQ(host.positionOf(kReferenceObject), (Vec3d{1, 2, 0}));
    for (const simhost::OpCall& move : host.calls()) {
        if (move.kind == simhost::OpKind::RelocatePoint) {
            EXPECT_LT(move.point, 3) << "only moving points are handed to the host";
        }
    }
}

// Found by the validator: points already near the largest double, moved
// again, overflowed and were handed to the host as infinite positions. The
// overflow may come in any one coordinate.
class OverflowingMove : public EditFixture, public ::testing::WithParamInterface<int> {};

TEST_P(OverflowingMove, FailsTheBuildInsteadOfHandingTheHostAnInfinitePosition)
{
    const int axis = GetParam();
    auto along = [axis](double v) {
        return Vec3d{axis == 0 ? v : 0.0, axis == 1 ? v : 0.0, axis == 2 ? v : 0.0};
    };
    addPoints(1, {along(0), along(1), along(1.7e308)});
    activate();
    host.runLoop();
    ASSERT_NO_FATAL_FAILURE(pickLine(0, 1, 0));
    ASSERT_FALSE(host.lastLoop().buildFailed);
    ASSERT_NE(host.openPanel(), nullptr);
    host.calls().clear();

    ASSERT_EQ(host.type("Distance_1", 1e308), 2);

    EXPECT_TRUE(host.lastLoop().buildFailed);
    EXPECT_EQ(host.messages, onlyMessage("Move points error"));
    for (const simhost::OpCall& call : host.calls()) {
        if (call.kind == simhost::OpKind::RelocatePoint) {
            EXPECT_TRUE(std::isfinite(call.position.x) && std::isfinite(call.position.y) &&
                        std::isfinite(call.position.z))
                << "point " << call.point;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Axes, OverflowingMove, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(1, "XYZ"[info.param]); });

// normalise is reached through the host only with a line of nonzero length,
// so its zero case is checked on the function itself.
TEST(Normalise, ZeroVectorGivesZeroVector)
{
    tavro::Vec3 zero{0, 0, 0};
    tavro::Vec3 out{7, 7, 7};
    tavro::normalise(&zero, &out);
    EXPECT_EQ(out.x, 0.0);
    EXPECT_EQ(out.y, 0.0);
    EXPECT_EQ(out.z, 0.0);
}

TEST(Normalise, WritesTheUnitVectorOverItsOwnSource)
{
    tavro::Vec3 v{0, 3, -4};
    tavro::normalise(&v, &v);
    EXPECT_DOUBLE_EQ(v.x, 0.0);
    EXPECT_DOUBLE_EQ(v.y, 0.6);
    EXPECT_DOUBLE_EQ(v.z, -0.8);
}

}  // namespace
}  // namespace tavrotest
