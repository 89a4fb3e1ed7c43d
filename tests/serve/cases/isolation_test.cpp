// The module host holds nothing of the server's: no descriptor but its
// three pipes (the server's sockets and the recording stay behind), and,
// where the system lets a user make one, a network of its own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

#include "serve_fixture.h"

namespace servetest {
namespace {

class Isolation : public clitest::ScratchDirectory {};

// Whether this process may make a user and network namespace (probed in a
// child, which is then gone).
bool namespacesAllowed()
{
    pid_t child = fork();
    if (child == 0)
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(Isolation, TheModuleHostHasOnlyItsPipesAndNoNetworkOfTheServers)
{
    Server server({}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    std::smatch match;
    std::string out = server.out();
    ASSERT_TRUE(std::regex_search(out, match, std::regex(R"(module host: .*process (\d+)\))"))) << out;
    std::string proc = "/proc/" + match[1].str();

    std::set<std::string> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd"))
        descriptors.insert(entry.path().filename().string());
    // Standard input (emptied), output and error, and the protocol's two
    // ends taken from them.
    EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2", "3", "4"}));
    EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/0"), "/dev/null");
    for (const char* fd : {"1", "2", "3", "4"})
        EXPECT_EQ(std::filesystem::read_symlink(proc + "/fd/" + fd).string().rfind("pipe:", 0), 0u) << fd;

    if (namespacesAllowed()) {
        EXPECT_NE(std::filesystem::read_symlink(proc + "/ns/net"), std::filesystem::read_symlink("/proc/self/ns/net"));
    }
    EXPECT_EQ(server.stop().code, 0);
}

}  // namespace
}  // namespace servetest
