// A module that crashes takes the server down, as it would take down the
// host; the server's last words name the step and the session that
// reproduces it, and that session holds the step.
#include <gtest/gtest.h>

#include <csignal>

#include "serve_fixture.h"

namespace servetest {
namespace {

class Crash : public clitest::ScratchDirectory {};

TEST_F(Crash, EndsTheServerNamingTheStepAndTheSession)
{
    Server server({"--module", CRASH_MODULE_PATH}, dir.string());
    ASSERT_TRUE(server.started()) << server.err();
    httplib::Result result = server.step("activate");
    EXPECT_FALSE(result) << "the server answered: " << result->body;

    Ended ended = server.wait();
    EXPECT_EQ(ended.code, 128 + SIGABRT) << ended.err;
    EXPECT_NE(ended.err.find("SIGABRT while the tool ran step 4 \"activate\""), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("sample-session.txt"), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find("simhost run sample-session.txt --module"), std::string::npos) << ended.err;
    EXPECT_EQ(contentOf(path("sample-session.txt")), "primary 1\nforeground 1\nbackground 2\nactivate\n");
}

}  // namespace
}  // namespace servetest
