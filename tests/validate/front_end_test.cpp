// The validator's front ends: the options both declare with one function,
// the check results as JSON Lines read back, and the rule filters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include "simhost/validate/command_line.h"
#include "simhost/validate/isolation.h"
#include "simhost/validate/rules.h"
#include "tests/support/fixture.h"

namespace {

using simhost::validate::CommandLine;
using simhost::validate::IsolationLimits;
using simhost::validate::kRuleCount;
using simhost::validate::kRules;
using simhost::validate::Options;
using simhost::validate::Output;
using simhost::validate::Rule;
using simhost::validate::RuleSet;
using simhost::validate::SessionFn;
using simhost::validate::SessionOutcome;

#if defined(__SANITIZE_ADDRESS__)
// True in a build that defines AddressSanitizer's macro; the results test expects a verdict on
// leaks there and a skip everywhere else.
constexpr bool kLeakChecked = true;
#else
constexpr bool kLeakChecked = false;
#endif

// Parses the arguments as either front end does.
Options parse(std::vector<std::string> args)
{
    CLI::App app;
    CommandLine line;
    simhost::validate::addOptions(app, line);
    args.insert(args.begin(), "validate");
    std::vector<const char*> argv;
    // The pointers borrow from the strings in args, so args must stay unchanged from here until
    // the parse is done.
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    app.parse(static_cast<int>(argv.size()), argv.data());
    return simhost::validate::parsedOptions(line);
}

// Turns the rule bits back into ids, so that a failed comparison prints names instead of bit
// positions.
std::set<std::string> ids(const RuleSet& rules)
{
    std::set<std::string> result;
    for (const auto& rule : kRules) {
        // A rule's bit is its enum value, not its place in kRules, so the order of the table does
        // not matter.
        if (rules[static_cast<size_t>(rule.rule)])
            result.insert(std::string(rule.id));
    }
    return result;
}

// The complement of ids for writing expectations: an empty set gives the id of every rule in
// kRules, and an id that kRules lacks changes nothing.
std::set<std::string> allIdsBut(const std::set<std::string>& left)
{
    std::set<std::string> result;
    for (const auto& rule : kRules) {
        if (left.count(std::string(rule.id)) == 0)
            result.insert(std::string(rule.id));
    }
    return result;
}

struct FilterCase {
    std::vector<std::string> args;
    std::set<std::string>    selected;
};

TEST(ValidatorOptions, RuleAndSkipRuleChooseTheRulesReportedAndLeaveTheModuleInPlace)
{
    // The module stands after the options in some cases and before them in another, so each --rule
    // must take one value and leave "m.so" alone. The last case names move.count in both options
    // and expects panel.percent alone: skipping wins over choosing.
    const FilterCase cases[] = {
        {{"m.so"}, allIdsBut({})},
        {{"--rule", "move.count", "m.so"}, {"move.count"}},
        {{"--rule", "move.count", "--rule", "panel.percent", "m.so"}, {"move.count", "panel.percent"}},
        {{"m.so", "--skip-rule", "move.count", "--skip-rule", "heap.no-leak"},
         allIdsBut({"move.count", "heap.no-leak"})},
        {{"--rule", "move.count", "--rule", "panel.percent", "--skip-rule", "move.count", "m.so"},
         {"panel.percent"}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Options options = parse(c.args);
        EXPECT_EQ(options.modulePath, "m.so");
        EXPECT_EQ(ids(options.rules), c.selected);
    }
}

TEST(ValidatorOptions, TheRunsOptionsAreParsed)
{
    Options options = parse({"m.so", "--sessions", "5", "--seed", "40", "--jobs", "2", "--replay", "41", "--json"});
    EXPECT_EQ(options.sessions, 5u);
    EXPECT_EQ(options.seed, 40u);
    EXPECT_EQ(options.jobs, 2u);
    ASSERT_TRUE(options.replay.has_value());
    EXPECT_EQ(*options.replay, 41u);
    EXPECT_TRUE(options.json);
    // Replay is optional and not a number with a default, so leaving it out differs from asking
    // for any seed.
    EXPECT_FALSE(parse({"m.so"}).replay.has_value());
    // Listing the checks lifts the demand for a module; the next line shows that other options do
    // not.
    EXPECT_NO_THROW(parse({"--list-checks"}));
    EXPECT_THROW(parse({"--sessions", "5"}), CLI::RequiredError);
}

TEST(ValidatorOptions, AModuleInTheCurrentDirectoryIsThatFileNotOneOnTheLoadersPath)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const std::filesystem::path here = std::filesystem::temp_directory_path() / ("validate-cwd-" + std::to_string(getpid()));
    std::filesystem::create_directories(here);
    std::ofstream(here / "tool.so") << "";
    std::filesystem::current_path(here);
    // Both names are parsed while the new directory is current, because the result depends on
    // which files exist there.
    const std::string named = parse({"tool.so"}).modulePath;
    const std::string elsewhere = parse({"other.so"}).modulePath;
    // The working directory belongs to the whole process, so it is put back before the directory
    // is removed and before later tests run.
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(here);
    // The loader searches its own path for a name without a slash; the "./" makes it open this
    // very file. The name with no file here stays bare, so that search still applies to it.
    EXPECT_EQ(named, "./tool.so");
    EXPECT_EQ(elsewhere, "other.so");
}

TEST(ValidatorOptions, AnUnknownRuleIsAnErrorThatNamesTheKnownOnes)
{
    for (const char* option : {"--rule", "--skip-rule"}) {
        SCOPED_TRACE(option);
        try {
            parse({"m.so", option, "move.cuont"});
            // Reached only when parse returns normally. An exception of another type passes the
            // handler below and fails the test through GoogleTest.
            ADD_FAILURE() << "an unknown rule was taken";
        } catch (const CLI::ValidationError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("\"move.cuont\""), std::string::npos) << message;
            for (const auto& rule : kRules)
                EXPECT_NE(message.find(std::string(rule.id)), std::string::npos) << rule.id << "\n" << message;
        }
    }
}

// Sessions that check two rules each; seed 2 fails a third, seed 3 ends its
// process, seed 4 skips a check at two events for one reason.
SessionOutcome scripted(uint64_t seed)
{
    SessionOutcome o;
    o.fault = "none";
    o.checked.set(static_cast<size_t>(Rule::ModuleLoads));
    o.checked.set(static_cast<size_t>(Rule::MoveCount));
    if (seed == 2) {
        // The failing rule is marked as checked as well as failed, like a real check that ran and
        // found a fault.
        o.checked.set(static_cast<size_t>(Rule::MoveNetEffect));
        o.fail(Rule::MoveNetEffect, "deliberately wrong");
    }
    // Ends the process before the outcome is returned, so nothing this session checked can be
    // reported; the caller must run it in a child process.
    if (seed == 3)
        std::abort();
    if (seed == 4) {
        // The same skip twice must come out as one result, which the expected set of the results
        // test holds once.
        o.skip(Rule::HeapFewBlocks, "no probe");
        o.skip(Rule::HeapFewBlocks, "no probe");
    }
    return o;
}

using Result = std::tuple<std::string, std::string, std::string, uint64_t>;  // rule, status, reason, seed

// The results are a multiset, so a line printed twice shows up as a difference, while the order of
// the lines does not matter.
struct ScriptedRun {
    int                   code = 0;
    std::string           report;
    std::multiset<Result> results;
};

ScriptedRun runScripted(const RuleSet& rules)
{
    Options options;
    options.modulePath = "scripted";
    options.sessions = 6;
    options.jobs = 1;
    options.rules = rules;
    IsolationLimits limits;
    // With three sessions to a child process, seeds 1 to 3 share the child that seed 3 crashes,
    // and seeds 4 to 6 get a fresh one.
    limits.batch = 3;
    std::ostringstream report;
    std::ostringstream lines;
    SessionFn session = [](uint64_t seed, std::ostream*) { return scripted(seed); };
    ScriptedRun run;
    run.code = simhost::validate::runSessions(options, session, Output{report, &lines}, limits);
    run.report = report.str();
    std::istringstream in(lines.str());
    for (std::string line; std::getline(in, line);) {
        nlohmann::json object = nlohmann::json::parse(line);  // throws, failing the test, when it is no JSON
        // A line holds rule, status and seed, and a reason only where there is one: three members,
        // or four with the reason.
        EXPECT_EQ(object.size(), object.contains("reason") ? 4u : 3u) << line;
        // A missing reason is read as an empty string, the form the expected successes use.
        run.results.insert({object.at("rule"), object.at("status"), object.value("reason", ""),
                            object.at("seed").get<uint64_t>()});
    }
    return run;
}

TEST(ValidatorResults, EveryCheckOfEverySessionIsAJsonLineWithItsStatusReasonAndSeed)
{
    ScriptedRun run = runScripted(RuleSet().set());
    EXPECT_EQ(run.code, 1);
    std::multiset<Result> expected;
    // Seed 3 is left out: its process ends before its checks are handed over, so its one expected
    // result is the failed session.completes below.
    for (uint64_t seed : {1u, 2u, 4u, 5u, 6u}) {
        expected.insert({"module.loads", "Success", "", seed});
        expected.insert({"move.count", "Success", "", seed});
        expected.insert({"session.completes", "Success", "", seed});
        // Leaks are looked for per child process: the first one crashed.
        if (!kLeakChecked)
            expected.insert({"heap.no-leak", "Skipped", "leaks are looked for only in the sanitizer build", seed});
        else if (seed > 3)
            expected.insert({"heap.no-leak", "Success", "", seed});
    }
    expected.insert({"move.net-effect", "Failed", "deliberately wrong", 2});
    expected.insert({"heap.few-blocks", "Skipped", "no probe", 4});
    expected.insert({"session.completes", "Failed", "the session crashed with signal 6 (Aborted)", 3});
    EXPECT_EQ(run.results, expected) << run.report;
}

struct SelectionCase {
    std::string           name;
    std::set<Rule>        left;      // the rules not reported
    bool                  only;      // report only those instead
    int                   code;
    std::string           lastLine;
    std::set<std::string> rulesSeen;  // in the results
};

TEST(ValidatorResults, TheFiltersChooseTheResultsAndWhatFailsTheRun)
{
    // Rules left out cannot fail the run. With move.net-effect alone, seed 2 is the one failure
    // and the crash of seed 3 counts as passed, giving 5 and 1. The last case drops both failing
    // rules and exits with 0, although seed 4 still reports a skip.
    const SelectionCase cases[] = {
        {"only the failing rule", {Rule::MoveNetEffect}, true, 1, "5 passed, 1 failed", {"move.net-effect"}},
        {"only one that passes", {Rule::MoveCount}, true, 0, "6 passed, 0 failed", {"move.count"}},
        {"without the failing rule and the crash",
         {Rule::MoveNetEffect, Rule::SessionCompletes},
         false,
         0,
         "6 passed, 0 failed",
         {"module.loads", "move.count", "heap.no-leak", "heap.few-blocks"}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from no rules or from all of them; the loop then sets or clears the named bits,
        // since c.only is also the value written.
        RuleSet rules = c.only ? RuleSet() : RuleSet().set();
        for (Rule rule : c.left)
            rules.set(static_cast<size_t>(rule), c.only);
        ScriptedRun run = runScripted(rules);
        EXPECT_EQ(run.code, c.code) << run.report;
        std::set<std::string> seen;
        for (const Result& result : run.results)
            seen.insert(std::get<0>(result));
        EXPECT_EQ(seen, c.rulesSeen);
        // Drops the newlines at the end, so that the text after the last remaining newline is the
        // summary. A report of newlines alone gives an empty string, because npos + 1 wraps to 0.
        const std::string trimmed = run.report.substr(0, run.report.find_last_not_of('\n') + 1);
        EXPECT_EQ(trimmed.substr(trimmed.find_last_of('\n') + 1), c.lastLine) << run.report;
        EXPECT_NE(run.report.find("rules left out (--rule, --skip-rule): " +
                                  std::to_string(kRuleCount - rules.count())),
                  std::string::npos)
            << run.report;
    }
}

#if defined(SIMHOST_EXECUTABLE)
struct Ran {
    int         code = 0;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a program with the arguments, as a shell would.
Ran runProgram(const std::string& program, const std::vector<std::string>& args)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("validate-front-end-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Single quotes keep the shell from splitting or expanding a path or argument, provided that
    // it holds no single quote itself.
    std::string command = "'" + program + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " >'" + (dir / "out").string() + "' 2>'" + (dir / "err").string() + "'";
    const int status = std::system(command.c_str());
    // Both files are read here, before the directory is removed. An end other than a normal exit
    // becomes -1, which matches no expected code.
    Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    std::filesystem::remove_all(dir);
    return ran;
}

struct FrontEnd {
    const char*              name;
    std::string              program;
    std::vector<std::string> first;  // the arguments before the validator's own
};

// Both programs take the same options; simhost needs its subcommand in front of them.
const FrontEnd kFrontEnds[] = {
    {"simhost validate", SIMHOST_EXECUTABLE, {"validate"}},
    {"the runner", VALIDATE_RUNNER, {}},
};

TEST(ValidatorFrontEnds, BothPrintTheResultsOfTheRulesChosenAsJsonLines)
{
    for (const FrontEnd& front : kFrontEnds) {
        SCOPED_TRACE(front.name);
        std::vector<std::string> args = front.first;
        for (const char* arg : {"--json", "--rule", "module.loads", "--rule", "session.completes"})
            args.push_back(arg);
        args.push_back(tavrotest::probeModulePath());
        for (const char* arg : {"--sessions", "4", "--seed", "30"})
            args.push_back(arg);
        Ran ran = runProgram(front.program, args);
        // Stops the test here on failure, so that the output of a failed run is not parsed as
        // JSON.
        ASSERT_EQ(ran.code, 0) << ran.err;
        std::multiset<Result> results;
        std::istringstream in(ran.out);
        for (std::string line; std::getline(in, line);) {
            nlohmann::json object = nlohmann::json::parse(line);
            // The reason is left empty on purpose: rule, status and seed are what is compared.
            results.insert({object.at("rule"), object.at("status"), "", object.at("seed").get<uint64_t>()});
        }
        std::multiset<Result> expected;
        // Four sessions from seed 30 are seeds 30 to 33, with two results each: eight lines, while
        // the summary below counts the four sessions.
        for (uint64_t seed = 30; seed < 34; ++seed) {
            expected.insert({"module.loads", "Success", "", seed});
            expected.insert({"session.completes", "Success", "", seed});
        }
        EXPECT_EQ(results, expected) << ran.out;
        // The report a person reads goes to standard error.
        EXPECT_NE(ran.err.find("\n4 passed, 0 failed\n"), std::string::npos) << ran.err;
    }
}

TEST(ValidatorFrontEnds, BothRefuseAnUnknownRuleNamingTheKnownOnes)
{
    for (const FrontEnd& front : kFrontEnds) {
        SCOPED_TRACE(front.name);
        std::vector<std::string> args = front.first;
        for (const char* arg : {"m.so", "--skip-rule", "no.such-rule"})
            args.push_back(arg);
        Ran ran = runProgram(front.program, args);
        // A usage error exits with 2, apart from the 1 of a run in which a check failed, and
        // leaves standard output empty for whoever reads the JSON.
        EXPECT_EQ(ran.code, 2);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("no rule has the id \"no.such-rule\"; the rules are: module.loads, "),
                  std::string::npos)
            << ran.err;
    }
}
#endif

}  // namespace
