#include "simhost/validate/isolation.h"
#include "simhost/validate/check_results.h"
#include "simhost/validate/tally.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VALIDATE_LEAK_CHECK 1
#endif

namespace simhost::validate {

namespace {

#ifdef VALIDATE_LEAK_CHECK
constexpr bool kLeakCheck = true;
#else
constexpr bool kLeakCheck = false;
#endif

// One line per event on the pipe from child to parent, fields separated by tabs:
//   B seed                                 a session begins
//   P seed moved fault checked - - skips   it passed
//   F seed moved fault checked id what skips
//                                          a check of rule id failed
//   L first last                           memory leaked in one of these sessions
// checked: the rules the session checked, a digit each (RuleSet's text);
// skips: any number of pairs of a rule's id and why it was skipped.
void writeAll(int fd, const std::string& line)
{
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= static_cast<size_t>(n);
    }
}

std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\t' || c == '\r')
            c = ' ';
    }
    return text;
}

std::string reportLine(uint64_t seed, const SessionOutcome& o)
{
    std::string line = std::string(o.passed ? "P" : "F") + "\t" + std::to_string(seed) + "\t" +
                       (o.movingBuilds > 0 ? "1" : "0") + "\t" + oneLine(o.fault) + "\t" + o.checked.to_string();
    if (o.passed)
        line += "\t-\t-";
    else
        line += "\t" + std::string(o.failedRule ? info(*o.failedRule).id : "-") + "\t" + oneLine(o.failure);
    for (const SkippedCheck& skip : o.skipped)
        line += "\t" + std::string(info(skip.rule).id) + "\t" + oneLine(skip.reason);
    return line + "\n";
}

[[noreturn]] void runChild(uint64_t first, uint64_t end, const SessionFn& session, int pipeFd, int errFd,
                           unsigned seconds)
{
    ::dup2(errFd, STDERR_FILENO);
    for (uint64_t seed = first; seed < end; ++seed) {
        writeAll(pipeFd, "B\t" + std::to_string(seed) + "\n");
        ::alarm(seconds);
        SessionOutcome o = session(seed, nullptr);
        ::alarm(0);
        writeAll(pipeFd, reportLine(seed, o));
    }
#ifdef VALIDATE_LEAK_CHECK
    // One leak check per batch: a check per session would double its cost.
    if (__lsan_do_recoverable_leak_check() != 0)
        writeAll(pipeFd, "L\t" + std::to_string(first) + "\t" + std::to_string(end - 1) + "\n");
#endif
    ::_exit(0);
}

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

// The first lines of what the child wrote on its standard error: the
// sanitizer's or the runtime's report.
std::string excerpt(int errFd)
{
    std::string text;
    ::lseek(errFd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < 64 * 1024 && (n = ::read(errFd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    std::istringstream in(text);
    std::string line;
    std::string result;
    int lines = 0;
    while (lines < 24 && std::getline(in, line)) {
        if (line.find_first_not_of(" \t=") == std::string::npos)
            continue;
        result += "    | " + line + "\n";
        ++lines;
    }
    return result;
}

std::string describeEnd(int status)
{
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGALRM)
            return "timed out";
        return std::string("crashed with signal ") + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    if (WIFEXITED(status))
        return "ended its process with exit code " + std::to_string(WEXITSTATUS(status));
    return "ended its process";
}

// A session's P or F line, read back.
SessionReport readReport(const std::vector<std::string>& f)
{
    SessionReport report;
    report.seed = std::strtoull(f[1].c_str(), nullptr, 10);
    report.passed = f[0] == "P";
    if (f.size() < 7)
        return report;
    report.moved = f[2] == "1";
    report.fault = f[3];
    report.checked = RuleSet(f[4]);
    if (!report.passed) {
        report.failedRule = ruleWithId(f[5]);
        const std::string prefix = f[5] + ": ";
        report.failure = f[6].compare(0, prefix.size(), prefix) == 0 ? f[6].substr(prefix.size()) : f[6];
    }
    for (size_t i = 7; i + 1 < f.size(); i += 2) {
        if (std::optional<Rule> r = ruleWithId(f[i]))
            report.skipped.push_back(SkippedCheck{*r, f[i + 1]});
    }
    return report;
}

constexpr const char* kNoLeakCheck = "leaks are looked for only in the sanitizer build";

std::string failedBy(Rule rule)
{
    return std::string(info(rule).id) + ": ";
}

void replayLine(std::ostream& out, const Options& options, uint64_t seed)
{
    out << "  replay: simhost validate " << options.modulePath << " --replay " << seed << "\n";
}

// The outcome of a session run in this process, as a child would report it.
SessionReport reportOf(uint64_t seed, const SessionOutcome& o)
{
    SessionReport report{seed, o.passed, o.movingBuilds > 0, o.fault, o.checked, o.failedRule, o.failure,
                         o.skipped};
    const std::string prefix = o.failedRule ? std::string(info(*o.failedRule).id) + ": " : "";
    if (!prefix.empty() && o.failure.compare(0, prefix.size(), prefix) == 0)
        report.failure = o.failure.substr(prefix.size());
    return report;
}

int replay(const Options& options, const SessionFn& session, const Output& output)
{
    std::ostream& out = output.report;
    uint64_t seed = *options.replay;
    out << "replaying session " << seed << " on " << options.modulePath << "\n";
    SessionOutcome o = session(seed, &out);
    out << "fault: " << o.fault << "; " << o.events << " events, " << o.builds << " builds, " << o.movingBuilds
        << " moved points, " << o.failedBuilds << " failed\n";
    for (const SkippedCheck& skip : o.skipped)
        out << "skipped " << info(skip.rule).id << ": " << skip.reason << "\n";
    CheckResults results(output.results, options.rules);
    const SessionReport report = reportOf(seed, o);
    results.session(report);
    if (kLeakCheck)
        results.result(Rule::HeapNoLeak, CheckStatus::Skipped, "a replay runs in one process, unchecked for leaks",
                       seed);
    else
        results.result(Rule::HeapNoLeak, CheckStatus::Skipped, kNoLeakCheck, seed);
    if (o.passed) {
        out << "PASS seed " << seed << "\n1 passed, 0 failed\n";
        return 0;
    }
    if (o.failedRule && !options.rules[static_cast<size_t>(*o.failedRule)]) {
        out << "PASS seed " << seed << " (it stopped at a check of a rule left out: " << o.failure
            << ")\n1 passed, 0 failed\n";
        return 0;
    }
    out << "FAIL seed " << seed << ": " << o.failure << "\n0 passed, 1 failed\n";
    return 1;
}

// Seeds first .. end-1, run by one child process.
struct Batch {
    uint64_t first = 0;
    uint64_t end = 0;
};

struct Child {
    pid_t       pid = -1;
    int         pipe = -1;        // the child's report lines
    FILE*       errors = nullptr;  // its standard error
    Batch       batch;
    std::string report;
};

// Starts a child on a batch; false when no process or pipe could be made.
bool start(const Batch& batch, const SessionFn& session, const IsolationLimits& limits, Child* child)
{
    child->batch = batch;
    child->errors = std::tmpfile();
    int fds[2];
    if (child->errors == nullptr || ::pipe(fds) != 0) {
        if (child->errors != nullptr)
            std::fclose(child->errors);
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        std::fclose(child->errors);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(batch.first, batch.end, session, fds[1], fileno(child->errors), limits.sessionSeconds);
    }
    ::close(fds[1]);
    child->pid = pid;
    child->pipe = fds[0];
    return true;
}

// Reads what the child has written; false once it has closed its end.
bool readSome(Child* child)
{
    char buffer[4096];
    ssize_t n = ::read(child->pipe, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    if (n <= 0)
        return false;
    child->report.append(buffer, static_cast<size_t>(n));
    return true;
}

// What a finished child's report said: the sessions that reported, whether
// a batch leaked, and the session that began and never reported, if any.
struct ChildReport {
    std::vector<uint64_t>   seeds;
    bool                    leaked = false;
    std::optional<uint64_t> open;
    uint64_t                next = 0;  // the seed after the last one that reported
};

// Reads the child's report lines: tallies each session, prints its failure,
// writes its results.
ChildReport readChild(const Child& child, const Options& options, Tally* tally, CheckResults& results,
                      std::ostream& out)
{
    ChildReport report;
    report.next = child.batch.first;
    std::istringstream lines(child.report);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f = split(line);
        if (f.size() < 2)
            continue;
        uint64_t seed = std::strtoull(f[1].c_str(), nullptr, 10);
        if (f[0] == "L") {
            report.leaked = true;
            if (!tally->leaked())
                continue;
            const uint64_t last = f.size() > 2 ? std::strtoull(f[2].c_str(), nullptr, 10) : seed;
            const std::string what = "memory leaked in one of these sessions (replay each to find it)";
            out << "FAIL seeds " << seed << " to " << last << ": " << failedBy(Rule::HeapNoLeak) << what << "\n"
                << excerpt(fileno(child.errors));
            results.result(Rule::HeapNoLeak, CheckStatus::Failed, what, seed, last);
            continue;
        }
        if (f[0] == "B") {
            report.open = seed;
            continue;
        }
        report.open.reset();
        report.next = seed + 1;
        report.seeds.push_back(seed);
        const SessionReport session = readReport(f);
        results.session(session);
        if (tally->session(session)) {
            out << "FAIL seed " << seed << ": " << (f.size() >= 7 ? f[6] : "failed") << "\n";
            replayLine(out, options, seed);
        }
    }
    return report;
}

// heap.no-leak for the sessions that reported: checked once per child, in
// the sanitizer build, when the child ended cleanly.
void countLeakCheck(const ChildReport& report, bool clean, Tally* tally, CheckResults& results)
{
    if (tally->reports(Rule::HeapNoLeak)) {
        if (kLeakCheck && clean)
            tally->rule(Rule::HeapNoLeak).checked += report.seeds.size();
        else if (!kLeakCheck)
            tally->rule(Rule::HeapNoLeak).skipped[kNoLeakCheck] += report.seeds.size();
    }
    for (uint64_t seed : report.seeds) {
        if (!kLeakCheck)
            results.result(Rule::HeapNoLeak, CheckStatus::Skipped, kNoLeakCheck, seed);
        else if (clean && !report.leaked)
            results.result(Rule::HeapNoLeak, CheckStatus::Success, "", seed);
    }
}

// Tallies a finished child's report and prints its failures. A session that
// ended the child (a crash, an abort, a sanitizer report) is counted as
// failed, and the rest of the batch goes back on the work list; so is the
// next one when the child ended outside any session, so that the run always
// goes on.
void collect(Child& child, int status, const Options& options, Tally* tally, CheckResults& results,
             std::deque<Batch>* work, std::ostream& out)
{
    const ChildReport report = readChild(child, options, tally, results, out);
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    countLeakCheck(report, clean, tally, results);
    uint64_t next = report.next;
    if (report.open || !clean || next == child.batch.first) {
        const uint64_t blamed = report.open.value_or(next);
        const std::string what = report.open ? "the session " + describeEnd(status)
                                             : "its child process " + describeEnd(status) + " outside a session";
        if (tally->crashed()) {
            out << "FAIL seed " << blamed << ": " << failedBy(Rule::SessionCompletes) << what << "\n"
                << excerpt(fileno(child.errors));
            replayLine(out, options, blamed);
        }
        results.result(Rule::SessionCompletes, CheckStatus::Failed, what, blamed);
        next = report.open || next == child.batch.first ? blamed + 1 : next;
    }
    if (next < child.batch.end)
        work->push_front(Batch{next, child.batch.end});
    out.flush();
}

// Runs every batch on the work list, at most jobs children at a time.
void runBatches(std::deque<Batch> work, unsigned jobs, const Options& options, const SessionFn& session,
                const IsolationLimits& limits, Tally* tally, CheckResults& results, std::ostream& out,
                std::ostream* progress)
{
    const auto began = std::chrono::steady_clock::now();
    std::vector<Child> running;
    while (!work.empty() || !running.empty()) {
        while (running.size() < jobs && !work.empty()) {
            Child child;
            if (!start(work.front(), session, limits, &child)) {
                out << "cannot start a child process\n";
                return;
            }
            work.pop_front();
            running.push_back(child);
        }
        std::vector<pollfd> fds;
        for (const Child& c : running)
            fds.push_back(pollfd{c.pipe, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        for (size_t i = running.size(); i-- > 0;) {
            if (fds[i].revents == 0 || readSome(&running[i]))
                continue;
            Child done = running[i];
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
            ::close(done.pipe);
            int status = 0;
            while (::waitpid(done.pid, &status, 0) < 0 && errno == EINTR) {
            }
            collect(done, status, options, tally, results, &work, out);
            std::fclose(done.errors);
            if (progress != nullptr) {
                double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                uint64_t finished = tally->passed + tally->failed;
                *progress << "\r" << finished << " / " << options.sessions << " sessions, " << tally->failed
                          << " failed, " << static_cast<uint64_t>(finished / std::max(seconds, 1e-3))
                          << " per second   " << std::flush;
            }
        }
    }
    if (progress != nullptr)
        *progress << "\n";
}

}  // namespace

int runSessions(const Options& options, const SessionFn& session, std::ostream& out, const IsolationLimits& limits)
{
    return runSessions(options, session, Output{out}, limits);
}

int runSessions(const Options& options, const SessionFn& session, const Output& output,
                const IsolationLimits& limits)
{
    if (options.replay)
        return replay(options, session, output);
    std::ostream& out = output.report;

    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    out << "validating " << options.modulePath << ": " << options.sessions << " sessions from seed " << options.seed
        << ", " << jobs << (jobs == 1 ? " process" : " processes") << " at a time\n";
    out.flush();
    std::deque<Batch> work;
    const uint64_t batch = limits.batch == 0 ? 1 : limits.batch;
    const uint64_t end = options.seed + options.sessions;
    for (uint64_t first = options.seed; first < end; first += std::min(batch, end - first))
        work.push_back(Batch{first, first + std::min(batch, end - first)});
    Tally tally(options.rules);
    CheckResults results(output.results, options.rules);
    runBatches(std::move(work), jobs, options, session, limits, &tally, results, out,
               options.progress ? &std::cerr : nullptr);
    summarise(tally, out);
    return tally.failed == 0 && tally.passed == options.sessions ? 0 : 1;
}

}  // namespace simhost::validate
