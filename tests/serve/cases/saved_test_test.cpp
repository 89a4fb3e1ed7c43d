// The page's "Save as test": the session so far, its mesh and the expected
// transcript written as a folder of --tests-dir that `simhost run --expect`
// passes; a second one beside it, never over it; nothing without the folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "serve_fixture.h"

namespace servetest {
namespace {

class SavedTest : public clitest::ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("strip.obj", kStripMesh);
        std::filesystem::create_directory(path("tests"));
    }
};

TEST_F(SavedTest, IsAFolderThatRunsWithItsExpectedTranscript)
{
    Server server({"--mesh", "strip.obj", "--tests-dir", "tests"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    for (const char* line : {"activate", "pick ctrl 4", "pick ctrl 5", "pick 0", "press right",
                             "move right 0.5 0.5 0.5 handle 0", "type Percent 0.37"})
        ASSERT_TRUE(server.step(line)) << line;
    httplib::Result first = server.post("/api/save-test");
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    EXPECT_EQ(nlohmann::json::parse(first->body)["written"], "tests/strip-session");
    // No step lies between the two saves, so the session is the same and only the folder's name
    // has to differ, by the added -2.
    httplib::Result second = server.post("/api/save-test");
    ASSERT_TRUE(second);
    EXPECT_EQ(nlohmann::json::parse(second->body)["written"], "tests/strip-session-2");
    ASSERT_EQ(server.stop().code, 0);

    std::string test = path("tests/strip-session");
    // The first save is compared with the recording as it stands after the second save and the
    // stop, so none of these may add a line to it.
    EXPECT_EQ(contentOf(test + "/session.txt"), contentOf(path("strip-session.txt")));
    // The saved mesh is the one the server opened, without the edits, because the run below plays
    // the steps on it again.
    EXPECT_EQ(contentOf(test + "/mesh.obj"), kStripMesh);
    clitest::CliRun run = clitest::runCli(
        {"run", test + "/session.txt", "--mesh", test + "/mesh.obj", "--expect", test + "/expected.json", "-q"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"strip-session.txt", "strip.obj", "tests"}));
}

TEST_F(SavedTest, NeedsAFolderAndNamesNone)
{
    // The folder tests exists here too, made by SetUp(); without --tests-dir it does not count.
    Server server({"--mesh", "strip.obj"}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    httplib::Result none = server.post("/api/save-test");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 409) << none->body;
    // Sent by hand, since Server::post() has {} as its body. The 400 shows that naming a folder is
    // turned down as such, ahead of the 409 for having none.
    httplib::Result named = server.client()->Post("/api/save-test", server.pageHeaders(), R"({"dir": "/tmp"})",
                                                  "application/json");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->status, 400) << named->body;
}

}  // namespace
}  // namespace servetest
