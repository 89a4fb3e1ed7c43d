#include "cli_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

std::string readWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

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

std::vector<nlohmann::json> jsonLines(const std::string& text)
{
    std::vector<nlohmann::json> objects;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(object.is_discarded()) << "not JSON: " << line;
        EXPECT_TRUE(object.is_object()) << line;
        objects.push_back(object);
    }
    return objects;
}

CliRun runExecutable(const std::vector<std::string>& args, const Launch& launch)
{
    std::string streams = (std::filesystem::temp_directory_path() / "simhost-exe-XXXXXX").string();
    if (mkdtemp(streams.data()) == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return {};
    }
    std::string inPath = streams + "/in";
    std::string outPath = launch.outputFile.empty() ? streams + "/out" : launch.outputFile;
    std::string errPath = streams + "/err";
    std::ofstream(inPath, std::ios::binary) << launch.input;

    // SIMHOST_UNDER_TEST runs the same cases against another build.
    const char* other = std::getenv("SIMHOST_UNDER_TEST");
    std::vector<std::string> words{other != nullptr ? other : SIMHOST_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    CliRun run;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "cannot start " << SIMHOST_EXECUTABLE;
    } else {
        run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (launch.outputFile.empty())
            run.out = readWhole(outPath);
        run.err = readWhole(errPath);
    }
    std::error_code ignored;
    std::filesystem::remove_all(streams, ignored);
    return run;
}

}  // namespace clitest
