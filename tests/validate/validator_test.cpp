/*
 * Checks the validator from outside, by the exit code and the text of its report. Some tests run
 * random sessions on the probe module or the shipped one; others hand runSessions a small function
 * that crashes, hangs, leaks or fails a rule for chosen seeds. Both kinds depend on a seed fixing
 * what a session does, so a test can run the same seeds again and work out which failures and
 * counts the report must hold.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include "simhost/validate/isolation.h"
#include "simhost/validate/random_session.h"
#include "simhost/validate/validator.h"
#include "tests/support/fixture.h"

namespace {

using simhost::Vec3d;
using simhost::validate::IsolationLimits;
using simhost::validate::Options;
using simhost::validate::Rule;
using simhost::validate::runRandomSession;
using simhost::validate::runSessions;
using simhost::validate::SessionConfig;
using simhost::validate::SessionFn;
using simhost::validate::SessionOutcome;

std::string lastLine(const std::string& text)
{
    // Drops the newlines at the end, then returns what follows the last one left: "a\nb\n" gives
    // "b". If none is left, find_last_of returns npos and adding 1 wraps it to 0, so the whole
    // text comes back.
    std::string trimmed = text.substr(0, text.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.find_last_of('\n') + 1);
}

// Seeds count up from the given one: optionsFor(80, 1000) covers 1000 to 1079.
Options optionsFor(uint64_t sessions, uint64_t seed = 1)
{
    Options options;
    options.modulePath = tavrotest::probeModulePath();
    options.sessions = sessions;
    options.seed = seed;
    return options;
}

// A session that does what the seed's entry in the table says.
SessionOutcome scripted(uint64_t seed)
{
    SessionOutcome o;
    o.fault = "none";
    // Seeds 3 and 5 end the process before an outcome can be returned, while seed 7 returns one
    // with a failed rule, so both ways of failing occur in one run.
    switch (seed) {
    case 3:
        std::abort();
    case 5:
        std::raise(SIGSEGV);
        break;
    case 7:
        o.fail(Rule::MoveNetEffect, "deliberately wrong");
        break;
    default:
        break;
    }
    return o;
}

TEST(ValidatorRun, TheModulePassesEveryCheckOfABoundedRun)
{
    std::ostringstream out;
    int code = simhost::validate::run(optionsFor(80, 1000), out);
    EXPECT_EQ(code, 0) << out.str();
    EXPECT_EQ(lastLine(out.str()), "80 passed, 0 failed");
}

TEST(ValidatorRun, CrashesAndFailedChecksAreReportedWithTheirSeedsAndTheRunGoesOn)
{
    std::ostringstream out;
    IsolationLimits limits;
    limits.batch = 4;  // seeds 3 and 5 fall in one batch: the run re-forks after each crash
    SessionFn session = [](uint64_t seed, std::ostream*) { return scripted(seed); };
    int code = runSessions(optionsFor(10), session, out, limits);
    std::string report = out.str();
    EXPECT_EQ(code, 1);
    EXPECT_NE(report.find("FAIL seed 3: session.completes: the session crashed with signal " +
                          std::to_string(SIGABRT)),
              std::string::npos)
        << report;
    // Under AddressSanitizer a segmentation fault ends the process with the
    // sanitizer's exit code instead of the signal.
    EXPECT_TRUE(report.find("FAIL seed 5: session.completes: the session crashed with signal " +
                            std::to_string(SIGSEGV)) != std::string::npos ||
                report.find("FAIL seed 5: session.completes: the session ended its process with exit code") !=
                    std::string::npos)
        << report;
    EXPECT_NE(report.find("FAIL seed 7: move.net-effect: deliberately wrong"), std::string::npos) << report;
    EXPECT_NE(report.find("--replay 5\n"), std::string::npos) << report;
    // Each failure is counted under its rule, crashes under the session's.
    EXPECT_NE(report.find("failed checks by rule:\n"
                          "  move.net-effect: 1 session (a relocated point goes to the net effect"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\n  session.completes: 2 sessions (a session ends without a crash"), std::string::npos)
        << report;
    // Ten seeds less 3, 5 and 7; the seeds after a crash must still have run for this count to
    // come out.
    EXPECT_EQ(lastLine(report), "7 passed, 3 failed");
}

TEST(ValidatorRun, AHangingSessionIsEndedAndReported)
{
    std::ostringstream out;
    IsolationLimits limits;
    limits.sessionSeconds = 1;
    SessionFn session = [](uint64_t seed, std::ostream*) {
        // pause() returns only after a signal handler has run, so seed 2 does not finish by itself
        // and the one-second limit has to end it.
        if (seed == 2)
            ::pause();
        return SessionOutcome{};
    };
    EXPECT_EQ(runSessions(optionsFor(3), session, out, limits), 1);
    EXPECT_NE(out.str().find("FAIL seed 2: session.completes: the session timed out"), std::string::npos) << out.str();
    EXPECT_EQ(lastLine(out.str()), "2 passed, 1 failed");
}

// The pointer itself is volatile, so the compiler must carry out the stores to it and cannot drop
// the allocation as unused.
int* volatile leakSink = nullptr;  // its last block is lost on purpose

TEST(ValidatorRun, ALeakIsReportedWithTheSeedsOfItsBatch)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "leaks are found only in the sanitizer build";
#endif
    std::ostringstream out;
    IsolationLimits limits;
    limits.batch = 3;
    SessionFn session = [](uint64_t seed, std::ostream*) {
        if (seed == 5)
            leakSink = new int[16];
        // Clearing the pointer removes the last reference to the block of seed 5, which makes it
        // unreachable and so a leak to the sanitizer.
        leakSink = nullptr;
        return SessionOutcome{};
    };
    EXPECT_EQ(runSessions(optionsFor(6), session, out, limits), 1);
    // The leak is reported by batch and not by seed: with three seeds to a batch, seed 5 falls
    // into 4 to 6.
    EXPECT_NE(out.str().find("FAIL seeds 4 to 6: heap.no-leak: memory leaked"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("failed checks by rule:\n  heap.no-leak: 1 batch ("), std::string::npos) << out.str();
    // Adds up to seven for six sessions: each session passed its own checks, and the leaking batch
    // counts as one failure more.
    EXPECT_EQ(lastLine(out.str()), "6 passed, 1 failed");
}

// A validator whose expected moves are off by one unit must fail exactly the
// sessions in which points were moved, each with its seed and under the rule
// of the moves' positions.
TEST(ValidatorRun, AWrongExpectationFailsTheSessionsThatMovedPoints)
{
    const uint64_t first = 200;
    const uint64_t count = 40;
    SessionConfig broken;
    broken.moveBias = 1.0;
    std::string path = tavrotest::probeModulePath();
    SessionFn session = [&](uint64_t seed, std::ostream* log) { return runRandomSession(path, seed, broken, log); };
    std::ostringstream out;
    EXPECT_EQ(runSessions(optionsFor(count, first), session, out), 1);

    uint64_t moved = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        // The same seed without the bias tells whether the session moves points; it has to pass,
        // or a failure in the biased run could have another cause.
        SessionOutcome honest = runRandomSession(path, seed, SessionConfig{}, nullptr);
        ASSERT_TRUE(honest.passed) << seed << ": " << honest.failure;
        bool reported = out.str().find("FAIL seed " + std::to_string(seed) + ": move.net-effect: move 1 ") !=
                        std::string::npos;
        // Holds in both directions: a session with moves must be reported, and one without must
        // not be.
        EXPECT_EQ(reported, honest.movingBuilds > 0) << "seed " << seed << "\n" << out.str();
        moved += honest.movingBuilds > 0 ? 1 : 0;
    }
    // Without a moving session the loop would prove nothing. The text sought next uses the plural,
    // so the seed range must hold at least two such sessions.
    ASSERT_GT(moved, 0u);
    EXPECT_NE(out.str().find("failed checks by rule:\n  move.net-effect: " + std::to_string(moved) + " sessions ("),
              std::string::npos)
        << out.str();
    EXPECT_EQ(lastLine(out.str()), std::to_string(count - moved) + " passed, " + std::to_string(moved) + " failed");
}

TEST(ValidatorReplay, ASeedReplaysTheSameSessionAndTheSameFailure)
{
    std::string path = tavrotest::probeModulePath();
    SessionConfig broken;
    broken.moveBias = 1.0;
    for (uint64_t seed : {11u, 12u, 13u, 14u}) {
        std::ostringstream first;
        std::ostringstream second;
        SessionOutcome a = runRandomSession(path, seed, broken, &first);
        SessionOutcome b = runRandomSession(path, seed, broken, &second);
        EXPECT_EQ(first.str(), second.str()) << seed;
        EXPECT_EQ(a.passed, b.passed);
        EXPECT_EQ(a.failure, b.failure);

        Options options = optionsFor(1, seed);
        std::ostringstream batch;
        SessionFn session = [&](uint64_t s, std::ostream* log) { return runRandomSession(path, s, broken, log); };
        runSessions(options, session, batch);
        // With replay set, the same session function and options must give exit code 0 or 1 as the
        // direct run passed or failed, and a failure must carry the same text.
        options.replay = seed;
        std::ostringstream replayed;
        int code = runSessions(options, session, replayed);
        EXPECT_EQ(code, a.passed ? 0 : 1);
        if (!a.passed) {
            EXPECT_NE(batch.str().find(a.failure), std::string::npos) << batch.str();
            EXPECT_NE(replayed.str().find("FAIL seed " + std::to_string(seed) + ": " + a.failure), std::string::npos)
                << replayed.str();
        }
    }
}

// The generator must reach every kind of fault, every way of numbering
// points and the moving mode, or the invariants it checks are never put to
// the test.
TEST(ValidatorSessions, SessionsReachEveryFaultEveryNumberingAndMovePoints)
{
    std::string path = tavrotest::probeModulePath();
    std::set<std::string> faults;
    std::set<std::string> numberings;
    int moved = 0;
    int failedBuilds = 0;
    for (uint64_t seed = 1; seed <= 400; ++seed) {
        SessionOutcome o = runRandomSession(path, seed, SessionConfig{}, nullptr);
        ASSERT_TRUE(o.passed) << "seed " << seed << ": " << o.failure;
        faults.insert(o.fault);
        numberings.insert(o.numbering);
        moved += o.movingBuilds > 0 ? 1 : 0;
        failedBuilds += o.failedBuilds > 0 ? 1 : 0;
    }
    // Sets keep each name once, so the sizes count distinct kinds; a kind added to or taken from
    // the generator changes the number expected here.
    EXPECT_EQ(faults.size(), 12u);
    EXPECT_EQ(numberings.size(), 4u);
    EXPECT_GT(moved, 100);
    EXPECT_GT(failedBuilds, 100);
}

// The shipped module has no heap probe: the heap's checks are reported
// skipped with that reason, the refused request once per session that drew
// it (as the probe module's run of the same seeds shows), and the sessions
// still pass.
TEST(ValidatorSessions, TheShippedModuleSkipsTheHeapChecksAndSaysWhy)
{
    std::ostringstream probed;
    ASSERT_EQ(simhost::validate::run(optionsFor(150), probed), 0) << probed.str();
    const std::string text = probed.str();
    const size_t drawn = text.find("heap refuses a request ");
    ASSERT_NE(drawn, std::string::npos) << text;
    // strtoull skips blanks after the label and stops at the first character that is no digit, so
    // it reads just the count.
    const uint64_t heapFaults =
        std::strtoull(text.c_str() + drawn + std::strlen("heap refuses a request "), nullptr, 10);
    // At least one session must have drawn the refused request, or there would be no skipped check
    // to compare.
    ASSERT_GT(heapFaults, 0u);

    Options options = optionsFor(150);
    options.modulePath = tavrotest::modulePath();
    std::ostringstream out;
    EXPECT_EQ(simhost::validate::run(options, out), 0) << out.str();
    const std::string report = out.str();
    EXPECT_NE(report.find("skipped checks by rule:\n  heap.refusal-fails-build: " + std::to_string(heapFaults) +
                          " sessions (the module has no heap probe)\n"),
              std::string::npos)
        << report;
    // These checks apply to every session whatever fault it drew, so each is skipped 150 times and
    // not heapFaults times.
    for (const char* rule : {"heap.few-blocks", "heap.empty-before-gathering", "heap.empty-after-release"})
        EXPECT_NE(report.find(std::string("  ") + rule + ": 150 sessions (the module has no heap probe)\n"),
                  std::string::npos)
            << rule << "\n"
            << report;
    EXPECT_EQ(report.find("failed checks by rule"), std::string::npos) << report;
    EXPECT_EQ(lastLine(report), "150 passed, 0 failed");
}

}  // namespace
