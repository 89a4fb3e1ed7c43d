// The picture: a real PNG or SVG, with the tool's overlay where the tool drew it.
#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <iterator>
#include <memory>
#include <sstream>

#include "cli_fixture.h"
#include "simhost/session/demo.h"
#include "simhost/outputs/picture.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"

namespace clitest {
namespace {

using simhost::Vec3d;
using namespace simhost::cli;

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Feeds cairo PNG data from memory.
struct PngReader {
    const guchar* data;
    gsize         size;
    gsize         at;

    static cairo_status_t read(void* self, unsigned char* out, unsigned int length)
    {
        auto* reader = static_cast<PngReader*>(self);
        if (reader->size - reader->at < length)
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, reader->data + reader->at, length);
        reader->at += length;
        return CAIRO_STATUS_SUCCESS;
    }
};

class Picture : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("demo.txt", demoSession());
        result = runSession(parseSession(demoSession(), "demo"), sampleMesh(), "sample", TAVRO_MODULE_PATH);
        view = View::fit(result, Axis::Z);
    }

    RunResult result;
    View      view;
};

TEST_F(Picture, PngIsValidAndShowsTheOverlayLine)
{
    CliRun run = runCli({"run", path("demo.txt"), "--picture", path("demo.png")});
    ASSERT_EQ(run.code, 0) << run.err;
    std::ifstream file(path("demo.png"), std::ios::binary);
    char signature[8] = {};
    file.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> image(
        cairo_image_surface_create_from_png(path("demo.png").c_str()), cairo_surface_destroy);
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image.get()), view.width);
    EXPECT_EQ(cairo_image_surface_get_height(image.get()), view.height);

    // A quarter of the way along the line, over the grid's fill, the line is red.
    double x = 0;
    double y = 0;
    view.toPicture(Vec3d{2, -1.5, 0}, &x, &y);
    cairo_surface_flush(image.get());
    const unsigned char* data = cairo_image_surface_get_data(image.get());
    int stride = cairo_image_surface_get_stride(image.get());
    bool red = false;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, data + (static_cast<int>(y) + dy) * stride + (static_cast<int>(x) + dx) * 4, 4);
            int r = (pixel >> 16) & 0xFF;
            int g = (pixel >> 8) & 0xFF;
            int b = pixel & 0xFF;
            red = red || (r > 180 && g < 120 && b < 120);
        }
    }
    EXPECT_TRUE(red) << "no overlay colour around (" << x << ", " << y << ")";
}

std::vector<std::string> svgPaths(xmlNode* node)
{
    std::vector<std::string> result;
    for (; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "path") == 0) {
            xmlChar* d = xmlGetProp(node, BAD_CAST "d");
            if (d != nullptr) {
                result.emplace_back(reinterpret_cast<const char*>(d));
                xmlFree(d);
            }
        }
        auto inner = svgPaths(node->children);
        result.insert(result.end(), inner.begin(), inner.end());
    }
    return result;
}

// Whether a path, anywhere in its data, moves to (x, y) and goes on with
// the command next: a line to (x2, y2) ("L") or a curve ("C").
bool startsNear(const std::string& d, double x, double y, const char* next, double x2 = 0, double y2 = 0)
{
    std::istringstream in(d);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    auto near = [](const std::string& word, double value) { return std::fabs(std::stod(word) - value) < 0.01; };
    for (size_t i = 0; i + 3 < words.size(); ++i) {
        if (words[i] != "M" || !near(words[i + 1], x) || !near(words[i + 2], y) || words[i + 3] != next)
            continue;
        if (std::string(next) != "L")
            return true;
        if (i + 5 < words.size() && near(words[i + 4], x2) && near(words[i + 5], y2))
            return true;
    }
    return false;
}

TEST_F(Picture, SvgIsWellFormedAndHoldsTheOverlayAsDrawn)
{
    CliRun run = runCli({"run", path("demo.txt"), "--picture", path("demo.svg")});
    ASSERT_EQ(run.code, 0) << run.err;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadFile(path("demo.svg").c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR), xmlFreeDoc);
    ASSERT_NE(doc, nullptr) << "not well-formed XML";
    std::vector<std::string> paths = svgPaths(xmlDocGetRootElement(doc.get()));

    // The extended line, from 50 before the line start to 50 past the line end.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    view.toPicture(Vec3d{-40, -33, 0}, &x1, &y1);
    view.toPicture(Vec3d{48, 33, 0}, &x2, &y2);
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [&](const auto& d) { return startsNear(d, x1, y1, "L", x2, y2); }))
        << "no path from (" << x1 << ", " << y1 << ") to (" << x2 << ", " << y2 << ")";

    // The object point's mark: a circle of radius 0.6 around (6.4, 1.8, 0).
    double cx = 0, cy = 0;
    view.toPicture(Vec3d{6.4, 1.8, 0}, &cx, &cy);
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(),
                            [&](const auto& d) { return startsNear(d, cx + 0.6 * view.scale, cy, "C"); }));
}

// The demo's square over a grid of 11 x 11 points: 4 moving points and 121
// reference points, too many handles to number them all.
ObjMesh squareOverGrid()
{
    ObjMesh mesh;
    mesh.layerNames = {"square", "grid"};
    int32_t a = mesh.mesh.addPoint(1, {1, 4, 0});
    int32_t b = mesh.mesh.addPoint(1, {2, 4, 0});
    int32_t c = mesh.mesh.addPoint(1, {2, 5, 0});
    int32_t d = mesh.mesh.addPoint(1, {1, 5, 0});
    mesh.mesh.addPolygon(1, {a, b, c, d});
    for (int row = 0; row <= 10; ++row) {
        for (int column = 0; column <= 10; ++column)
            mesh.mesh.addPoint(2, {0.8 * column, -3.0 + 0.6 * row, 0});
    }
    return mesh;
}

const char* kGridSession = "primary 1\nforeground 1\nbackground 2\nselect layer 1\nactivate\n"
                           "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\ndrag right 2 0 0\n";

TEST(PictureNumbers, EveryHandleWhenThereAreFew)
{
    RunResult result = runSession(parseSession(demoSession(), "demo"), sampleMesh(), "sample", TAVRO_MODULE_PATH);
    ASSERT_EQ(result.handles.size(), 13u);
    View view = View::fit(result, Axis::Z);
    std::vector<int32_t> all(13);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(numberedHandles(result, view, false), all);
}

TEST(PictureNumbers, OnlyThePickedAndMovingPointsWhenThereAreMany)
{
    RunResult result = runSession(parseSession(kGridSession, "grid"), squareOverGrid(), "grid", TAVRO_MODULE_PATH);
    ASSERT_EQ(result.handles.size(), 125u);
    View view = View::fit(result, Axis::Z);
    // Handles 0-3 are the moving square; the line runs from the grid's
    // first point (handle 4) to its last (handle 124); the object point is
    // the square's corner, handle 0.
    EXPECT_EQ(numberedHandles(result, view, false), (std::vector<int32_t>{0, 1, 2, 3, 4, 124}));
    EXPECT_EQ(numberedHandles(result, view, true).size(), 125u);
}

TEST(PictureNumbers, ThePickedPointsStayNumberedAfterApply)
{
    std::string session = std::string(kGridSession) + "apply\n";
    RunResult result = runSession(parseSession(session, "grid"), squareOverGrid(), "grid", TAVRO_MODULE_PATH);
    // The overlay the edit was made with: the line and the three marks.
    ASSERT_EQ(result.drawing.size(), 8u);
    View view = View::fit(result, Axis::Z);
    std::vector<int32_t> numbered = numberedHandles(result, view, false);
    for (int32_t picked : {0, 4, 124})
        EXPECT_NE(std::find(numbered.begin(), numbered.end(), picked), numbered.end()) << picked;
}

// A grid of n x n quads over the unit square, as an OBJ object after
// whatever objects come before it with their vertices.
std::string unitGrid(int n, const std::string& before = "", int verticesBefore = 0)
{
    std::string mesh = before + "o grid\n";
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i)
            mesh += "v " + std::to_string(static_cast<double>(i) / n) + " " + std::to_string(static_cast<double>(j) / n) + " 0\n";
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            int a = verticesBefore + 1 + j * (n + 1) + i;
            mesh += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 2) + " " +
                    std::to_string(a + n + 1) + "\n";
        }
    }
    return mesh;
}

class PictureSize : public ScratchDirectory {};

// Many small polygons: the SVG holds them as one embedded image, not one
// path each, and still shows the tool's line as a vector path.
TEST_F(PictureSize, ADenseMeshStaysSmallInAnSvg)
{
    std::string mesh = unitGrid(400, "o square\nv 0.1 0.1 0\nv 0.2 0.1 0\nv 0.2 0.2 0\nf 1 2 3\n", 3);
    write("grid.obj", mesh);
    write("session.txt", "primary 1\nforeground 1\nbackground 2\nactivate\npick ctrl at 0 0 0\npick ctrl at 1 1 0\n"
                         "pick at 0.1 0.1 0\ndrag right 0.2 0 0\napply\n");
    CliRun run = runCli({"run", path("session.txt"), "--mesh", path("grid.obj"), "--picture", path("grid.svg")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_LT(std::filesystem::file_size(path("grid.svg")), 2'000'000u);
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadFile(path("grid.svg").c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_HUGE),
        xmlFreeDoc);
    ASSERT_NE(doc, nullptr) << "not well-formed XML";
    EXPECT_LT(svgPaths(xmlDocGetRootElement(doc.get())).size(), 200u);
}

// The images an SVG embeds as PNG data, decoded.
std::vector<SurfacePtr> embeddedImages(const std::string& svg)
{
    std::vector<SurfacePtr> images;
    const std::string prefix = "data:image/png;base64,";
    for (size_t at = svg.find(prefix); at != std::string::npos; at = svg.find(prefix, at)) {
        at += prefix.size();
        std::string text = svg.substr(at, svg.find('"', at) - at);
        gsize size = 0;
        std::unique_ptr<guchar, decltype(&g_free)> png(g_base64_decode(text.c_str(), &size), g_free);
        PngReader reader{png.get(), size, 0};
        images.emplace_back(cairo_image_surface_create_from_png_stream(&PngReader::read, &reader),
                            cairo_surface_destroy);
    }
    return images;
}

struct DenseCase {
    const char* name;
    std::string select;  // the moving points; none selected: every point moves
};

void PrintTo(const DenseCase& c, std::ostream* os)
{
    *os << c.name;
}

class DenseMovingLayer : public ScratchDirectory, public ::testing::WithParamInterface<DenseCase> {};

// A grid of 102400 quads, every one or some of them moving half its width to
// the right: where they were is drawn as an image like the rest of the dense
// layer, not as a megabyte-sized path, and is still drawn.
TEST_P(DenseMovingLayer, StaysSmallInAnSvgAndShowsWhereThePolygonsWere)
{
    const int n = 320;
    write("grid.obj", unitGrid(n));
    write("session.txt", "primary 1\nforeground 1\n" + GetParam().select +
                             "activate\npick ctrl at 0 0 0\npick ctrl at 1 0 0\npick at 0 0 0\ndrag right 0.5 0 0\n");
    CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path("grid.obj"), "--picture", path("grid.svg")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_LT(std::filesystem::file_size(path("grid.svg")), 1'000'000u);

    // Left of where the grid went, only where it was is drawn: in the
    // faint colour of the moved polygons' old place.
    // The picture takes in the grid before and after the move.
    auto corners = std::make_shared<ObjMesh>();
    corners->mesh.addPoint(1, {0, 0, 0});
    corners->mesh.addPoint(1, {1.5, 1, 0});
    RunResult bounds;
    bounds.mesh = corners;
    bounds.after = {{0, 0, 0}, {1.5, 1, 0}};
    View view = View::fit(bounds, Axis::Z);
    double x = 0, y = 0;
    view.toPicture(Vec3d{0.25, 0.1, 0}, &x, &y);
    std::ifstream file(path("grid.svg"), std::ios::binary);
    std::string svg{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    bool drawn = false;
    for (const SurfacePtr& image : embeddedImages(svg)) {
        ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
        cairo_surface_flush(image.get());
        const unsigned char* data = cairo_image_surface_get_data(image.get());
        uint32_t pixel = 0;
        std::memcpy(&pixel, data + static_cast<int>(y) * cairo_image_surface_get_stride(image.get()) + static_cast<int>(x) * 4, 4);
        drawn = drawn || (pixel >> 24) != 0;
    }
    EXPECT_TRUE(drawn) << "nothing drawn at (" << x << ", " << y << ") in any embedded image";
}

std::string lowestRows(int rows, int n)
{
    std::string select = "select";
    for (int i = 0; i < rows * (n + 1); ++i)
        select += " " + std::to_string(i);
    return select + "\n";
}

INSTANTIATE_TEST_SUITE_P(Cases, DenseMovingLayer,
                         ::testing::Values(DenseCase{"EveryPointMoves", ""},
                                           DenseCase{"TheLowestRowsMove", lowestRows(100, 320)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AxisCase {
    Axis   axis;
    Vec3d  step;         // a step along one model axis
    double right, down;  // its direction on the picture
};

TEST(PictureView, EachAxisIsSeenFromItsPositiveSide)
{
    RunResult result = runSession(parseSession("", "empty"), sampleMesh(), "sample", TAVRO_MODULE_PATH);
    const std::vector<AxisCase> cases = {
        {Axis::Z, {1, 0, 0}, 1, 0}, {Axis::Z, {0, 1, 0}, 0, -1},
        {Axis::Y, {1, 0, 0}, 1, 0}, {Axis::Y, {0, 0, 1}, 0, 1},
        {Axis::X, {0, 0, 1}, -1, 0}, {Axis::X, {0, 1, 0}, 0, -1},
    };
    for (const AxisCase& c : cases) {
        View view = View::fit(result, c.axis);
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        view.toPicture(Vec3d{}, &x0, &y0);
        view.toPicture(c.step, &x1, &y1);
        EXPECT_NEAR((x1 - x0) / view.scale, c.right, 1e-12);
        EXPECT_NEAR((y1 - y0) / view.scale, c.down, 1e-12);
    }
}

}  // namespace
}  // namespace clitest
