// The real executable, as a shell runs it: exit status and standard streams,
// file names that are not UTF-8, far-away coordinates, typed values, counts
// and messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "simhost/session/demo.h"

namespace clitest {
namespace {

using simhost::cli::demoSession;

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The demo's set-up, with the panel open and the three points picked.
const std::string kPicked =
    "primary 1\nforeground 1\nbackground 2\nselect layer 1\nactivate\npanel\n"
    "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\n";

class Executable : public ScratchDirectory {};

// Writes to /dev/full fail as on a full disk. The listing then shows that neither the mesh nor the
// picture is left behind when the transcript could not be delivered.
TEST_F(Executable, AFullStandardOutputFailsTheRunAndWritesNoFile)
{
    write("demo.txt", demoSession());
    // Text and JSON Lines output are both tried, since each must notice the failed write.
    for (const char* form : {"--picture", "--json"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> args = {"run", path("demo.txt"), "--out-mesh", path("edited.obj")};
        args.push_back(form);
        // --picture takes a file name as its value, while --json stands alone.
        if (std::string(form) == "--picture")
            args.push_back(path("picture.png"));
        CliRun run = runExecutable(args, Launch{"", "/dev/full", ""});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("cannot write the transcript to standard output"), std::string::npos) << run.err;
        EXPECT_EQ(files(), std::vector<std::string>{"demo.txt"});
    }
}

TEST_F(Executable, NamesThatAreNotUtf8AreShownEscaped)
{
    // The byte FF occurs nowhere in UTF-8. C3 opens a two-byte sequence, but the "(" after it
    // cannot continue one, so the second name is broken in a different way.
    const std::string session = "session-\xFF.txt";
    const std::string mesh = "mesh-\xC3(.obj";
    write(session, demoSession());
    // OBJ faces count vertices from 1 through the whole file, so the grid's face uses 5 to 8. The
    // coordinates are those the demo session picks.
    write(mesh, "o square\nv 1 4 0\nv 2 4 0\nv 2 5 0\nv 1 5 0\nf 1 2 3 4\n"
                "o grid\nv 0 -3 0\nv 8 -3 0\nv 8 3 0\nv 0 3 0\nf 5 6 7 8\n");

    CliRun json = runExecutable({"run", path(session), "--mesh", path(mesh), "--json", "--picture",
                                 path("picture-\xFE.png")});
    ASSERT_EQ(json.code, 0) << json.err;
    // nlohmann::json throws when it writes a string that is not UTF-8, and its messages contain
    // "json.exception". A raw name reaching the writer would show up here.
    EXPECT_EQ(json.err.find("json.exception"), std::string::npos) << json.err;
    std::vector<nlohmann::json> objects = jsonLines(json.out);
    ASSERT_FALSE(objects.empty());
    // The doubled backslash makes the expected text a literal backslash, x, F, F. Only the
    // displayed name is escaped: the picture below must exist under its raw bytes.
    EXPECT_EQ(objects.front()["session"], "session-\\xFF.txt");
    EXPECT_EQ(objects.front()["mesh"], "mesh-\\xC3(.obj");
    EXPECT_EQ(objects.back()["ok"], true);
    EXPECT_TRUE(std::filesystem::exists(path("picture-\xFE.png")));

    // The text transcript is checked apart from the JSON one, and has to show the same escaped
    // names.
    CliRun text = runExecutable({"run", path(session), "--mesh", path(mesh), "--picture", path("picture.svg")});
    ASSERT_EQ(text.code, 0) << text.err;
    EXPECT_NE(text.out.find("session session-\\xFF.txt on mesh mesh-\\xC3(.obj"), std::string::npos) << text.out;
}

// One mesh and one pick position. The name becomes part of the test's name, so it has to be made
// of characters an identifier may hold.
struct FarCase {
    const char* name;
    std::string mesh;
    std::string at;
    std::string picked;  // expected in the transcript
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FarCase.
// Without it, a failure would print the struct's raw bytes.
void PrintTo(const FarCase& c, std::ostream* os)
{
    *os << c.name;
}

class FarCoordinates : public ScratchDirectory, public ::testing::WithParamInterface<FarCase> {};

// One layer and no selection: every point moves and is a handle, numbered in
// file order.
TEST_P(FarCoordinates, PickTheNearestHandle)
{
    const FarCase& c = GetParam();
    write("mesh.obj", c.mesh);
    write("session.txt", "primary 1\nforeground 1\nactivate\npick ctrl at " + c.at + "\n");
    CliRun run = runExecutable({"run", path("session.txt"), "--mesh", path("mesh.obj")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find(c.picked), std::string::npos) << run.out;
}

// These distances break a plain sum of squares: 1e160 squared overflows a double, and 1e-300
// squared underflows to zero, which would make the tiny distances equal. In the first case handle
// 1 is off by 1e159 in x and y, nearer than the others. In the third, the handles share the x
// difference of 3.4e308, so y and z decide and handle 1, with 0 in both, wins. In the last, handle
// 1 is 0.5e-300 away and handle 0 is 1.5e-300.
INSTANTIATE_TEST_SUITE_P(
    Cases, FarCoordinates,
    ::testing::Values(
        FarCase{"MeshAtScale1e160", "o a\nv 1e160 0 0\nv 2e160 0 0\nv 0 1e160 0\nf 1 2 3\n", "2.1e160 1e159 0",
                "on handle 1 (2e+160, 0, 0)"},
        FarCase{"PointsFartherApartThanTheLargestDouble", "o a\nv 1e308 0 0\nv -1e308 0 0\nv 0 1e308 0\nf 1 2 3\n",
                "-1.7e308 0 0", "on handle 1 (-1e+308, 0, 0)"},
        // Every coordinate difference overflows, which makes hypot NaN, not infinite.
        FarCase{"EveryHandleFartherThanTheLargestDouble",
                "o a\nv 1.7e308 1e308 0\nv 1.7e308 0 0\nv 1.7e308 0 1e307\nf 1 2 3\n", "-1.7e308 0 0",
                "on handle 1 (1.7e+308, 0, 0)"},
        // Every handle is as far as the others at this precision: the first is taken.
        FarCase{"PickFarFromASmallMesh", "o a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "1e200 0 0",
                "on handle 0 (0, 0, 0)"},
        FarCase{"TinyDistancesKeepTheirOrder", "o a\nv 1e-300 0 0\nv 3e-300 0 0\nv 0 1e-300 0\nf 1 2 3\n",
                "2.5e-300 0 0", "on handle 1 (3e-300, 0, 0)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The exit code also decides which stream is searched for the shown text.
struct TypedCase {
    const char* name;
    std::string step;
    int         code;
    std::string shown;  // in the transcript (code 0) or the error output (code 1)
};

void PrintTo(const TypedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypedValues : public ScratchDirectory, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValues, AreTakenAsWrittenOrRefusedWithTheReason)
{
    const TypedCase& c = GetParam();
    write("session.txt", kPicked + c.step + "\n");
    CliRun run = runExecutable({"run", path("session.txt")});
    EXPECT_EQ(run.code, c.code) << run.err;
    const std::string& output = c.code == 0 ? run.out : run.err;
    EXPECT_NE(output.find(c.shown), std::string::npos) << output;
}

// With the toggle off the object point stays at the picked (1, 4, 0); on again, it goes to its
// projection (4, 0, 0). A toggle refuses 0.5 as a fraction and 3e9 as larger than 2147483647. The
// last case needs all twelve digits in the transcript, so a value shortened for display would
// fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedValues,
    ::testing::Values(
        TypedCase{"ToggleOff", "type \"Tavro mek\" off", 0, "typed off into \"Tavro mek\"; 1 build, ok; overlay drawn\n"
                                                            "    panel: object point (1, 4, 0)"},
        TypedCase{"ToggleOnAfterOff", "type \"Tavro mek\" 0\ntype \"Tavro mek\" on", 0,
                  "typed on into \"Tavro mek\"; 1 build, ok; overlay drawn\n    panel: object point (4, 0, 0)"},
        TypedCase{"ToggleWholeNumber", "type \"Tavro mek\" 0", 0, "typed 0 into \"Tavro mek\""},
        TypedCase{"ToggleFraction", "type \"Tavro mek\" 0.5", 1,
                  "session.txt:10: the control \"Tavro mek\" takes on, off or a whole number from -2147483648 to "
                  "2147483647, not 0.5"},
        TypedCase{"ToggleBeyondAWholeNumber", "type \"Tavro mek\" 3e9", 1,
                  "takes on, off or a whole number from -2147483648 to 2147483647, not 3e+09"},
        TypedCase{"NumberControlOnOff", "type Percent on", 1, "the control \"Percent\" takes a number, not on"},
        TypedCase{"NumberShownExactly", "type Percent 0.123456789012", 0, "typed 0.123456789012 into \"Percent\""}),
    [](const auto& info) { return std::string(info.param.name); });

// A point or layer named twice counts once. Step 3 reports 2 rather than 6, so the four points of
// step 2 are not added to its count. The newline in each expected text pins the singular and the
// plural.
TEST_F(Executable, SelectCountsEachPointOnce)
{
    write("session.txt", "select 0 0 0\nselect layer 1 1\nselect 4 5\n");
    CliRun run = runExecutable({"run", path("session.txt")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("[1] select 0 0 0\n    1 point selected\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[2] select layer 1 1\n    4 points selected\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[3] select 4 5\n    2 points selected\n"), std::string::npos) << run.out;
}

// The mark is three bytes before the first word. Were they kept, that word would no longer match a
// known step.
TEST_F(Executable, ASessionMayStartWithAByteOrderMark)
{
    write("session.txt", "\xEF\xBB\xBF" + demoSession());
    CliRun run = runExecutable({"run", path("session.txt")});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("Percent 0.8  Distance_1 8"), std::string::npos) << run.out;
}

// The misspelt label makes the run list the valid ones, quoted as they must be typed.
TEST_F(Executable, TheLabelsOfferedAreTheOnesAPersonCanType)
{
    write("session.txt", kPicked + "type Percnt 0.5\n");
    CliRun run = runExecutable({"run", path("session.txt")});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("(the labels are: \"Position X\", \"Y\", \"Z\", \"Percent\", \"Distance_1\", \"_2\", "
                           "\"Tavro mek\")"),
              std::string::npos)
        << run.err;
}

// Covers a file that is missing and one that exists but is no library. The system loader's own
// error text often names the file as well, so the count guards against a message that repeats the
// path.
TEST_F(Executable, AModuleThatCannotBeLoadedIsNamedOnce)
{
    write("session.txt", "activate\n");
    write("empty.so", "");
    for (const std::string& module : {path("absent.so"), path("empty.so")}) {
        CliRun run = runExecutable({"run", path("session.txt"), "--module", module});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("cannot load the tool module \"" + module + "\": "), std::string::npos) << run.err;
        EXPECT_EQ(occurrences(run.err, module), 1u) << run.err;
    }
}

// The system loader searches its library directories for a name without a slash, not the current
// directory, so such a name must be made a path before loading. The last Launch field is the
// directory the program starts in, which is why session.txt is given bare too.
TEST_F(Executable, AModuleNamedWithoutADirectoryIsTheFileInTheCurrentOne)
{
    std::filesystem::copy_file(TAVRO_MODULE_PATH, path("tool-copy.so"));
    write("session.txt", "activate\n");
    CliRun run = runExecutable({"run", "session.txt", "--module", "tool-copy.so"}, Launch{"", "", dir.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("[1] activate\n    activated"), std::string::npos) << run.out;
}

// An input that never ends, read into memory: the message says that memory
// ran out, and on which input, rather than naming the exception. The
// process's address space is bounded, so that memory runs out soon (not
// under AddressSanitizer, which needs far more address space than that).
TEST_F(Executable, AnEndlessInputSaysMemoryRanOutOnIt)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the bound allows";
#else
    // The bound is 768 MiB, as a shift by 20 multiplies by 1048576. /dev/zero never reports an
    // end, so only this bound stops the reading.
    CliRun run = runExecutable({"info", "/dev/zero"}, {}, Inherited{false, {}, false, size_t{768} << 20});
    EXPECT_EQ(run.code, 1);
    // The message must begin with this text. The amount read before memory ran out varies, so it
    // is left out and only its unit is checked below.
    EXPECT_EQ(run.err.rfind("simhost: cannot read mesh \"/dev/zero\": memory ran out after ", 0), 0U) << run.err;
    EXPECT_NE(run.err.find("MiB of it, without its end"), std::string::npos) << run.err;
#endif
}

}  // namespace
}  // namespace clitest
