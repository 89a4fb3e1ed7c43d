// A run that fails has already shown every step up to the failure, then the
// failure itself with the message the tool showed, as text and as JSON Lines.
#include <gtest/gtest.h>

#include "cli_fixture.h"

namespace clitest {
namespace {

// Two points in the edited layer and no background: the tool's first build
// fails with "3 points or more", so it offers no handle to pick.
const char* kTwoPoints = "o pair\nv 0 0 0\nv 1 0 0\no other\nv 5 5 0\n";
const char* kSession = "primary 1\nforeground 1\nactivate\npick ctrl 0\nrelease\n";

class LiveTranscript : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("mesh.obj", kTwoPoints);
        write("session.txt", kSession);
    }
};

TEST_F(LiveTranscript, TextShowsTheStepsTheFailureAndTheToolsMessage)
{
    CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path("mesh.obj"), "--out-mesh",
                                path("edited.obj")});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("[3] activate\n    activated; 1 build, 1 failed (\"Failed\")\n"
                           "    message: \"3 points or more\" / \" >> Please cancel plug-in\"\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[4] pick ctrl 0\n    failed: the tool offers no handle"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("[5] release"), std::string::npos) << "a step after the failure was shown";
    EXPECT_NE(run.err.find("session.txt:4: the tool offers no handle"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the tool showed \"3 points or more\" / \" >> Please cancel plug-in\" at line 3"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"mesh.obj", "session.txt"}));
}

TEST_F(LiveTranscript, JsonLinesEndWithTheFailure)
{
    CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path("mesh.obj"), "--json"});
    EXPECT_EQ(run.code, 1);
    std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 6u) << run.out;  // start, four steps, end
    EXPECT_EQ(objects[0]["type"], "start");
    EXPECT_EQ(objects[3]["messages"][0][0], "3 points or more");
    EXPECT_EQ(objects[4]["line"], 4);
    EXPECT_NE(objects[4]["failure"].get<std::string>().find("offers no handle"), std::string::npos);
    EXPECT_EQ(objects[5]["type"], "end");
    EXPECT_EQ(objects[5]["ok"], false);
    EXPECT_NE(objects[5]["error"].get<std::string>().find("session.txt:4:"), std::string::npos);
}

TEST_F(LiveTranscript, JsonLinesReportAnInputErrorAsTheirEnd)
{
    write("bad.txt", "prss\n");
    CliRun run = runExecutable({"run", path("bad.txt"), "--json"});
    EXPECT_EQ(run.code, 1);
    std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_EQ(objects.size(), 1u) << run.out;
    EXPECT_EQ(objects[0]["type"], "end");
    EXPECT_EQ(objects[0]["ok"], false);
}

}  // namespace
}  // namespace clitest
