/*
 * Runs the command line for tests either inside this process, with string streams, or as a child
 * process whose streams are files or a pipe. startExecutable does the fork and exec for the child
 * runs: runExecutable waits for the end at once, while PipedRun and StoppingRun keep the pid so
 * that a test can act in between. Each child run has a temporary directory of its own, apart from
 * the test's scratch directory, so the captured streams don't show up in files(). Set-up trouble
 * in the parent is recorded with ADD_FAILURE and the helper returns, so a test may still receive
 * an empty result.
 */
#include "cli_fixture.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "simhost/cli/cli.h"
#include "simhost/outputs/picture.h"

namespace clitest {

namespace {

// Frees the drawing library's caches once every test has run.
class DrawingCaches : public ::testing::Environment {
public:
    void TearDown() override { simhost::cli::releaseDrawingCaches(); }
};
// Registered during static initialisation, because an environment has to be added before the tests
// are run. GoogleTest owns the object and deletes it.
const auto* const kDrawingCaches = ::testing::AddGlobalTestEnvironment(new DrawingCaches);

}  // namespace

std::string fileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A missing file inserts no characters, and neither does an empty one, so a caller can't tell
    // the two apart from the result.
    text << file.rdbuf();
    return text.str();
}

void ScratchDirectory::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "simhost-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // mkdtemp has written the real name over the X's of pattern, which is why it had to be a
    // modifiable string.
    dir = pattern;
}

void ScratchDirectory::TearDown()
{
    // The overload without an error code throws, and a failed clean-up is not meant to fail the
    // test.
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
    // directory_iterator gives no fixed order; tests compare this list with a literal one.
    std::sort(names.begin(), names.end());
    return names;
}

CliRun runCli(const std::vector<std::string>& args)
{
    // The pointers borrow from args, which outlives the call.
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
        // With exceptions off, bad text gives a discarded value instead of a throw. It is still
        // pushed, so the result keeps one entry per line and the test goes on to report later
        // lines too.
        nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_FALSE(object.is_discarded()) << "not JSON: " << line;
        EXPECT_TRUE(object.is_object()) << line;
        objects.push_back(object);
    }
    return objects;
}

namespace {

// Makes renameat2 with any flag fail with EINVAL in this process and the
// programs it runs, through a seccomp filter; false where it cannot.
bool refuseRenameFlags()
{
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    constexpr uint32_t kArch = AUDIT_ARCH_I386;
#else
    return false;
#endif
    // The last two numbers of BPF_JUMP say how many instructions to skip when the test holds and
    // when it doesn't. A foreign architecture is let through first, since call numbers differ
    // between architectures; then every call but renameat2. With flags 0 the last jump skips
    // nothing and reaches ALLOW; with flags 1 it skips one and reaches EINVAL. args[4] is 64 bits
    // wide and the load takes 32, which on these little-endian machines is the low half.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),  // flags, an unsigned int
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs an unprivileged process may not install a filter. A filter can't be
    // removed again and passes through fork and execv, so call this only in a child, not in the
    // test process itself.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Starts the executable (or SIMHOST_UNDER_TEST, to run the same cases
// against another build) with standard output on outFd and standard error
// into streams/err.
pid_t startExecutable(const std::vector<std::string>& args, const Launch& launch, const Inherited& inherited,
                      const std::string& streams, int outFd)
{
    std::string inPath = streams + "/in";
    std::string errPath = streams + "/err";
    // The temporary stream closes at the end of the statement, so the input is complete on disk
    // before the fork.
    std::ofstream(inPath, std::ios::binary) << launch.input;

    const char* other = std::getenv("SIMHOST_UNDER_TEST");
    std::vector<std::string> words{other != nullptr ? other : SIMHOST_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    // These point into words, which must not grow or change from here on.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    // The child must leave through execv or _exit, or it would go on running the tests as a second
    // copy. _exit also skips the exit handlers and buffered output inherited from the parent.
    // Status 126 means the streams or the directory failed, 125 a restriction that could not be
    // set, 127 a failed execv.
    if (child == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // dup2 clears close-on-exec on the copy, so outFd, which the callers open with that flag,
        // survives execv only as descriptor 1.
        if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(outFd, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (inherited.closedInput)
            close(0);
        if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0)
            _exit(126);
        // The signal mask is inherited through execv; a signal blocked here would stay blocked in
        // the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int number : inherited.ignoredSignals)
            ::signal(number, SIG_IGN);
        if (inherited.noRenameFlags && !refuseRenameFlags())
            _exit(125);
        if (!launch.stopAt.empty())
            setenv("SIMHOST_TEST_STOP", launch.stopAt.c_str(), 1);
        // Set last, since the bound already applies to this process and the steps before it may
        // allocate. The hard limit equals the soft one, so an unprivileged program can't raise it.
        if (inherited.addressSpace != 0) {
            const rlimit bound{inherited.addressSpace, inherited.addressSpace};
            if (setrlimit(RLIMIT_AS, &bound) != 0)
                _exit(125);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0)
        ADD_FAILURE() << "cannot start " << words[0];
    return child;
}

// An empty result means failure, already recorded. Test for it before starting a child, as the
// stream paths would otherwise lie in the root directory.
std::string makeStreams()
{
    std::string streams = (std::filesystem::temp_directory_path() / "simhost-exe-XXXXXX").string();
    if (mkdtemp(streams.data()) == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return {};
    }
    return streams;
}

// Exit status 2 stays 2, and SIGKILL, signal 9, gives 137. The status must be that of an ended
// process, not of a stopped one.
int statusCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reaps the child, so its pid must not be signalled or waited for afterwards.
int exitStatus(pid_t child)
{
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "lost the process " << child;
        return -1;
    }
    return statusCode(status);
}

}  // namespace

bool renameFlagsCanBeRefused()
{
    // Tried in a throwaway child, because the filter would stay on the test process for good.
    pid_t child = fork();
    if (child == 0)
        _exit(refuseRenameFlags() ? 0 : 1);
    return exitStatus(child) == 0;
}

CliRun runExecutable(const std::vector<std::string>& args, const Launch& launch, const Inherited& inherited)
{
    std::string streams = makeStreams();
    if (streams.empty())
        return {};
    // A given outputFile is opened before the child changes directory, so a relative name counts
    // from the test's own; its content is not read back into run.out.
    std::string outPath = launch.outputFile.empty() ? streams + "/out" : launch.outputFile;
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    CliRun run;
    if (out < 0) {
        ADD_FAILURE() << "cannot open " << outPath;
    } else {
        run.code = exitStatus(startExecutable(args, launch, inherited, streams, out));
        close(out);
        if (launch.outputFile.empty())
            run.out = fileText(outPath);
        run.err = fileText(streams + "/err");
    }
    std::error_code ignored;
    std::filesystem::remove_all(streams, ignored);
    return run;
}

PipedRun::PipedRun(const std::vector<std::string>& args, const Launch& launch, const Inherited& inherited)
    : streams_(makeStreams())
{
    int ends[2];
    if (streams_.empty() || pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return;
    }
    // The smallest pipe the system makes: a page.
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    output_ = ends[0];
    child_ = startExecutable(args, launch, inherited, streams_, ends[1]);
    // While this process held a write end, reading would never come to an end, even after the
    // child had exited.
    close(ends[1]);
}

PipedRun::~PipedRun()
{
    // finish sets child_ to -1, so a pid that is already reaped, and perhaps reused, is not killed
    // here.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    closeOutput();
    std::error_code ignored;
    std::filesystem::remove_all(streams_, ignored);
}

bool PipedRun::readMore()
{
    char buffer[512];
    for (;;) {
        // A closed output counts as the end. Small reads matter: what is left in the pipe helps
        // keep the child waiting.
        ssize_t got = output_ < 0 ? 0 : read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out_.append(buffer, static_cast<size_t>(got));
        return true;
    }
}

bool PipedRun::readUntil(const std::string& text)
{
    // Searches everything read so far, so text split across two reads is found, and text read
    // earlier returns at once.
    while (out_.find(text) == std::string::npos) {
        if (!readMore())
            return false;
    }
    return true;
}

void PipedRun::closeOutput()
{
    if (output_ >= 0)
        close(output_);
    output_ = -1;
}

void PipedRun::signal(int number)
{
    // kill with -1 would signal every process this user may signal.
    ASSERT_GT(child_, 0);
    kill(child_, number);
}

CliRun PipedRun::finish()
{
    // Drained before the wait, as a child blocked on a full pipe would never exit.
    while (readMore()) {
    }
    CliRun run;
    run.code = exitStatus(child_);
    child_ = -1;
    run.out = out_;
    run.err = fileText(streams_ + "/err");
    return run;
}

StoppingRun::StoppingRun(const std::vector<std::string>& args, const Launch& launch) : streams_(makeStreams())
{
    if (streams_.empty())
        return;
    int out = open((streams_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ADD_FAILURE() << "cannot open " << streams_ << "/out";
        return;
    }
    child_ = startExecutable(args, launch, {}, streams_, out);
    close(out);
}

StoppingRun::~StoppingRun()
{
    // finish leaves child_ set, so status_ is what tells that the child was reaped. SIGKILL also
    // ends a stopped process.
    if (child_ > 0 && status_ < 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(streams_, ignored);
}

bool StoppingRun::stopped()
{
    int status = 0;
    // WUNTRACED makes waitpid return for a stop as well as for an end.
    if (child_ <= 0 || waitpid(child_, &status, WUNTRACED) != child_) {
        ADD_FAILURE() << "lost the process " << child_;
        return false;
    }
    if (WIFSTOPPED(status))
        return true;
    // The child is reaped by now; finish uses this status instead of waiting again.
    status_ = status;
    return false;
}

CliRun StoppingRun::finish()
{
    CliRun run;
    if (child_ <= 0)
        return run;
    if (status_ < 0) {
        // If stopped() saw the process end, this part is skipped. The wait lacks WUNTRACED, so it
        // returns only at the end.
        kill(child_, SIGCONT);
        int status = 0;
        if (waitpid(child_, &status, 0) != child_) {
            ADD_FAILURE() << "lost the process " << child_;
            return run;
        }
        status_ = status;
    }
    run.code = statusCode(status_);
    run.out = fileText(streams_ + "/out");
    run.err = fileText(streams_ + "/err");
    return run;
}

}  // namespace clitest
