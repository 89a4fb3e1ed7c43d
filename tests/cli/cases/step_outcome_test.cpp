// What the transcript, the picture and the replay tell after each step, as
// the real executable prints and writes them: the overlay as the host
// redraws it after every build that moved points, the panel's values as
// numbers for scripts, the moved points, and why a step that was meant to
// change something changed nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "simhost/session/demo.h"

namespace clitest {
namespace {

// The demo's set-up with the panel open and the three points picked: the
// line from (0, -3, 0) to (8, 3, 0), the object point the square's corner,
// point 0, which lands on (4, 0, 0).
const std::string kSetUp = "primary 1\nforeground 1\nbackground 2\nselect layer 1\nactivate\npanel\n";
const std::string kPicked = kSetUp + "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\n";

// The object point's mark in a drawing (the circle of radius 0.6, around
// where the last move left the pen), or nothing.
std::optional<std::array<double, 3>> objectMark(const nlohmann::json& drawing)
{
    std::optional<std::array<double, 3>> pen;
    for (const nlohmann::json& call : drawing) {
        if (call["call"] == "moveTo")
            pen = call["point"].get<std::array<double, 3>>();
        else if (call["call"] == "circle" && call["radius"] == 0.6)
            return pen;
    }
    return std::nullopt;
}

void expectAt(const std::optional<std::array<double, 3>>& mark, const nlohmann::json& position)
{
    ASSERT_TRUE(mark.has_value());
    // The overlay is drawn in single precision.
    for (size_t axis = 0; axis < 3; ++axis)
        EXPECT_NEAR((*mark)[axis], position[axis].get<double>(), 1e-5) << "axis " << axis;
}

// The replay's data, as the page reads it from its script element.
nlohmann::json replayData(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    const std::string page = text.str();
    const std::string open = "<script type=\"application/json\" id=\"replay-data\">";
    size_t from = page.find(open);
    if (from == std::string::npos)
        return nullptr;
    from += open.size();
    return nlohmann::json::parse(page.substr(from, page.find("</script>", from) - from));
}

class StepOutcome : public ScratchDirectory {};

// A typed value moves the points without the tool asking for a redraw; the
// host redraws as after a drag, so the object point's mark stands where the
// object point went, in the transcript's drawing (which the picture draws)
// and in the replay, without a "redraw" step.
TEST_F(StepOutcome, TheOverlayFollowsATypedValueWithoutARedrawStep)
{
    write("session.txt", kPicked + "drag right 2 0 0\ntype Percent 0.25\n");
    CliRun run = runExecutable({"run", path("session.txt"), "--json", "--html", path("replay.html")});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_GE(objects.size(), 3u);
    const nlohmann::json& typed = objects[objects.size() - 2];
    ASSERT_EQ(typed["step"], "type Percent 0.25");
    EXPECT_EQ(typed["drew"], true);

    const nlohmann::json& end = objects.back();
    ASSERT_FALSE(end["moved"].empty());
    const nlohmann::json& corner = end["moved"][0];
    ASSERT_EQ(corner["point"], 0);
    // A quarter of the line: (0, -3, 0) + 2.5 * (0.8, 0.6, 0).
    EXPECT_NEAR(corner["after"][0].get<double>(), 2.0, 1e-12);
    EXPECT_NEAR(corner["after"][1].get<double>(), -1.5, 1e-12);
    expectAt(objectMark(end["drawing"]), corner["after"]);

    nlohmann::json replay = replayData(path("replay.html"));
    ASSERT_TRUE(replay.is_object());
    const nlohmann::json& last = replay["steps"].back();
    ASSERT_EQ(last["step"], "type Percent 0.25");
    expectAt(objectMark(last["drawing"]), corner["after"]);
    bool labelled = false;
    for (const nlohmann::json& mark : last["marks"]) {
        if (mark["label"] == "object point") {
            expectAt(mark["centre"].get<std::array<double, 3>>(), corner["after"]);
            labelled = true;
        }
    }
    EXPECT_TRUE(labelled) << last["marks"];
}

// Scripts get the panel's values as numbers that read back as the doubles
// the tool holds: the object point's X is the moved corner's X, bit for bit,
// in the shortest text that reads back as it.
TEST_F(StepOutcome, JsonPanelValuesAreTheToolsDoubles)
{
    write("session.txt", kPicked + "drag right 2.5 0 0\n");
    CliRun run = runExecutable({"run", path("session.txt"), "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_GE(objects.size(), 3u);
    const nlohmann::json& panel = objects[objects.size() - 2]["panel"];
    for (const char* label : {"Position X", "Y", "Z", "Percent", "Distance_1", "_2"})
        EXPECT_TRUE(panel[label].is_number()) << label << ": " << panel[label];
    EXPECT_EQ(panel["Tavro mek"], "on");
    const nlohmann::json& corner = objects.back()["moved"][0];
    ASSERT_EQ(corner["point"], 0);
    EXPECT_EQ(panel["Position X"], corner["after"][0]);
    EXPECT_EQ(panel["Y"], corner["after"][1]);
    // (4, 0, 0) + 2 * (0.8, 0.6, 0), as the tool computes it.
    EXPECT_NE(run.out.find("\"Position X\":5.6000000000000005,"), std::string::npos) << run.out;
}

// A grid of 6 x 6 points, all of them moving: the text lists the first few
// and counts them, or every one with --all-points; the JSON lists every one.
TEST_F(StepOutcome, TheTextListsTheFirstMovedPointsAndCountsThem)
{
    std::string mesh = "o grid\n";
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i)
            mesh += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
    }
    mesh += "f 1 2 8 7\n";
    write("grid.obj", mesh);
    write("session.txt", "primary 1\nforeground 1\nactivate\npick ctrl 0\npick ctrl 35\npick 6\n");
    auto listed = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("\n  point "); at != std::string::npos; at = text.find("\n  point ", at + 1))
            ++count;
        return count;
    };

    CliRun text = runExecutable({"run", path("session.txt"), "--mesh", path("grid.obj")});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("\nmoved points (36; the first 10 listed, --all-points lists every one):\n"
                            "  point 0: "),
              std::string::npos)
        << text.out;
    EXPECT_EQ(listed(text.out), 10u) << text.out;
    EXPECT_NE(text.out.find("  point 9: "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("\n  ... and 26 more\n"), std::string::npos) << text.out;

    CliRun all = runExecutable({"run", path("session.txt"), "--mesh", path("grid.obj"), "--all-points"});
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_NE(all.out.find("\nmoved points (36):\n"), std::string::npos) << all.out;
    EXPECT_EQ(listed(all.out), 36u) << all.out;

    CliRun json = runExecutable({"run", path("session.txt"), "--mesh", path("grid.obj"), "--json"});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(jsonLines(json.out).back()["moved"].size(), 36u);
}

// A step meant to change something that changed nothing says why, in the
// text and in the JSON; the tool's behaviour is as it was.
struct NoEffectCase {
    const char* name;
    std::string mesh;   // OBJ text; empty: the built-in sample
    std::string steps;  // after the set-up (six lines)
    int         line;   // the step that had no effect
    std::string why;
    int         strictLine = 0;  // an earlier step with no effect, where --strict stops the run
};

void PrintTo(const NoEffectCase& c, std::ostream* os)
{
    *os << c.name;
}

// The sample with a tenth grid point at the first one's place, (0, -3, 0):
// handle 13 stands where handle 4 does.
const std::string kTwinCorner =
    "o square\nv 1 4 0\nv 2 4 0\nv 2 5 0\nv 1 5 0\nf 1 2 3 4\n"
    "o grid\nv 0 -3 0\nv 4 -3 0\nv 8 -3 0\nv 0 0 0\nv 4 0 0\nv 8 0 0\nv 0 3 0\nv 4 3 0\nv 8 3 0\nv 0 -3 0\n"
    "f 5 6 9 8\nf 6 7 10 9\nf 8 9 12 11\nf 9 10 13 12\n";

class NoEffect : public ScratchDirectory, public ::testing::WithParamInterface<NoEffectCase> {
protected:
    std::vector<std::string> args(std::vector<std::string> more)
    {
        const NoEffectCase& c = GetParam();
        write("session.txt", kSetUp + c.steps);
        std::vector<std::string> all = {"run", path("session.txt")};
        if (!c.mesh.empty()) {
            write("mesh.obj", c.mesh);
            all.insert(all.end(), {"--mesh", path("mesh.obj")});
        }
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

TEST_P(NoEffect, IsToldInTheTextAndTheJson)
{
    const NoEffectCase& c = GetParam();
    CliRun text = runExecutable(args({}));
    ASSERT_EQ(text.code, 0) << text.err;
    size_t step = text.out.find("\n[" + std::to_string(c.line) + "] ");
    ASSERT_NE(step, std::string::npos) << text.out;
    size_t next = text.out.find("\n[", step + 1);
    EXPECT_NE(text.out.substr(step, next - step).find("\n    no effect: " + c.why + "\n"), std::string::npos)
        << text.out;

    CliRun json = runExecutable(args({"--json"}));
    ASSERT_EQ(json.code, 0) << json.err;
    for (const nlohmann::json& object : jsonLines(json.out)) {
        if (object["type"] != "step" || object["line"] > c.line)
            continue;
        if (object["line"] == c.line) {
            EXPECT_EQ(object.value("noEffect", ""), c.why);
        } else if (object["line"] < (c.strictLine != 0 ? c.strictLine : c.line)) {
            EXPECT_FALSE(object.contains("noEffect")) << object;
        }
    }
}

TEST_P(NoEffect, FailsTheRunUnderStrict)
{
    const NoEffectCase& c = GetParam();
    CliRun run = runExecutable(args({"--strict", "--out-mesh", path("edited.obj")}));
    EXPECT_EQ(run.code, 1);
    int line = c.strictLine != 0 ? c.strictLine : c.line;
    EXPECT_NE(run.err.find("session.txt:" + std::to_string(line) + ": "), std::string::npos) << run.err;
    if (line == c.line) {
        EXPECT_NE(run.err.find("session.txt:" + std::to_string(line) + ": " + c.why), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("\n    failed: " + c.why), std::string::npos) << run.out;
    }
    EXPECT_FALSE(std::filesystem::exists(path("edited.obj")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoEffect,
    ::testing::Values(
        NoEffectCase{"TheLineStartPickedAgain", "", "pick ctrl at 0 -3 0\npick ctrl at 0 -3 0\npick at 1 4 0\n", 8,
                     "handle 4 is the line start already, and the line end must be another point, so nothing was "
                     "picked"},
        NoEffectCase{"LinePointsAtOnePlace", kTwinCorner, "pick ctrl 4\npick ctrl 13\npick at 1 4 0\n", 9,
                     "the line points coincide: the build failed without a message, and the tool takes nothing "
                     "more until it is activated again"},
        NoEffectCase{"AStepAfterTheFailure", kTwinCorner, "pick ctrl 4\npick ctrl 13\npick at 1 4 0\ntype Percent 0.5\n",
                     10, "the tool has taken nothing since its build failed at line 9 (release it and activate it "
                         "again)", 9},
        NoEffectCase{"ACoordinateTheLineDoesNotReach", "",
                     "pick ctrl at 0 -3 0\npick ctrl at 8 -3 0\npick at 1 4 0\ntype Y 500\n", 10,
                     "the line has no Y component: the typed Y was ignored"},
        NoEffectCase{"ADragBeforeTheLineIsPicked", "", "pick ctrl at 0 -3 0\ndrag right 2 0 0\n", 8,
                     "the tool is still picking (no line end), so the drag moved nothing: the points move once the "
                     "line points and the object point are picked"},
        NoEffectCase{"ADragAcrossTheLine", "", "pick ctrl at 0 -3 0\npick ctrl at 8 -3 0\npick at 1 4 0\n"
                                               "drag right 0 2 0\n",
                     10, "the drag's travel is at right angles to the line, so nothing moved"},
        NoEffectCase{"APickOnceThePointsArePicked", "", "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\n"
                                                         "pick at 2 5 0\n",
                     10, "the three points are picked already: a pick now is a drag of no travel and picks nothing "
                         "(apply, Ctrl + right button, starts a new pick)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every step of the demo does what it is meant to: nothing to tell, and
// --strict passes it.
TEST_F(StepOutcome, TheDemoHasNoStepWithoutEffect)
{
    write("demo.txt", simhost::cli::demoSession());
    CliRun run = runExecutable({"run", path("demo.txt"), "--strict", "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const nlohmann::json& object : jsonLines(run.out))
        EXPECT_FALSE(object.contains("noEffect")) << object;
}

}  // namespace
}  // namespace clitest
