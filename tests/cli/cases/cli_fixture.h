// Helpers for the command line's tests: a scratch directory, and running
// the command line as a person would, capturing what it prints.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace clitest {

// A fresh directory under the system's temporary directory, removed after
// the test.
class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& content) const;
    std::vector<std::string> files() const;  // names in the directory, sorted

    std::filesystem::path dir;
};

// A file's whole content; empty when there is none.
std::string fileText(const std::string& path);

struct CliRun {
    int         code = 0;
    std::string out;
    std::string err;
};

// Runs "simhost ARGS..." in this process.
CliRun runCli(const std::vector<std::string>& args);

// The objects of a JSON Lines transcript, one per line; a line that is not
// JSON fails the test.
std::vector<nlohmann::json> jsonLines(const std::string& text);

// How the real executable is started: what it reads on standard input, where
// its standard output goes (captured when empty; "/dev/full" to see a failed
// write), its working directory (this process's when empty), and the moment
// at which it stops itself for a StoppingRun (SIMHOST_TEST_STOP: "reading",
// "played" or "writing").
struct Launch {
    std::string input;
    std::string outputFile;
    std::string directory;
    std::string stopAt = "";
};

// What the process is given beyond that: a closed standard input (as by
// "<&-"), signals ignored from the start (as under nohup), and a system
// that refuses renameat2's flags with EINVAL, as a file system without
// them (network and Windows ones) does.
// And a bound on its address space in bytes (0: none), as by "ulimit -v".
struct Inherited {
    bool             closedInput = false;
    std::vector<int> ignoredSignals;
    bool             noRenameFlags = false;
    size_t           addressSpace = 0;
};

// Whether this system lets a test refuse renameat2's flags.
bool renameFlagsCanBeRefused();

// Runs the built simhost executable as a shell would; its exit status and
// what it printed.
CliRun runExecutable(const std::vector<std::string>& args, const Launch& launch = {},
                     const Inherited& inherited = {});

// The built simhost executable with its standard output on a pipe that
// holds a single page, so that it waits at a chosen point of its transcript
// until the test reads on (launch.outputFile is not used).
class PipedRun {
public:
    PipedRun(const std::vector<std::string>& args, const Launch& launch = {}, const Inherited& inherited = {});
    ~PipedRun();  // kills the process if it still runs
    PipedRun(const PipedRun&) = delete;
    PipedRun& operator=(const PipedRun&) = delete;

    // Reads until the transcript holds text (or ends); whether it does.
    bool readUntil(const std::string& text);
    void closeOutput();  // as a reader that stops reading: "| head"
    void signal(int number);
    // Reads the rest, waits for the end; the exit status (128 + signal for
    // a process a signal ended) and everything printed.
    CliRun finish();

private:
    bool readMore();  // false at the end

    pid_t       child_ = -1;
    int         output_ = -1;
    std::string streams_;
    std::string out_;
};

// The built simhost executable started with launch.stopAt set, so that it
// stops itself at that moment; the test changes files meanwhile, then lets it
// go on. Standard output goes to a file (launch.outputFile is not used).
class StoppingRun {
public:
    StoppingRun(const std::vector<std::string>& args, const Launch& launch);
    ~StoppingRun();  // kills the process if it still runs
    StoppingRun(const StoppingRun&) = delete;
    StoppingRun& operator=(const StoppingRun&) = delete;

    // Waits until the process stops itself; false if it ended instead.
    bool stopped();
    // Lets it go on, waits for the end; the exit status (128 + signal for a
    // process a signal ended) and everything printed.
    CliRun finish();

private:
    pid_t       child_ = -1;
    int         status_ = -1;  // once it ended
    std::string streams_;
};

}  // namespace clitest
