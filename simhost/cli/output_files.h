// The files a run writes, all or nothing. Each output is declared first,
// before the work that produces it, and its path checked; then each is staged
// (written under a temporary name beside its target and flushed to disk);
// commit renames every stage into place once all are staged. Until commit,
// no target is touched, and a set dropped before commit removes its stages.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace simhost::cli {

// An output that cannot be written; the message names the user's path.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class OutputFiles {
public:
    OutputFiles() = default;
    ~OutputFiles();  // removes every stage not committed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Checks a path as an output. A symbolic link is followed (the link
    // stays, its target gets the content). Refused: a target that exists and
    // is not a regular file (directory, device, FIFO, socket), a file that
    // cannot be written, a directory that cannot take the file, and a path
    // that is the same file as an output already declared. Throws OutputError.
    void declare(const std::string& path);

    // Stages a declared output's content.
    void stage(const std::string& path, std::string_view content);
    // Stages a declared output by letting write fill the temporary file
    // whose path it is given; what write throws is rethrown with the user's
    // path in place of the temporary one.
    void stage(const std::string& path, const std::function<void(const std::string& temporaryPath)>& write);

    // Renames every stage into place. Every declared output must be staged.
    void commit();

private:
    struct Output {
        std::string path;       // as the user gave it
        std::string target;     // the file that gets the content, links followed
        std::string identity;   // the same for two paths of one file
        std::string temporary;  // the stage, once made
        bool        exists = false;
        mode_t      mode = 0;   // permission bits of the file replaced
        uid_t       owner = 0;
        gid_t       group = 0;
    };

    Output&     find(const std::string& path);
    std::string makeStage(Output& output);
    void        finishStage(Output& output, int fd);

    std::vector<Output> outputs_;
};

}  // namespace simhost::cli
