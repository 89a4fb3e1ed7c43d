// A failed step sends the host back to what the recording gives by playing it
// again; a tool that will not repeat it stops the session, so that no step
// runs on, and no save writes, a tool that stopped half way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "serve_fixture.h"

namespace servetest {
namespace {

class Unrepeatable : public clitest::ScratchDirectory {
protected:
    // The test module refuses every activation after the first; it learns of
    // the first from this marker, through the server's environment.
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        setenv("TAVRO_ONCE_MARKER", path("activated").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TAVRO_ONCE_MARKER");
        ScratchDirectory::TearDown();
    }
};

TEST_F(Unrepeatable, StopsTheSessionInsteadOfGoingOnHalfReplayed)
{
    Server server({"--module", ONCE_MODULE_PATH, "--out-mesh", "edited.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    for (const char* line : {"activate", "release"}) {
        httplib::Result done = server.step(line);
        ASSERT_TRUE(done);
        ASSERT_EQ(done->status, 200) << done->body;
        ASSERT_TRUE(nlohmann::json::parse(done->body)["ok"].get<bool>()) << line << ": " << done->body;
    }

    // A second release fails; played again, the recording's activation is
    // refused and its release cannot be carried out.
    httplib::Result failed = server.step("release");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, 500);
    EXPECT_NE(failed->body.find("did not repeat step"), std::string::npos) << failed->body;

    struct Later {
        const char*     what;
        httplib::Result result;
    };
    Later later[] = {
        {"a step", server.step("activate")},
        {"a save", server.client()->Post("/api/save", server.pageHeaders(), "{}", "application/json")},
    };
    for (const Later& l : later) {
        ASSERT_TRUE(l.result) << l.what;
        EXPECT_EQ(l.result->status, 500) << l.what << ": " << l.result->body;
        EXPECT_NE(l.result->body.find("the session stopped"), std::string::npos) << l.what << ": " << l.result->body;
        EXPECT_NE(l.result->body.find("sample-session.txt"), std::string::npos) << l.what << ": " << l.result->body;
    }
    EXPECT_FALSE(std::filesystem::exists(path("edited.obj")));
    std::string recorded = contentOf(path("sample-session.txt"));
    EXPECT_NE(recorded.find("activate\nrelease\n"), std::string::npos) << recorded;
}

}  // namespace
}  // namespace servetest
