#include "simhost/validate/isolation.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define VALIDATE_LEAK_CHECK 1
#endif

namespace simhost::validate {

namespace {

// One line per event on the pipe from child to parent, fields separated by tabs:
//   B seed                                   a session begins
//   P seed moved heapSkipped fault           it passed
//   F seed moved heapSkipped fault reason    a check failed
//   L first last                             memory leaked in one of these sessions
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

[[noreturn]] void runChild(uint64_t first, uint64_t end, const SessionFn& session, int pipeFd, int errFd,
                           unsigned seconds)
{
    ::dup2(errFd, STDERR_FILENO);
    for (uint64_t seed = first; seed < end; ++seed) {
        writeAll(pipeFd, "B\t" + std::to_string(seed) + "\n");
        ::alarm(seconds);
        SessionOutcome o = session(seed, nullptr);
        ::alarm(0);
        std::string fields = std::to_string(seed) + "\t" + (o.movingBuilds > 0 ? "1" : "0") + "\t" +
                             (o.heapFaultSkipped ? "1" : "0") + "\t" + oneLine(o.fault);
        if (o.passed)
            writeAll(pipeFd, "P\t" + fields + "\n");
        else
            writeAll(pipeFd, "F\t" + fields + "\t" + oneLine(o.failure) + "\n");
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

struct Tally {
    uint64_t passed = 0;
    uint64_t failed = 0;
    uint64_t moved = 0;
    uint64_t heapSkipped = 0;
    std::map<std::string, uint64_t> faults;
};

void replayLine(std::ostream& out, const Options& options, uint64_t seed)
{
    out << "  replay: simhost validate " << options.modulePath << " --replay " << seed << "\n";
}

int replay(const Options& options, const SessionFn& session, std::ostream& out)
{
    uint64_t seed = *options.replay;
    out << "replaying session " << seed << " on " << options.modulePath << "\n";
    SessionOutcome o = session(seed, &out);
    out << "fault: " << o.fault << "; " << o.events << " events, " << o.builds << " builds, " << o.movingBuilds
        << " moved points, " << o.failedBuilds << " failed\n";
    if (o.heapFaultSkipped)
        out << "heap fault skipped: the module has no heap probe\n";
    if (o.passed) {
        out << "PASS seed " << seed << "\n1 passed, 0 failed\n";
        return 0;
    }
    out << "FAIL seed " << seed << ": " << o.failure << "\n0 passed, 1 failed\n";
    return 1;
}

}  // namespace

int runSessions(const Options& options, const SessionFn& session, std::ostream& out, const IsolationLimits& limits)
{
    if (options.replay)
        return replay(options, session, out);

    out << "validating " << options.modulePath << ": " << options.sessions << " sessions from seed " << options.seed
        << "\n";
    out.flush();
    FILE* errFile = std::tmpfile();
    if (errFile == nullptr) {
        out << "cannot create a file for the sessions' error output\n0 passed, " << options.sessions << " failed\n";
        return 1;
    }
    const int errFd = fileno(errFile);
    const uint64_t end = options.seed + options.sessions;
    const uint64_t batch = limits.batch == 0 ? 1 : limits.batch;
    Tally tally;

    uint64_t next = options.seed;
    while (next < end) {
        const uint64_t batchStart = next;
        uint64_t stop = end - next < batch ? end : next + batch;
        int fds[2];
        if (::pipe(fds) != 0) {
            out << "cannot create a pipe\n";
            break;
        }
        if (::ftruncate(errFd, 0) != 0 || ::lseek(errFd, 0, SEEK_SET) != 0) {
            out << "cannot reset the error output\n";
        }
        out.flush();
        std::fflush(nullptr);
        pid_t child = ::fork();
        if (child < 0) {
            out << "cannot start a child process\n";
            ::close(fds[0]);
            ::close(fds[1]);
            break;
        }
        if (child == 0) {
            ::close(fds[0]);
            runChild(next, stop, session, fds[1], errFd, limits.sessionSeconds);
        }
        ::close(fds[1]);
        std::string data;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            data.append(buffer, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }

        std::istringstream lines(data);
        std::string line;
        bool open = false;  // a session began and did not report
        uint64_t current = next;
        while (std::getline(lines, line)) {
            std::vector<std::string> f = split(line);
            if (f.size() < 2)
                continue;
            uint64_t seed = std::strtoull(f[1].c_str(), nullptr, 10);
            if (f[0] == "L") {
                ++tally.failed;
                out << "FAIL seeds " << f[1] << " to " << (f.size() > 2 ? f[2] : f[1])
                    << ": memory leaked in one of these sessions (replay each to find it)\n"
                    << excerpt(errFd);
                continue;
            }
            if (f[0] == "B") {
                open = true;
                current = seed;
                continue;
            }
            open = false;
            next = seed + 1;
            if (f.size() >= 5) {
                tally.moved += f[2] == "1" ? 1 : 0;
                tally.heapSkipped += f[3] == "1" ? 1 : 0;
                ++tally.faults[f[4]];
            }
            if (f[0] == "P") {
                ++tally.passed;
            } else {
                ++tally.failed;
                std::string reason = f.size() >= 6 ? f[5] : "failed";
                out << "FAIL seed " << seed << ": " << reason << "\n";
                replayLine(out, options, seed);
            }
        }
        bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (open) {
            // The session that began last ended the child: a crash, an abort
            // or a sanitizer report. Count it and go on after it.
            ++tally.failed;
            out << "FAIL seed " << current << ": the session " << describeEnd(status) << "\n" << excerpt(errFd);
            replayLine(out, options, current);
            next = current + 1;
        } else if (!clean || next == batchStart) {
            // The child ended outside any session; blame the next one so
            // that the run always goes on.
            ++tally.failed;
            out << "FAIL seed " << next << ": its child process " << describeEnd(status) << " outside a session\n"
                << excerpt(errFd);
            replayLine(out, options, next);
            next = next == batchStart ? next + 1 : next;
        }
        out.flush();
    }
    std::fclose(errFile);

    out << "sessions that moved points: " << tally.moved << "\n";
    if (!tally.faults.empty()) {
        out << "faults injected:";
        bool first = true;
        for (const auto& [name, count] : tally.faults) {
            out << (first ? " " : ", ") << name << " " << count;
            first = false;
        }
        out << "\n";
    }
    if (tally.heapSkipped > 0)
        out << "heap faults skipped in " << tally.heapSkipped << " sessions: the module has no heap probe\n";
    out << tally.passed << " passed, " << tally.failed << " failed\n";
    out.flush();
    return tally.failed == 0 ? 0 : 1;
}

}  // namespace simhost::validate
