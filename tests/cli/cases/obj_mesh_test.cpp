// Meshes in OBJ: objects as layers, faces, and a round trip that gives back
// the very same positions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "simhost/cli/obj_mesh.h"
#include "simhost/cli/obj_number.h"

namespace clitest {
namespace {

using simhost::Vec3d;
using namespace simhost::cli;

ObjMesh readText(const std::string& text)
{
    std::istringstream in(text);
    return readObj(in, "test.obj");
}

// Keeps the order of the points, because writeObj takes positions separately from the mesh and
// they must line up by index.
std::vector<Vec3d> positionsOf(const ObjMesh& mesh)
{
    std::vector<Vec3d> result;
    for (const auto& p : mesh.mesh.points())
        result.push_back(p.position);
    return result;
}

// Writes the mesh with its own unedited positions and reads the text back, so a difference can
// only come from the writer or the reader.
ObjMesh roundTrip(const ObjMesh& mesh)
{
    std::ostringstream out;
    writeObj(out, mesh, positionsOf(mesh));
    return readText(out.str());
}

TEST(ObjMesh, EachObjectIsALayerAndWhatPrecedesTheFirstJoinsIt)
{
    // The first point comes before any object and must land in layer 1 with "first". Negative face
    // indices count back from the latest point: with six points read, -3 -2 -1 are the zero-based
    // 3, 4 and 5.
    ObjMesh mesh = readText("v 0 0 0\no first\nv 1 0 0\nv 1 1 0\nf 1 2 3\no second\nv 5 5 5\nv 6 5 5\nv 6 6 5\n"
                            "f -3 -2 -1\n");
    EXPECT_EQ(mesh.layerNames, (std::vector<std::string>{"first", "second"}));
    std::vector<int32_t> layers;
    for (const auto& p : mesh.mesh.points())
        layers.push_back(p.layer);
    EXPECT_EQ(layers, (std::vector<int32_t>{1, 1, 1, 2, 2, 2}));
    ASSERT_EQ(mesh.mesh.polygons().size(), 2u);
    EXPECT_EQ(mesh.mesh.polygons()[1].layer, 2);
    EXPECT_EQ(mesh.mesh.polygons()[1].vertices, (std::vector<int32_t>{3, 4, 5}));  // relative indices
}

struct RoundTripCase {
    const char* name;
    // Multiplies coordinates between -1000 and 1000, so each case exercises another range of
    // exponents.
    double      scale;
};

class ObjRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ObjRoundTrip, GivesBackLayersFacesAndTheSameDoubles)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    ObjMesh mesh;
    mesh.layerNames = {"front", "", "back"};  // layer 2 is empty
    for (int32_t layer : {1, 1, 1, 1, 3, 3, 3}) {
        Vec3d p{coordinate(random) * GetParam().scale, coordinate(random) * GetParam().scale,
                coordinate(random) * GetParam().scale};
        mesh.mesh.addPoint(layer, p);
    }
    // Faces here use zero-based point indices, whereas OBJ text counts from 1; the round trip has
    // to convert both ways.
    mesh.mesh.addPolygon(1, {0, 1, 2, 3});
    mesh.mesh.addPolygon(3, {4, 5, 6});

    ObjMesh back = roundTrip(mesh);
    ASSERT_EQ(back.mesh.points().size(), mesh.mesh.points().size());
    for (size_t i = 0; i < mesh.mesh.points().size(); ++i) {
        // Compared without a tolerance, since the promise is the same double and not a close one.
        EXPECT_EQ(back.mesh.points()[i].position, mesh.mesh.points()[i].position) << "point " << i;
        EXPECT_EQ(back.mesh.points()[i].layer, mesh.mesh.points()[i].layer) << "point " << i;
    }
    ASSERT_EQ(back.mesh.polygons().size(), 2u);
    EXPECT_EQ(back.mesh.polygons()[0].vertices, mesh.mesh.polygons()[0].vertices);
    EXPECT_EQ(back.mesh.polygons()[1].vertices, mesh.mesh.polygons()[1].vertices);
    // The second layer has no points, yet it must survive in the text: were it dropped, "back"
    // would return as layer 2.
    EXPECT_EQ(back.mesh.polygons()[1].layer, 3);
    // A layer without a name is written under its number, so the empty second name comes back as
    // "layer2".
    EXPECT_EQ(back.layerNames, (std::vector<std::string>{"front", "layer2", "back"}));
}

// Even Tiny stays within the normal doubles: 1000 * 1e-300 is 1e-297, far above the smallest
// normal value of about 2.2e-308.
INSTANTIATE_TEST_SUITE_P(Magnitudes, ObjRoundTrip,
                         ::testing::Values(RoundTripCase{"Units", 1.0}, RoundTripCase{"Thousandths", 1e-3},
                                           RoundTripCase{"Tiny", 1e-300}, RoundTripCase{"Large", 1e10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Values whose shortest decimal the reader does not read back exactly, and
// some that need the mantissa-and-exponent form.
TEST(ObjNumber, TrickyCoordinatesReadBackExactlyThroughTheReader)
{
    // The last value is 2^52 + 1, where neighbouring doubles are 1 apart, so it needs the lowest
    // bit of the mantissa.
    const std::vector<double> values = {0.1,  -0.3, 1.7999999999999998, 371.68573930433104, 0.18351563207046001,
                                        -0.22158145909058999, 5.6764093080429615e-05, 1.8205905143753398e-298,
                                        -0.0, 123456789.123456789, 4503599627370497.0};
    std::string text;
    for (double v : values)
        text += "v " + coordinateText(v) + " 0 0\n";
    // The text has no object line at all, so this also relies on the reader accepting points that
    // belong to no named object.
    ObjMesh mesh = readText(text);
    ASSERT_EQ(mesh.mesh.points().size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(mesh.mesh.points()[i].position.x, values[i]) << coordinateText(values[i]);
}

TEST(ObjNumber, PlainValuesStayShort)
{
    // Exact reading must not cost readability: 6.4 gains no trailing digits, and whole numbers are
    // written without a decimal point.
    EXPECT_EQ(coordinateText(6.4), "6.4");
    EXPECT_EQ(coordinateText(-3.0), "-3");
    EXPECT_EQ(coordinateText(0.0), "0");
}

}  // namespace
}  // namespace clitest
