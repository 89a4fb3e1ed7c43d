// The simulated host's ways of numbering points: every scheme gives each
// point its own id and reads it back, and each has the shape a real host's
// ids have, so that the tests and the validator meet them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "simhost/mesh.h"

namespace {

using simhost::IdScheme;
using simhost::Mesh;
using simhost::PointNumbering;

constexpr int32_t kPoints = 2000;

// The points go in first and the numbering is set afterwards, so the ids come from a mesh
// renumbered when already full.
Mesh meshOf(PointNumbering numbering)
{
    Mesh mesh;
    for (int32_t i = 0; i < kPoints; ++i)
        mesh.addPoint(1, simhost::Vec3d{static_cast<double>(i), 0, 0});
    mesh.setNumbering(numbering);
    return mesh;
}

uintptr_t word(HostPointId id)
{
    return reinterpret_cast<uintptr_t>(id);
}

class Numbering : public ::testing::TestWithParam<IdScheme> {};

// The set's insert reports false for an id already seen, which catches two points sharing one;
// indexOf must then lead back from the id to the same index.
TEST_P(Numbering, EveryPointHasItsOwnIdAndIsFoundByIt)
{
    for (uint64_t salt : {0u, 3u, 77u}) {
        Mesh mesh = meshOf(PointNumbering{GetParam(), salt});
        std::set<uintptr_t> seen;
        for (int32_t i = 0; i < kPoints; ++i) {
            HostPointId id = mesh.idOf(i);
            EXPECT_TRUE(seen.insert(word(id)).second) << "point " << i << " shares its id";
            EXPECT_EQ(mesh.indexOf(id), i);
        }
    }
}

TEST_P(Numbering, PolygonsListTheIdsOfTheirVerticesAfterARenumbering)
{
    Mesh mesh;
    for (int32_t i = 0; i < 4; ++i)
        mesh.addPoint(2, simhost::Vec3d{});
    // The polygon is stored by index before the numbering changes, so the ids read below show
    // whether its list follows the new numbering and keeps the order 3, 0, 2.
    mesh.addPolygon(2, {3, 0, 2});
    mesh.setNumbering(PointNumbering{GetParam(), 9});
    const HostPointId* ids = mesh.polygonIds(0);
    ASSERT_EQ(mesh.polygons()[0].vertices.size(), 3u);
    EXPECT_EQ(ids[0], mesh.idOf(3));
    EXPECT_EQ(ids[1], mesh.idOf(0));
    EXPECT_EQ(ids[2], mesh.idOf(2));
}

INSTANTIATE_TEST_SUITE_P(Schemes, Numbering, ::testing::ValuesIn(simhost::kIdSchemes),
                         [](const ::testing::TestParamInfo<IdScheme>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the dashes are taken out.
                             std::string name = simhost::idSchemeName(info.param);
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// A null id can be a real point, so under this scheme null cannot serve as a sign for no point.
TEST(NumberingShapes, FromZeroGivesTheFirstPointTheNullId)
{
    EXPECT_EQ(meshOf({IdScheme::FromZero, 0}).idOf(0), nullptr);
    EXPECT_EQ(word(meshOf({IdScheme::FromOne, 0}).idOf(0)), 1u);
}

TEST(NumberingShapes, AddressLikeIdsAreAlignedEvenlySpacedAndHigh)
{
    Mesh mesh = meshOf({IdScheme::AddressLike, 4});
    const uintptr_t first = word(mesh.idOf(0));
    const uintptr_t stride = word(mesh.idOf(1)) - first;
    EXPECT_EQ(first % 16, 0u);
    EXPECT_EQ(stride % 16, 0u);
    EXPECT_GE(stride, 32u);
    EXPECT_GT(first, uintptr_t{0x7FFFFFFF}) << "the ids do not reach the high half of the address space";
    for (int32_t i = 1; i < kPoints; ++i)
        EXPECT_EQ(word(mesh.idOf(i)) - word(mesh.idOf(i - 1)), stride);
    // With a stride of at least 32, first + 8 lies past the first id and short of the second, so
    // the lookup must not round it to a neighbour.
    EXPECT_EQ(mesh.indexOf(reinterpret_cast<HostPointId>(first + 8)), -1) << "between two records";
    EXPECT_EQ(mesh.indexOf(nullptr), -1);
}

TEST(NumberingShapes, SparseIdsSpreadOverTheWholeWidthWithOnePointAtZero)
{
    Mesh mesh = meshOf({IdScheme::Sparse, 13});
    int zeros = 0;
    uintptr_t high = 0;
    for (int32_t i = 0; i < kPoints; ++i) {
        zeros += mesh.idOf(i) == nullptr ? 1 : 0;
        // Keeps the top byte of each id, a shift by 56 with 64-bit pointers, and gathers the bits
        // with OR; 0xFF then means that each of the eight is set in at least one id.
        high |= word(mesh.idOf(i)) >> (sizeof(uintptr_t) * 8 - 8);
    }
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(high, 0xFFu) << "every top bit is used by some id";
}

}  // namespace
