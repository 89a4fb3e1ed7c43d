// The edited mesh is its input, changed only in the coordinates of the
// points the tool moved: in code, and through the command line run in place
// on a mesh as exporters write them.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <filesystem>
#include <limits>

#include "cli_fixture.h"
#include "simhost/session/demo.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/obj_number.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"

namespace clitest {
namespace {

using simhost::Vec3d;
using namespace simhost::cli;

std::vector<Vec3d> positionsOf(const ObjMesh& mesh)
{
    std::vector<Vec3d> result;
    for (const auto& p : mesh.mesh.points())
        result.push_back(p.position);
    return result;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Every statement kept, with CRLF line ends and a missing final one.
const std::string kEveryStatement =
    "# made by hand\r\n"
    "mtllib scene.mtl\r\n"
    "o Box\r\n"
    "v -1 -1 1 1.0\r\n"
    "v 1 -1 1 0.9 0.1 0.1\r\n"
    "v 1 1 1   # trailing comment\r\n"
    "v -1.000000 1.000000 1.000000\r\n"
    "v 0 0 \\\r\n  2\r\n"
    "vt 0 0\r\nvt 1 0\r\nvt 1 1\r\n"
    "vn 0 0 1\r\n"
    "g top\r\n"
    "usemtl red\r\n"
    "s 1\r\n"
    "f 1/1/1 2/2/1 3/3/1 4/3/1\r\n"
    "f -4//1 -3//1 -1//1\r\n"
    "l 1 5\r\n"
    "p 5\r\n"
    "cstype bspline\r\n"
    "o Ground\r\n"
    "v -5 -5 0\r\nv 5 -5 0\r\nv 5 5 0\r\n"
    "f 6 7 8";

TEST(ObjRewrite, UnmovedPointsGiveBackTheInputByteForByte)
{
    ObjMesh mesh = readObj(kEveryStatement, "every.obj");
    EXPECT_EQ(objText(mesh, positionsOf(mesh)), kEveryStatement);
    std::string marked = "\xEF\xBB\xBF" "v 0.256232 1e-3 +2.50\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    ObjMesh fromMarked = readObj(marked, "marked.obj");
    EXPECT_EQ(objText(fromMarked, positionsOf(fromMarked)), marked);
}

TEST(ObjRewrite, OnlyTheChangedCoordinatesAreRewrittenAndTheRestOfTheirLineStays)
{
    ObjMesh mesh = readObj(kEveryStatement, "every.obj");
    std::vector<Vec3d> after = positionsOf(mesh);
    after[1] = {0.1 + 0.2, -1, 7};                     // colour after it
    after[2] = {1, 2.5, 1};                            // a comment after it
    after[3] = {-1, 1, 1.0 / 3};                       // unchanged coordinates keep their digits
    after[4] = {0, 0, -2};                             // written across two lines
    after[7] = {5, 5, std::numeric_limits<double>::denorm_min()};
    std::string expected = kEveryStatement;
    expected = replaced(expected, "v 1 -1 1 0.9", "v 0.30000000000000004 -1 7 0.9");
    expected = replaced(expected, "v 1 1 1   #", "v 1 2.5 1   #");
    expected = replaced(expected, "v -1.000000 1.000000 1.000000", "v -1.000000 1.000000 0.3333333333333333");
    expected = replaced(expected, "\\\r\n  2\r\n", "\\\r\n  -2\r\n");
    expected = replaced(expected, "v 5 5 0", "v 5 5 5e-324");
    std::string text = objText(mesh, after);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(positionsOf(readObj(text, "again.obj")), after);
}

TEST(ObjRewrite, APositionThatIsNotFiniteIsNotWritten)
{
    ObjMesh mesh = readObj(kEveryStatement, "every.obj");
    std::vector<Vec3d> after = positionsOf(mesh);
    after[2].y = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(objText(mesh, after), MeshError);
}

TEST(ObjRewrite, TheBuiltInSampleIsWrittenOneObjectPerLayer)
{
    ObjMesh sample = sampleMesh();
    std::vector<Vec3d> after = positionsOf(sample);
    after[0] = {6.4, 1.8, 0};
    EXPECT_EQ(objText(sample, after),
              "# Written by simhost: one object per layer\n"
              "o square\nv 6.4 1.8 0\nv 2 4 0\nv 2 5 0\nv 1 5 0\nf 1 2 3 4\n"
              "o grid\nv 0 -3 0\nv 4 -3 0\nv 8 -3 0\nv 0 0 0\nv 4 0 0\nv 8 0 0\nv 0 3 0\nv 4 3 0\nv 8 3 0\n"
              "f 5 6 9 8\nf 6 7 10 9\nf 8 9 12 11\nf 9 10 13 12\n");
}

// A cube with normals, texture coordinates and a material, and a ground
// with a group, an n-gon, a line and a point, as exporters write them.
const std::string kExported = R"(# exported for the tests
mtllib scene.mtl
o Cube
v 1.000000 1.000000 -1.000000
v 1.000000 -1.000000 -1.000000
v 1.000000 1.000000 1.000000
v 1.000000 -1.000000 1.000000
v -1.000000 1.000000 -1.000000
v -1.000000 -1.000000 -1.000000
v -1.000000 1.000000 1.000000
v -1.000000 -1.000000 1.000000
vn -0.0000 1.0000 -0.0000
vn -0.0000 -0.0000 1.0000
vn -1.0000 -0.0000 -0.0000
vn -0.0000 -1.0000 -0.0000
vn 1.0000 -0.0000 -0.0000
vn -0.0000 -0.0000 -1.0000
vt 0.625000 0.500000
vt 0.375000 0.500000
vt 0.625000 0.750000
vt 0.375000 0.750000
vt 0.875000 0.500000
vt 0.625000 0.250000
vt 0.125000 0.500000
vt 0.375000 0.250000
vt 0.875000 0.750000
vt 0.625000 1.000000
vt 0.625000 0.000000
vt 0.375000 1.000000
vt 0.375000 0.000000
vt 0.125000 0.750000
s 0
usemtl Material
f 1/1/1 5/5/1 7/9/1 3/3/1
f 4/4/2 3/3/2 7/10/2 8/12/2
f 8/13/3 7/11/3 5/6/3 6/8/3
f 6/7/4 2/2/4 4/4/4 8/14/4
f 2/2/5 1/1/5 3/3/5 4/4/5
f 6/8/6 5/6/6 1/1/6 2/2/6
o Ground
v -5.000000 -5.000000 -2.000000
v 5.000000 -5.000000 -2.000000
v 5.000000 5.000000 -2.000000
v 0.000000 7.000000 -2.000000
v -5.000000 5.000000 -2.000000
v 0.256232 0.000000 -2.000000
g ground edges
usemtl Grass
s off
f 9//1 10//1 11//1 12//1 13//1
l 9 10 11 12 13 9
p 14
)";

const std::string kMoveTwoCubeCorners = R"(primary 1
foreground 1
background 2
select 0 2
activate
pick ctrl at -5 -5 -2
pick ctrl at 5 5 -2
pick at 1 1 -1
drag right 0.3 0.1 0
)";

// The text split into lines, each with its line end.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        bool end = text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        if (end) {
            lines.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// Blanks and words alternately, so that two lines can be compared word by
// word with their spacing.
std::vector<std::string> piecesOf(const std::string& line)
{
    std::vector<std::string> pieces;
    for (char c : line) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        bool lastBlank = !pieces.empty() && !pieces.back().empty() &&
                         (pieces.back()[0] == ' ' || pieces.back()[0] == '\t' || pieces.back()[0] == '\r' ||
                          pieces.back()[0] == '\n');
        if (pieces.empty() || blank != lastBlank)
            pieces.emplace_back();
        pieces.back().push_back(c);
    }
    return pieces;
}

class ObjRewriteInPlace : public ScratchDirectory {};

// The command line run in place on the mesh: the lines that differ are
// exactly those of the moved vertices, in them only the coordinates differ,
// and those read back as the positions the tool gave.
TEST_F(ObjRewriteInPlace, TheEditedFileDiffersFromItsInputOnlyInTheMovedVertices)
{
    write("scene.obj", kExported);
    write("session.txt", kMoveTwoCubeCorners);
    ObjMesh input = readObj(kExported, "scene.obj");
    RunResult expected = runSession(parseSession(kMoveTwoCubeCorners, "session.txt"), input, "scene.obj",
                                    TAVRO_MODULE_PATH);
    std::vector<size_t> moved;
    for (size_t i = 0; i < expected.after.size(); ++i) {
        if (expected.moved(i))
            moved.push_back(i);
    }
    ASSERT_EQ(moved, (std::vector<size_t>{0, 2})) << "the session should move the two selected corners";

    CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path("scene.obj"), "--out-mesh",
                                path("scene.obj")});
    ASSERT_EQ(run.code, 0) << run.err;
    std::string edited = fileText(path("scene.obj"));

    std::vector<std::string> before = linesOf(kExported);
    std::vector<std::string> after = linesOf(edited);
    ASSERT_EQ(after.size(), before.size());
    std::vector<size_t> differing;
    for (size_t line = 0; line < before.size(); ++line) {
        if (before[line] == after[line])
            continue;
        differing.push_back(line + 1);
        std::vector<std::string> was = piecesOf(before[line]);
        std::vector<std::string> is = piecesOf(after[line]);
        ASSERT_EQ(is.size(), was.size()) << after[line];
        for (size_t k = 0; k < was.size(); ++k) {
            bool coordinate = k == 2 || k == 4 || k == 6;  // "v", blank, x, blank, y, blank, z, ...
            if (!coordinate) {
                EXPECT_EQ(is[k], was[k]) << "line " << line + 1;
            }
        }
    }
    EXPECT_EQ(differing, (std::vector<size_t>{4, 6})) << "the lines of vertices 1 and 3";
    EXPECT_EQ(positionsOf(readObj(edited, "scene.obj")), expected.after);
}

// A mapped mesh written a window of a few pages at a time, every window's
// input read in before and given back after: the file is the edited text,
// and the input, read again from the file after its pages were given back,
// is as it was.
TEST_F(ObjRewriteInPlace, AMappedMeshWrittenInWindowsIsTheEditedText)
{
    std::string text = "o grid\n";
    for (int i = 0; i < 3000; ++i)
        text += "v " + std::to_string(i % 50) + ".125 " + std::to_string(i / 50) + ".5 -0.0625\nvt 0.5 0.5\n";
    for (int i = 1; i + 51 <= 3000; i += 7)
        text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 51) + "\n";
    write("grid.obj", text);
    const ObjMesh mesh = readObjFile(path("grid.obj"));
    std::vector<Vec3d> positions = positionsOf(mesh);
    for (size_t i = 0; i < positions.size(); i += 3)
        positions[i].y += 0.25;
    const std::string expected = objText(mesh, positions);
    for (size_t window : {size_t{100}, size_t{4096}, size_t{3 * 4096 + 5}, kWriteWindow}) {
        SCOPED_TRACE("window " + std::to_string(window));
        writeObjFile(mesh, positions, path("edited.obj"), window);
        EXPECT_EQ(fileText(path("edited.obj")), expected);
        EXPECT_EQ(std::string(mesh.text.view()), text);
    }
}

// A mesh of many of the writer's windows (17 MB), whose text is no whole
// number of pages: the file is the edited text across the windows, the
// buffer and the stretches written straight from the window read back.
TEST_F(ObjRewriteInPlace, AMeshOfSeveralWriteWindowsIsTheEditedText)
{
    std::string text = "o grid\n";
    for (int i = 0; text.size() < (size_t{17} << 20) + 1234; ++i)
        text += "v " + std::to_string(i % 1000) + ".125 " + std::to_string(i / 1000) + ".5 -0.0625\n";
    write("grid.obj", text);
    const ObjMesh mesh = readObjFile(path("grid.obj"));
    std::vector<Vec3d> positions = positionsOf(mesh);
    for (size_t i = 0; i < positions.size(); i += 5)
        positions[i].x -= 0.375;
    writeObjFile(mesh, positions, path("edited.obj"));
    const std::string written = fileText(path("edited.obj"));
    const std::string expected = objText(mesh, positions);
    ASSERT_EQ(written.size(), expected.size());
    // The first byte that differs, not the 17 MB of both.
    const auto differ = std::mismatch(written.begin(), written.end(), expected.begin());
    EXPECT_EQ(differ.first, written.end()) << "first difference at byte " << differ.first - written.begin();
}

// The same through windows shorter than a line, for each way a line may end
// and with statements continued over lines: every moved vertex's statement
// is read whole before its coordinates are found.
TEST_F(ObjRewriteInPlace, AMappedMeshWrittenInWindowsKeepsEveryFormOfLine)
{
    for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(lineEnd)));
        std::string text = "o grid # a comment" + std::string(lineEnd);
        for (int i = 0; i < 300; ++i) {
            text += i % 5 == 0 ? "v " + std::to_string(i) + ".25 \\" + lineEnd + "  7.5 -1" + lineEnd
                               : "v " + std::to_string(i) + ".25 7.5 -1 # point" + lineEnd;
        }
        write("lines.obj", text);
        const ObjMesh fromMemory = readObj(text, "lines.obj");
        const ObjMesh mesh = readObjFile(path("lines.obj"));
        std::vector<Vec3d> positions = positionsOf(mesh);
        for (size_t i = 0; i < positions.size(); i += 2)
            positions[i].z = 0.5;
        const std::string expected = objText(fromMemory, positions);
        ASSERT_NE(expected, text);
        for (size_t window : {size_t{1}, size_t{7}, size_t{64}, kWriteWindow}) {
            SCOPED_TRACE("window " + std::to_string(window));
            writeObjFile(mesh, positions, path("edited.obj"), window);
            EXPECT_EQ(fileText(path("edited.obj")), expected);
        }
    }
}

// A mapped file read in pieces of a page or so on several threads: the
// mesh, the rewrite and a fault in the last piece (its line counted over the
// whole mapping) are those of the same text read from memory.
TEST_F(ObjRewriteInPlace, AMappedFileReadInPiecesIsReadAsItsText)
{
    std::string text = "o scan\n";
    for (int i = 0; i < 4000; ++i)
        text += "v " + std::to_string(i % 64) + ".375 " + std::to_string(i / 64) + ".25 0.5\nvn 0 0 1\n";
    for (int i = 1; i + 65 <= 4000; i += 5)
        text += "f " + std::to_string(i) + "//1 " + std::to_string(i + 1) + "//2 " + std::to_string(i + 65) + "//3\n";
    write("scan.obj", text);
    write("bad.obj", text + "v 1 2\n");
    const ObjReadOptions pieces{3, 4096};
    const ObjMesh fromFile = readObjFile(path("scan.obj"), pieces);
    const ObjMesh fromText = readObj(text, path("scan.obj"));
    EXPECT_EQ(positionsOf(fromFile), positionsOf(fromText));
    EXPECT_EQ(fromFile.mesh.polygons().corners(), fromText.mesh.polygons().corners());
    EXPECT_EQ(fromFile.mesh.polygons().starts(), fromText.mesh.polygons().starts());
    EXPECT_EQ(std::string(fromFile.text.view()), text);
    EXPECT_EQ(objText(fromFile, positionsOf(fromFile)), text);

    std::string fileFault, textFault;
    try {
        readObjFile(path("bad.obj"), pieces);
    } catch (const MeshError& e) {
        fileFault = e.what();
    }
    try {
        readObj(text + "v 1 2\n", path("bad.obj"));
    } catch (const MeshError& e) {
        textFault = e.what();
    }
    EXPECT_NE(textFault, "");
    EXPECT_EQ(fileFault, textFault);
}

// The same edit on the file saved with a byte-order mark and CRLF line ends
// keeps both: only the moved coordinates differ from the plain file's edit.
TEST_F(ObjRewriteInPlace, AByteOrderMarkAndCrLfLineEndsStay)
{
    std::string crlf;
    for (char c : kExported)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string mark = "\xEF\xBB\xBF";
    write("plain.obj", kExported);
    write("marked.obj", mark + crlf);
    write("session.txt", kMoveTwoCubeCorners);
    for (const char* name : {"plain.obj", "marked.obj"}) {
        CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path(name), "--out-mesh", path(name)});
        ASSERT_EQ(run.code, 0) << name << ": " << run.err;
    }
    std::string plain = fileText(path("plain.obj"));
    ASSERT_NE(plain, kExported);
    std::string expected = mark;
    for (char c : plain)
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(fileText(path("marked.obj")), expected);
}

// Exporters write -0.000000; the tool's arithmetic turns -0 into 0 (-0 + 0)
// on every point it moves by nothing. That is the same value, so the
// transcript says no point moved, and the file keeps its text.
TEST_F(ObjRewriteInPlace, ACoordinateMovedByNothingKeepsItsNegativeZero)
{
    const std::string mesh = "o square\n"
                             "v -0.000000 -0.000000 -0.000000\n"
                             "v 1.000000 -0.000000 0.000000\n"
                             "v 1.000000 1.000000 -0.000000\n"
                             "f 1 2 3\n"
                             "o line\n"
                             "v -5 -5 0\n"
                             "v 5 5 0\n";
    write("scene.obj", mesh);
    write("session.txt", "primary 1\nforeground 1\nbackground 2\nactivate\n"
                         "type \"Tavro mek\" off\n"  // picks then move nothing
                         "pick ctrl at -5 -5 0\npick ctrl at 5 5 0\npick at 1 1 0\n");
    CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path("scene.obj"), "--out-mesh",
                                path("scene.obj")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("no point moved"), std::string::npos) << run.out;
    EXPECT_EQ(fileText(path("scene.obj")), mesh);
}

TEST_F(ObjRewriteInPlace, ADirectoryGivenAsTheMeshIsNamedAsOne)
{
    write("session.txt", "activate\n");
    std::filesystem::create_directory(dir / "meshes.obj");
    CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path("meshes.obj")});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("cannot read mesh \"" + path("meshes.obj") + "\": it is a directory, not an OBJ file"),
              std::string::npos) << run.err;
}

TEST_F(ObjRewriteInPlace, AnUnknownStatementIsNamedOnStandardErrorAndKept)
{
    std::string mesh = kExported + "curv 0.0 1.0 9 10\nparm u 0 0 1 1\n";
    write("scene.obj", mesh);
    write("session.txt", "activate\n");
    CliRun run = runCli({"run", path("session.txt"), "--mesh", path("scene.obj"), "--out-mesh", path("out.obj")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("scene.obj:53:1: warning: statement \"curv\" is not read; kept as it is"),
              std::string::npos) << run.err;
    EXPECT_EQ(fileText(path("out.obj")), mesh);
}

}  // namespace
}  // namespace clitest
