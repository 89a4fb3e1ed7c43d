// simhost/outputs: what a run writes, all or nothing: the output files and
// their stages (output_files), termination signals (interruption), the
// picture, the HTML replay and the pages' data. Includes the host library,
// simhost/obj and simhost/session; nothing else of simhost.
//
// The files a run writes, all or nothing. The files the run reads are named
// first, then each output is declared, before the work that produces it, and
// its path checked; then each is staged (written under a temporary name
// beside its target and flushed to disk); commit puts every stage in place
// once all are staged, keeping each replaced file's old content aside until
// the whole set is in place and announced. Until then a failure, an
// exception or a termination signal (see interruption.h) puts every old file
// back and removes every stage.
#pragma once

#include <functional>
#include <optional>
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

// A file the run reads, which no output may replace.
enum class RunInput { Session, Mesh, Module, Expected };

class OutputFiles {
public:
    OutputFiles();   // from now on a termination signal undoes the set
    ~OutputFiles();  // undoes every output not committed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Names a file the run reads ("-" for the session: standard input). A
    // path that names no file is passed over.
    void reads(RunInput input, const std::string& path);

    // Checks a path as an output. A symbolic link is followed (the link
    // stays, its target gets the content). Refused: a file the run reads,
    // unless it is mayReplace (the edited mesh in place of the mesh); a
    // target that exists and is not a regular file (directory, device, FIFO,
    // socket) or is a mount point; a file with other names (hard links),
    // since replacing it would part it from them; a file that cannot be
    // written, a directory that cannot take the file, and a path that is
    // the same file as an output already declared. Throws OutputError.
    void declare(const std::string& path, std::optional<RunInput> mayReplace = std::nullopt);

    // Stages a declared output's content.
    void stage(const std::string& path, std::string_view content);
    // Stages a declared output by letting write fill the temporary file
    // whose path it is given. What write throws naming the temporary file is
    // rethrown as an OutputError naming the user's path in its place; any
    // other exception goes on as it is (a MeshChanged stays one).
    void stage(const std::string& path, const std::function<void(const std::string& temporaryPath)>& write);

    // Puts every stage in place; every declared output must be staged. Then
    // announce runs (the transcript says what was written); if a target
    // cannot be replaced, or announce throws, every target gets its old
    // content back and the error is thrown. Only then are the old contents
    // dropped.
    void commit(const std::function<void()>& announce = {});

    // Undoes every output not committed, as the destructor does, now: what
    // is left of those that could not be undone (a stage in a directory made
    // read-only meanwhile), and where, said for an error message, or nothing.
    std::string abandon();

private:
    enum class State {
        Declared,
        Staging,     // temporary is made, the content not yet all there
        Staged,      // the content is at temporary
        Exchanged,   // the content is at target, the old content at temporary
        Created,     // the content is at target, where nothing stood before
        MovedAside,  // the content is at target, the old content at aside
        Committed,
        Left,        // could not be undone, and said so
    };

    struct Output {
        std::string path;       // as the user gave it
        std::string target;     // the file that gets the content, links followed
        std::string identity;   // the same for two paths of one file
        std::string temporary;  // the stage, once made
        std::string aside;      // the old content, where the file system cannot exchange two files
        State       state = State::Declared;
        bool        exists = false;
        dev_t       device = 0;  // the file replaced, as declared
        ino_t       inode = 0;
        mode_t      mode = 0;   // permission bits of the file replaced
        uid_t       owner = 0;
        gid_t       group = 0;
    };

    struct Input {
        RunInput    input;
        std::string path;
        dev_t       device;
        ino_t       inode;
    };

    Output&     find(const std::string& path);
    std::string makeStage(Output& output);
    void        finishStage(Output& output, int fd);
    int         putInPlace(Output& output);
    std::string undoAll();

    static std::string leftOver(const Output& output, State was, int error);

    static int  undo(const Output& output);
    static bool undoOnSignal(void* self);

    std::vector<Input>  inputs_;
    std::vector<Output> outputs_;
};

}  // namespace simhost::cli
