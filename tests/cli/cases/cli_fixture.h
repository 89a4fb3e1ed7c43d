// Helpers for the command line's tests: a scratch directory, and running
// the command line as a person would, capturing what it prints.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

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
// write), and its working directory (this process's when empty).
struct Launch {
    std::string input;
    std::string outputFile;
    std::string directory;
};

// Runs the built simhost executable as a shell would; its exit status and
// what it printed.
CliRun runExecutable(const std::vector<std::string>& args, const Launch& launch = {});

}  // namespace clitest
