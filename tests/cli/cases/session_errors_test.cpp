// Bad sessions, missing files and malformed meshes: a message that names the
// file and line and what is wrong, exit code 1, and no output file left.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "cli_fixture.h"

namespace clitest {
namespace {

// Runs the command line on faulty input and checks that it exits with 1, names the fault and adds
// no file. Each row of the table supplies a session, a mesh, further arguments and the expected
// message; one test body writes the inputs, lists the directory, runs the command and compares the
// listing afterwards. An "@" stands for the scratch directory, whose path is known only when a
// test runs. Two sessions that succeed follow, covering quoted labels and a release followed by a
// new activation.
struct ErrorCase {
    const char* name;
    std::string session;   // written to session.txt unless empty
    std::string mesh;      // written to mesh.obj and used unless empty
    std::vector<std::string> extra;  // further arguments; "@" is replaced by the scratch directory
    std::string message;   // expected in the error output
};

// GoogleTest finds this by argument lookup and prints the case's name in place of the raw bytes of
// the struct.
void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds NUL bytes, so it must be turned into a string with an explicit length; a plain conversion
// would stop at the first one. Two newlines come before that NUL, which is why the message places
// it at 3:1.
const char kBinary[] = "\x89PNG\r\n\x1a\n\0\0binary";
// A valid mesh, so that the picture cases fail on the picture and not on the mesh.
const char* kMeshOk = "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";

class SessionErrors : public ScratchDirectory, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(SessionErrors, NameTheFaultAndLeaveNoOutput)
{
    const ErrorCase& c = GetParam();
    std::vector<std::string> before;
    std::vector<std::string> args = {"run", path("session.txt"), "--out-mesh", path("edited.obj")};
    // Each run asks for a mesh and a picture, so both kinds of output are watched. A case that
    // brings its own picture path replaces the default one.
    if (std::find(c.extra.begin(), c.extra.end(), "--picture") == c.extra.end()) {
        args.push_back("--picture");
        args.push_back(path("picture.png"));
    }
    // With no session text the file is not written though its path is still passed, which is how
    // the missing session is tested.
    if (!c.session.empty())
        write("session.txt", c.session);
    if (!c.mesh.empty()) {
        write("mesh.obj", c.mesh);
        args.push_back("--mesh");
        args.push_back(path("mesh.obj"));
    }
    // Copied, not referenced, because the parameter is const. Only a leading "@" is replaced:
    // "@/absent.obj" becomes the scratch directory followed by "/absent.obj".
    for (std::string a : c.extra) {
        if (!a.empty() && a[0] == '@')
            a = dir.string() + a.substr(1);
        args.push_back(a);
    }
    // Taken after the inputs are written and before the run, so that any difference later comes
    // from the command itself.
    before = files();

    CliRun run = runCli(args);
    EXPECT_EQ(run.code, 1);
    std::string expected = c.message;
    // Only the first "@" is replaced, so a message may name the directory once.
    size_t at = expected.find('@');
    if (at != std::string::npos)
        expected.replace(at, 1, dir.string());
    // A substring match: the table may give just the telling part of a message.
    EXPECT_NE(run.err.find(expected), std::string::npos) << "error output: " << run.err;
    EXPECT_EQ(files(), before) << "an output file was left behind";
}

const std::string kSetUp = "primary 1\nforeground 1\nbackground 2\nselect layer 1\nactivate\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionErrors,
    ::testing::Values(
        ErrorCase{"UnknownStep", "activate\nprss\n", "", {}, "@/session.txt:2: unknown step \"prss\""},
        ErrorCase{"BadNumber", "drag right 2 x 0\n", "", {}, "session.txt:1: bad number \"x\" for the drag's travel's y"},
        ErrorCase{"BadWholeNumber", "select 1.5\n", "", {}, "session.txt:1: bad number \"1.5\" for the point"},
        ErrorCase{"MissingValue", "type Percent\n", "", {},
                  "session.txt:1: type needs a value after the label \"Percent\""},
        ErrorCase{"MissingHandle", "# a comment\n\npick ctrl   # no handle\n", "", {},
                  "session.txt:3: pick needs a handle number or \"at X Y Z\""},
        ErrorCase{"MissingTravel", "drag left 1 2\n", "", {}, "session.txt:1: the drag's travel needs three numbers"},
        ErrorCase{"TrailingWords", "apply now\n", "", {}, "session.txt:1: unexpected \"now\" after apply"},
        ErrorCase{"UnclosedQuote", "type \"Position X 4\n", "", {},
                  "session.txt:1: a quoted label has no closing quote"},
        ErrorCase{"CtrlRightPick", "pick ctrl right 3\n", "", {},
                  "session.txt:1: Ctrl with the right button applies and continues"},
        ErrorCase{"UnknownControlLabel", kSetUp + "type Percnt 0.5\n", "", {},
                  "session.txt:6: no panel control is labelled \"Percnt\" (the labels are: \"Position X\""},
        ErrorCase{"HandleNotOffered", kSetUp + "pick 40\n", "", {},
                  "session.txt:6: handle 40 is not offered: the tool offers handles 0 to 12"},
        ErrorCase{"NoHandleBeforeActivation", "pick 0\n", "", {}, "session.txt:1: the tool is not active"},
        ErrorCase{"NoSuchLayer", "background 7\n", "", {}, "session.txt:1: there is no layer 7: the mesh has 2"},
        ErrorCase{"NoSuchPoint", "select 99\n", "", {}, "session.txt:1: there is no point 99: the mesh has 13 points"},
        ErrorCase{"ActivateTwice", "activate\nactivate\n", "", {}, "session.txt:2: the tool is already active"},
        ErrorCase{"MissingSessionFile", "", "", {}, "cannot read session \"@/session.txt\": No such file"},
        ErrorCase{"MissingMeshFile", "activate\n", "", {"--mesh", "@/absent.obj"},
                  "cannot read mesh \"@/absent.obj\": No such file"},
        ErrorCase{"FaceBeyondTheVertices", "activate\n", "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 9\n", {},
                  "mesh.obj:5:7: vertex index 9 is out of range: only 3 vertices come before it"},
        ErrorCase{"FaceOfTwoVertices", "activate\n", "o a\nv 0 0 0\nv 1 0 0\nf 1 2\n", {},
                  "mesh.obj:4:1: a face needs at least 3 vertices; this one has 2"},
        ErrorCase{"FaceAcrossObjects", "activate\n", "o a\nv 0 0 0\nv 1 0 0\no b\nv 1 1 0\nf 1 2 3\n", {},
                  "mesh.obj:6:3: vertex 1 belongs to object \"a\" (layer 1)"},
        ErrorCase{"NotAMesh", "activate\n", std::string(kBinary, sizeof kBinary - 1), {},
                  "mesh.obj:3:1: NUL byte"},
        ErrorCase{"PictureOfUnknownKind", "activate\n", kMeshOk, {"--picture", "@/picture.jpg"},
                  "the picture \"@/picture.jpg\" must end in .png or .svg"},
        ErrorCase{"PictureDirectoryMissing", "activate\n", kMeshOk, {"--picture", "@/absent/picture.png"},
                  "cannot write \"@/absent/picture.png\": No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

class Sessions : public ScratchDirectory {};

// A quoted label keeps its blank, and the text after "#" is ignored. Typing X moves the object
// point along the line: the direction's X part is 0.8, so X 6.4 is 8 units from the start, the
// value Distance_1 must show.
TEST_F(Sessions, QuotedLabelsWithBlanksAreTypeable)
{
    write("session.txt", kSetUp +
                             "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\n"
                             "type \"Position X\" 6.4   # (6.4 - 0) / 0.8 = 8 along the line\n"
                             "type \"Tavro mek\" 0\nshow\n");
    CliRun run = runCli({"run", path("session.txt"), "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<nlohmann::json> objects = jsonLines(run.out);
    ASSERT_GE(objects.size(), 3u);
    // The last object closes the run, so the one before it belongs to the final step, "show".
    const nlohmann::json& shown = objects[objects.size() - 2];
    EXPECT_EQ(shown["panel"]["Distance_1"], 8.0) << shown;
    EXPECT_EQ(shown["panel"]["Tavro mek"], "off") << shown;
}

// Handles 4 and 12 are the grid corners (0, -3, 0) and (8, 3, 0), and handle 0 is the square's
// corner. The release has to come before the second activate, since activating an active tool is
// an error. Nothing is picked after that, so panel and show must work on a fresh tool, and the
// moved point reported at the end comes from the first edit alone.
TEST_F(Sessions, ReleaseAndReactivationStartAFreshPick)
{
    write("session.txt", kSetUp +
                             "pick ctrl 4\npick ctrl 12\npick 0\napply\nrelease\nactivate\npanel\nshow\n");
    CliRun run = runCli({"run", path("session.txt"), "--out-mesh", path("out.obj")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("released; the edit is kept"), std::string::npos);
    // The applied edit put the square's corner on the line's foot point (4, 0, 0).
    EXPECT_NE(run.out.find("point 0: (1, 4, 0) -> (4, 0, 0)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace clitest
