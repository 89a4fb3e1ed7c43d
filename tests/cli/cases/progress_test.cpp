// The progress line on a terminal: standard error is put on a pseudo-terminal
// and what the line writes there is read back from its other end. Nothing
// shows for work done within a second; longer work shows its line, with the
// seconds it has taken, and the line is cleared when the work ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "simhost/cli/progress.h"

namespace clitest {
namespace {

using simhost::cli::Progress;

// Standard error on a pseudo-terminal for the test's life; the terminal's
// output is read from its controlling side.
class ProgressOnTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(openpty(&controller_, &terminal_, nullptr, nullptr, nullptr), 0);
        // Raw: the terminal hands the bytes on as written.
        termios mode{};
        ASSERT_EQ(tcgetattr(terminal_, &mode), 0);
        cfmakeraw(&mode);
        ASSERT_EQ(tcsetattr(terminal_, TCSANOW, &mode), 0);
        savedError_ = dup(2);
        ASSERT_GE(savedError_, 0);
        ASSERT_EQ(dup2(terminal_, 2), 2);
    }

    void TearDown() override
    {
        restoreError();
        close(terminal_);
        close(controller_);
    }

    void restoreError()
    {
        if (savedError_ >= 0) {
            dup2(savedError_, 2);
            close(savedError_);
            savedError_ = -1;
        }
    }

    // What the terminal shows from now on, until `wanted` has appeared or
    // `patience` has passed.
    std::string readUntil(const std::string& wanted, std::chrono::milliseconds patience)
    {
        auto deadline = std::chrono::steady_clock::now() + patience;
        while (shown_.find(wanted) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd ready{controller_, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[256];
            ssize_t n = read(controller_, buffer, sizeof buffer);
            if (n > 0)
                shown_.append(buffer, static_cast<size_t>(n));
        }
        return shown_;
    }

    int         controller_ = -1;
    int         terminal_ = -1;
    int         savedError_ = -1;
    std::string shown_;
};

TEST_F(ProgressOnTerminal, StandardErrorIsSeenAsATerminal)
{
    bool onTerminal = Progress::terminal();
    restoreError();
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    int saved = dup(2);
    dup2(channel[1], 2);
    bool onPipe = Progress::terminal();
    dup2(saved, 2);
    close(saved);
    close(channel[0]);
    close(channel[1]);
    EXPECT_TRUE(onTerminal);
    EXPECT_FALSE(onPipe);
}

TEST_F(ProgressOnTerminal, LongWorkShowsItsLineAndClearsItWhenDone)
{
    const std::string clear = "\r\033[K";
    std::string shownAtDone;
    {
        Progress progress(true);
        progress.phase("reading grid.obj");
        readUntil(" s)", std::chrono::seconds(30));
        progress.done();
        readUntil(clear, std::chrono::seconds(5));
        shownAtDone = shown_;
    }
    restoreError();
    // The first line comes at a tick of its watcher once a second has passed
    // (at "1 s", or later on a busy machine).
    const std::string line = "\rsimhost: reading grid.obj (";
    ASSERT_EQ(shown_.compare(0, line.size(), line), 0) << shown_;
    EXPECT_GE(std::stoi(shown_.substr(line.size())), 1) << shown_;
    EXPECT_NE(shown_.find(" s)\033[K"), std::string::npos) << shown_;
    // Cleared once, when the work is done.
    ASSERT_GE(shownAtDone.size(), clear.size());
    EXPECT_EQ(shownAtDone.find(clear), shownAtDone.size() - clear.size()) << shownAtDone;
    EXPECT_EQ(shown_, shownAtDone);
}

TEST_F(ProgressOnTerminal, ShortWorkAndDisabledProgressShowNothing)
{
    {
        Progress progress(true);
        progress.phase("reading small.obj");
        progress.done();
        Progress disabled(false);
        disabled.phase("reading big.obj");
        // Long enough for an enabled line to have shown.
        readUntil("simhost:", std::chrono::milliseconds(1600));
        disabled.done();
    }
    restoreError();
    EXPECT_EQ(shown_, "");
}

}  // namespace
}  // namespace clitest
