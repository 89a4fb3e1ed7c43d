// The module host seen from the server: its process, its pipes, and the
// frames that cross them, each wait bounded.
#include "simhost/serve/module_client.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simhost::cli {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Starting covers a first start of Wine, which makes its prefix.
constexpr milliseconds kStartTimeout{120'000};
// Spent up to twice in end: once for the quit to be heeded, once more after SIGTERM. A module host
// that ignores both is killed after about 2 s; a forced end skips the first wait, so after about 1
// s.
constexpr milliseconds kQuitWait{1'000};
// How long loseAtEnd waits for a process whose pipe has closed to be reapable, so that its signal
// or exit status can be reported.
constexpr milliseconds kEndWait{2'000};
constexpr size_t kErrorTextKept = 8 * 1024;
constexpr int kPipeBytes = 1 << 20;  // the most a user may ask for, unless the system says otherwise

// Cuts to tenths rather than rounding: 10'000 ms gives "10 s", 1'250 ms gives 12 tenths and so
// "1.2 s"; anything under 100 ms reads "0 s".
std::string seconds(milliseconds timeout)
{
    auto tenths = timeout.count() / 100;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0)
        text += "." + std::to_string(tenths % 10);
    return text + " s";
}

// Never negative, since poll takes a negative timeout as no limit at all. The upper bound keeps
// the value within an int; callers look at the clock again when poll returns 0, so a deadline
// further off than 1,000 s only costs another turn of their loop.
int remainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// In the forked child, before exec: only calls that are safe after a fork
// of a threaded process. Writes the text to a file of /proc/self.
void writeProc(const char* path, const char* text)
{
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t written = ::write(fd, text, std::strlen(text));
    (void)written;
    ::close(fd);
}

// The child's own user and network namespaces, where the system lets a user
// make them: no network reaches it then, not even loopback. Where it does
// not, the module host still opens no socket of its own.
void leaveTheNetwork(const char* uidMap, const char* gidMap)
{
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return;
    // The kernel refuses an unprivileged write to gid_map until setgroups is denied, so this comes
    // first.
    writeProc("/proc/self/setgroups", "deny");
    writeProc("/proc/self/uid_map", uidMap);
    writeProc("/proc/self/gid_map", gidMap);
}

// While it lives, a write to a pipe whose reader is gone fails with EPIPE
// on this thread rather than raise SIGPIPE: a module host that ended is
// found out by the write, and ends nothing else.
class NoSigpipe {
public:
    // The mask belongs to the calling thread, so the object has to be destroyed on the thread that
    // made it.
    NoSigpipe()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~NoSigpipe()
    {
        // A SIGPIPE raised meanwhile is taken here, never delivered.
        timespec now{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &now) > 0) {
        }
        // Restored only once the pending signal is taken: unblocking first would deliver it. The
        // whole earlier mask comes back, so a caller that already blocked SIGPIPE keeps it
        // blocked.
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

private:
    sigset_t pipe_;
    sigset_t before_;
};

// Runs between fork and exec. The process group made here is what end later signals as -pid_.
// Linux ties the death signal to the thread that forked, not to the whole server, so that thread
// has to outlive the module host.
[[noreturn]] void execChild(char* const* argv, int in, int out, int err, const char* uidMap, const char* gidMap)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A blocked signal and an ignored SIGPIPE both survive exec; without these resets the module
    // host would inherit the server's.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    leaveTheNetwork(uidMap, gidMap);
    // dup2 leaves close-on-exec off on the copies, so 0, 1 and 2 stay open across exec. The
    // originals go with the range closed from 3 up, which therefore has to follow these calls.
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
        ::_exit(127);
    // Nothing but the three pipes goes with it: not the server's sockets,
    // not the recording.
    ::close_range(3, ~0U, 0);
    ::execvp(argv[0], argv);
    // Reached only when execvp fails. The text goes down the error pipe, so the server's message
    // can carry it after "it said:", beside exit status 127. Raw writes, because building a string
    // could allocate.
    const char* why = "simhost serve: cannot start the module host: ";
    ssize_t written = ::write(2, why, std::strlen(why));
    written = ::write(2, argv[0], std::strlen(argv[0]));
    written = ::write(2, "\n", 1);
    (void)written;
    ::_exit(127);
}

}  // namespace

// sigabbrev_np gives the name without its prefix ("SEGV"), and null for a signal that has none,
// such as a real-time one; the number is shown then.
std::string endedHow(int status)
{
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(WTERMSIG(status));
    }
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "an unknown end";
}

// A constructor that throws runs no destructor, so the failures found here go through lose or
// end(true), which reap the process and close the pipes before the exception leaves.
ModuleClient::ModuleClient(const ModuleHostLaunch& launch, const ObjMesh& mesh, const std::string& modulePath,
                           milliseconds stepTimeout)
    : stepTimeout_(stepTimeout)
{
    start(launch);
    // The longer of the two: a step timeout of 10 s still leaves 120 s to start, one of 300 s
    // gives 300 s. Each send and receive below counts its own deadline from this, so the whole
    // start may take longer.
    milliseconds startTimeout = std::max(kStartTimeout, stepTimeout);
    FrameReader hello = receive(FrameKind::Hello, startTimeout);
    try {
        hello_ = readHello(hello);
    } catch (const ProtocolError& e) {
        lose(false, std::string("a malformed frame: ") + e.what());
    }
    // Checked before the Load frame goes out, so a module host of another version is never handed
    // a mesh in a layout it may not know.
    if (hello_.magic != kProtocolMagic || hello_.version != kProtocolVersion) {
        end(true);
        throw std::runtime_error("the module host " + launch.argv.front() + " speaks protocol version " +
                                 std::to_string(hello_.version) + " (magic " + std::to_string(hello_.magic) +
                                 "); this server speaks version " + std::to_string(kProtocolVersion) +
                                 ": build both from the same tree");
    }
    FrameWriter load(FrameKind::Load);
    load.text(modulePath);
    writeMesh(load, mesh);
    send(load, startTimeout);
    FrameReader loaded = receive(FrameKind::Loaded, startTimeout);
    try {
        loaded_ = readLoaded(loaded);
    } catch (const ProtocolError& e) {
        lose(false, std::string("a malformed frame: ") + e.what());
    }
}

ModuleClient::~ModuleClient()
{
    end(false);
}

void ModuleClient::start(const ModuleHostLaunch& launch)
{
    // Index 0 is the end to read, 1 the end to write. Close-on-exec keeps the pipes out of any
    // other program the server starts meanwhile.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot make the module host's pipes: ") + std::strerror(errno));
    // All the child needs is built before the fork, because allocating in the child of a threaded
    // process can deadlock. The pointers lead into launch.argv, and execvp needs the null at the
    // end.
    std::vector<char*> argv;
    for (const std::string& word : launch.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // A map line is the id inside, the id outside and a count: user 1000 gives "1000 1000 1", so
    // the child keeps its own id and no other is mapped.
    std::string uidMap = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
    std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";
    pid_ = ::fork();
    started_ = pid_;
    if (pid_ == 0)
        execChild(argv.data(), in[0], out[1], err[1], uidMap.c_str(), gidMap.c_str());
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid_ < 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error(std::string("cannot start the module host: ") + std::strerror(errno));
    }
    // The server's copies of the child's ends are closed by now: a kept out[1] would hold that
    // pipe open, and receive would never see it end. fromChild_ stays blocking, as it is read only
    // after poll reports it.
    toChild_ = in[1];
    fromChild_ = out[0];
    errors_ = err[0];
    // A drag step's answer on a big mesh is megabytes: a pipe that holds
    // more of it takes fewer turns of the two processes.
    ::fcntl(toChild_, F_SETPIPE_SZ, kPipeBytes);
    ::fcntl(fromChild_, F_SETPIPE_SZ, kPipeBytes);
    ::fcntl(toChild_, F_SETFL, O_NONBLOCK);
    ::fcntl(errors_, F_SETFL, O_NONBLOCK);
}

StepDone ModuleClient::play(const Step& step, StepAnswerForm form)
{
    FrameWriter frame(FrameKind::Step);
    frame.u8(static_cast<uint8_t>(form));
    frame.i32(step.line);
    frame.text(step.text);
    send(frame, stepTimeout_);
    FrameReader answer = receive(FrameKind::StepDone, stepTimeout_);
    try {
        StepDone done = readStepDone(answer);
        // Full must bring a change and Quiet must not; either mismatch is treated like a malformed
        // frame, so callers may rely on change being there exactly when they asked for Full.
        if ((form == StepAnswerForm::Full) != done.change.has_value())
            throw ProtocolError("a StepDone frame in the other form than the one asked for");
        return done;
    } catch (const ProtocolError& e) {
        lose(false, std::string("a malformed frame: ") + e.what());
    }
}

HostView ModuleClient::snapshot()
{
    // The answer also resets what the module host takes the server to know, so the changes of
    // later steps count from this view.
    FrameWriter frame(FrameKind::Snapshot);
    send(frame, stepTimeout_);
    FrameReader answer = receive(FrameKind::State, stepTimeout_);
    try {
        return readHostView(answer);
    } catch (const ProtocolError& e) {
        lose(false, std::string("a malformed frame: ") + e.what());
    }
}

// Writes as much as the pipe takes, then polls for room until the deadline. A module host that has
// gone is not reported here: the function returns quietly and the receive that follows finds out
// how it ended.
void ModuleClient::send(FrameWriter& frame, milliseconds timeout)
{
    const std::string& bytes = frame.frame();
    Clock::time_point deadline = Clock::now() + timeout;
    NoSigpipe quiet;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(toChild_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Gone: what it wrote before it went is read next, and tells.
        if (n < 0 && errno != EAGAIN)
            return;
        // Standard error is watched as well: a module host stuck writing to a full error pipe
        // would never get round to reading this frame, and both sides would wait.
        pollfd fds[] = {{toChild_, POLLOUT, 0}, {errors_, POLLIN, 0}};
        int ready = ::poll(fds, 2, remainingMs(deadline));
        if (ready == 0 && Clock::now() >= deadline)
            lose(true, "no answer in " + seconds(timeout));
        if ((fds[1].revents & POLLIN) != 0)
            drainErrors();
    }
}

FrameReader ModuleClient::receive(FrameKind kind, milliseconds timeout)
{
    Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        std::optional<FrameReader> frame;
        try {
            // The buffer is asked before the pipe, since an earlier read may already have brought
            // the whole frame, and poll would then wait for bytes that are not coming.
            frame = buffer_.next();
        } catch (const ProtocolError& e) {
            lose(false, std::string("a malformed frame: ") + e.what());
        }
        // The module host's own account of a failure, such as a module that does not load. It is
        // thrown as a plain runtime_error with that message, not as ModuleHostLost.
        if (frame && frame->kind() == FrameKind::Error) {
            std::string message;
            try {
                message = frame->text("the message");
            } catch (const ProtocolError& e) {
                message = e.what();
            }
            end(true);
            throw std::runtime_error(message);
        }
        if (frame && frame->kind() != kind)
            lose(false, std::string("a malformed frame: a ") + frameKindName(frame->kind()) + " frame where a " +
                            frameKindName(kind) + " frame belongs");
        if (frame)
            return std::move(*frame);

        pollfd fds[] = {{fromChild_, POLLIN, 0}, {errors_, POLLIN, 0}};
        int ready = ::poll(fds, 2, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && Clock::now() >= deadline)
            lose(true, "no answer in " + seconds(timeout));
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0)
            drainErrors();
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // Each space is paired with an added, even of 0 after an interrupted read. The one way
            // past it is loseAtEnd, which does not return, so n is positive at the last added.
            size_t wanted = buffer_.wanted();
            char* space = buffer_.space(wanted);
            ssize_t n = ::read(fromChild_, space, wanted);
            if (n < 0 && errno == EINTR) {
                buffer_.added(0);
                continue;
            }
            if (n <= 0)
                loseAtEnd();
            buffer_.added(static_cast<size_t>(n));
        }
    }
}

void ModuleClient::drainErrors()
{
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(errors_, chunk, sizeof chunk)) > 0)
        errorText_.append(chunk, static_cast<size_t>(n));
    // Keeps the tail, where the last words before a crash stand: of 10,000 bytes the first 1,808
    // go and 8,192 stay.
    if (errorText_.size() > kErrorTextKept)
        errorText_.erase(0, errorText_.size() - kErrorTextKept);
}

void ModuleClient::loseAtEnd()
{
    // The pipe closed: the process is ending, or has ended.
    int status = 0;
    Clock::time_point deadline = Clock::now() + kEndWait;
    // Once this loop has reaped the process, the waitpid below returns -1 and leaves status as it
    // was; 0 there means it still runs with its pipe closed.
    while (::waitpid(pid_, &status, WNOHANG) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
        lose(false, "it closed its pipe");
    }
    // Already reaped, so end must neither wait for it nor signal a number the system may have
    // given to another process.
    pid_ = -1;
    lose(false, endedHow(status));
}

void ModuleClient::lose(bool hung, const std::string& how)
{
    // started_ rather than pid_, which may be -1 already and is cleared by end. The process is
    // ended before the message is built, so that its last words on standard error are in
    // errorText_.
    pid_t pid = started_;
    end(true);
    drainErrors();
    std::string message = "the module host (process " + std::to_string(pid) + ") " +
                          (hung ? "did not answer within " + seconds(stepTimeout_) + " and was ended"
                                : "was lost: " + how);
    std::string said = errorText_;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r'))
        said.pop_back();
    if (!said.empty())
        message += "; it said: " + said;
    throw ModuleHostLost(hung, how, message);
}

// May be called again: what is closed or reaped is set to -1 and skipped, so the destructor finds
// nothing to do after lose. The quit is a single try; if the pipe is full, closing it still tells
// the module host to stop.
void ModuleClient::end(bool force)
{
    if (toChild_ >= 0 && !force) {
        FrameWriter quit(FrameKind::Quit);
        const std::string& bytes = quit.frame();
        NoSigpipe quiet;
        ssize_t written = ::write(toChild_, bytes.data(), bytes.size());
        (void)written;
    }
    if (toChild_ >= 0)
        ::close(toChild_);
    toChild_ = -1;
    if (pid_ > 0) {
        int status = 0;
        Clock::time_point deadline = Clock::now() + (force ? milliseconds(0) : kQuitWait);
        pid_t ended = 0;
        while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        if (ended == 0) {
            // Its whole group: a launcher script and what it started.
            ::kill(-pid_, SIGTERM);
            deadline = Clock::now() + kQuitWait;
            while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(5));
            if (ended == 0) {
                ::kill(-pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
        pid_ = -1;
    }
    if (fromChild_ >= 0)
        ::close(fromChild_);
    fromChild_ = -1;
    if (errors_ >= 0) {
        drainErrors();
        ::close(errors_);
    }
    errors_ = -1;
}

}  // namespace simhost::cli
