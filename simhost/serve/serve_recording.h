// The session file simhost serve records to: created new (an existing file
// is never written), each line written through to the file before its step
// runs, a line whose step failed turned into a comment, and the lines of an
// undone gesture too.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace simhost::cli {

class Recording {
public:
    // Creates the file named; throws std::runtime_error when it exists or
    // cannot be made.
    explicit Recording(const std::string& path);
    // Creates STEM-session.txt in directory, or STEM-session-2.txt, ... when
    // that exists.
    static Recording beside(const std::string& directory, const std::string& stem);
    Recording(Recording&& other) noexcept;
    Recording& operator=(Recording&&) = delete;
    ~Recording();

    const std::string& path() const { return path_; }
    int lines() const { return lines_; }

    // Appends a line; it is in the file when this returns. Its line number.
    int append(const std::string& line);
    // Turns the last line appended into "# not carried out: LINE (why)".
    void retract(const std::string& why);
    // Turns the last line appended into "# AS: LINE (why)": "crashed", "hung".
    void mark(const std::string& as, const std::string& why);
    // Turns each of these lines (numbered from 1) into "# AS: LINE". The
    // file is written anew beside it and put in its place, so that it is
    // always whole.
    void markLines(const std::vector<int>& lines, const std::string& as);

private:
    Recording(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void write(const std::string& text);
    void rewrite();

    int         fd_ = -1;
    std::string path_;
    off_t       size_ = 0;       // bytes written
    off_t       lastStart_ = 0;  // where the last line starts
    std::string lastLine_;
    int         lines_ = 0;
    std::vector<std::string> texts_;  // every line as the file holds it
};

}  // namespace simhost::cli
