// Undo and redo of the page's gestures: undo plays the recording without
// the last gesture into a new module host, the recording keeping its lines
// as comments; redo carries it out again; either way the server holds what
// the recording replays to, and undo then redo is never undoing, bit for bit.
#include <gtest/gtest.h>

#include "serve_fixture.h"
#include "simhost/obj/obj_mesh.h"

namespace servetest {
namespace {

// The edit up to its last gesture, and the gestures undone and redone in
// turn: each a list of steps, the first starting the gesture.
const std::vector<std::string> kEdit = {"activate", "pick ctrl 4", "pick ctrl 5", "pick 0", "press left",
                                        "move left 0.3 0.1 0 handle 0", "move left 0.9 -0.2 0.05 handle 0"};
const std::vector<std::string> kTyped = {"type Percent 0.37", "redraw"};
const std::vector<std::string> kDrag = {"press right", "move right 0.5 0.5 0.5 handle 0",
                                        "move right -1.25 0.3 0 handle 0"};

std::vector<double> positionsOf(const simhost::cli::ObjMesh& mesh)
{
    std::vector<double> values;
    for (const auto& p : mesh.mesh.points())
        values.insert(values.end(), {p.position.x, p.position.y, p.position.z});
    return values;
}

class Undo : public clitest::ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("strip.obj", kStripMesh);
    }

    static nlohmann::json answerOf(const httplib::Result& result, int status = 200)
    {
        EXPECT_TRUE(result);
        if (!result)
            return {};
        EXPECT_EQ(result->status, status) << result->body;
        return nlohmann::json::parse(result->body);
    }

    static void play(const Server& server, const std::vector<std::string>& steps)
    {
        for (const std::string& line : steps)
            ASSERT_EQ(answerOf(server.step(line))["ok"], true) << line;
    }

    // The positions `simhost run` of the recording ends with.
    std::vector<double> replayed(const std::string& session)
    {
        clitest::CliRun run = clitest::runCli({"run", path(session), "--mesh", path("strip.obj"), "--out-mesh",
                                               path("replayed.obj")});
        EXPECT_EQ(run.code, 0) << run.err << "\n" << contentOf(path(session));
        return positionsOf(simhost::cli::readObjFile(path("replayed.obj")));
    }
};

TEST_F(Undo, ThenRedoIsNeverUndoingBitForBit)
{
    Server never({"--mesh", "strip.obj", "--record", "never.txt"}, dir.string());
    ASSERT_TRUE(never.started()) << never.err();
    play(never, kEdit);
    play(never, kTyped);
    play(never, kDrag);
    nlohmann::json expected = never.state();

    Server server({"--mesh", "strip.obj", "--record", "undone.txt"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    play(server, kEdit);
    nlohmann::json beforeTyped = server.state();
    play(server, kTyped);
    nlohmann::json beforeDrag = server.state();
    play(server, kDrag);

    // Two undos take the drag, then the typed value with its redraw.
    nlohmann::json undoDrag = answerOf(server.post("/api/undo"));
    EXPECT_EQ(undoDrag["lines"], nlohmann::json::array({"# undone: press right",
                                                        "# undone: move right 0.5 0.5 0.5 handle 0",
                                                        "# undone: move right -1.25 0.3 0 handle 0"}));
    EXPECT_TRUE(sameBits(doublesOf(server.state()["mesh"]["points"]), doublesOf(beforeDrag["mesh"]["points"])));
    answerOf(server.post("/api/undo"));
    nlohmann::json undone = server.state();
    EXPECT_TRUE(sameBits(doublesOf(undone["mesh"]["points"]), doublesOf(beforeTyped["mesh"]["points"])));
    EXPECT_EQ(undone["panel"], beforeTyped["panel"]);
    // The recording replays to what the page shows, the undone lines comments.
    std::string recorded = contentOf(path("undone.txt"));
    EXPECT_NE(recorded.find("# undone: type Percent 0.37\n# undone: redraw\n# undone: press right\n"),
              std::string::npos)
        << recorded;
    EXPECT_TRUE(sameBits(replayed("undone.txt"), doublesOf(undone["mesh"]["points"])));

    answerOf(server.post("/api/redo"));
    answerOf(server.post("/api/redo"));
    nlohmann::json redone = server.state();
    EXPECT_TRUE(sameBits(doublesOf(redone["mesh"]["points"]), doublesOf(expected["mesh"]["points"])));
    EXPECT_EQ(redone["handles"], expected["handles"]);
    EXPECT_EQ(redone["panel"], expected["panel"]);
    EXPECT_EQ(redone["drawing"], expected["drawing"]);
    EXPECT_TRUE(sameBits(replayed("undone.txt"), doublesOf(expected["mesh"]["points"])));
    EXPECT_NE(answerOf(server.post("/api/redo"), 409)["error"].get<std::string>().find("nothing to redo"),
              std::string::npos);
}

TEST_F(Undo, TakesAGestureThePageSentAsSeveralSteps)
{
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    play(server, {"select 1"});
    nlohmann::json before = server.state();
    ASSERT_EQ(answerOf(server.step("select none"))["ok"], true);
    ASSERT_EQ(answerOf(server.stepOfGesture("select 2"))["ok"], true);
    ASSERT_EQ(answerOf(server.stepOfGesture("select 3"))["ok"], true);
    nlohmann::json undo = answerOf(server.post("/api/undo"));
    EXPECT_EQ(undo["lines"].size(), 3u) << undo["lines"];
    EXPECT_EQ(server.state()["mesh"]["pointSelected"], before["mesh"]["pointSelected"]);
}

TEST_F(Undo, NeverTakesTheStartAndANewStepForgetsTheRedo)
{
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    EXPECT_NE(answerOf(server.post("/api/undo"), 409)["error"].get<std::string>().find("nothing to undo"),
              std::string::npos);
    play(server, {"activate"});
    answerOf(server.post("/api/undo"));
    EXPECT_EQ(server.state()["active"], false);
    answerOf(server.post("/api/undo"), 409);
    play(server, {"select 0"});
    answerOf(server.post("/api/redo"), 409);
    EXPECT_EQ(contentOf(path("strip-session.txt")),
              "primary 1\nforeground 1\nbackground 2\n# undone: activate\nselect 0\n");
}

}  // namespace
}  // namespace servetest
