// simhost serve --resume: a recording played first, the new recording
// starting with its steps and the page opening where it stood; the old
// recording only read.
#include <gtest/gtest.h>

#include <filesystem>

#include "serve_fixture.h"

namespace servetest {
namespace {

// The left press has no release after it, so the recording ends in the middle of a drag; the test
// below relies on this when it sends one more left move after resuming.
const char* const kEdit[] = {"activate", "panel", "pick ctrl 4", "pick ctrl 5", "pick 0", "press left",
                             "move left 0.3 0.1 0 handle 0", "type Percent 0.37"};

class Resume : public clitest::ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("strip.obj", kStripMesh);
    }
};

TEST_F(Resume, OpensWhereTheRecordingStoodAndRecordsOnFromItsSteps)
{
    nlohmann::json stood;
    {
        Server first({"--mesh", "strip.obj", "--record", "yesterday.txt"}, dir.string());
        ASSERT_TRUE(first.started()) << first.err();
        for (const char* line : kEdit)
            ASSERT_TRUE(first.step(line)) << line;
        // Read before stop(), as only a running server answers, and kept outside the block to
        // outlast the first server.
        stood = first.state();
        ASSERT_EQ(first.stop().code, 0);
    }
    // Read once the first server has ended, so the text is final, and before the second one
    // starts, so the comparison at the end shows whether resuming wrote to it.
    std::string yesterday = contentOf(path("yesterday.txt"));

    Server server({"--mesh", "strip.obj", "--resume", "yesterday.txt"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    EXPECT_EQ(server.sessionPath, "strip-session.txt");
    nlohmann::json now = server.state();
    EXPECT_TRUE(sameBits(doublesOf(now["mesh"]["points"]), doublesOf(stood["mesh"]["points"])));
    for (const char* part : {"handles", "panel", "drawing", "marks", "active", "steps"})
        EXPECT_EQ(now[part], stood[part]) << part;

    // The only left press went to the first server. The request itself is still answered, so the
    // refusal shows in ok and not in a missing result.
    httplib::Result more = server.step("move left 0.9 -0.2 0.05 handle 0");
    ASSERT_TRUE(more);
    EXPECT_EQ(nlohmann::json::parse(more->body)["ok"], false) << "a move needs its press in this recording too";
    ASSERT_TRUE(server.step("press right"));
    httplib::Result dragged = server.step("move right 0.5 0.5 0.5 handle 0");
    ASSERT_TRUE(dragged);
    EXPECT_EQ(nlohmann::json::parse(dragged->body)["ok"], true) << dragged->body;
    ASSERT_EQ(server.stop().code, 0);

    EXPECT_EQ(contentOf(path("yesterday.txt")), yesterday);
    std::string today = contentOf(path("strip-session.txt"));
    // substr cuts the new recording to the old one's length, so this holds only if it begins with
    // the same bytes; a shorter one fails.
    EXPECT_EQ(today.substr(0, yesterday.size()), yesterday);
    EXPECT_NE(today.find("\npress right\nmove right 0.5 0.5 0.5 handle 0\n"), std::string::npos) << today;
}

TEST_F(Resume, RefusesLayerOptionsAndARecordingThatDoesNotPlay)
{
    write("twice.txt", "primary 1\nforeground 1\nbackground 2\nactivate\nactivate\n");
    struct Refused {
        std::vector<std::string> args;
        const char*              says;
    };
    // The first case names the same unplayable recording yet expects the message about layers, so
    // the options have to be checked before a failed step is reported.
    const Refused cases[] = {
        {{"--resume", "twice.txt", "--primary", "2"}, "--resume takes the layers from the recording"},
        {{"--resume", "twice.txt"}, "cannot resume twice.txt: its step \"activate\" is not carried out"},
    };
    for (const Refused& c : cases) {
        std::vector<std::string> args = {"--mesh", "strip.obj"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Server server(args, dir.string());
        EXPECT_FALSE(server.started());
        // Nothing signals the process, as it ends by itself; the constructor may have reaped it
        // already, and wait() then uses the status kept there.
        Ended ended = server.wait();
        EXPECT_EQ(ended.code, 1);
        EXPECT_NE(ended.err.find(c.says), std::string::npos) << ended.err;
        EXPECT_FALSE(std::filesystem::exists(path("strip-session.txt"))) << "a server that did not start left a file";
    }
}

}  // namespace
}  // namespace servetest
