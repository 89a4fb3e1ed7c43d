// The move step: one drag step of a drag a person makes by hand, its travel
// measured from the press, as a host sends one per pointer motion.
#include <gtest/gtest.h>

#include <ostream>

#include "cli_fixture.h"
#include "simhost/session/demo.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"

namespace clitest {
namespace {

using namespace simhost::cli;

const std::string kPicked = "primary 1\nforeground 1\nbackground 2\nactivate\npick ctrl 4\npick ctrl 12\npick 0\n";

std::vector<simhost::Vec3d> after(const std::string& steps)
{
    Session session = parseSession(kPicked + steps, "session");
    return runSession(session, sampleMesh(), "sample", TAVRO_MODULE_PATH).after;
}

TEST(MoveStep, IsOneDragStepFromThePress)
{
    // A drag of one step is a press and a drag step: the same calls.
    EXPECT_EQ(after("press right\nmove right 2.5 -0.3 0.7 handle 0\n"),
              after("drag right 2.5 -0.3 0.7 handle 0 steps 1\n"));
    EXPECT_EQ(after("press left\nmove left 3 1 0 at 4 0 0\n"), after("drag left 3 1 0 at 4 0 0 steps 1\n"));
    // The travel is from the press, not from the move before.
    EXPECT_EQ(after("press left\nmove left 9 9 0 handle 0\nmove left 1 0 0 handle 0\n"),
              after("press left\nmove left 1 0 0 handle 0\n"));
    EXPECT_NE(after("press left\nmove left 1 0 0 handle 0\n"), after(""));
}

struct MoveFault {
    const char* name;
    std::string steps;
    std::string message;
};

void PrintTo(const MoveFault& c, std::ostream* os)
{
    *os << c.name;
}

class MoveFaults : public ::testing::TestWithParam<MoveFault> {};

TEST_P(MoveFaults, AreNamed)
{
    const MoveFault& c = GetParam();
    try {
        runSession(parseSession(kPicked + c.steps, "session"), sampleMesh(), "sample", TAVRO_MODULE_PATH);
        ADD_FAILURE() << "the session ran";
    } catch (const SessionError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFaults,
    ::testing::Values(
        MoveFault{"NoTarget", "press left\nmove left 1 0 0\n", "session:9: move needs \"handle H\" or \"at X Y Z\""},
        MoveFault{"ShortTravel", "press left\nmove left 1 0 handle 0\n",
                  "bad number \"handle\" for the move's travel's z"},
        MoveFault{"CtrlRight", "press ctrl right\nmove ctrl right 1 0 0 handle 0\n",
                  "Ctrl with the right button applies and continues"},
        MoveFault{"NoPress", "move left 1 0 0 handle 0\n",
                  "session:8: a move drags with the button held down since a press: write \"press left\""},
        MoveFault{"AnotherButton", "press left\nmove right 1 0 0 handle 0\n", "write \"press right\" before it"},
        MoveFault{"AStepBetween", "press ctrl left\npanel\nmove ctrl left 1 0 0 handle 0\n",
                  "session:10: a move drags with the button held down since a press: write \"press ctrl left\""},
        MoveFault{"HandleNotOffered", "press left\nmove left 1 0 0 handle 13\n", "handle 13 is not offered"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clitest
