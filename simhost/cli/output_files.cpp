/*
 * Puts a run's results in place through temporary files. declare() resolves and checks a path and
 * records what is known of its target; stage() finds that record, makes a temporary file in the
 * target's directory, fills it and flushes it; commit() renames the temporaries onto their
 * targets. The record's temporary path carries the state between these steps: it is empty until
 * staging, set while a stage exists, and empty again after the rename. The destructor removes
 * whatever is still set. System errors become OutputError with the user's path in the message.
 */
#include "simhost/cli/output_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simhost::cli {

namespace {

constexpr int kMaxLinks = 40;  // as many links as the system follows in a path

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// The part before the last slash: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".", so
// the result can be put before "/" and a name.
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
        // A path that cannot be examined is returned as it stands. declare() examines it again and
        // decides whether the error matters.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        // Some file systems report size 0 for a link, hence the fallback of 255. readlink adds no
        // terminating zero, so the string below is built from the returned length.
        std::vector<char> buffer(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
        ssize_t length = readlink(current.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            throw OutputError("cannot write " + shown + ": " + std::strerror(errno));
        std::string link(buffer.data(), static_cast<size_t>(length));
        // A relative link counts from the directory that holds it, not from the working directory:
        // "/a/b" linking to "../c" becomes "/a/../c".
        current = link.front() == '/' ? link : directoryOf(current) + "/" + link;
    }
    throw OutputError("cannot write " + shown + ": " + std::strerror(ELOOP));
}

// Gives the reason a target is refused, or null for a regular file.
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

// The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
// gives 0666 & ~022 = 0644. This is needed because mkstemp creates files that only their owner can
// use.
mode_t newFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on after the inserted text, so a replacement that contains the searched text
    // cannot be replaced again without end.
    for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

OutputFiles::~OutputFiles()
{
    for (const Output& output : outputs_) {
        if (!output.temporary.empty())
            std::remove(output.temporary.c_str());
    }
}

// The output joins the list only after every check has passed, so a refused path leaves the set as
// it was.
void OutputFiles::declare(const std::string& path)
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
        // A rename needs no write permission on the file it replaces, so without this test a
        // read-only file would be replaced.
        if (access(output.target.c_str(), W_OK) != 0)
            throw OutputError("cannot write " + shown + ": " + std::strerror(errno));
        output.exists = true;
        output.mode = info.st_mode & 07777;
        output.owner = info.st_uid;
        output.group = info.st_gid;
        // Device and inode are the same for every spelling of a path and for hard links, so two
        // names of one existing file are found out.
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
    // Adding a name to a directory takes both write and search permission.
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
    outputs_.push_back(std::move(output));
}

// Looks an output up by the path exactly as it was declared, not by its target. The reference
// points into outputs_, so it must not be used after another declare(), which may move the
// elements.
OutputFiles::Output& OutputFiles::find(const std::string& path)
{
    for (Output& output : outputs_) {
        if (output.path == path) {
            if (!output.temporary.empty())
                throw OutputError("the output " + inQuotes(path) + " is staged twice");
            return output;
        }
    }
    throw OutputError("the output " + inQuotes(path) + " was not declared");
}

// Makes the temporary file beside the target; its path.
std::string OutputFiles::makeStage(Output& output)
{
    // For "out/mesh.obj" the pattern is "out/.mesh.obj.XXXXXX", and mkstemp puts the name it chose
    // into the string itself. Staying in the target's directory keeps the later rename within one
    // file system.
    std::string pattern = directoryOf(output.target) + "/." + fileNameOf(output.target) + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        throw OutputError("cannot write " + inQuotes(output.path) + ": " + std::strerror(errno));
    // Recorded as soon as the file exists, so the destructor removes it even if a later step of
    // staging throws.
    output.temporary = pattern;
    close(fd);
    return pattern;
}

// Flushes the stage to disk and gives it the replaced file's permissions.
void OutputFiles::finishStage(Output& output, int fd)
{
    // The error number is passed in by value because close may change errno before the message is
    // built.
    auto fail = [&](int error) {
        close(fd);
        throw OutputError("cannot write " + inQuotes(output.path) + ": " + std::strerror(error));
    };
    if (fchmod(fd, output.exists ? output.mode : newFileMode()) != 0)
        fail(errno);
    // Giving a file to another owner generally takes root, so for other users the new file belongs
    // to whoever runs the program.
    if (output.exists && geteuid() == 0 && fchown(fd, output.owner, output.group) != 0)
        fail(errno);
    // The content has to be on disk before commit() moves the name to it, or a crash could leave
    // the target's name on an incomplete file.
    if (fsync(fd) != 0)
        fail(errno);
    if (close(fd) != 0)
        throw OutputError("cannot write " + inQuotes(output.path) + ": " + std::strerror(errno));
}

void OutputFiles::stage(const std::string& path, std::string_view content)
{
    Output& output = find(path);
    std::string temporary = makeStage(output);
    int fd = open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw OutputError("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
    // write may take only part of the content, so the loop goes on with the rest and repeats a
    // call interrupted by a signal. A result of 0 sets no errno and is reported as EIO. Empty
    // content skips the loop and stages an empty file.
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
        // Whatever standard exception the writer throws leaves here as an OutputError, with its
        // message kept apart from the path.
        throw OutputError(replaceAll(e.what(), temporary, path));
    }
    // Opened only once the writer is done, and without truncating, to give finishStage() a
    // descriptor on the file now at that path.
    int fd = open(temporary.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        throw OutputError("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
    finishStage(output, fd);
}

void OutputFiles::commit()
{
    // All outputs are checked before the first rename, so one forgotten stage stops the commit
    // while every target is still untouched.
    for (const Output& output : outputs_) {
        if (output.temporary.empty())
            throw OutputError("the output " + inQuotes(output.path) + " was declared but not written");
    }
    for (Output& output : outputs_) {
        if (std::rename(output.temporary.c_str(), output.target.c_str()) != 0)
            throw OutputError("cannot write " + inQuotes(output.path) + ": " + std::strerror(errno));
        // The temporary name is gone after the rename; clearing it tells the destructor there is
        // nothing left to remove.
        output.temporary.clear();
    }
}

}  // namespace simhost::cli
