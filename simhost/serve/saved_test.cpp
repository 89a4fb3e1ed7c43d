// Writing a recorded test: its three files in a hidden folder, the expected
// transcript from a run of the program itself, then the folder put in place.
#include "simhost/serve/saved_test.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simhost::cli {

namespace {

constexpr int kMaxNames = 1000;

// Reports no error: a file that cannot be opened comes back as empty text.
std::string textOf(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// `simhost run SESSION --mesh MESH --write-expected EXPECTED -q`, its
// standard error into errors; whether it succeeded.
bool writeExpected(const std::string& simhost, const std::filesystem::path& folder, const std::string& meshName,
                   const std::filesystem::path& errors)
{
    // The strings and argv are made before the fork because the server has several threads: in the
    // child, allocating memory could wait forever on a lock another thread held. They also own the
    // characters argv points to.
    std::string session = (folder / "session.txt").string(), mesh = (folder / meshName).string(),
                expected = (folder / "expected.json").string(), err = errors.string();
    const char* argv[] = {simhost.c_str(), "run", session.c_str(), "--mesh", mesh.c_str(), "--write-expected",
                          expected.c_str(), "-q", nullptr};
    pid_t child = ::fork();
    if (child == 0) {
        int nothing = ::open("/dev/null", O_RDWR);
        int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The program reads nothing and its standard output is dropped; only its errors are kept.
        // close_range then closes the descriptors from 3 up, these two and the server's sockets
        // included, so the new program holds none of them. _exit leaves without flushing output
        // buffers copied from the parent.
        if (nothing < 0 || errFd < 0 || ::dup2(nothing, 0) < 0 || ::dup2(nothing, 1) < 0 || ::dup2(errFd, 2) < 0)
            ::_exit(127);
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (child < 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is taken up again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as failed, as does the 127 of one that could not start the
    // program.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path freeName(const std::filesystem::path& dir, const std::string& stem)
{
    // The first try is the bare stem: with "demo" and "demo-2" taken, the result is "demo-3". The
    // name is only free at this moment; the rename in saveAsTest() settles it.
    for (int n = 1; n <= kMaxNames; ++n) {
        std::filesystem::path candidate = dir / (n == 1 ? stem : stem + "-" + std::to_string(n));
        if (!std::filesystem::exists(candidate))
            return candidate;
    }
    throw std::runtime_error("cannot name a test in " + dir.string() + ": " + stem + " to " + stem + "-" +
                             std::to_string(kMaxNames) + " all exist");
}

}  // namespace

std::string saveAsTest(const std::string& testsDir, const std::string& recordingPath, const ObjMesh& mesh,
                       const std::string& meshPath, const std::string& simhost)
{
    std::filesystem::path dir(testsDir);
    // Made inside the target folder so that the final rename stays on one file system. mkdtemp
    // writes the chosen name over the X's in pattern, which is why folder is built only
    // afterwards.
    std::string pattern = (dir / ".saving-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder in " + testsDir + ": " + std::strerror(errno));
    std::filesystem::path folder(pattern);
    try {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the child reads it.
        std::ofstream(folder / "session.txt", std::ios::binary) << textOf(recordingPath);
        std::string meshName = meshPath.empty() ? "sample.obj" : "mesh.obj";
        // The built-in sample has no file to copy, so it is written out as OBJ text from its
        // points.
        if (meshPath.empty()) {
            std::vector<Vec3d> positions;
            for (const MeshPoint& p : mesh.mesh.points())
                positions.push_back(p.position);
            std::ofstream(folder / meshName, std::ios::binary) << objText(mesh, positions);
        } else {
            std::filesystem::copy_file(meshPath, folder / meshName);
        }
        std::filesystem::path errors = folder / "run.err";
        bool written = writeExpected(simhost, folder, meshName, errors);
        // Read before the file is removed: it goes into the exception, and the finished test must
        // not contain it.
        std::string said = textOf(errors);
        std::filesystem::remove(errors);
        if (!written)
            throw std::runtime_error("simhost run could not write the expected transcript: " + said);
        // mkdtemp gives access to the owner alone; this makes the folder 0755.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
        std::filesystem::path name = freeName(dir, std::filesystem::path(recordingPath).stem().string());
        // A folder made meanwhile under that name is never replaced: the
        // rename then fails.
        if (::renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0)
            throw std::runtime_error("cannot put the test in place as " + name.string() + ": " + std::strerror(errno));
        return name.string();
    } catch (...) {
        // With the error_code form a failed clean-up does not replace the exception being passed
        // on.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw;
    }
}

}  // namespace simhost::cli
