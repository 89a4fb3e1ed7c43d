/*
 * Keeps the session text twice, in texts_ and in the file behind fd_, and the two must agree.
 * append writes a line and remembers where it starts; retract and mark cut the file back to that
 * start and write the line again as a comment, so they must follow the append they concern.
 * markLines can reach older lines, so it edits texts_ and has rewrite put a new file in place of
 * the old one.
 */
#include "simhost/serve/serve_recording.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simhost::cli {

namespace {

constexpr int kMaxBesideNames = 1000;

int createNew(const std::string& path)
{
    // O_EXCL makes the test for an existing file and the creation one step, so a file made
    // meanwhile by another process is not opened.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

}  // namespace

Recording::Recording(const std::string& path) : path_(path)
{
    fd_ = createNew(path);
    if (fd_ < 0) {
        // Saved first, since building the message may change errno.
        int error = errno;
        if (error == EEXIST)
            throw std::runtime_error("the session file \"" + path +
                                     "\" exists; name a new file with --record (an existing one is never written)");
        throw std::runtime_error("cannot make the session file \"" + path + "\": " + std::strerror(error));
    }
}

Recording Recording::beside(const std::string& directory, const std::string& stem)
{
    std::string prefix = directory.empty() ? stem : directory + "/" + stem;
    for (int n = 1; n <= kMaxBesideNames; ++n) {
        std::string path = prefix + (n == 1 ? "-session.txt" : "-session-" + std::to_string(n) + ".txt");
        int fd = createNew(path);
        if (fd >= 0)
            return Recording(fd, path);
        if (errno != EEXIST)
            throw std::runtime_error("cannot make the session file \"" + path + "\": " + std::strerror(errno));
    }
    throw std::runtime_error("cannot make a session file beside the mesh: " + prefix + "-session.txt to -session-" +
                             std::to_string(kMaxBesideNames) + ".txt all exist; name one with --record");
}

Recording::Recording(Recording&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), size_(other.size_), lastStart_(other.lastStart_),
      lastLine_(std::move(other.lastLine_)), lines_(other.lines_), texts_(std::move(other.texts_))
{
    // Without this the moved-from object's destructor would close the descriptor now in use here.
    other.fd_ = -1;
}

Recording::~Recording()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void Recording::write(const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("cannot write the session file \"" + path_ + "\": " + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    size_ += static_cast<off_t>(text.size());
}

int Recording::append(const std::string& line)
{
    lastStart_ = size_;
    lastLine_ = line;
    write(line + "\n");
    texts_.push_back(line);
    return ++lines_;
}

void Recording::retract(const std::string& why)
{
    mark("not carried out", why);
}

// With "primary 1" (10 bytes with its newline) before the last line, lastStart_ is 10 and the file
// is cut to 10 bytes. The seek is needed too: ftruncate leaves the write position behind the cut,
// and the next write would leave a gap of zero bytes.
void Recording::mark(const std::string& as, const std::string& why)
{
    // Only this server writes the file: what follows the last line's start
    // is that line alone.
    if (::ftruncate(fd_, lastStart_) != 0 || ::lseek(fd_, lastStart_, SEEK_SET) < 0)
        throw std::runtime_error("cannot rewrite the session file \"" + path_ + "\": " + std::strerror(errno));
    size_ = lastStart_;
    std::string reason = why;
    // A line break in the reason would end the comment and leave the rest to be read as a step.
    for (char& c : reason) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    texts_.back() = "# " + as + ": " + lastLine_ + " (" + reason + ")";
    write(texts_.back() + "\n");
}

void Recording::markLines(const std::vector<int>& lines, const std::string& as)
{
    for (int line : lines)
        texts_.at(static_cast<size_t>(line - 1)) = "# " + as + ": " + texts_.at(static_cast<size_t>(line - 1));
    rewrite();
}

// The temporary file lies in the same directory, so that rename can replace the old file in one
// step. On failure the old descriptor and offsets come back.
void Recording::rewrite()
{
    std::filesystem::path path(path_);
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot rewrite the session file \"" + path_ + "\": " + std::strerror(errno));
    int old = fd_;
    off_t oldSize = size_, oldLastStart = lastStart_;
    fd_ = fd;
    size_ = 0;
    try {
        for (const std::string& text : texts_) {
            lastStart_ = size_;
            write(text + "\n");
        }
        // mkostemp makes the file private to its owner; this restores the mode createNew asks for.
        if (::fchmod(fd_, 0644) != 0 || ::rename(pattern.c_str(), path_.c_str()) != 0)
            throw std::runtime_error("cannot rewrite the session file \"" + path_ + "\": " + std::strerror(errno));
    } catch (...) {
        ::close(fd_);
        ::unlink(pattern.c_str());
        fd_ = old;
        size_ = oldSize;
        lastStart_ = oldLastStart;
        throw;
    }
    ::close(old);
}

}  // namespace simhost::cli
