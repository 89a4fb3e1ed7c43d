// A module that crashes, hangs or exits takes only its module host with it:
// the server answers the step saying which it was and how, the recording
// has it as a comment, a new module host plays the session again, the next
// step works, and the recording replays under simhost run to what the page
// shows.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include "serve_fixture.h"
#include "simhost/obj/obj_mesh.h"

namespace servetest {
namespace {

const char* const kBefore[] = {"activate", "pick ctrl 4", "pick ctrl 5", "pick 0", "press left",
                               "move left 0.3 0.1 0 handle 0"};
const char* const kAfter[] = {"press right", "move right 0.5 0.5 0.5 handle 0", "type Percent 0.37"};

struct Fault {
    const char* name;
    const char* step;  // what the faulty module does at this host event
    const char* how;   // as the answer and the recording name it
    const char* as;    // "crashed" or "hung"
};

const Fault kFaults[] = {
    {"Signal", "event 66", "SIGSEGV", "crashed"},
    {"Hang", "event 67", "no answer in 1 s", "hung"},
    {"Exit", "event 68", "exit status 3", "crashed"},
};

std::vector<double> positionsOf(const simhost::cli::ObjMesh& mesh)
{
    std::vector<double> values;
    for (const auto& p : mesh.mesh.points()) {
        values.insert(values.end(), {p.position.x, p.position.y, p.position.z});
    }
    return values;
}

class Crash : public clitest::ScratchDirectory, public ::testing::WithParamInterface<Fault> {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("strip.obj", kStripMesh);
        // Under the sanitizers the module host would report the fault
        // itself and exit 1; here it must end by the signal, as it ends
        // in every other build.
        const char* options = std::getenv("ASAN_OPTIONS");
        if (options != nullptr)
            asanOptions_ = options;
        setenv("ASAN_OPTIONS", (asanOptions_ ? *asanOptions_ + ":" : std::string()).append("handle_segv=0").c_str(), 1);
    }
    void TearDown() override
    {
        if (asanOptions_)
            setenv("ASAN_OPTIONS", asanOptions_->c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        ScratchDirectory::TearDown();
    }

    static nlohmann::json play(const Server& server, const std::string& line)
    {
        httplib::Result result = server.step(line);
        EXPECT_TRUE(result) << line;
        if (!result)
            return {};
        EXPECT_EQ(result->status, 200) << line << ": " << result->body;
        return nlohmann::json::parse(result->body);
    }

    std::optional<std::string> asanOptions_;
};

TEST_P(Crash, IsSurvivedRecordedAndReplayed)
{
    const Fault& fault = GetParam();
    Server server({"--mesh", "strip.obj", "--module", FAULTY_MODULE_PATH, "--step-timeout", "1"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    for (const char* line : kBefore)
        ASSERT_EQ(play(server, line)["ok"], true) << line;
    nlohmann::json before = server.state();

    nlohmann::json lost = play(server, fault.step);
    EXPECT_EQ(lost["ok"], false);
    std::string mark = std::string("# ") + fault.as + ": " + fault.step + " (" + fault.how + ")";
    EXPECT_EQ(lost["lines"], nlohmann::json::array({mark}));
    std::string failure = lost.value("failure", "");
    EXPECT_NE(failure.find(std::string("step 10 ") + fault.as + " the module host (" + fault.how + ")"),
              std::string::npos)
        << failure;

    // Played again, the tool stands where it stood, down to the bits.
    nlohmann::json again = server.state();
    EXPECT_TRUE(sameBits(doublesOf(again["mesh"]["points"]), doublesOf(before["mesh"]["points"])));
    EXPECT_EQ(again["handles"], before["handles"]);
    EXPECT_EQ(again["drawing"], before["drawing"]);

    for (const char* line : kAfter)
        ASSERT_EQ(play(server, line)["ok"], true) << line;
    nlohmann::json after = server.state();
    EXPECT_FALSE(sameBits(doublesOf(after["mesh"]["points"]), doublesOf(before["mesh"]["points"])));
    Ended ended = server.stop();
    EXPECT_EQ(ended.code, 0) << ended.err;

    std::string recorded = contentOf(path("strip-session.txt"));
    EXPECT_NE(recorded.find("\n" + mark + "\npress right\n"), std::string::npos) << recorded;
    clitest::CliRun run = clitest::runCli({"run", path("strip-session.txt"), "--mesh", path("strip.obj"), "--module",
                                           FAULTY_MODULE_PATH, "--out-mesh", path("replayed.obj")});
    ASSERT_EQ(run.code, 0) << run.err << "\n" << recorded;
    EXPECT_TRUE(
        sameBits(positionsOf(simhost::cli::readObjFile(path("replayed.obj"))), doublesOf(after["mesh"]["points"])));
}

INSTANTIATE_TEST_SUITE_P(Faults, Crash, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });

class CrashAtActivation : public clitest::ScratchDirectory {};

TEST_F(CrashAtActivation, LeavesTheServerAnsweringAndTheStepAComment)
{
    Server server({"--module", CRASH_MODULE_PATH}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    httplib::Result result = server.step("activate");
    ASSERT_TRUE(result);
    nlohmann::json answer = nlohmann::json::parse(result->body);
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer.value("failure", "").find("step 4 crashed the module host (SIGABRT)"), std::string::npos)
        << result->body;
    EXPECT_EQ(server.state()["active"], false);
    EXPECT_EQ(contentOf(path("sample-session.txt")),
              "primary 1\nforeground 1\nbackground 2\n# crashed: activate (SIGABRT)\n");
    Ended ended = server.stop();
    EXPECT_EQ(ended.code, 0) << ended.err;
}

}  // namespace
}  // namespace servetest
