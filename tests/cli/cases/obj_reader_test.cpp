// Reading OBJ meshes: objects as layers, every kept statement accepted, and
// every fault refused with the line and column where it is.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <span>

#include "simhost/obj/obj_mesh.h"

namespace clitest {
namespace {

using simhost::Vec3d;
using namespace simhost::cli;

// Checks readObj in both directions: text it must accept and text it must refuse. Each refused
// text sits in a BadText table, and one parameterised test reads it whole and in pieces and
// compares the complete MeshError message. The accepted texts become an ObjMesh, which the small
// helpers flatten into plain vectors of positions, vertex indices and layers that can be compared
// and printed. The later tests build on that to show that reading in pieces gives the same mesh as
// reading whole, and that copies of a mesh do not disturb each other.
ObjMesh readText(const std::string& text)
{
    return readObj(text, "test.obj");
}

std::vector<Vec3d> positionsOf(const ObjMesh& mesh)
{
    std::vector<Vec3d> result;
    for (const auto& p : mesh.mesh.points())
        result.push_back(p.position);
    return result;
}

// Vertex indices in the mesh count from 0 while those in the text count from 1, so "f 6 7 8" comes
// back as {5, 6, 7}. The polygon number must be below polygons().size(); callers assert the size
// first.
std::vector<int32_t> verticesOf(const ObjMesh& mesh, size_t polygon)
{
    std::span<const int32_t> vertices = mesh.mesh.polygons()[polygon].vertices;
    // A span has no equality operator, so the indices are copied into a vector that EXPECT_EQ can
    // compare and print.
    return std::vector<int32_t>(vertices.begin(), vertices.end());
}

// Gives one layer number per point, in the order of the points. Layers count from 1, so layer n is
// named by layerNames[n - 1].
std::vector<int32_t> layersOf(const ObjMesh& mesh)
{
    std::vector<int32_t> result;
    for (const auto& p : mesh.mesh.points())
        result.push_back(p.layer);
    return result;
}

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";

struct BadText {
    const char* name;
    // A std::string rather than a char pointer, because the UTF-16 cases hold NUL bytes, at which
    // a plain C string would end.
    std::string text;
    std::string message;  // the whole message
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadText. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const BadText& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no state; it ties the test below to four tables. Their prefixes keep equal case names
// apart, such as "Word" under both Numbers and Indices.
class ObjRefused : public ::testing::TestWithParam<BadText> {};

// Read whole, and in pieces of a statement each on two threads: each piece
// then gets its counts, its layer and its object names from the others.
TEST_P(ObjRefused, WithTheLineAndColumnOfTheFault)
{
    // The first value is the number of threads and the second the size of a piece in bytes, where
    // 0 stands for reading the text whole.
    for (ObjReadOptions options : {ObjReadOptions{1, 0}, ObjReadOptions{2, 1}}) {
        SCOPED_TRACE(options.chunkBytes == 0 ? "whole" : "in pieces");
        try {
            readObj(GetParam().text, "test.obj", options);
            // Records the failure without leaving the loop, so the other way of reading is still
            // tried.
            ADD_FAILURE() << "read without a fault";
        } catch (const MeshError& e) {
            // Compares the complete text, so a change in line, column or wording shows up here.
            // The conversion to std::string makes it a comparison of characters rather than of
            // pointers.
            EXPECT_EQ(std::string(e.what()), GetParam().message);
        }
    }
}

// Columns count from 1. When the whole word is wrong, the column is where the word starts: "abc"
// in "v 1 abc 0" is at 5. When a number starts well and then breaks, it is the character that
// breaks it: in "v 1.2.3 0 0" the number starts at 3 but the second point is at 6. 1e309 is
// refused because the largest double is about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ObjRefused,
    ::testing::Values(
        BadText{"Word", "v 1 abc 0\n", "test.obj:1:5: not a number: \"abc\""},
        BadText{"DecimalComma", "v 1,5 2,5 0\n", "test.obj:1:4: decimal comma in \"1,5\": numbers take a decimal point"},
        BadText{"Partial", "v 1 2 3\nv 4 5e 6\n", "test.obj:2:6: malformed number \"5e\": unexpected \"e\""},
        BadText{"TwoPoints", "v 1.2.3 0 0\n", "test.obj:1:6: malformed number \"1.2.3\": unexpected \".\""},
        BadText{"Hexadecimal", "v 0x10 0 0\n", "test.obj:1:3: hexadecimal number \"0x10\": numbers are decimal"},
        BadText{"NaN", "v 0 nan 0\n", "test.obj:1:5: not a finite number: \"nan\""},
        BadText{"Infinity", "v 0 0 -Infinity\n", "test.obj:1:7: not a finite number: \"-Infinity\""},
        BadText{"BeyondDouble", "v 1e309 0 0\n", "test.obj:1:3: \"1e309\" is beyond the range of a double"},
        BadText{"DoubleSign", "v +-1 0 0\n", "test.obj:1:3: not a number: \"+-1\""},
        BadText{"SignAlone", "v - 0 0\n", "test.obj:1:3: not a number: \"-\""},
        BadText{"JoinedComment", "v 1 2 3#x\n", "test.obj:1:8: malformed number \"3#x\": unexpected \"#\""},
        BadText{"TextureWord", kTriangle + "vt 0.5 q\n", "test.obj:4:8: not a number: \"q\""},
        BadText{"NormalComma", kTriangle + "vn 0 0,5 1\n", "test.obj:4:7: decimal comma in \"0,5\": numbers take a decimal point"}),
    [](const auto& info) { return std::string(info.param.name); });

// A wrong count is reported at the statement's keyword, hence column 3 for the indented "  v". A
// vertex may have 3, 4 or 6 numbers, so 5 is neither a w nor a colour. The UTF-16 texts are built
// with an explicit length of 6, since their literals contain NUL bytes that would otherwise end
// them early. NoVertex concerns the file as a whole, so its message has no line or column.
INSTANTIATE_TEST_SUITE_P(
    Statements, ObjRefused,
    ::testing::Values(
        BadText{"VertexOfTwo", "v 1 2\n",
                "test.obj:1:1: a vertex takes 3 coordinates (x y z), then an optional w or a colour (r g b); "
                "this one has 2 numbers"},
        BadText{"BareVertex", kTriangle + "  v\n",
                "test.obj:4:3: a vertex takes 3 coordinates (x y z), then an optional w or a colour (r g b); "
                "this one has 0 numbers"},
        BadText{"VertexOfFive", "v 1 2 3 4 5\n",
                "test.obj:1:1: a vertex takes 3 coordinates (x y z), then an optional w or a colour (r g b); "
                "this one has 5 numbers"},
        BadText{"NormalOfTwo", "vn 0 1\n", "test.obj:1:1: a normal (\"vn\") takes 3 numbers (i j k); this one has 2"},
        BadText{"TextureOfFour", "vt 0 1 2 3\n",
                "test.obj:1:1: a texture coordinate (\"vt\") takes 1 to 3 numbers (u [v [w]]); this one has 4"},
        BadText{"EmptyFace", kTriangle + "f\n", "test.obj:4:1: a face needs at least 3 vertices; this one has 0"},
        BadText{"FaceOfTwo", kTriangle + "f 1 2\n", "test.obj:4:1: a face needs at least 3 vertices; this one has 2"},
        BadText{"LineOfOne", kTriangle + "l 1\n", "test.obj:4:1: a line (\"l\") needs at least 2 vertices; this one has 1"},
        BadText{"EmptyPoint", kTriangle + "p\n",
                "test.obj:4:1: a point element (\"p\") needs at least 1 vertex; this one has 0"},
        BadText{"SmoothingWord", kTriangle + "s maybe\n",
                "test.obj:4:3: not a smoothing group: \"maybe\" (a number, \"on\" or \"off\")"},
        BadText{"MaterialWithoutName", kTriangle + "usemtl\n", "test.obj:4:1: \"usemtl\" needs a name"},
        BadText{"Utf16WithMark", std::string("\xFF\xFEv\0 \0", 6), "test.obj:1:1: UTF-16 text; save the mesh as UTF-8 or ASCII"},
        BadText{"Utf16WithoutMark", std::string("#\0\n\0v\0", 6),
                "test.obj:1:2: NUL byte: this is not OBJ text (UTF-16 without a byte-order mark, or binary data)"},
        BadText{"NoVertex", "# nothing\no empty\n", "test.obj: no vertex (\"v\" statement) in the file, so no mesh to edit"}),
    [](const auto& info) { return std::string(info.param.name); });

// An index is checked against what stands before its statement, not against the whole file: in
// LaterVertex the third vertex follows the face and does not count. Negative indices count back
// from the latest vertex, so with three vertices -3 is the first and -4 is out of range. The
// column is that of the faulty part within a reference: in "f 1/1 2/1 3/1" the texture index is at
// 5, after the vertex at 3 and the slash. -2147483649 is one below the smallest 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Indices, ObjRefused,
    ::testing::Values(
        BadText{"Word", kTriangle + "f 1 2 x\n", "test.obj:4:7: not a vertex index: \"x\""},
        BadText{"Zero", kTriangle + "f 0 1 2\n", "test.obj:4:3: vertex index 0: indices count from 1, or back from -1"},
        BadText{"BeyondTheVertices", kTriangle + "f 1 2 4\n",
                "test.obj:4:7: vertex index 4 is out of range: only 3 vertices come before it"},
        BadText{"NegativeBeyond", kTriangle + "f -1 -2 -4\n",
                "test.obj:4:9: vertex index -4 is out of range: only 3 vertices come before it"},
        BadText{"LaterVertex", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 1 1 0\n",
                "test.obj:3:7: vertex index 3 is out of range: only 2 vertices come before it"},
        BadText{"Beyond32Bits", kTriangle + "f 1 2 99999999999\n", "test.obj:4:7: vertex index 99999999999 does not fit in 32 bits"},
        BadText{"NegativeBeyond32Bits", kTriangle + "f 1 2 -2147483649\n",
                "test.obj:4:7: vertex index -2147483649 does not fit in 32 bits"},
        BadText{"NoTextureCoordinates", kTriangle + "f 1/1 2/1 3/1\n",
                "test.obj:4:5: texture coordinate index 1 is out of range: no texture coordinate (\"vt\") comes before it"},
        BadText{"NoNormals", kTriangle + "vt 0 0\nf 1/1/1 2/1/1 3/1/1\n",
                "test.obj:5:7: normal index 1 is out of range: no normal (\"vn\") comes before it"},
        BadText{"TextureBeyond", kTriangle + "vt 0 0\nvt 1 0\nf 1/1 2/2 3/3\n",
                "test.obj:6:13: texture coordinate index 3 is out of range: only 2 texture coordinates come before it"},
        BadText{"EmptyTexture", kTriangle + "f 1/ 2/ 3/\n",
                "test.obj:4:4: not a vertex reference here: \"1/\" (v, v/vt, v//vn or v/vt/vn)"},
        BadText{"FourParts", kTriangle + "f 1/1/1/1 2 3\n",
                "test.obj:4:3: not a vertex reference: \"1/1/1/1\" (v, v/vt, v//vn or v/vt/vn)"},
        BadText{"NormalOnALine", kTriangle + "vn 0 0 1\nl 1//1 2//1\n",
                "test.obj:5:4: not a vertex reference here: \"1//1\" (v or v/vt)"},
        BadText{"PointOutOfRange", kTriangle + "p 1 2 3 4\n",
                "test.obj:4:9: vertex index 4 is out of range: only 3 vertices come before it"},
        BadText{"FaceAcrossObjects", "o a\nv 0 0 0\nv 1 0 0\no b\nv 1 1 0\nf 1 2 3\n",
                "test.obj:6:3: vertex 1 belongs to object \"a\" (layer 1); a face may use only the vertices of "
                "its own object, here object \"b\" (layer 2)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Line ends of every kind and continuations count as the lines a person
// sees: the fault after them is on the line an editor shows.
INSTANTIATE_TEST_SUITE_P(
    Positions, ObjRefused,
    ::testing::Values(
        BadText{"AfterCrLf", "v 0 0 0\r\nv 1 0 0\r\n\r\nv 1 x 0\r\n", "test.obj:4:5: not a number: \"x\""},
        BadText{"AfterCr", "v 0 0 0\rv 1 0 0\r\rv 1 x 0\r", "test.obj:4:5: not a number: \"x\""},
        BadText{"OnAContinuationLine", "v 0 0 0\nv 1 \\\n  0 \\\r\n  x\n", "test.obj:4:3: not a number: \"x\""},
        BadText{"AfterAByteOrderMark", "\xEF\xBB\xBFv 1 y 0\n", "test.obj:1:5: not a number: \"y\""},
        BadText{"AfterTabs", "v\t1\t\tz\t0\n", "test.obj:1:6: not a number: \"z\""},
        BadText{"WithoutFinalNewline", "v 0 0 0\nv 0 0", "test.obj:2:1: a vertex takes 3 coordinates (x y z), "
                "then an optional w or a colour (r g b); this one has 2 numbers"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ObjMesh, EachObjectIsALayerAndWhatPrecedesTheFirstJoinsIt)
{
    // The first vertex stands before any "o", and the last "o" has neither a name nor points. The
    // "g" between the second object's vertices and its face must not open a layer.
    ObjMesh mesh = readText("v 0 0 0\no first\nv 1 0 0\nv 1 1 0\nf 1 2 3\no second\nv 5 5 5\nv 6 5 5\nv 6 6 5\n"
                            "g part\nf -3 -2 -1\no\n");
    // The nameless object still gets a layer, with an empty name, although no point is on it.
    EXPECT_EQ(mesh.layerNames, (std::vector<std::string>{"first", "second", ""}));
    EXPECT_EQ(layersOf(mesh), (std::vector<int32_t>{1, 1, 1, 2, 2, 2}));
    // An ASSERT, because the lines after it index polygon 1 and must not run if it is absent.
    ASSERT_EQ(mesh.mesh.polygons().size(), 2u);
    EXPECT_EQ(mesh.mesh.polygons()[1].layer, 2);
    // Six vertices precede the face, so -3 is the fourth of them, which is index 3 counted from 0.
    EXPECT_EQ(verticesOf(mesh, 1), (std::vector<int32_t>{3, 4, 5}));  // relative indices
}

// Every statement the reader keeps, in the forms exporters write them.
const char* const kEveryStatement =
    "# made by hand\r\n"
    "mtllib scene.mtl other.mtl\r\n"
    "o Box body\r\n"
    "v -1 -1 1 1.0\r\n"                   // w
    "v 1 -1 1 0.9 0.1 0.1\r\n"            // colour
    "v 1 1 1   # trailing comment\r\n"
    "v -1 1 1\r\n"
    "v 0 0 \\\r\n  2\r\n"                // continued
    "vt 0 0\r\nvt 1\r\nvt 1 1 0\r\n"
    "vn 0 0 1\r\n"
    "vp 0.5 0.5\r\n"
    "g top front\r\n"
    "usemtl red paint\r\n"
    "s 1\r\n"
    "f 1 2 3\r\n"
    "f 1/1 2/2 3/3\r\n"
    "f 1//1 3//1 4//1\r\n"
    "f -5/-3/-1 -4/-2/-1 -3/-1/-1 -2/-1/-1 -1/-1/-1\r\n"  // an n-gon, relative
    "s off\r\n"
    "l 1 2 3\r\nl 1/1 2/2\r\n"
    "p 5 -1\r\n"
    "o Ground\r\n"
    "g\r\n"
    "v -5 -5 0\r\nv 5 -5 0\r\nv 5 5 0\r\n"
    "f 6 7 8";  // no final line end

TEST(ObjMesh, ReadsEveryKeptStatement)
{
    ObjMesh mesh = readText(kEveryStatement);
    EXPECT_EQ(mesh.layerNames, (std::vector<std::string>{"Box body", "Ground"}));
    EXPECT_EQ(layersOf(mesh), (std::vector<int32_t>{1, 1, 1, 1, 1, 2, 2, 2}));
    // This vertex is written over two lines joined by a backslash; its z of 2 comes from the
    // second line.
    EXPECT_EQ(positionsOf(mesh)[4], (Vec3d{0, 0, 2}));
    // Four faces in the first object and one in the second. The "l" and "p" statements are
    // accepted but add no polygon.
    ASSERT_EQ(mesh.mesh.polygons().size(), 5u);
    // With five vertices read so far, -5 to -1 resolve to 0 to 4.
    EXPECT_EQ(verticesOf(mesh, 3), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(verticesOf(mesh, 4), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(mesh.mesh.polygons()[4].layer, 2);
    // Groups, materials, smoothing and the "vp" line count as known statements, so none of them
    // may cause a warning.
    EXPECT_TRUE(mesh.warnings.empty());
}

// In pieces of any size, on several threads: the same points, polygons,
// layers, names and warnings as read whole.
TEST(ObjMesh, ReadInPiecesItIsTheSameMesh)
{
    // The leading line end is needed because kEveryStatement ends without one. The added text puts
    // the two "freeform" statements far apart, opens further objects, and refers to vertices 11 to
    // 13 both relatively and absolutely, so a piece depends on totals from the pieces before it.
    const std::string text = std::string(kEveryStatement) + "\nfreeform 1\no third\nv 1 2 3\nv 4 5 6\n"
                             "o fourth\nv 7 8 9\n\\\n\nfreeform 2\nv 1 1 1\nv 2 2 2\nf -3 -2 -1\nf 11/2 12/1 13/3\n";
    // Read on one thread without cutting, this is the reference for all the combinations below.
    const ObjMesh whole = readObj(text, "test.obj", ObjReadOptions{1, 0});
    ASSERT_EQ(whole.mesh.polygons().size(), 7u);
    // Small sizes put the cuts inside statements, including continued ones and CRLF pairs; larger
    // ones put several statements into one piece.
    for (size_t piece : {1, 7, 30, 100}) {
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes on " + std::to_string(threads) + " threads");
            const ObjMesh pieces = readObj(text, "test.obj", ObjReadOptions{threads, piece});
            EXPECT_EQ(positionsOf(pieces), positionsOf(whole));
            EXPECT_EQ(layersOf(pieces), layersOf(whole));
            EXPECT_EQ(pieces.vertexAt, whole.vertexAt);
            EXPECT_EQ(pieces.mesh.polygons().corners(), whole.mesh.polygons().corners());
            EXPECT_EQ(pieces.mesh.polygons().starts(), whole.mesh.polygons().starts());
            // Here just the number of layer runs is compared; the loop below then compares the
            // layer of each polygon.
            ASSERT_EQ(pieces.mesh.polygons().layerRuns().size(), whole.mesh.polygons().layerRuns().size());
            for (size_t p = 0; p < whole.mesh.polygons().size(); ++p)
                EXPECT_EQ(pieces.mesh.polygons().layerOf(p), whole.mesh.polygons().layerOf(p)) << p;
            EXPECT_EQ(pieces.layerNames, whole.layerNames);
            EXPECT_EQ(pieces.warnings, whole.warnings);
        }
    }
    EXPECT_EQ(whole.layerNames, (std::vector<std::string>{"Box body", "Ground", "third", "fourth"}));
    EXPECT_EQ(whole.warnings, (std::vector<std::string>{
                                  "test.obj:32:1: warning: statement \"freeform\" is not read; kept as it is (2 times)"}));
}

// A copy of a read mesh shares its polygons until one of the two adds one;
// what either adds, the other does not get.
TEST(ObjMesh, ACopyAndTheMeshItWasCopiedFromGrowApart)
{
    const ObjMesh read = readObj(std::string(kEveryStatement), "test.obj");
    // A copy of the values, so that the later check compares against what the mesh held before
    // anything was added.
    const std::vector<int32_t> corners = read.mesh.polygons().corners();
    simhost::Mesh copy = read.mesh;
    // Equal data pointers show that copying the mesh did not copy its polygon storage.
    EXPECT_EQ(copy.polygons().corners().data(), read.mesh.polygons().corners().data());
    // The first argument is the layer, the second the vertex indices. Adding is what makes the
    // copy take storage of its own.
    copy.addPolygon(2, {0, 1, 2});
    EXPECT_EQ(copy.polygons().size(), read.mesh.polygons().size() + 1);
    EXPECT_EQ(read.mesh.polygons().corners(), corners);
    // Shares storage with copy, which is then moved from. The polygon added to second must not
    // reach moved, which now holds that storage.
    simhost::Mesh second = copy;
    simhost::Mesh moved = std::move(copy);
    second.addPolygon(1, {2, 1, 0});
    EXPECT_EQ(moved.polygons().size(), second.polygons().size() - 1);
    // Both meshes had the layer 2 polygon last; moved still does, while second ends with its own
    // on layer 1.
    EXPECT_EQ(moved.polygons()[moved.polygons().size() - 1].layer, 2);
    EXPECT_EQ(second.polygons().layerOf(second.polygons().size() - 1), 1);
}

// The three bytes of the mark stand directly before the first "v", so a reader that kept them
// would not recognise that statement and would lose the first vertex.
TEST(ObjMesh, AByteOrderMarkIsSkippedAndIndicesStayInPlace)
{
    ObjMesh plain = readText(kTriangle + "f 1 2 3\n");
    ObjMesh marked = readText("\xEF\xBB\xBF" + kTriangle + "f 1 2 3\n");
    EXPECT_EQ(positionsOf(marked), positionsOf(plain));
    ASSERT_EQ(marked.mesh.polygons().size(), 1u);
    EXPECT_EQ(verticesOf(marked, 0), verticesOf(plain, 0));
}

TEST(ObjMesh, AnUnknownStatementIsKeptAndNamedOnce)
{
    ObjMesh mesh = readText(kTriangle + "cstype bspline\ndeg 3\ncstype bezier\nf 1 2 3\n");
    EXPECT_EQ(mesh.warnings, (std::vector<std::string>{
                                 "test.obj:4:1: warning: statement \"cstype\" is not read; kept as it is (2 times)",
                                 "test.obj:5:1: warning: statement \"deg\" is not read; kept as it is"}));
    // The face after the unknown statements is still read.
    EXPECT_EQ(mesh.mesh.polygons().size(), 1u);
}

// Coordinates as scans write them and at the edges of the reader's quick
// reading (a whole number of 2^53 and one more, 19 and 20 digits, 22 and 23
// after the point), each read as the correctly rounded double of its digits.
TEST(ObjMesh, EveryCoordinateIsTheCorrectlyRoundedValueOfItsDigits)
{
    std::vector<std::string> numbers = {"9007199254740992",  "9007199254740993", "-900719925474099.3",
                                        "1234567890123456789", "12345678901234567890", "0.0000000000000000000001",
                                        "0.00000000000000000000001", "5.", ".5", "-0.000000", "0.1", "52.014436",
                                        "00000000000000000001.5", "7e-3", "2.5E2"};
    std::mt19937_64 random(53);
    for (int i = 0; i < 3000; ++i) {
        std::string digits = std::to_string(random() >> (random() % 64));
        if (random() % 4 == 0)
            digits = std::string(random() % 4, '0') + digits;
        const size_t point = random() % (digits.size() + 1);
        std::string number = (random() % 2 == 0 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
        if (number.back() == '.' && random() % 2 == 0)
            number.pop_back();
        numbers.push_back(number == "." || number == "-." ? "0" : number);
    }
    while (numbers.size() % 3 != 0)
        numbers.push_back("1");
    std::string text;
    for (size_t i = 0; i < numbers.size(); i += 3)
        text += "v " + numbers[i] + " " + numbers[i + 1] + " " + numbers[i + 2] + "\n";
    const std::vector<Vec3d> read = positionsOf(readText(text));
    ASSERT_EQ(read.size(), numbers.size() / 3);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const double written = std::strtod(numbers[i].c_str(), nullptr);
        const Vec3d& p = read[i / 3];
        const double got = i % 3 == 0 ? p.x : i % 3 == 1 ? p.y : p.z;
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(written)) << numbers[i];
    }
}

// A mesh text of random lines, each a statement in a common form or close
// to one (a number or index of another form, a count off by one, a comment,
// a continued line, tabs, every kind of line end), and the same text with
// each line indented by a blank, where the reader reads each statement token
// by token.
struct IndentedPair {
    std::string plain;
    std::string indented;
    std::map<size_t, size_t> lineStarts;  // plain offset -> indented offset
};

IndentedPair randomTexts(std::mt19937& random)
{
    auto pick = [&](std::initializer_list<const char*> items) {
        return std::string(items.begin()[std::uniform_int_distribution<size_t>(0, items.size() - 1)(random)]);
    };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    auto count = [&](int least, int most) { return std::uniform_int_distribution<int>(least, most)(random); };
    // Half the texts hold no fault but in their layout, so that they are
    // read to the end; in the others a fault comes soon.
    const int odd = chance(50) ? 0 : 15;
    auto number = [&] {
        return !chance(odd) ? pick({"0.5", "-1.25", "3", "52.014436", "-0.000001", "1e3", ".5", "-.5", "5.", "0"})
                            : pick({"1e309", "1e-400", "nan", "1e", "1,5", "-", "0x10", "1.5#", "+1", "1..2"});
    };
    auto index = [&] {
        return !chance(odd) ? std::to_string(count(1, 3))
                            : pick({"0", "-1", "-3", "-9", "x", "", "1234567890", "9", "0003", "00000000004", "-00002"});
    };
    auto reference = [&] {
        const std::string v = index();
        switch (count(0, 5)) {
        case 0: return v;
        case 1: return v + "/" + index();
        case 2: return v + "//" + index();
        case 3: return v + "/" + index() + "/" + index() + (chance(odd / 3) ? "/1" : "");
        default: return v + "/" + v + "/" + v;
        }
    };
    // Every blank, and runs of them long enough that a line's tokens and
    // its comment fall on either side of the counting pass's 16-byte steps.
    auto blank = [&] { return chance(90) ? std::string(" ") : pick({"\t", "  ", " \t", "\f", "\v", "  \t \v     \f "}); };
    auto between = [&](int least, int most) { return chance(odd) ? count(least - 1, most + 1) : count(least, most); };
    auto statement = [&] {
        std::string line;
        auto add = [&](int n, const auto& item) {
            for (; n > 0; --n)
                line += blank() + item();
        };
        const int coordinates = std::array{3, 4, 6}[static_cast<size_t>(count(0, 2))];
        switch (count(0, 9)) {
        case 0: case 1: case 2: line = "v"; add(odd != 0 ? count(2, 7) : coordinates, number); break;
        case 3: line = "vt"; add(between(1, 3), number); break;
        case 4: line = "vn"; add(between(3, 3), number); break;
        case 5: case 6: case 7: line = "f"; add(between(3, 5), reference); break;
        // An empty line after a lone CR would make a CRLF of the two.
        case 8: line = pick({"o part", "# note", " ", "g", "l 1 2", "g a#b", "usemtl red#1"}); break;
        default: line = pick({"v 1 2 3", "vt 0 1", "vn 0 0 1"}); break;
        }
        // A blank or a comment after the statement, or a backslash that
        // joins the next line to it (not in a comment, nor inside a token);
        // not after an object, whose name would take in the next line's
        // indent.
        if (line.rfind("o ", 0) != 0 && chance(15))
            line += pick({" ", " # trailing", " \\", "\\", " # note \\", "#x \\", "# \\"});
        return line;
    };
    IndentedPair pair;
    const int lines = count(1, 10);
    for (int i = 0; i < lines; ++i) {
        pair.lineStarts[pair.plain.size()] = pair.indented.size() + 1;
        const std::string line = i < 3 && chance(70) ? "v 1 2 3" : statement();
        const std::string end = i + 1 == lines && chance(20) ? "" : chance(80) ? "\n" : pick({"\r\n", "\r"});
        pair.plain += line + end;
        pair.indented += " " + line + end;
    }
    return pair;
}

// "FILE:LINE:COLUMN: what" with the column one further on; a message without
// a column as it is.
std::string oneColumnOn(const std::string& message)
{
    static const std::regex kPlace("^([^:]*:[0-9]+:)([0-9]+)(:[^]*)$");
    std::smatch place;
    if (!std::regex_match(message, place, kPlace))
        return message;
    return place.str(1) + std::to_string(std::stoi(place.str(2)) + 1) + place.str(3);
}

// The reader takes a statement in its common form straight from the text
// and any other token by token; an indented statement is always read token
// by token. Both readings give the same mesh, or the same fault a column on.
TEST(ObjMesh, AnIndentedTextReadsAsTheSameMeshOrTheSameFault)
{
    std::mt19937 random(20270102);
    int read = 0;
    int refused = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const IndentedPair pair = randomTexts(random);
        SCOPED_TRACE("text: \"" + pair.plain + "\"\nindented: \"" + pair.indented + "\"");
        std::optional<ObjMesh> plain;
        std::optional<ObjMesh> indented;
        std::string plainFault;
        std::string indentedFault;
        try {
            plain = readObj(pair.plain, "test.obj", ObjReadOptions{1, 0});
        } catch (const MeshError& e) {
            plainFault = e.what();
        }
        try {
            indented = readObj(pair.indented, "test.obj", ObjReadOptions{1, 0});
        } catch (const MeshError& e) {
            indentedFault = e.what();
        }
        ASSERT_EQ(plain.has_value(), indented.has_value()) << plainFault << indentedFault;
        if (!plain) {
            ++refused;
            ASSERT_EQ(oneColumnOn(plainFault), indentedFault);
            continue;
        }
        ++read;
        ASSERT_EQ(positionsOf(*plain), positionsOf(*indented));
        ASSERT_EQ(layersOf(*plain), layersOf(*indented));
        ASSERT_EQ(plain->mesh.polygons().corners(), indented->mesh.polygons().corners());
        ASSERT_EQ(plain->mesh.polygons().starts(), indented->mesh.polygons().starts());
        ASSERT_EQ(plain->layerNames, indented->layerNames);
        ASSERT_EQ(plain->vertexAt.size(), indented->vertexAt.size());
        for (size_t i = 0; i < plain->vertexAt.size(); ++i)
            ASSERT_EQ(pair.lineStarts.at(plain->vertexAt[i]), indented->vertexAt[i]) << "vertex " << i;
    }
    // Both outcomes are met often enough to mean something.
    EXPECT_GT(read, 400);
    EXPECT_GT(refused, 400);
}

}  // namespace
}  // namespace clitest
