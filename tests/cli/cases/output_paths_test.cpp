// Output paths: what stands at an output's path is checked before the
// session runs and left exactly as it was when refused; links are written
// through; no output replaces a file the run reads; outputs are written all
// or nothing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "cli_fixture.h"
#include "simhost/outputs/output_files.h"

namespace clitest {
namespace {

using simhost::cli::OutputError;
using simhost::cli::OutputFiles;

// Runs the tool, and the OutputFiles class beneath it, against awkward output paths and compares
// what stands on disk before and after. Parameterised cases arrange a path, record it with
// describe() or snapshot(), run, and expect a named refusal with nothing changed. Some fixtures
// call the command line through runCli with full paths; others start the real executable inside
// the scratch directory, so that messages show names as typed. The last tests drive OutputFiles
// directly in the order it needs: declare each target, stage each content, then commit.
const char* kMesh = "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
// Ends with a line end, so that a test can append further commands to it.
const char* kSession = "primary 1\nselect 0\nactivate\npick ctrl 1\npick ctrl 2\npick 0\n";

// What a person would see at a path: the kind of file, its device or link
// target, its permissions and its content.
std::string describe(const std::string& path)
{
    struct stat info {};
    // lstat looks at the link itself, so a dangling link is described as a link and not as
    // "nothing".
    if (lstat(path.c_str(), &info) != 0)
        return "nothing";
    std::ostringstream text;
    // Permissions are written in octal with a space after them, then the stream goes back to
    // decimal for device numbers. Mode 0640 gives "640 ", which is why callers look at the first
    // four characters, or skip them for a link's "777 ".
    text << std::oct << (info.st_mode & 07777) << std::dec << " ";
    if (S_ISLNK(info.st_mode)) {
        char target[512];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink does not end its result with a NUL, so the length it returns has to be used. A
        // failure returns -1 and gives an empty target; a target over 512 bytes is cut.
        text << "link to " << std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(info.st_mode)) {
        text << "directory";
    } else if (S_ISFIFO(info.st_mode)) {
        text << "fifo";
    } else if (S_ISSOCK(info.st_mode)) {
        text << "socket";
    } else if (S_ISCHR(info.st_mode)) {
        // st_rdev is the device the node stands for; st_dev would be the one holding the directory
        // entry.
        text << "device " << major(info.st_rdev) << ":" << minor(info.st_rdev);
    } else {
        // Content is read last, after the special kinds have been ruled out: opening a FIFO for
        // reading would wait for a writer and hang the test.
        text << "file \"" << fileText(path) << "\"";
    }
    return text.str();
}

// One kind of obstacle at the output's path, with the part of the error output that must name it.
struct PathCase {
    const char* name;
    // Makes what stands at the output's path; false when the system does
    // not let the test make it.
    std::function<bool(const std::string& path)> arrange;
    std::string message;  // in the error output; "@" is the output's path
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the parameter through WithParamInterface because ScratchDirectory is already a test
// fixture; TestWithParam would bring in a second ::testing::Test base.
class RefusedOutput : public ScratchDirectory, public ::testing::WithParamInterface<PathCase> {};

TEST_P(RefusedOutput, IsNamedAndLeftAsItWas)
{
    write("mesh.obj", kMesh);
    write("session.txt", kSession);
    std::string target = path("out.obj");
    if (!GetParam().arrange(target))
        GTEST_SKIP() << "this system does not let the test make it: " << std::strerror(errno);
    // Recorded after arrange has run, so the comparison at the end covers what arrange made as
    // well as the inputs.
    std::string was = describe(target);
    std::vector<std::string> filesBefore = files();

    CliRun run = runCli({"run", path("session.txt"), "--mesh", path("mesh.obj"), "--out-mesh", target});
    EXPECT_EQ(run.code, 1);
    std::string expected = GetParam().message;
    // Replaces each "@" and goes on behind the inserted path, so an "@" in the directory's own
    // name is not replaced again. With the target /t/out.obj, "@.d" becomes /t/out.obj.d.
    for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + target.size()))
        expected.replace(at, 1, target);
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    // The transcript goes to standard output, so an empty one shows that the path was refused
    // before the session played.
    EXPECT_EQ(run.out, "") << "the session ran";
    EXPECT_EQ(describe(target), was);
    // Catches a temporary file left beside the target, which describing the target alone would
    // miss.
    EXPECT_EQ(files(), filesBefore);
}

// Each arrange reports the result of its system call. Making a device usually needs privileges, so
// that case is skipped for an ordinary user. LinkLoop is a link to itself, which can never be
// resolved.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOutput,
    ::testing::Values(
        PathCase{"Directory", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; },
                 "cannot write \"@\": it is a directory; it is left as it is"},
        PathCase{"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
                 "cannot write \"@\": it is a FIFO (named pipe), not a regular file; it is left as it is"},
        PathCase{"Device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
                 "cannot write \"@\": it is a device, not a regular file; it is left as it is"},
        PathCase{"Socket",
                 [](const std::string& p) {
                     // Binding a Unix socket to a path is what creates the socket file there.
                     int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                     sockaddr_un address{};
                     address.sun_family = AF_UNIX;
                     // The path must leave room for its closing NUL in sun_path, hence >= and not
                     // >.
                     if (fd < 0 || p.size() >= sizeof address.sun_path)
                         return false;
                     // copy() writes no NUL; the one that ends the path comes from the zeroed
                     // address.
                     p.copy(address.sun_path, p.size());
                     bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                     // Closing the descriptor leaves the socket file in place for the run to find.
                     close(fd);
                     return made;
                 },
                 "cannot write \"@\": it is a socket, not a regular file; it is left as it is"},
        PathCase{"LinkToADirectory",
                 [](const std::string& p) {
                     // The directory gets a name derived from the link's, so that the expected
                     // message can spell it as "@.d".
                     std::string real = p + ".d";
                     return mkdir(real.c_str(), 0755) == 0 && symlink(real.c_str(), p.c_str()) == 0;
                 },
                 "cannot write \"@\" (a link to \"@.d\"): it is a directory"},
        PathCase{"LinkLoop", [](const std::string& p) { return symlink(p.c_str(), p.c_str()) == 0; },
                 "cannot write \"@\": Too many levels of symbolic links"}),
    [](const auto& info) { return std::string(info.param.name); });

class OutputPaths : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("mesh.obj", kMesh);
        write("session.txt", kSession);
    }

    // Runs the same session and mesh each time; a test passes just its output options, such as
    // {"--out-mesh", path("out.obj")}.
    CliRun run(std::vector<std::string> outputs)
    {
        std::vector<std::string> args = {"run", path("session.txt"), "--mesh", path("mesh.obj")};
        args.insert(args.end(), outputs.begin(), outputs.end());
        return runCli(args);
    }
};

TEST_F(OutputPaths, AReadOnlyFileIsTreatedAsCpTreatsIt)
{
    write("out.obj", "old\n");
    chmod(path("out.obj").c_str(), 0444);
    CliRun r = run({"--out-mesh", path("out.obj")});
    // access() answers for the user running the test: the super-user gets 0 even on a 0444 file.
    // The expected outcome is chosen from that instead of from the mode.
    if (access(path("out.obj").c_str(), W_OK) == 0) {
        // The super-user may write any file: cp replaces it, and so do we,
        // keeping its permissions.
        EXPECT_EQ(r.code, 0) << r.err;
        // The content on the right is read from the same file, so this line checks the kind and
        // permissions; the next one checks that the content changed.
        EXPECT_EQ(describe(path("out.obj")), "444 file \"" + fileText(path("out.obj")) + "\"");
        EXPECT_NE(fileText(path("out.obj")), "old\n");
    } else {
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write \"" + path("out.obj") + "\": Permission denied"), std::string::npos) << r.err;
        EXPECT_EQ(describe(path("out.obj")), "444 file \"old\n\"");
    }
}

TEST_F(OutputPaths, AReplacedFileKeepsItsPermissions)
{
    write("out.obj", "old\n");
    // 0640 differs from the 0644 that a new file commonly gets, so a replacement that did not
    // carry the mode over would show.
    chmod(path("out.obj").c_str(), 0640);
    CliRun r = run({"--out-mesh", path("out.obj")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(describe(path("out.obj")).substr(0, 4), "640 ");
    EXPECT_NE(fileText(path("out.obj")), "old\n");
}

TEST_F(OutputPaths, ALinkIsWrittenThroughAndStays)
{
    write("real.obj", "old\n");
    // A relative target is resolved from the link's own directory, not from the directory the test
    // runs in.
    ASSERT_EQ(symlink("real.obj", path("link.obj").c_str()), 0);
    // Points at a file that does not exist, which the run has to create without replacing the
    // link.
    ASSERT_EQ(symlink(path("nowhere.svg").c_str(), path("dangling.svg").c_str()), 0);
    CliRun r = run({"--out-mesh", path("link.obj"), "--picture", path("dangling.svg")});
    ASSERT_EQ(r.code, 0) << r.err;
    // A run to an ordinary path gives the content that must also have arrived behind the link.
    ASSERT_EQ(run({"--out-mesh", path("plain.obj")}).code, 0);
    EXPECT_EQ(describe(path("link.obj")).substr(4), "link to real.obj");
    EXPECT_EQ(fileText(path("real.obj")), fileText(path("plain.obj")));
    EXPECT_EQ(describe(path("dangling.svg")).substr(4), "link to " + path("nowhere.svg"));
    EXPECT_NE(fileText(path("nowhere.svg")).find("<svg"), std::string::npos);
}

TEST_F(OutputPaths, TwoOutputsOnOneFileAreRefused)
{
    write("out.svg", "old\n");
    ASSERT_EQ(symlink("out.svg", path("alias.svg").c_str()), 0);
    // In the cases with "new.svg" there is no file yet whose identity could be compared, so the
    // two paths have to be recognised as one through their directory and name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"new.svg", "new.svg"},    // the same path, not yet there
        {"out.svg", "out.svg"},    // the same path
        {"out.svg", "alias.svg"},  // through a link
        {"sub/../new.svg", "new.svg"},
    };
    // "sub" has to exist, or "sub/../new.svg" could not be resolved at all.
    ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
    std::vector<std::string> before = files();
    for (const auto& [mesh, picture] : cases) {
        SCOPED_TRACE(mesh + " and " + picture);
        CliRun r = run({"--out-mesh", path(mesh), "--picture", path(picture)});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("the outputs \"" + path(mesh) + "\" and \"" + path(picture) +
                             "\" are the same file; each output needs a file of its own"),
                  std::string::npos) << r.err;
        // Holds for all the pairs, including those that do not name out.svg.
        EXPECT_EQ(fileText(path("out.svg")), "old\n");
        EXPECT_EQ(files(), before);
    }
}

// Through the real executable, in the scratch directory: what a person
// typing the command would see.
class OutputPathsAsRun : public ScratchDirectory {
protected:
    void SetUp() override
    {
        ScratchDirectory::SetUp();
        write("mesh.obj", kMesh);
        write("session.txt", kSession);
    }

    CliRun run(const std::vector<std::string>& args, Launch launch = {})
    {
        // Set here whatever the caller passed, so arguments can be plain names relative to the
        // scratch directory.
        launch.directory = dir.string();
        return runExecutable(args, launch);
    }

    // Every name in the directory with what stands there.
    std::map<std::string, std::string> snapshot() const
    {
        // Being a map from name to description, it differs when a file appears, disappears, or
        // changes its kind, mode, link target or content.
        std::map<std::string, std::string> seen;
        for (const std::string& name : files())
            seen[name] = describe(path(name));
        return seen;
    }
};

struct EmptyPathCase {
    const char*              name;
    // The option that the error message must name; args has to give it an empty value.
    const char*              option;
    std::vector<std::string> args;
};

void PrintTo(const EmptyPathCase& c, std::ostream* os)
{
    *os << c.name;
}

class EmptyPath : public OutputPathsAsRun, public ::testing::WithParamInterface<EmptyPathCase> {};

// An unset shell variable gives an empty path; it names no file, and is not
// taken as "no such output" (nor, for the mesh, as the built-in sample).
TEST_P(EmptyPath, IsRefusedBeforeAnythingRuns)
{
    auto before = snapshot();
    CliRun r = run(GetParam().args);
    // The "serve" cases can be checked only where the server is built in.
    if (r.err.find("this build has no server") != std::string::npos)
        GTEST_SKIP() << r.err;
    // An empty path is an error in the command line and gives 2, whereas the paths refused
    // elsewhere in these tests give 1.
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find(std::string(GetParam().option) + ": the path is empty"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(snapshot(), before);
}

// The "Mesh" case also asks for an output: were the empty path taken as the built-in sample,
// out.obj would appear and the snapshots would differ.
INSTANTIATE_TEST_SUITE_P(
    Options, EmptyPath,
    ::testing::Values(
        EmptyPathCase{"EditedMesh", "--out-mesh", {"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", ""}},
        EmptyPathCase{"Picture", "--picture", {"run", "session.txt", "--mesh", "mesh.obj", "--picture", ""}},
        EmptyPathCase{"Replay", "--html", {"run", "session.txt", "--mesh", "mesh.obj", "--html", ""}},
        EmptyPathCase{"Mesh", "--mesh", {"run", "session.txt", "--mesh", "", "--out-mesh", "out.obj"}},
        EmptyPathCase{"DemoDirectory", "--out", {"demo", "--out", ""}},
        EmptyPathCase{"ServerMesh", "--mesh", {"serve", "--mesh", ""}},
        EmptyPathCase{"ServerRecording", "--record", {"serve", "--record", ""}},
        EmptyPathCase{"ServerEditedMesh", "--out-mesh", {"serve", "--out-mesh", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InputCase {
    const char* name;
    // Makes further files in the directory; false when the system does not
    // let the test make them.
    std::function<bool(const std::string& directory)> arrange;
    std::vector<std::string> args;
    // A part of the error output, compared as it stands; unlike in PathCase, no placeholder is
    // filled in.
    std::string message;
};

void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

class InputAsOutput : public OutputPathsAsRun, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputAsOutput, IsRefusedAndLeftAsItWas)
{
    // A mesh under a picture's name, for the case that reads it and names it as the picture output
    // too.
    write("mesh.png", kMesh);
    ASSERT_TRUE(GetParam().arrange(dir.string())) << std::strerror(errno);
    auto before = snapshot();
    // The session is also offered on standard input, for the case whose session argument is "-".
    CliRun r = run(GetParam().args, Launch{kSession, "", ""});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the session ran";
    EXPECT_EQ(snapshot(), before);
}

// For cases that need no more than the files SetUp wrote. An empty std::function would throw when
// called, so they pass this instead.
bool nothingMore(const std::string&)
{
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InputAsOutput,
    ::testing::Values(
        InputCase{"PictureOnTheMesh", nothingMore,
                  {"run", "session.txt", "--mesh", "mesh.png", "--picture", "mesh.png"},
                  "cannot write \"mesh.png\": it is the mesh the run reads (\"mesh.png\"), which only the edited "
                  "mesh may replace; it is left as it is"},
        InputCase{"ReplayOnTheMeshThroughALink",
                  [](const std::string& d) { return symlink("mesh.obj", (d + "/view.html").c_str()) == 0; },
                  {"run", "session.txt", "--mesh", "mesh.obj", "--html", "view.html"},
                  "cannot write \"view.html\" (a link to \"./mesh.obj\"): it is the mesh the run reads (\"mesh.obj\")"},
        InputCase{"EditedMeshOnTheSession", nothingMore,
                  {"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", "session.txt"},
                  "cannot write \"session.txt\": it is the session the run plays (\"session.txt\"); it is left as "
                  "it is"},
        InputCase{"EditedMeshOnAnotherNameOfTheSession",
                  [](const std::string& d) { return link((d + "/session.txt").c_str(), (d + "/s2.txt").c_str()) == 0; },
                  {"run", "session.txt", "--out-mesh", "s2.txt"},
                  "cannot write \"s2.txt\": it is the session the run plays (\"session.txt\")"},
        InputCase{"EditedMeshOnTheSessionOnStandardInput", nothingMore,
                  {"run", "-", "--out-mesh", "/dev/stdin"},
                  "it is the session the run plays (standard input); it is left as it is"},
        InputCase{"EditedMeshOnTheModule",
                  [](const std::string& d) {
                      std::error_code error;
                      std::filesystem::copy_file(TAVRO_MODULE_PATH, d + "/tool.so", error);
                      return !error;
                  },
                  {"run", "session.txt", "--module", "tool.so", "--out-mesh", "tool.so"},
                  "cannot write \"tool.so\": it is the module the run loads (\"./tool.so\")"},
        InputCase{"EditedMeshOnTheExpectedTranscript",
                  [](const std::string& d) { return static_cast<bool>(std::ofstream(d + "/expected.json") << "{}\n"); },
                  {"run", "session.txt", "--expect", "expected.json", "--out-mesh", "expected.json"},
                  "cannot write \"expected.json\": it is the expected transcript the run is checked against "
                  "(\"expected.json\"); it is left as it is"}),
    [](const auto& info) { return std::string(info.param.name); });

// Replacing a file with other names would leave them with the old content;
// writing into it in place could not be undone if the run then failed.
TEST_F(OutputPathsAsRun, AFileWithOtherNamesIsRefused)
{
    write("out.obj", "old\n");
    // Gives the one file a second name, which raises its link count to the 2 that the message
    // quotes.
    ASSERT_EQ(link(path("out.obj").c_str(), path("also.obj").c_str()), 0);
    auto before = snapshot();
    CliRun r = run({"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", "out.obj"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write \"out.obj\": the file has 2 names (hard links), which replacing it would "
                         "part; it is left as it is"),
              std::string::npos) << r.err;
    EXPECT_EQ(snapshot(), before);
    struct stat info {};
    ASSERT_EQ(stat(path("out.obj").c_str(), &info), 0);
    // The snapshot would look the same if the two names had become separate files with equal
    // content, so the link count is checked as well.
    EXPECT_EQ(info.st_nlink, 2U);
}

// A name as long as a name may be is a valid output: its temporary file
// beside it takes a short name.
TEST_F(OutputPathsAsRun, TheLongestNamesAreWritten)
{
    // 255 bytes is the longest file name on Linux. A temporary name made by adding to such a name
    // would be refused by the system.
    for (size_t length : {254U, 255U}) {
        // Four characters are left for ".obj": 250 or 251 times "n".
        std::string name = std::string(length - 4, 'n') + ".obj";
        CliRun r = run({"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", name});
        EXPECT_EQ(r.code, 0) << length << ": " << r.err;
        EXPECT_NE(fileText(path(name)).find("v 1 1 0"), std::string::npos) << length;
    }
    // The mesh, the session and the two outputs; a temporary file left behind would make it more.
    EXPECT_EQ(files().size(), 4U);
}

// Set-user-id and set-group-id bits stay, as the owner and the group do.
TEST_F(OutputPathsAsRun, AReplacedFileKeepsItsSetIdBits)
{
    for (mode_t mode : {04755U, 02751U, 06711U}) {
        // The trace shows the mode in decimal: 04755 appears as 2541.
        SCOPED_TRACE(std::to_string(mode));
        write("out.obj", "old\n");
        // Set after the write, since writing to a file can clear its set-id bits.
        ASSERT_EQ(chmod(path("out.obj").c_str(), mode), 0);
        struct stat info {};
        ASSERT_EQ(stat(path("out.obj").c_str(), &info), 0);
        // chmod may succeed and still drop a bit, for instance set-group-id for a group the user
        // is not in, so the mode is read back before anything is expected of it.
        if ((info.st_mode & 07777) != mode)
            GTEST_SKIP() << "this system does not let the test set mode " << std::oct << mode;
        CliRun r = run({"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", "out.obj"});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(stat(path("out.obj").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_NE(fileText(path("out.obj")), "old\n");
    }
}

// A file mounted over another one (as a container mounts a single file)
// cannot be replaced by renaming.
class BindMount {
public:
    BindMount(const std::string& source, const std::string& target) : target_(target)
    {
        // Needs privileges that an ordinary user lacks. Nothing runs after mount() here, so on
        // failure errno still tells the caller why.
        mounted_ = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount()
    {
        // Undoes just a mount made here. MNT_DETACH takes it off the path even while a process
        // still has the file open. As a local of the test body, the object is destroyed before the
        // fixture clears its directory.
        if (mounted_)
            umount2(target_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time.
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    bool mounted() const { return mounted_; }

private:
    std::string target_;
    bool        mounted_ = false;
};

TEST_F(OutputPathsAsRun, AMountedTargetIsRefusedBeforeTheSessionRuns)
{
    write("out.obj", "old\n");
    write("out.svg", "old picture\n");
    write("mounted.svg", "mounted\n");
    // From here on out.svg shows the content of mounted.svg, so the snapshot has to be taken after
    // this line.
    BindMount mounted(path("mounted.svg"), path("out.svg"));
    if (!mounted.mounted())
        GTEST_SKIP() << "this system does not let the test mount a file: " << std::strerror(errno);
    auto before = snapshot();
    // The edited mesh could be written by itself, yet it too must stay as it was, because one of
    // the two outputs is refused.
    CliRun r = run({"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", "out.obj", "--picture", "out.svg"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("cannot write \"out.svg\": it is a mount point, which cannot be replaced"),
              std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "the session ran";
    EXPECT_EQ(snapshot(), before);
}

// A target that stops being replaceable while the session runs (mounted
// over here, which puts another file in its place) is found only when the
// outputs are put in place: the ones put
// in place before it get their old content back, whether the file system
// trades names in one step or the old file is renamed aside.
TEST_F(OutputPathsAsRun, ALateFailureGivesTheEarlierTargetsBackTheirContent)
{
    std::string session = kSession;
    for (int i = 0; i < 60; ++i)
        session += "drag right 0.01 0 0\n";  // a transcript longer than the pipe holds
    write("session.txt", session);
    write("out.obj", "old\n");
    write("out.svg", "old picture\n");
    write("mounted.svg", "mounted\n");
    auto before = snapshot();

    for (bool trading : {true, false}) {
        SCOPED_TRACE(trading ? "trading names" : "renaming aside");
        if (!trading && !renameFlagsCanBeRefused())
            GTEST_SKIP() << "this system does not let the test refuse renameat2's flags";
        PipedRun running({"run", "session.txt", "--mesh", "mesh.obj", "--json", "--out-mesh", "out.obj",
                          "--picture", "out.svg"},
                         Launch{"", "", dir.string()}, Inherited{false, {}, !trading});
        // The transcript starts once every output is checked; the rest of
        // it waits on this test.
        ASSERT_TRUE(running.readUntil("\"type\":\"start\""));
        CliRun r;
        {
            BindMount mounted(path("mounted.svg"), path("out.svg"));
            if (!mounted.mounted())
                GTEST_SKIP() << "this system does not let the test mount a file: " << std::strerror(errno);
            r = running.finish();
        }
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("cannot write \"out.svg\": another file was put in its place while the session ran; no "
                             "output was written, every file is as it was"),
                  std::string::npos) << r.err;
        EXPECT_EQ(snapshot(), before);
    }
}

// Where the file system cannot trade two names in one step, the old file is
// renamed aside, then dropped once the new one is in place.
TEST_F(OutputPathsAsRun, WithoutTradingNamesTheOldFileIsRenamedAsideAndDropped)
{
    if (!renameFlagsCanBeRefused())
        GTEST_SKIP() << "this system does not let the test refuse renameat2's flags";
    write("out.obj", "old\n");
    ASSERT_EQ(chmod(path("out.obj").c_str(), 0640), 0);
    // Calls runExecutable directly, as the fixture's run() has no parameter for Inherited. One
    // target exists and one is new, so there is an old file to rename aside for just one of them.
    CliRun r = runExecutable({"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", "out.obj", "--picture",
                              "new.svg"},
                             Launch{"", "", dir.string()}, Inherited{false, {}, true});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(describe(path("out.obj")).substr(0, 4), "640 ");
    EXPECT_NE(fileText(path("out.obj")).find("v 1 1 0"), std::string::npos);
    EXPECT_NE(fileText(path("new.svg")).find("<svg"), std::string::npos);
    // The full list shows that the old file under its other name is gone, and so are the
    // temporaries.
    EXPECT_EQ(files(), (std::vector<std::string>{"mesh.obj", "new.svg", "out.obj", "session.txt"}));
}

// The output set on its own: a stage that fails leaves every target and
// the directory as they were.
class OutputSet : public ScratchDirectory {};

TEST_F(OutputSet, AFailedSecondOutputLeavesTheFirstUntouched)
{
    write("first.obj", "first\n");
    write("second.png", "second\n");
    std::vector<std::string> before = files();
    std::string temporary;
    try {
        // Declared inside the try block, so it is destroyed before the handler runs; the checks
        // after it therefore see the directory as the destructor left it.
        OutputFiles outputs;
        outputs.declare(path("first.obj"));
        outputs.declare(path("second.png"));
        outputs.stage(path("first.obj"), "new first\n");
        // This form of stage passes a temporary path to the callable, which writes the file
        // itself, as a picture writer does.
        outputs.stage(path("second.png"), [&](const std::string& stage) {
            temporary = stage;
            // The unnamed stream is closed at the end of the statement, so the half-written file
            // is on disk when the exception is thrown.
            std::ofstream(stage) << "half";
            throw std::runtime_error("cannot write picture \"" + stage + "\": out of memory");
        });
        outputs.commit();
        ADD_FAILURE() << "committed";
    } catch (const OutputError& e) {
        // The callable's message names the temporary path, but the error that arrives names the
        // output the user asked for.
        EXPECT_EQ(std::string(e.what()), "cannot write picture \"" + path("second.png") + "\": out of memory");
    }
    // Proves that the callable was run, so the refusal came from the second stage and not from an
    // earlier step.
    EXPECT_NE(temporary, "");
    EXPECT_EQ(fileText(path("first.obj")), "first\n");
    EXPECT_EQ(fileText(path("second.png")), "second\n");
    EXPECT_EQ(files(), before) << "a stage was left behind";
}

TEST_F(OutputSet, CommitsEveryOutputOnlyOnceAllAreStaged)
{
    write("first.obj", "first\n");
    OutputFiles outputs;
    outputs.declare(path("first.obj"));
    outputs.declare(path("second.txt"));
    outputs.stage(path("first.obj"), "new first\n");
    // second.txt is declared but not yet staged, so commit must refuse and leave first.obj alone.
    EXPECT_THROW(outputs.commit(), OutputError);
    EXPECT_EQ(fileText(path("first.obj")), "first\n");
    // The refused commit leaves the set usable: first.obj keeps its staged content and needs no
    // second stage before the next commit.
    outputs.stage(path("second.txt"), "second\n");
    outputs.commit();
    EXPECT_EQ(fileText(path("first.obj")), "new first\n");
    EXPECT_EQ(fileText(path("second.txt")), "second\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"first.obj", "second.txt"}));
}

// A directory that takes no change from this process: its write permission
// taken away, and, for the super-user, whom permissions do not bind, marked
// immutable as well. False where that cannot be done.
bool makeReadOnly(const std::string& directory)
{
    if (chmod(directory.c_str(), 0555) != 0)
        return false;
    if (access(directory.c_str(), W_OK) != 0)
        return true;
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    bool made = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        close(fd);
    return made;
}

void makeWritable(const std::string& directory)
{
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        close(fd);
    chmod(directory.c_str(), 0755);
}

// The output's directory made read-only while the edited mesh is written:
// the output cannot be put in place, and its temporary file cannot be
// removed either. The message says so, naming where that file is left; the
// target, which did not exist, still does not.
TEST_F(OutputPathsAsRun, AFolderMadeReadOnlyDuringTheWriteSaysWhatIsLeftAndWhere)
{
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    StoppingRun running({"run", "session.txt", "--mesh", "mesh.obj", "--out-mesh", "out/new.obj", "-q"},
                        Launch{"", "", dir.string(), "writing"});
    ASSERT_TRUE(running.stopped());
    std::vector<std::string> staged;
    for (const auto& entry : std::filesystem::directory_iterator(path("out")))
        staged.push_back(entry.path().filename().string());
    ASSERT_EQ(staged.size(), 1U);
    const bool readOnly = makeReadOnly(path("out"));
    CliRun r = running.finish();
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(path("out")))
        left.push_back(entry.path().filename().string());
    makeWritable(path("out"));
    if (!readOnly)
        GTEST_SKIP() << "this system does not let the test make a directory read-only";

    EXPECT_EQ(r.code, 1);
    const std::string stage = "out/" + staged[0];
    const std::string why = geteuid() == 0 ? std::strerror(EPERM) : std::strerror(EACCES);
    EXPECT_EQ(r.err, "simhost: cannot write \"out/new.obj\": " + why + "; \"out/new.obj\" is as it was, but its " +
                         "temporary file \"" + stage + "\" could not be removed (" + why + ") and is left there\n");
    EXPECT_EQ(left, staged);
}

}  // namespace
}  // namespace clitest
