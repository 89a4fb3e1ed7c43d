// The replay: the marks it names, the moves it stores per step, and the page
// it writes.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "simhost/session/demo.h"
#include "simhost/outputs/replay.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"
#include "simhost/session/transcript.h"

namespace clitest {
namespace {

using simhost::Vec3d;
using simhost::WireCall;
using simhost::WireKind;
using namespace simhost::cli;

// The position is given as floats and the radius stays 0.0. Only the first call of the moving-mode
// drawing below passes a code other than 0.
WireCall moveTo(float x, float y, float z, int32_t code = 0)
{
    return WireCall{WireKind::MoveTo, {x, y, z}, 0.0, code};
}
WireCall lineTo(float x, float y, float z)
{
    return WireCall{WireKind::LineTo, {x, y, z}, 0.0, 0};
}
// A circle is sent without a centre: its position stays empty, so marksOf has to place it where
// the preceding MoveTo or LineTo ended.
WireCall circle(double radius)
{
    return WireCall{WireKind::Circle, {}, radius, 101};
}

TEST(ReplayMarks, NameEachCircleByThePickItStandsFor)
{
    struct Case {
        const char*             name;
        std::vector<WireCall>   drawing;
        std::vector<ReplayMark> marks;
    };
    // Order alone cannot name a circle: a lone one of radius 0.6 is expected as the object point,
    // a lone one of radius 0.2 as the line start. Among the smaller circles the first is the line
    // start and the second the line end. The name does not hang on the place either, as the object
    // point may lie exactly on the line start.
    const std::vector<Case> cases = {
        {"nothing drawn", {}, {}},
        {"moving mode: the line, both line points and the object point",
         {moveTo(-40, -33, 0, 1), lineTo(48, 33, 0), moveTo(0, -3, 0), circle(0.2), moveTo(8, 3, 0), circle(0.2),
          moveTo(6.5f, 1.5f, 0), circle(0.6)},
         {{"line start", {0, -3, 0}, 0.2}, {"line end", {8, 3, 0}, 0.2}, {"object point", {6.5, 1.5, 0}, 0.6}}},
        {"picking: only the object point", {moveTo(1, 4, 0), circle(0.6)}, {{"object point", {1, 4, 0}, 0.6}}},
        {"picking: the line start and the object point",
         {moveTo(0, -3, 0), circle(0.3), moveTo(1, 4, 0), circle(0.6)},
         {{"line start", {0, -3, 0}, 0.3}, {"object point", {1, 4, 0}, 0.6}}},
        {"the object point on the line start",
         {moveTo(0, -3, 0), circle(0.3), moveTo(8, 3, 0), circle(0.3), moveTo(0, -3, 0), circle(0.6)},
         {{"line start", {0, -3, 0}, 0.3}, {"line end", {8, 3, 0}, 0.3}, {"object point", {0, -3, 0}, 0.6}}},
        {"a circle after a line stands at the line's end", {moveTo(0, 0, 0), lineTo(2, 0, 0), circle(0.2)},
         {{"line start", {2, 0, 0}, 0.2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marksOf(c.drawing), c.marks);
    }
}

// Plays a session on a mesh, recording the replay as the command line does.
class ReplayRecording : public ::testing::Test {
protected:
    // Change the mesh before calling this, since both the recorder and the run are given it here.
    // The returned reference points into the optional member, so a second call in the same test
    // would replace what it refers to.
    const ReplayRecorder& play(const std::string& session)
    {
        recorder.emplace(mesh);
        result = runSession(parseSession(session, "test"), mesh, "sample", TAVRO_MODULE_PATH,
                            [this](const StepRecord& step, const simhost::Host& host) {
                                // Called as the session runs, so the recorder sees the host as it
                                // stands at that step, together with the step's transcript text.
                                recorder->record(step, stepText(stepLines(step)), host);
                            });
        return *recorder;
    }
    // The tests take this as the point's place before any move. The index counts from 0 and is not
    // range-checked.
    Vec3d start(int32_t point) const { return mesh.mesh.points()[static_cast<size_t>(point)].position; }

    ObjMesh                       mesh = sampleMesh();
    std::optional<ReplayRecorder> recorder;
    RunResult                     result;
};

void expectNear(const Vec3d& actual, const Vec3d& expected, double within = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, within);
    EXPECT_NEAR(actual.y, expected.y, within);
    EXPECT_NEAR(actual.z, expected.z, within);
}

// The demo moves the square as one: each step that moves it is one offset
// from where it started (see the demo's own test for the numbers).
TEST_F(ReplayRecording, TheDemoIsStoredAsOneOffsetPerStepThatMovesTheSquare)
{
    const ReplayRecorder& replay = play(demoSession());
    EXPECT_EQ(replay.movingPoints(), (std::vector<int32_t>{0, 1, 2, 3}));
    std::vector<ReplayMoves> moves = replay.moves();
    // One entry per step, also for steps that move nothing; the loop below relies on this to pair
    // moves[i] with steps[i].
    ASSERT_EQ(moves.size(), result.steps.size());
    std::vector<std::pair<std::string, Vec3d>> shifts;
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_NE(moves[i].kind, ReplayMoves::Kind::Positions) << result.steps[i].text;
        if (moves[i].kind == ReplayMoves::Kind::Shift)
            shifts.emplace_back(result.steps[i].text, moves[i].shift);
    }
    // The object point (1, 4, 0) lands on (4, 0, 0), then (5.6, 1.2, 0), then (6.4, 1.8, 0).
    ASSERT_EQ(shifts.size(), 3u);
    // Shifts count from the start, not from the step before. The pick projects (1, 4, 0) onto the
    // line from (0, -3, 0) to (8, 3, 0): 5 units along direction (0.8, 0.6, 0) gives (4, 0, 0),
    // which is (3, -4, 0) from the start.
    EXPECT_EQ(shifts[0].first, "pick at 1 4 0");
    expectNear(shifts[0].second, {3, -4, 0});
    // Of the 2.5 dragged to the right, 2.5 * 0.8 = 2 lies along the line, which adds (1.6, 1.2, 0)
    // to the previous shift.
    EXPECT_EQ(shifts[1].first, "drag right 2.5 0 0");
    expectNear(shifts[1].second, {4.6, -2.8, 0});
    // 0.8 of the line is (0.8 * 8, -3 + 0.8 * 6, 0) = (6.4, 1.8, 0), whatever the drag before it
    // gave.
    EXPECT_EQ(shifts[2].first, "type Percent 0.8");
    expectNear(shifts[2].second, {5.4, -2.2, 0});
}

// Two edits of different points: after the second, the first two points
// stay where the first edit left them, so no one offset fits all four.
TEST_F(ReplayRecording, PointsThatMoveApartAreStoredOneByOneAsTheHostHoldsThem)
{
    const ReplayRecorder& replay = play(R"(background 2
select 0 1
activate
pick ctrl at 0 -3 0
pick ctrl at 8 3 0
pick at 1 4 0
release
select none
select 2 3
activate
pick ctrl at 0 -3 0
pick ctrl at 0 3 0
pick at 2 5 0
)");
    // The list covers the whole session, so points 2 and 3 are in it even for steps before their
    // own edit. Positions are stored in the order of this list, not by point number.
    std::vector<int32_t> moving = replay.movingPoints();
    ASSERT_EQ(moving, (std::vector<int32_t>{0, 1, 2, 3}));
    std::vector<ReplayMoves> moves = replay.moves();
    // Steps count from 0, so this is "pick at 1 4 0", the first step that moves anything.
    const ReplayMoves& first = moves[5];
    ASSERT_EQ(first.kind, ReplayMoves::Kind::Positions) << "points 2 and 3 have not moved yet";
    const ReplayMoves& last = moves.back();
    ASSERT_EQ(last.kind, ReplayMoves::Kind::Positions);
    for (size_t k = 0; k < moving.size(); ++k) {
        SCOPED_TRACE(k);
        // Compared exactly, without a tolerance: the stored position must be the very value the
        // run ended with.
        EXPECT_EQ(last.positions[k], result.after[static_cast<size_t>(moving[k])]);
    }
    expectNear(first.positions[0], {4, 0, 0});
    EXPECT_EQ(first.positions[2], start(2));
    // Steps 6 to 11, from the release to the second line's end point, move nothing; step 12, the
    // last, moves points 2 and 3.
    for (size_t i = 6; i + 1 < moves.size(); ++i)
        EXPECT_EQ(moves[i].kind, ReplayMoves::Kind::Unchanged) << result.steps[i].text;
}

// Only the line start is picked here. With no line end and no object point there is nothing to
// move along, yet the steps are still recorded, as Unchanged.
TEST_F(ReplayRecording, ASessionThatMovesNothingHasNoMovingPoints)
{
    const ReplayRecorder& replay = play("background 2\nselect layer 1\nactivate\npick ctrl at 0 -3 0\n");
    EXPECT_TRUE(replay.movingPoints().empty());
    for (const ReplayMoves& m : replay.moves())
        EXPECT_EQ(m.kind, ReplayMoves::Kind::Unchanged);
}

// The page carries its data in a script element; no text of the user's may
// end that element early.
TEST_F(ReplayRecording, PageHoldsTheDataWhateverTheNamesSay)
{
    // Set before play, so that the recorder is built with this name.
    mesh.layerNames[0] = "</script><b>square";
    const ReplayRecorder& replay = play(demoSession());
    std::ostringstream page;
    replay.writePage(page, "demo on </SCRIPT>");
    const std::string text = page.str();

    const std::string open = "<script type=\"application/json\" id=\"replay-data\">";
    size_t from = text.find(open);
    ASSERT_NE(from, std::string::npos);
    from += open.size();
    // Were the layer name written raw, this would find its end tag first, and the parse below
    // would throw on the cut-off text.
    size_t to = text.find("</script>", from);
    ASSERT_NE(to, std::string::npos);
    nlohmann::json data = nlohmann::json::parse(text.substr(from, to - from));
    EXPECT_EQ(data["title"], "demo on </SCRIPT>");
    EXPECT_EQ(data["layers"][0]["name"], "</script><b>square");
    ASSERT_EQ(data["steps"].size(), result.steps.size());
    const nlohmann::json& last = data["steps"].back();
    EXPECT_EQ(last["step"], "show");
    EXPECT_EQ(last["panel"]["Percent"], 0.8);
    EXPECT_EQ(last["marks"].size(), 3u);
    // rfind with position 0 looks at the very start only, so a result of 0 means the transcript
    // begins with this text.
    EXPECT_EQ(last["transcript"].get<std::string>().rfind("[14] show\n", 0), 0u);
    // After the data: the viewer's script, and the page's end.
    EXPECT_NE(text.find("<script>", to), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 8), "</html>\n");
}

class ReplayCommand : public ScratchDirectory {};

TEST_F(ReplayCommand, WritesThePageWithTheOtherOutputs)
{
    write("s.txt", demoSession());
    CliRun run = runCli({"run", path("s.txt"), "--out-mesh", path("edited.obj"), "--html", path("replay.html")});
    ASSERT_EQ(run.code, 0) << run.err;
    // The whole directory is compared, so a leftover temporary file would fail the test as well.
    EXPECT_EQ(files(), (std::vector<std::string>{"edited.obj", "replay.html", "s.txt"}));
    EXPECT_NE(run.out.find("wrote replay: " + path("replay.html")), std::string::npos) << run.out;
}

// The directory "no" does not exist, so the page cannot be created, while the mesh could be
// written on its own. Its absence shows that the outputs are kept all together or not at all.
TEST_F(ReplayCommand, APageThatCannotBeWrittenLeavesNoOtherOutput)
{
    write("s.txt", demoSession());
    CliRun run = runCli({"run", path("s.txt"), "--out-mesh", path("edited.obj"), "--html", path("no/replay.html")});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("no/replay.html"), std::string::npos) << run.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"s.txt"}));
}

}  // namespace
}  // namespace clitest
