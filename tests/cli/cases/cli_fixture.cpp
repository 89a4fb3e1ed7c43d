#include "cli_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "simhost/cli/cli.h"
#include "simhost/cli/picture.h"

namespace clitest {

namespace {

// Frees the drawing library's caches once every test has run.
class DrawingCaches : public ::testing::Environment {
public:
    void TearDown() override { simhost::cli::releaseDrawingCaches(); }
};
const auto* const kDrawingCaches = ::testing::AddGlobalTestEnvironment(new DrawingCaches);

}  // namespace

void ScratchDirectory::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "simhost-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
}

void ScratchDirectory::TearDown()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

void ScratchDirectory::write(const std::string& name, const std::string& content) const
{
    std::ofstream file(dir / name, std::ios::binary);
    file << content;
}

std::vector<std::string> ScratchDirectory::files() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

CliRun runCli(const std::vector<std::string>& args)
{
    std::vector<const char*> argv{"simhost"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out;
    std::ostringstream err;
    CliRun run;
    run.code = simhost::cli::runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace clitest
