// What the transcript, the picture and the replay tell after each step, as
// the real executable prints and writes them: the overlay as the host
// redraws it after every build that moved points, the panel's values as
// numbers for scripts, the moved points.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace clitest {
namespace {

// The demo's set-up with the panel open and the three points picked: the
// line from (0, -3, 0) to (8, 3, 0), the object point the square's corner,
// point 0, which lands on (4, 0, 0).
const std::string kPicked =
    "primary 1\nforeground 1\nbackground 2\nselect layer 1\nactivate\npanel\n"
    "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\n";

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

}  // namespace
}  // namespace clitest
