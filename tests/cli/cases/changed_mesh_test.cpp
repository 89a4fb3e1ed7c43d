// A mesh file that another program changes while simhost holds it: rewritten
// in place, grown or truncated while the session runs or while the edited
// mesh is written. The run fails saying so, and leaves every file as it was
// (the mesh as the other program left it); a rename over the mesh, as an
// editor saves, is no change to the file simhost read. Through the real
// executable, stopped at the moment (test_stop.h) while the test changes the
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include <unistd.h>

#include "cli_fixture.h"

namespace clitest {
namespace {

// A grid of 10^4 points and a line of three, on which the session moves
// every grid point.
std::string gridMesh()
{
    std::ostringstream obj;
    obj << "o grid\n";
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 100; ++j)
            obj << "v " << i * 0.08 << " " << j * 0.08 << " 0\n";
    }
    obj << "o line\nv 0 -3 0\nv 8 3 0\nv 1 4 0\n";
    return obj.str();
}

const char* kSession = "primary 1\nforeground 1\nbackground 2\nselect layer 1\nactivate\n"
                       "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\ndrag right 2.5 0 0\n";

class ChangedMesh : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("grid.obj", gridMesh());
        write("session.txt", kSession);
        write("out.obj", "old mesh\n");
    }

    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> seen;
        for (const std::string& name : files())
            seen[name] = fileText(path(name));
        return seen;
    }

    // The files that are not as they were (named, not shown: a mesh is long).
    std::vector<std::string> differing(const std::map<std::string, std::string>& was) const
    {
        std::map<std::string, std::string> now = snapshot();
        std::vector<std::string> names;
        for (const auto& [name, text] : now) {
            auto old = was.find(name);
            if (old == was.end() || old->second != text)
                names.push_back(name);
        }
        for (const auto& [name, text] : was) {
            if (now.count(name) == 0)
                names.push_back(name + " (gone)");
        }
        return names;
    }

    // Runs the session, stopped at moment while change changes the files.
    CliRun runChanging(const std::string& moment, const std::function<void()>& change,
                       const std::string& outMesh = "out.obj")
    {
        StoppingRun running({"run", "session.txt", "--mesh", "grid.obj", "--out-mesh", outMesh, "-q"},
                            Launch{"", "", dir.string(), moment});
        EXPECT_TRUE(running.stopped()) << "the run did not stop at \"" << moment << "\"";
        change();
        return running.finish();
    }
};

// The same bytes with other digits: a mesh of the same size.
std::string otherDigits(std::string text)
{
    std::replace(text.begin(), text.end(), '1', '2');
    return text;
}

struct ChangeCase {
    const char* name;
    const char* moment;
    const char* outMesh;  // grid.obj: the edit in place
    std::function<void(const std::string& mesh)> change;
    const char* said;
};

void PrintTo(const ChangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChangedMeshCase : public ChangedMesh, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangedMeshCase, FailsAndLeavesEveryFileAsItWas)
{
    const ChangeCase& c = GetParam();
    std::map<std::string, std::string> after;
    CliRun r = runChanging(
        c.moment,
        [&] {
            c.change(path("grid.obj"));
            after = snapshot();
            std::erase_if(after, [](const auto& file) { return file.first.front() == '.'; });  // a stage
        },
        c.outMesh);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string("simhost: grid.obj ") + c.said + " while simhost was using it; nothing was written\n");
    EXPECT_EQ(differing(after), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedMeshCase,
    ::testing::Values(
        ChangeCase{"RewrittenInPlaceBetweenTheSessionAndTheWrite", "played", "out.obj",
                   [](const std::string& mesh) {
                       std::string text = otherDigits(fileText(mesh));
                       FILE* file = std::fopen(mesh.c_str(), "r+");  // the same file, written over
                       std::fwrite(text.data(), 1, text.size(), file);
                       std::fclose(file);
                   },
                   "changed"},
        ChangeCase{"RewrittenInPlaceWhenEditedInPlace", "played", "grid.obj",
                   [](const std::string& mesh) {
                       std::string text = otherDigits(fileText(mesh));
                       FILE* file = std::fopen(mesh.c_str(), "w");  // as "cat other > mesh"
                       std::fwrite(text.data(), 1, text.size(), file);
                       std::fclose(file);
                   },
                   "changed"},
        ChangeCase{"GrownBetweenTheSessionAndTheWrite", "played", "out.obj",
                   [](const std::string& mesh) {
                       FILE* file = std::fopen(mesh.c_str(), "a");
                       std::fputs("v 9 9 9\n", file);
                       std::fclose(file);
                   },
                   "changed"},
        ChangeCase{"TruncatedDuringTheWrite", "writing", "out.obj",
                   [](const std::string& mesh) { ASSERT_EQ(truncate(mesh.c_str(), 100000), 0); }, "shrank"},
        ChangeCase{"EmptiedDuringTheWrite", "writing", "out.obj",
                   [](const std::string& mesh) { ASSERT_EQ(truncate(mesh.c_str(), 0), 0); }, "shrank"}),
    [](const auto& info) { return std::string(info.param.name); });

// An editor saves by renaming a new file over the old: simhost still holds
// the file it read, and writes the edit of that.
TEST_F(ChangedMesh, ARenameOverTheMeshIsNoChangeToTheFileRead)
{
    CliRun plain = runExecutable({"run", "session.txt", "--mesh", "grid.obj", "--out-mesh", "plain.obj", "-q"},
                                 Launch{"", "", dir.string()});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const std::string edited = fileText(path("plain.obj"));
    ASSERT_NE(edited, gridMesh());

    CliRun r = runChanging("writing", [&] {
        write("saved.obj", otherDigits(gridMesh()));
        ASSERT_EQ(std::rename(path("saved.obj").c_str(), path("grid.obj").c_str()), 0);
    });
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fileText(path("out.obj")) == edited) << "not the edit of the file read";
}

// The same when the edit is in place: the editor's new file is not
// replaced, nor dropped.
TEST_F(ChangedMesh, ARenameOverTheMeshEditedInPlaceKeepsTheNewFile)
{
    const std::string saved = otherDigits(gridMesh());
    CliRun r = runChanging(
        "played",
        [&] {
            write("saved.obj", saved);
            ASSERT_EQ(std::rename(path("saved.obj").c_str(), path("grid.obj").c_str()), 0);
        },
        "grid.obj");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "simhost: cannot write \"grid.obj\": another file was put in its place while the session ran; "
                     "no output was written, every file is as it was\n");
    EXPECT_TRUE(fileText(path("grid.obj")) == saved) << "the editor's file was replaced";
    EXPECT_EQ(files(), (std::vector<std::string>{"grid.obj", "out.obj", "session.txt"}));
}

// A mesh truncated while it is read: an error naming it, for info as for run.
TEST_F(ChangedMesh, ShrunkWhileReadIsAnError)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "grid.obj"},
          std::vector<std::string>{"run", "session.txt", "--mesh", "grid.obj", "--out-mesh", "out.obj", "-q"}}) {
        SCOPED_TRACE(args[0]);
        write("grid.obj", gridMesh());
        StoppingRun running(args, Launch{"", "", dir.string(), "reading"});
        ASSERT_TRUE(running.stopped());
        ASSERT_EQ(truncate(path("grid.obj").c_str(), 50000), 0);
        CliRun r = running.finish();
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "simhost: grid.obj shrank while simhost was using it\n");
        EXPECT_EQ(fileText(path("out.obj")), "old mesh\n");
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"grid.obj", "out.obj", "session.txt"}));
}

}  // namespace
}  // namespace clitest
