// The habits every command-line user has: exit status 0, 1 or 2, a list of
// the commands for a word that is none, --version, --quiet, "-" for standard
// input, and nothing on standard error when all went well.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "cli_fixture.h"
#include "simhost/session/demo.h"

namespace clitest {
namespace {

using simhost::cli::demoSession;

// One command line and what it must give. The arguments follow the program's name, and name
// becomes part of the test's name, so it must be unique and hold only letters and digits.
struct UsageCase {
    const char*              name;
    std::vector<std::string> args;
    int                      code;
    std::string              out;  // expected in standard output
    std::string              err;  // expected in standard error
    bool                     wholeErr = false;  // err is all of standard error, not a part of it
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// UsageCase.
void PrintTo(const UsageCase& c, std::ostream* os)
{
    *os << c.name;
}

// Has no scratch directory, since none of the cases needs a file to exist.
class Usage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(Usage, ExitsWithTheConventionalStatus)
{
    const UsageCase& c = GetParam();
    CliRun run = runExecutable(c.args);
    EXPECT_EQ(run.code, c.code) << run.err;
    // An empty expectation is found at position 0 of any output, so it puts no demand on the
    // stream.
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    if (c.wholeErr)
        EXPECT_EQ(run.err, c.err);
    else
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
}

// Status 2 is for a command line that is itself wrong, such as an unknown option or a bad axis;
// status 1 is for a well-formed one whose work fails, as with the session file that isn't there.
// UnknownCommand compares the whole message, so its list must follow any change to the commands.
INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(
        UsageCase{"Version", {"--version"}, 0, std::string("simhost ") + PROJECT_VERSION_STATED + "\n", ""},
        UsageCase{"Help", {"--help"}, 0, "run", ""},
        UsageCase{"UnknownCommand", {"bogus"}, 2, "",
                  "simhost: \"bogus\" is not a command; the commands are: run, demo, info, validate, serve"
                  " (simhost --help tells more)\n",
                  true},
        UsageCase{"NoCommand", {}, 2, "", "subcommand"},
        UsageCase{"UnknownOption", {"run", "s.txt", "--colour"}, 2, "", "--colour"},
        UsageCase{"MissingSession", {"run"}, 2, "", "SESSION"},
        UsageCase{"BadAxis", {"demo", "--axis", "w"}, 2, "", "w"},
        UsageCase{"ValidateWithoutModule", {"validate"}, 2, "", "MODULE is required"},
        UsageCase{"ValidateListsItsChecks", {"validate", "--list-checks"}, 0, "\nmove.net-effect  ", ""},
        UsageCase{"MissingSessionFile", {"run", "/nonexistent/session.txt"}, 1, "",
                  "cannot read session \"/nonexistent/session.txt\""}),
    [](const auto& info) { return std::string(info.param.name); });

class Conventions : public ScratchDirectory {};

TEST_F(Conventions, ASessionThatIsADirectoryIsRefused)
{
    // On Linux a directory can be opened for reading and only the read fails, so the message has
    // to name this case apart from a file that can't be opened.
    std::filesystem::create_directory(path("session.txt"));
    CliRun run = runExecutable({"run", path("session.txt")});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("the session \"" + path("session.txt") + "\" is a directory"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(Conventions, DashReadsTheSessionFromStandardInput)
{
    // The text reaches the child through a file put on descriptor 0, not through a pipe. The
    // output path is absolute, as the child keeps this process's working directory.
    CliRun run = runExecutable({"run", "-", "--out-mesh", path("edited.obj")}, Launch{demoSession(), "", ""});
    ASSERT_EQ(run.code, 0) << run.err;
    // No --mesh is given, so the heading also shows which mesh a run uses by default.
    EXPECT_NE(run.out.find("session standard input on mesh sample"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Percent 0.8  Distance_1 8"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists(path("edited.obj")));
}

TEST_F(Conventions, QuietPrintsNothingButStillWrites)
{
    write("demo.txt", demoSession());
    CliRun run = runExecutable({"run", path("demo.txt"), "--quiet", "--out-mesh", path("edited.obj")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::exists(path("edited.obj")));

    write("bad.txt", "activate\nprss\n");
    CliRun bad = runExecutable({"run", path("bad.txt"), "-q"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("bad.txt:2: unknown step \"prss\""), std::string::npos) << bad.err;
}

// Progress goes to standard error only while it is a terminal; a redirected
// run that succeeds prints nothing there, however long it takes.
TEST_F(Conventions, NoProgressWhenStandardErrorIsNoTerminal)
{
    write("demo.txt", demoSession());
    // runExecutable sends standard error to a file, so the child never sees a terminal there. The
    // picture gives the run more work than the session alone.
    CliRun run = runExecutable({"run", path("demo.txt"), "--picture", path("demo.png")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

TEST_F(Conventions, InfoListsLayersAndTheHandlesOfAChoiceOfLayers)
{
    // Faces count points from 1 through the whole file, so the second layer's triangle is 5 6 7,
    // after the four points of the first. The command prints numbers from 0.
    write("mesh.obj", "o square\nv 1 4 0\nv 2 4 0\nv 2 5 0\nv 1 5 0\nf 1 2 3 4\n"
                      "o grid\nv 0 -3 0\nv 8 -3 0\nv 8 3 0\nf 5 6 7\n");
    CliRun layers = runExecutable({"info", path("mesh.obj")});
    ASSERT_EQ(layers.code, 0) << layers.err;
    // Compared exactly: 4 and 3 points make the 7 of the heading. The mesh appears without its
    // directory although the argument is a full path, so the text doesn't change with the
    // temporary directory.
    EXPECT_EQ(layers.out, "mesh mesh.obj: 2 layers, 7 points (numbered from 0), 2 polygons\n"
                          "  layer 1 \"square\": 4 points, 1 polygon, from (1, 4, 0) to (2, 5, 0)\n"
                          "  layer 2 \"grid\": 3 points, 1 polygon, from (0, -3, 0) to (8, 3, 0)\n");

    CliRun handles = runExecutable({"info", path("mesh.obj"), "--primary", "1", "--background", "2"});
    ASSERT_EQ(handles.code, 0) << handles.err;
    // Handles run on from the primary layer into the background one: 0 to 3 are the square, 4 to 6
    // the grid. Handle 5 is therefore the sixth point of the file, (8, -3, 0).
    EXPECT_NE(handles.out.find("handles offered with primary layer 1:\n  handle 0 (1, 4, 0)\n  handle 1 (2, 4, 0)\n"
                               "  handle 2 (2, 5, 0)\n  handle 3 (1, 5, 0)\n  handle 4 (0, -3, 0)\n"
                               "  handle 5 (8, -3, 0)\n  handle 6 (8, 3, 0)\n"),
              std::string::npos)
        << handles.out;

    // The same handle numbers as a session's "pick H".
    write("session.txt", "primary 1\nbackground 2\nactivate\npick ctrl 5\n");
    // Uses the same primary and background layers as the info call above, since the numbers depend
    // on that choice. If the two commands counted differently, handle 5 would show another
    // position here.
    CliRun pick = runExecutable({"run", path("session.txt"), "--mesh", path("mesh.obj")});
    ASSERT_EQ(pick.code, 0) << pick.err;
    EXPECT_NE(pick.out.find("Ctrl + left button on handle 5 (8, -3, 0)"), std::string::npos) << pick.out;

    // The option is well formed and only the loaded mesh shows that layer 3 is absent, hence
    // status 1 and not 2.
    CliRun noLayer = runExecutable({"info", path("mesh.obj"), "--primary", "3"});
    EXPECT_EQ(noLayer.code, 1);
    EXPECT_NE(noLayer.err.find("there is no layer 3: the mesh has 2"), std::string::npos) << noLayer.err;
}

}  // namespace
}  // namespace clitest
