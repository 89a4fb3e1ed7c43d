// The built-in demo: where it puts the square, what it writes and prints.
#include <gtest/gtest.h>


#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "simhost/session/demo.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"

namespace clitest {
namespace {

using simhost::Vec3d;
using namespace simhost::cli;

// Runs the demo in this process instead of through the command line, so a test can read the
// points, steps and drawing of the RunResult directly. The call parses the session again and
// starts from a new sampleMesh(), so one test's edits do not reach another.
RunResult runDemo()
{
    return runSession(parseSession(demoSession(), "demo"), sampleMesh(), "sample", TAVRO_MODULE_PATH);
}

// The tolerance is absolute and far below the coordinates used here. It absorbs the rounding that
// comes from 0.8 and 0.6 having no exact binary form.
void expectNear(const Vec3d& actual, const Vec3d& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

// The line runs from (0, -3, 0) to (8, 3, 0): length 10, direction
// (0.8, 0.6, 0). The object point (1, 4, 0) projects at 0.8 * 1 + 0.6 * 7 = 5,
// on (4, 0, 0). The fast drag by 2.5 along x adds 0.8 * 2.5 = 2 (distance 7);
// Percent 0.8 makes it 8, so the corner lands on (0, -3, 0) + 8 * (0.8, 0.6, 0)
// = (6.4, 1.8, 0) and the square follows it, shifted by (5.4, -2.2, 0).
TEST(Demo, MovesTheSquareToEightyPercentOfTheLine)
{
    RunResult result = runDemo();
    // The square's corners in point order, each shifted by (5.4, -2.2, 0): the third goes from (2,
    // 5, 0) to (7.4, 2.8, 0).
    const std::vector<Vec3d> expected = {{6.4, 1.8, 0}, {7.4, 1.8, 0}, {7.4, 2.8, 0}, {6.4, 2.8, 0}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        expectNear(result.after[i], expected[i]);
    }
    // The points after the square's four belong to the grid, which the drag must leave where it
    // was.
    for (size_t i = expected.size(); i < result.after.size(); ++i)
        EXPECT_FALSE(result.moved(i)) << "grid point " << i << " moved";
}

TEST(Demo, PanelFollowsEachGesture)
{
    RunResult result = runDemo();
    struct Expected {
        std::string step;
        double      percent, distance1, distance2;
    };
    // The two distances add up to the line's length of 10, and Percent is the first divided by 10.
    // The drag adds 2 to the picked 5, giving 7, 3 and 0.7; typing 0.8 gives 8 and 2.
    const std::vector<Expected> cases = {
        {"pick at 1 4 0", 0.5, 5, 5},
        {"drag right 2.5 0 0", 0.7, 7, 3},
        {"type Percent 0.8", 0.8, 8, 2},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.step);
        // rfind with position 0 matches only at the start of the text, so a step with further
        // words after these is still found.
        auto step = std::find_if(result.steps.begin(), result.steps.end(),
                                 [&](const StepRecord& s) { return s.text.rfind(c.step, 0) == 0; });
        // These checks are ASSERTs because the lines below dereference the step, its panel and the
        // three values.
        ASSERT_NE(step, result.steps.end());
        ASSERT_TRUE(step->panel.has_value());
        ASSERT_TRUE(step->panel->percent && step->panel->distance1 && step->panel->distance2);
        EXPECT_NEAR(*step->panel->percent, c.percent, 1e-12);
        EXPECT_NEAR(*step->panel->distance1, c.distance1, 1e-12);
        EXPECT_NEAR(*step->panel->distance2, c.distance2, 1e-12);
        EXPECT_EQ(step->panel->onLine, 1);
    }
}

TEST(Demo, OverlayIsTheLineAndThreeMarksDrawnLast)
{
    RunResult result = runDemo();
    // The size is fixed before the entries are indexed, so a shorter drawing ends the test here.
    ASSERT_EQ(result.drawing.size(), 8u);
    EXPECT_EQ(result.drawing[0].kind, simhost::WireKind::MoveTo);
    EXPECT_EQ(result.drawing[1].kind, simhost::WireKind::LineTo);
    // Only x is compared: 50 units along the direction (0.8, 0.6, 0) change it by 40, giving 0 -
    // 40 = -40 and 8 + 40 = 48.
    EXPECT_FLOAT_EQ(result.drawing[0].point[0], -40.0f);  // 50 past the line start
    EXPECT_FLOAT_EQ(result.drawing[1].point[0], 48.0f);   // 50 past the line end
    EXPECT_DOUBLE_EQ(result.drawing.back().radius, 0.6);  // the object point's mark
}

class DemoCommand : public ScratchDirectory {};

TEST_F(DemoCommand, WritesPictureMeshesAndSessionAndPrintsTheTranscript)
{
    CliRun run = runCli({"demo", "--out", dir.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    // The whole listing is compared, so an extra file fails the test as a missing one does.
    EXPECT_EQ(files(),
              (std::vector<std::string>{"demo-session.txt", "demo.html", "demo.obj", "demo.png", "sample.obj"}));
    EXPECT_NE(run.out.find("Percent 0.8  Distance_1 8  _2 2  Tavro mek on"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("wrote picture: " + path("demo.png")), std::string::npos);

    ObjMesh edited = readObjFile(path("demo.obj"));
    RunResult result = runDemo();
    // Both the file and the second run must give the same doubles, so positions are compared
    // exactly, without the tolerance of expectNear. This holds only while writing and reading an
    // OBJ file loses no digit.
    ASSERT_EQ(edited.mesh.points().size(), result.after.size());
    for (size_t i = 0; i < result.after.size(); ++i)
        EXPECT_EQ(edited.mesh.points()[i].position, result.after[i]) << "point " << i;
}

// Feeds the demo's own files back through the run command. sample.obj has to hold the mesh from
// before the edit, or the move would be applied twice and the two texts would differ.
TEST_F(DemoCommand, ItsSavedSessionReplaysOnItsSavedMesh)
{
    ASSERT_EQ(runCli({"demo", "--out", dir.string()}).code, 0);
    CliRun replay = runCli({"run", path("demo-session.txt"), "--mesh", path("sample.obj"), "--out-mesh",
                            path("replayed.obj")});
    ASSERT_EQ(replay.code, 0) << replay.err;
    EXPECT_EQ(fileText(path("demo.obj")), fileText(path("replayed.obj")));
}

TEST_F(DemoCommand, JsonLinesListStartStepsAndTheEndWithMovesAndTheDrawing)
{
    CliRun run = runCli({"demo", "--out", dir.string(), "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<nlohmann::json> objects = jsonLines(run.out);
    size_t steps = parseSession(demoSession(), "demo").steps.size();
    // One object for each step, plus the start and the end.
    ASSERT_EQ(objects.size(), steps + 2);
    EXPECT_EQ(objects.front()["type"], "start");
    EXPECT_EQ(objects.front()["session"], "demo");
    // The start is object 0, so step n is object n, and this is the eleventh step.
    const nlohmann::json& typed = objects[11];
    EXPECT_EQ(typed["type"], "step");
    EXPECT_EQ(typed["step"], "type Percent 0.8");
    EXPECT_EQ(typed["panel"]["Distance_1"], 8.0);
    const nlohmann::json& end = objects.back();
    EXPECT_EQ(end["type"], "end");
    EXPECT_EQ(end["ok"], true);
    EXPECT_EQ(end["moved"].size(), 4u);
    EXPECT_EQ(end["drawing"].size(), 8u);
    EXPECT_EQ(end["written"]["picture"], path("demo.png"));
}

}  // namespace
}  // namespace clitest
