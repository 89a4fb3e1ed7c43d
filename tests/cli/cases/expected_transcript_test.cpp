// simhost run --write-expected and --expect: a run compared with the
// transcript a run once gave, bit for bit, its first difference named.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "simhost/session/demo.h"

namespace clitest {
namespace {

using nlohmann::json;
using simhost::cli::demoSession;

// Records a transcript of the demo before each test and keeps its parsed lines. The tests change a
// copy of them and run the demo against it, so a reported difference comes from the change alone.
class ExpectedTranscript : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("demo.txt", demoSession());
        CliRun made = runExecutable({"run", path("demo.txt"), "--write-expected", path("expected.json"), "-q"});
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // on a transcript that was not written.
        ASSERT_EQ(made.code, 0) << made.err;
        lines = jsonLines(fileText(path("expected.json")));
        // The least a usable transcript can hold: a start, one step and the end.
        ASSERT_GE(lines.size(), 3u);
    }

    // Writes the expected transcript, changed, and runs the demo against it.
    CliRun expectChanged(const std::function<void(std::vector<json>&)>& change)
    {
        // The change works on a copy, so the cases of one test do not add up.
        std::vector<json> changed = lines;
        change(changed);
        std::string text;
        // dump() writes an object on one line and a double with enough digits to read back the
        // same, so values the change did not touch still match bit for bit.
        for (const json& line : changed)
            text += line.dump() + "\n";
        write("changed.json", text);
        return runExecutable({"run", path("demo.txt"), "--expect", path("changed.json"), "-q"});
    }

    // Because of that offset, the step number in a message is also the index here. at() throws if
    // the transcript is shorter.
    json& step(std::vector<json>& changed, size_t number) { return changed.at(number); }  // the start is line 0
    json& end(std::vector<json>& changed) { return changed.back(); }

    std::vector<json> lines;
};

// Gives the next double above, the smallest change a comparison can miss: 1.7999999999999998
// becomes 1.8, whose last hexadecimal digit is d instead of c.
double oneUlpUp(double value)
{
    return std::nextafter(value, std::numeric_limits<double>::infinity());
}

// The output files' paths are kept out of the transcript for the same reason as the module's
// directory: they would differ between machines.
TEST_F(ExpectedTranscript, TheRunThatWroteItMatchesIt)
{
    CliRun run = runExecutable({"run", path("demo.txt"), "--expect", path("expected.json")});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("moved points (4)"), std::string::npos) << run.out;
    EXPECT_EQ(lines.front().at("type"), "start");
    EXPECT_EQ(lines.front().at("module"), "KR_Tavro_Mek.so");  // the file's name alone: a path is the machine's
    EXPECT_FALSE(end(lines).contains("written"));
}

// Pairs one edit of the transcript with the message it must cause. The message is searched for
// right after the file's name, so an earlier difference reported in its place fails the case.
struct Change {
    const char*                             name;
    std::function<void(std::vector<json>&)> change;
    std::string                             message;  // the first difference, as the run names it
};

TEST_F(ExpectedTranscript, AnyDifferenceFailsTheRunNamingTheFirst)
{
    // The demo moves the square's four points; the object point (point 0)
    // ends at (6.4, 1.7999999999999998, 0).
    const double y = end(lines).at("moved").at(0).at("after").at(1).get<double>();
    // Taken from the recorded run, so that the messages below quote the number exactly as it is
    // written in JSON.
    const double percent = step(lines, 11).at("panel").at("Percent").get<double>();
    const Change changes[] = {
        {"one ulp in one position",
         [](std::vector<json>& c) {
             json& after = c.back()["moved"][0]["after"];
             after[1] = oneUlpUp(after[1].get<double>());
         },
         "moved point 0: after.y: expected " + json(oneUlpUp(y)).dump() + " (bits 3ffccccccccccccd), got " +
             json(y).dump() + " (bits 3ffccccccccccccc)"},
        {"one ulp in a panel value",
         [](std::vector<json>& c) {
             json& value = c.at(11)["panel"]["Percent"];
             value = oneUlpUp(value.get<double>());
         },
         "step 11 (line 12: type Percent 0.8): panel.Percent: expected " + json(oneUlpUp(percent)).dump()},
        {"an outcome in words",
         [](std::vector<json>& c) { c.at(3)["outcome"] = "no layer"; },
         "step 3 (line 4: background 2): outcome: expected \"no layer\", got \"background layers set\""},
        {"a point the run moves, not expected to",
         [](std::vector<json>& c) { c.back()["moved"].erase(1); },
         "moved point 1: the run moved it from [2.0,4.0,0.0] to [7.4,1.7999999999999998,0.0], expected it to stay"},
        {"a step the run does not reach",
         [](std::vector<json>& c) {
             json extra = c.at(13);
             extra["line"] = 16;
             c.insert(c.end() - 1, extra);
         },
         "step 14 (line 16: show): expected, but the run ended after 13 steps"},
        {"the last drawing",
         [](std::vector<json>& c) { c.back()["drawing"][3]["radius"] = 0.25; },
         "the last drawing[3].radius: expected 0.25 (bits 3fd0000000000000), got 0.2 (bits 3fc999999999999a)"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        CliRun run = expectChanged(c.change);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find("simhost: the run differs from the expected transcript \"" + path("changed.json") +
                               "\": " + c.message),
                  std::string::npos)
            << run.err;
    }
}

TEST_F(ExpectedTranscript, AFailedComparisonWritesNoOutput)
{
    // This first run is there to write changed.json and to confirm that it is refused; the second
    // asks for output files.
    CliRun run = expectChanged([](std::vector<json>& c) { c.at(3)["outcome"] = "no layer"; });
    ASSERT_EQ(run.code, 1);
    run = runExecutable({"run", path("demo.txt"), "--expect", path("changed.json"), "--out-mesh",
                         path("edited.obj"), "--json"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(files(), (std::vector<std::string>{"changed.json", "demo.txt", "expected.json"}));
    // The session itself ran through, yet the end line must report failure, since the comparison
    // is part of the run's result.
    EXPECT_NE(run.out.find("\"ok\":false"), std::string::npos) << run.out;
}

TEST_F(ExpectedTranscript, AFileThatIsNoTranscriptOfAWholeRunIsAnError)
{
    struct Case {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string start = lines.front().dump() + "\n";
    const Case cases[] = {
        {"not JSON", start + "step 1\n", "changed.json:2: not a JSON object"},
        {"no end", start + lines.at(1).dump() + "\n", "has no end line: it is not of a whole run"},
        {"a failed run", start + "{\"type\":\"end\",\"ok\":false,\"error\":\"x\"}\n", "is of a run that failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("changed.json", c.text);
        CliRun run = runExecutable({"run", path("demo.txt"), "--expect", path("changed.json"), "-q"});
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

// The mesh is passed with --mesh so that it is an input of the run, as the session is. Each is
// then named as the target in turn, and both must keep their text whichever was named.
TEST_F(ExpectedTranscript, WritingOneReplacesNeitherTheSessionNorTheMeshAndAFailedRunWritesNone)
{
    write("mesh.obj", "o square\nv 1 4 0\nv 2 4 0\nv 2 5 0\nv 1 5 0\nf 1 2 3 4\n"
                      "o grid\nv 0 -3 0\nv 8 -3 0\nv 8 3 0\nv 0 3 0\nf 5 6 7 8\n");
    const std::string mesh = fileText(path("mesh.obj"));
    for (const char* target : {"demo.txt", "mesh.obj"}) {
        SCOPED_TRACE(target);
        CliRun run = runExecutable(
            {"run", path("demo.txt"), "--mesh", path("mesh.obj"), "--write-expected", path(target), "-q"});
        EXPECT_NE(run.code, 0);
        EXPECT_EQ(fileText(path("demo.txt")), demoSession());
        EXPECT_EQ(fileText(path("mesh.obj")), mesh);
    }
    // The run stops at a step that has no effect: no transcript of it is written.
    write("stops.txt", demoSession() + "pick at 100 100 100\n");
    CliRun run = runExecutable({"run", path("stops.txt"), "--strict", "--write-expected", path("new.json"), "-q"});
    EXPECT_EQ(run.code, 1) << run.err;
    // A file that is absent and one that is empty both read as "" here; the listing below is what
    // shows that new.json was not created.
    EXPECT_EQ(fileText(path("new.json")), "");
    EXPECT_EQ(files(), (std::vector<std::string>{"demo.txt", "expected.json", "mesh.obj", "stops.txt"}));
}

}  // namespace
}  // namespace clitest
