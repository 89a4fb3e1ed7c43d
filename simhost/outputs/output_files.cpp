#include "simhost/outputs/output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "simhost/outputs/interruption.h"

namespace simhost::cli {

namespace {

constexpr int kMaxLinks = 40;  // as many links as the system follows in a path
constexpr int kReplacedMeanwhile = -1;  // putInPlace's answer for a target that is another file now

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string directoryOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once symbolic links at its end are followed; a link
// to nothing gives the path its target would have.
std::string followLinks(const std::string& path, const std::string& shown)
{
    std::string current = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t length = readlink(current.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            throw OutputError("cannot write " + shown + ": " + std::strerror(errno));
        std::string link(buffer.data(), static_cast<size_t>(length));
        current = link.front() == '/' ? link : directoryOf(current) + "/" + link;
    }
    throw OutputError("cannot write " + shown + ": " + std::strerror(ELOOP));
}

const char* notRegular(mode_t mode)
{
    if (S_ISDIR(mode))
        return "it is a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISFIFO(mode))
        return "it is a FIFO (named pipe), not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return S_ISREG(mode) ? nullptr : "it is not a regular file";
}

mode_t newFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A fresh name beside the target for its stage: ".NAME.XXXXXX", or a short
// ".simhost.XXXXXX" where that would be longer than a name may be.
std::string stagePattern(const std::string& target)
{
    std::string directory = directoryOf(target);
    long longest = pathconf(directory.c_str(), _PC_NAME_MAX);
    std::string name = "." + fileNameOf(target) + ".XXXXXX";
    if (name.size() > static_cast<size_t>(longest > 0 ? longest : 255))
        name = ".simhost.XXXXXX";
    return directory + "/" + name;
}

bool isMountPoint(const std::string& path)
{
    struct statx info {};
    return statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &info) == 0 &&
           (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// How a refusal names a file the run reads.
std::string inputSaid(RunInput input, const std::string& path)
{
    std::string shown = path == "-" ? "standard input" : inQuotes(path);
    switch (input) {
    case RunInput::Session:
        return "it is the session the run plays (" + shown + ")";
    case RunInput::Mesh:
        return "it is the mesh the run reads (" + shown + "), which only the edited mesh may replace";
    case RunInput::Module:
        return "it is the module the run loads (" + shown + ")";
    case RunInput::Expected:
        return "it is the expected transcript the run is checked against (" + shown + ")";
    }
    return "it is a file the run reads";
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

OutputFiles::OutputFiles()
{
    SignalsHeld held;
    addUndo(undoOnSignal, this);
}

OutputFiles::~OutputFiles()
{
    SignalsHeld held;
    for (auto output = outputs_.rbegin(); output != outputs_.rend(); ++output)
        undo(*output);
    removeUndo(this);
}

void OutputFiles::reads(RunInput input, const std::string& path)
{
    struct stat info {};
    bool found = path == "-" && input == RunInput::Session ? fstat(STDIN_FILENO, &info) == 0
                                                           : stat(path.c_str(), &info) == 0;
    if (found)
        inputs_.push_back({input, path, info.st_dev, info.st_ino});
}

void OutputFiles::declare(const std::string& path, std::optional<RunInput> mayReplace)
{
    if (path.empty())
        throw OutputError("an output's path is empty");
    Output output;
    output.path = path;
    output.target = followLinks(path, inQuotes(path));
    std::string shown = inQuotes(path) + (output.target == path ? "" : " (a link to " + inQuotes(output.target) + ")");

    struct stat info {};
    if (lstat(output.target.c_str(), &info) == 0) {
        if (const char* why = notRegular(info.st_mode))
            throw OutputError("cannot write " + shown + ": " + why + "; it is left as it is");
        for (const Input& input : inputs_) {
            if (input.device == info.st_dev && input.inode == info.st_ino && mayReplace != input.input)
                throw OutputError("cannot write " + shown + ": " + inputSaid(input.input, input.path) +
                                  "; it is left as it is");
        }
        if (isMountPoint(output.target))
            throw OutputError("cannot write " + shown +
                              ": it is a mount point, which cannot be replaced; it is left as it is");
        // Replacing the file would leave its other names with the old
        // content, and writing into it could not be undone if the run failed.
        if (info.st_nlink > 1)
            throw OutputError("cannot write " + shown + ": the file has " + std::to_string(info.st_nlink) +
                              " names (hard links), which replacing it would part; it is left as it is");
        if (access(output.target.c_str(), W_OK) != 0)
            throw OutputError("cannot write " + shown + ": " + std::strerror(errno));
        output.exists = true;
        output.device = info.st_dev;
        output.inode = info.st_ino;
        output.mode = info.st_mode & 07777;
        output.owner = info.st_uid;
        output.group = info.st_gid;
        output.identity = "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    } else if (errno != ENOENT) {
        throw OutputError("cannot write " + shown + ": " + std::strerror(errno));
    }

    // The content is staged beside the target and renamed onto it, so its
    // directory must take new files.
    std::string directory = directoryOf(output.target);
    struct stat dirInfo {};
    if (stat(directory.c_str(), &dirInfo) != 0)
        throw OutputError("cannot write " + shown + ": " + std::strerror(errno));
    if (!S_ISDIR(dirInfo.st_mode))
        throw OutputError("cannot write " + shown + ": " + std::strerror(ENOTDIR));
    if (access(directory.c_str(), W_OK | X_OK) != 0)
        throw OutputError("cannot write " + shown + ": its directory takes no new file (" + std::strerror(errno) + ")");
    if (!output.exists) {
        std::error_code ignored;
        output.identity = "path " + std::filesystem::weakly_canonical(output.target, ignored).string();
    }

    for (const Output& other : outputs_) {
        if (other.identity == output.identity)
            throw OutputError("the outputs " + inQuotes(other.path) + " and " + inQuotes(path) +
                              " are the same file; each output needs a file of its own");
    }
    outputs_.reserve(outputs_.size() + 1);
    SignalsHeld held;
    outputs_.push_back(std::move(output));
}

OutputFiles::Output& OutputFiles::find(const std::string& path)
{
    for (Output& output : outputs_) {
        if (output.path == path) {
            if (output.state != State::Declared)
                throw OutputError("the output " + inQuotes(path) + " is staged twice");
            return output;
        }
    }
    throw OutputError("the output " + inQuotes(path) + " was not declared");
}

// Makes the temporary file beside the target; its path.
std::string OutputFiles::makeStage(Output& output)
{
    std::string pattern = stagePattern(output.target);
    {
        SignalsHeld held;
        int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw OutputError("cannot write " + inQuotes(output.path) + ": " + std::strerror(errno));
        close(fd);
        output.temporary.swap(pattern);
        output.state = State::Staging;
    }
    return output.temporary;
}

// Flushes the stage to disk and gives it the replaced file's owner, group
// and permissions.
void OutputFiles::finishStage(Output& output, int fd)
{
    auto fail = [&](int error) {
        close(fd);
        throw OutputError("cannot write " + inQuotes(output.path) + ": " + std::strerror(error));
    };
    if (output.exists) {
        // Only the super-user may give a file to another owner; any member
        // of the group may give it the group. Ownership comes before the
        // mode, since a change of owner clears the set-id bits.
        bool superUser = geteuid() == 0;
        if (fchown(fd, superUser ? output.owner : static_cast<uid_t>(-1), output.group) != 0 && superUser)
            fail(errno);
        struct stat now {};
        if (fstat(fd, &now) != 0)
            fail(errno);
        // A set-id bit would hand another owner's or group's rights to
        // whoever runs the file; the system drops it when another user writes
        // a file, and so does this.
        mode_t mode = output.mode;
        if (now.st_uid != output.owner)
            mode &= static_cast<mode_t>(~S_ISUID);
        if (now.st_gid != output.group)
            mode &= static_cast<mode_t>(~S_ISGID);
        if (fchmod(fd, mode) != 0)
            fail(errno);
    } else if (fchmod(fd, newFileMode()) != 0) {
        fail(errno);
    }
    if (fsync(fd) != 0)
        fail(errno);
    if (close(fd) != 0)
        throw OutputError("cannot write " + inQuotes(output.path) + ": " + std::strerror(errno));
    output.state = State::Staged;
}

void OutputFiles::stage(const std::string& path, std::string_view content)
{
    Output& output = find(path);
    std::string temporary = makeStage(output);
    int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw OutputError("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
    while (!content.empty()) {
        ssize_t written = write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            int error = written < 0 ? errno : EIO;
            close(fd);
            throw OutputError("cannot write " + inQuotes(path) + ": " + std::strerror(error));
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    finishStage(output, fd);
}

void OutputFiles::stage(const std::string& path, const std::function<void(const std::string&)>& write)
{
    Output& output = find(path);
    std::string temporary = makeStage(output);
    try {
        write(temporary);
    } catch (const std::exception& e) {
        // A message that names the temporary file names the user's path
        // instead; any other goes on as it is, of its own kind.
        const std::string said = e.what();
        if (said.find(temporary) == std::string::npos)
            throw;
        throw OutputError(replaceAll(said, temporary, path));
    }
    int fd = open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw OutputError("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
    finishStage(output, fd);
}

// Puts one staged output in place, keeping the file it replaces; 0, or the
// error that kept it from its place (the stage is then still there).
int OutputFiles::putInPlace(Output& output)
{
    const char* temporary = output.temporary.c_str();
    const char* target = output.target.c_str();
    if (!output.exists) {
        // A file that appeared at the target while the session ran is not
        // overwritten.
        if (renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0 ||
            ((errno == EINVAL || errno == ENOSYS) && std::rename(temporary, target) == 0)) {
            output.state = State::Created;
            return 0;
        }
        return errno;
    }
    // Another file put in the target's place while the session ran (an
    // editor saves by renaming a new file over the old) is not replaced.
    struct stat now {};
    if (lstat(target, &now) == 0 && (now.st_dev != output.device || now.st_ino != output.inode))
        return kReplacedMeanwhile;
    // The new and the old file swap names in one step: the target never
    // goes missing, and the old content stays at the stage's name.
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
        output.state = State::Exchanged;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system that cannot exchange two files: the old file moves
    // aside under a fresh name, then the new one takes its place.
    std::string aside = stagePattern(output.target);
    int fd = mkstemp(aside.data());
    if (fd < 0)
        return errno;
    close(fd);
    if (std::rename(target, aside.c_str()) != 0) {
        int error = errno;
        unlink(aside.c_str());
        return error;
    }
    if (std::rename(temporary, target) != 0) {
        int error = errno;
        std::rename(aside.c_str(), target);
        return error;
    }
    output.aside.swap(aside);
    output.state = State::MovedAside;
    return 0;
}

// Gives one output's target back what it held before the set was
// committed, and removes its stage; 0 or the error. Only async-signal-safe
// calls: the signal handler runs it too.
int OutputFiles::undo(const Output& output)
{
    const char* temporary = output.temporary.c_str();
    switch (output.state) {
    case State::Declared:
    case State::Committed:
    case State::Left:
        return 0;
    case State::Staging:
    case State::Staged:
        return unlink(temporary) == 0 ? 0 : errno;
    case State::Exchanged:
        if (renameat2(AT_FDCWD, temporary, AT_FDCWD, output.target.c_str(), RENAME_EXCHANGE) != 0)
            return errno;
        return unlink(temporary) == 0 ? 0 : errno;
    case State::Created:
        return unlink(output.target.c_str()) == 0 ? 0 : errno;
    case State::MovedAside:
        return std::rename(output.aside.c_str(), output.target.c_str()) == 0 ? 0 : errno;
    }
    return 0;
}

bool OutputFiles::undoOnSignal(void* self)
{
    bool open = false;
    for (const Output& output : static_cast<OutputFiles*>(self)->outputs_) {
        if (output.state != State::Committed)
            open = true;
        undo(output);
    }
    return open;
}

// What is left of an output that could not be undone, and where, said for
// an error message.
std::string OutputFiles::leftOver(const Output& output, State was, int error)
{
    const std::string why = std::strerror(error);
    switch (was) {
    case State::Staging:
    case State::Staged:
        return "; " + inQuotes(output.path) + " is as it was, but its temporary file " + inQuotes(output.temporary) +
               " could not be removed (" + why + ") and is left there";
    case State::Created:
        return "; " + inQuotes(output.path) + ", which did not exist before, could not be removed again (" + why +
               ") and is left there";
    case State::Exchanged:
        return "; " + inQuotes(output.path) + " could not be put back (" + why + "): its old content is in " +
               inQuotes(output.temporary);
    case State::MovedAside:
        return "; " + inQuotes(output.path) + " could not be put back (" + why + "): its old content is in " +
               inQuotes(output.aside);
    default:
        return "";
    }
}

// Undoes every output, the last first; what is left of those that could not
// be undone, said for an error message, or nothing. Each is said once: an
// output that could not be undone is not tried again.
std::string OutputFiles::undoAll()
{
    std::string failures;
    for (auto output = outputs_.rbegin(); output != outputs_.rend(); ++output) {
        State was = output->state;
        if (int error = undo(*output); error != 0) {
            failures += leftOver(*output, was, error);
            output->state = State::Left;
            continue;
        }
        if (was != State::Left)
            output->state = State::Declared;
    }
    return failures;
}

std::string OutputFiles::abandon()
{
    SignalsHeld held;
    return undoAll();
}

void OutputFiles::commit(const std::function<void()>& announce)
{
    for (const Output& output : outputs_) {
        if (output.state != State::Staged)
            throw OutputError("the output " + inQuotes(output.path) + " was declared but not written");
    }
    {
        SignalsHeld held;
        for (Output& output : outputs_) {
            if (int error = putInPlace(output); error != 0) {
                std::string why = error == EEXIST && !output.exists ? "a file appeared there while the session ran"
                                  : error == kReplacedMeanwhile
                                      ? "another file was put in its place while the session ran"
                                      : std::strerror(error);
                std::string failures = undoAll();
                throw OutputError("cannot write " + inQuotes(output.path) + ": " + why +
                                  (failures.empty() ? "; no output was written, every file is as it was" : failures));
            }
        }
    }
    // Every output is in place, and every old content still kept: a
    // termination signal from here until they are dropped puts them back.
    if (announce) {
        try {
            announce();
        } catch (const std::exception& e) {
            SignalsHeld held;
            std::string failures = undoAll();
            if (!failures.empty())
                throw OutputError(e.what() + failures);
            throw;
        }
    }
    SignalsHeld held;
    for (Output& output : outputs_) {
        if (output.state == State::Exchanged)
            unlink(output.temporary.c_str());
        if (output.state == State::MovedAside)
            unlink(output.aside.c_str());
        output.state = State::Committed;
    }
}

}  // namespace simhost::cli
