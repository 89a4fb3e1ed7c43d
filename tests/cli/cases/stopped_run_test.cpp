// A run stopped from outside: by Ctrl-C, SIGTERM, a closed terminal, or a
// reader of its transcript that stops reading ("| head"). Whenever it comes,
// no temporary file is left, every target keeps its old content, and the
// exit status is 128 + the signal with a line saying so. And a closed
// standard input is no session.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "cli_fixture.h"
#include "simhost/outputs/interruption.h"
#include "simhost/outputs/output_files.h"

namespace clitest {
namespace {

// A grid of 1000 moving points, so that the end of the JSON transcript (every
// moved point) is far longer than the pipe holds, and the line points.
std::string gridMesh()
{
    std::ostringstream obj;
    obj << "o grid\n";
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 25; ++j)
            obj << "v " << i * 0.25 << " " << j * 0.25 << " 0\n";
    }
    obj << "o line\nv 0 -3 0\nv 8 3 0\nv 1 4 0\n";
    return obj.str();
}

const char* kGridSession = "primary 1\nforeground 1\nbackground 2\nselect layer 1\nactivate\n"
                           "pick ctrl at 0 -3 0\npick ctrl at 8 3 0\npick at 1 4 0\ndrag right 2.5 0 0\n";

class StoppedRun : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("grid.obj", gridMesh());
        write("session.txt", kGridSession);
        write("out.obj", "old mesh\n");
        write("out.svg", "old picture\n");
    }

    std::map<std::string, std::string> snapshot() const
    {
        std::map<std::string, std::string> seen;
        for (const std::string& name : files())
            seen[name] = fileText(path(name));
        return seen;
    }

    std::vector<std::string> args() const
    {
        return {"run", "session.txt", "--mesh", "grid.obj", "--json", "--out-mesh", "out.obj", "--picture", "out.svg"};
    }

    // The end of the transcript, which lists the moved points, is printed
    // once every output is in place: the most delicate moment to be stopped.
    static constexpr const char* kEndStarts = "\"moved\":[";
};

struct StopCase {
    const char* name;
    int         signal;
    const char* said;
    bool        noRenameFlags = false;  // the old files renamed aside, not traded
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoppedBySignal : public StoppedRun, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StoppedBySignal, LeavesEveryFileAsItWas)
{
    if (GetParam().noRenameFlags && !renameFlagsCanBeRefused())
        GTEST_SKIP() << "this system does not let the test refuse renameat2's flags";
    auto before = snapshot();
    PipedRun running(args(), Launch{"", "", dir.string()}, Inherited{false, {}, GetParam().noRenameFlags});
    ASSERT_TRUE(running.readUntil(kEndStarts));
    if (GetParam().signal == SIGPIPE)
        running.closeOutput();  // as "simhost run ... | head" once head has its lines
    else
        running.signal(GetParam().signal);
    CliRun r = running.finish();
    EXPECT_EQ(r.code, 128 + GetParam().signal);
    EXPECT_EQ(r.err, std::string("simhost: stopped by ") + GetParam().said +
                         "; no output was written, every file is as it was\n");
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal,
                         ::testing::Values(StopCase{"Interrupt", SIGINT, "SIGINT (interrupted)"},
                                           StopCase{"Terminate", SIGTERM, "SIGTERM"},
                                           StopCase{"HangUp", SIGHUP, "SIGHUP (its terminal was closed)"},
                                           StopCase{"ClosedPipe", SIGPIPE,
                                                    "SIGPIPE (what read its output stopped reading)"},
                                           StopCase{"TerminateWithTheOldFilesRenamedAside", SIGTERM, "SIGTERM", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under nohup, or in a background job, a signal ignored from the start
// stays ignored: the run goes on and writes its outputs.
TEST_F(StoppedRun, ASignalIgnoredFromTheStartStaysIgnored)
{
    PipedRun running(args(), Launch{"", "", dir.string()}, Inherited{false, {SIGHUP}});
    ASSERT_TRUE(running.readUntil(kEndStarts));
    running.signal(SIGHUP);
    CliRun r = running.finish();
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(fileText(path("out.obj")), "old mesh\n");
    EXPECT_NE(fileText(path("out.svg")).find("<svg"), std::string::npos);
    EXPECT_EQ(files(), (std::vector<std::string>{"grid.obj", "out.obj", "out.svg", "session.txt"}));
}

// Stopped while an output is half-written: its temporary file goes too. In
// a child process, since the handler ends the process.
TEST_F(StoppedRun, AHalfWrittenStageIsRemoved)
{
    auto before = snapshot();
    pid_t child = fork();
    if (child == 0) {
        simhost::cli::stopCleanlyOnSignals();
        simhost::cli::OutputFiles outputs;
        outputs.declare(path("out.obj"));
        outputs.declare(path("out.svg"));
        outputs.stage(path("out.obj"), "new mesh\n");
        outputs.stage(path("out.svg"), [](const std::string& stage) {
            std::ofstream(stage) << "<svg";
            raise(SIGTERM);
        });
        _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(StoppedRun, AClosedStandardInputIsNoSession)
{
    auto before = snapshot();
    CliRun r = runExecutable({"run", "-", "--out-mesh", "out.obj"}, Launch{"", "", dir.string()},
                             Inherited{true, {}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "simhost: standard input is closed, so there is no session to read (give a session file, "
                     "or send one on standard input)\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace clitest
