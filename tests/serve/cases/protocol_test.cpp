// The module host's protocol: a malformed frame from either side is an
// error with a message. The module host exits with status 2 saying what was
// wrong; the server takes a module host that sends one for lost, and says
// what it sent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "serve_fixture.h"
#include "simhost/serve/module_client.h"
#include "simhost/serve/module_host.h"
#include "simhost/serve/module_host_protocol.h"
#include "simhost/session/demo.h"

namespace servetest {
namespace {

using namespace simhost::cli;

// Builds one complete frame. The callback writes the body's fields in order; without one the frame
// holds its kind alone, which is how Quit and a proper Snapshot are sent.
std::string frameBytes(FrameKind kind, const std::function<void(FrameWriter&)>& body = {})
{
    FrameWriter w(kind);
    if (body)
        body(w);
    return w.frame();
}

// A frame's length and kind as given, whatever follows.
std::string rawFrame(uint32_t length, uint8_t kind, const std::string& body)
{
    // The length is stored as the machine's own four bytes and counts the kind byte plus the body,
    // so an 11-byte body goes with 12. It is not checked against the body, which lets a case
    // announce a size that is not there.
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + static_cast<char>(kind) + body;
}

// A Load frame the module host accepts. Cases about later frames put it first, since a Step frame
// without it is refused for its place in the order before its content matters.
std::string loadBytes()
{
    return frameBytes(FrameKind::Load, [](FrameWriter& w) {
        w.text(TAVRO_MODULE_PATH);
        writeMesh(w, sampleMesh());
    });
}

// Neither the form nor the line is checked here, so form 7 or a line that is no step reaches the
// module host as written.
std::string stepBytes(uint8_t form, const std::string& line)
{
    return frameBytes(FrameKind::Step, [&](FrameWriter& w) {
        w.u8(form);
        w.i32(1);
        w.text(line);
    });
}

// `simhost module-host` with the bytes on its standard input.
Ended runModuleHost(const std::string& dir, const std::string& input)
{
    // With files in place of pipes, the parent can hand over the whole input and simply wait; no
    // output has to be drained while the child runs.
    std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    {
        // The inner scope closes the file, and so flushes it, before the fork. The child then
        // finds all the input, followed by end of file.
        std::ofstream file(in, std::ios::binary);
        file << input;
    }
    pid_t child = fork();
    if (child == 0) {
        int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
            e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child leaves through _exit so that it neither runs the test process's exit handlers
        // nor flushes its copied buffers. 126 stands for a failed redirection and 127 for a failed
        // execl, apart from the statuses the tests expect.
        if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        execl(SIMHOST_EXECUTABLE, SIMHOST_EXECUTABLE, "module-host", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    Ended ended;
    // A child ended by a signal is given 128 plus its number, so signal 11 reads as 139 and a
    // crash cannot pass for a malformed-frame exit.
    ended.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ended.out = contentOf(out);
    ended.err = contentOf(err);
    return ended;
}

struct FromServer {
    const char* name;
    std::function<std::string()> input;
    const char* says;
};

// Each input is well formed up to the one thing its name tells, so the message can be pinned to
// that fault. In LoadEndingInsideTheMesh, a text of length 4 and its "abcd" use 8 of the 11 body
// bytes, leaving 3 for the mesh. EndInsideAFrame keeps 9 bytes of the Step frame: length, kind,
// form and three of the integer's four bytes.
const FromServer kFromServer[] = {
    {"LengthZero", [] { return rawFrame(0, 2, ""); }, "a frame of 0 bytes"},
    {"LengthOverTheLimit", [] { return rawFrame(kMaxFrame + 1, 2, ""); }, "a frame of 1073741825 bytes"},
    {"UnknownKind", [] { return rawFrame(1, 200, ""); }, "a frame of kind 200, which no frame has"},
    {"StepBeforeLoad", [] { return stepBytes(0, "activate"); }, "a Step frame where a Load frame belongs"},
    {"LoadEndingInsideTheMesh", [] { return rawFrame(12, 2, std::string("\4\0\0\0abcd\1\0\0", 11)); },
     "the Load frame ends inside"},
    {"CornerOutsideTheMesh",
     [] {
         // The mesh is written field by field because the corner must be wrong while the layout
         // stays right. The order and the element types have to match what the module host reads,
         // or it would stop at another fault first.
         return frameBytes(FrameKind::Load, [](FrameWriter& w) {
             w.text(TAVRO_MODULE_PATH);
             w.u8(0);
             w.u64(0);
             w.count(1);
             w.text("layer");
             w.count(1);
             w.bytes(std::string(24, '\0').data(), 24);  // one point at 0 0 0
             w.i32(1);
             w.boolean(false);
             w.raw(std::vector<uint64_t>{0, 1});
             w.raw(std::vector<int32_t>{99});  // its one corner is point 99
             w.count(1);
             w.u64(0);
             w.i32(1);
             w.i32(1);
             w.raw(std::vector<int32_t>{1});
             w.raw(std::vector<int32_t>{});
         });
     },
     "a polygon's corner is point 99, which the mesh lacks"},
    {"StepThatIsNoStep", [] { return loadBytes() + stepBytes(0, "frobnicate 3"); },
     "a Step frame's line is not one step"},
    {"AnswerFormOfNone", [] { return loadBytes() + stepBytes(7, "activate"); }, "answer form 7"},
    {"BytesPastTheEnd", [] { return loadBytes() + frameBytes(FrameKind::Snapshot, [](FrameWriter& w) { w.u8(1); }); },
     "the Snapshot frame holds 1 bytes past its end"},
    {"EndInsideAFrame", [] { return loadBytes() + stepBytes(0, "activate").substr(0, 9); },
     "the stream ends inside a frame"},
};

class ModuleHostReads : public clitest::ScratchDirectory, public ::testing::WithParamInterface<FromServer> {};

TEST_P(ModuleHostReads, AMalformedFrameEndsItWithAMessage)
{
    const FromServer& c = GetParam();
    Ended ended = runModuleHost(dir.string(), c.input());
    // The status, the prefix and the fragment are checked separately: together they show that the
    // module host refused the frame itself, and for the expected reason.
    EXPECT_EQ(ended.code, kModuleHostMalformed) << ended.err;
    EXPECT_NE(ended.err.find("a malformed frame from the server: "), std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(c.says), std::string::npos) << ended.err;
}

INSTANTIATE_TEST_SUITE_P(Frames, ModuleHostReads, ::testing::ValuesIn(kFromServer),
                         [](const ::testing::TestParamInfo<FromServer>& info) { return std::string(info.param.name); });

TEST(ModuleHostProtocol, AWellFormedExchangeEndsAtQuit)
{
    std::string dir = ::testing::TempDir();
    // The same Load and Step frames serve the malformed cases, so this run also shows that those
    // cases fail for their altered part only.
    Ended ended = runModuleHost(dir, loadBytes() + stepBytes(0, "activate") + frameBytes(FrameKind::Snapshot) +
                                         frameBytes(FrameKind::Quit));
    EXPECT_EQ(ended.code, 0) << ended.err;
    FrameBuffer buffer;
    buffer.add(ended.out.data(), ended.out.size());
    std::vector<FrameKind> kinds;
    // next gives nothing once no whole frame is left, which ends the loop. Hello comes without a
    // request, and Quit gets no answer, hence four kinds.
    while (std::optional<FrameReader> frame = buffer.next())
        kinds.push_back(frame->kind());
    EXPECT_EQ(kinds, (std::vector<FrameKind>{FrameKind::Hello, FrameKind::Loaded, FrameKind::StepDone,
                                              FrameKind::State}));
}

// The defaults make a greeting the server accepts; a case overrides just the magic or the version
// it wants refused.
std::string helloBytes(uint32_t magic = kProtocolMagic, uint32_t version = kProtocolVersion)
{
    return frameBytes(FrameKind::Hello, [&](FrameWriter& w) { writeHello(w, {magic, version, "a stand-in"}); });
}

std::string loadedBytes()
{
    return frameBytes(FrameKind::Loaded, [](FrameWriter& w) { writeLoaded(w, {"m.so", "dlopen", 13}); });
}

// A StepDone whose change holds a slot past the handles offered.
std::string badStepDone()
{
    return frameBytes(FrameKind::StepDone, [](FrameWriter& w) {
        writeStepRecord(w, {});
        w.text("");
        w.boolean(true);
        w.u32(1);                                     // one handle offered
        // The three arrays hold one element each, so their lengths agree and the slot is the only
        // fault: with one handle offered, only slot 0 exists.
        w.raw(std::vector<uint32_t>{5});              // in slot 5
        w.raw(std::vector<int32_t>{0});
        w.raw(std::vector<simhost::Vec3d>{{}});
    });
}

struct FromModuleHost {
    const char* name;
    std::function<std::string()> output;
    // Tells whether the ModuleClient constructor must throw, or must succeed and leave the error
    // to play.
    bool        atStart;  // found while starting, else at the first step
    const char* says;
};

// HelloEndingEarly has length 5, the kind and four bytes of magic, so the reader runs out at the
// version. ClosesItsPipeInsideAFrame sends the length, the kind and two body bytes; then cat ends
// normally, hence exit status 0 in the message.
const FromModuleHost kFromModuleHost[] = {
    {"OtherMagic", [] { return helloBytes(0x12345678); }, true, "speaks protocol version 2 (magic 305419896)"},
    {"OtherVersion", [] { return helloBytes(kProtocolMagic, 99); }, true,
     "speaks protocol version 99 (magic 1213024339); this server speaks version 2"},
    {"UnknownKind", [] { return rawFrame(1, 0, ""); }, true, "a malformed frame: a frame of kind 0"},
    {"HelloEndingEarly", [] { return rawFrame(5, 1, "SHMH"); }, true, "the Hello frame ends inside the protocol version"},
    {"LoadedWhereHelloBelongs", [] { return loadedBytes(); }, true, "a Loaded frame where a Hello frame belongs"},
    {"LoadedWithBytesPastItsEnd",
     [] {
         // The extra number has to be written inside the frame, so that its length covers those 4
         // bytes; appended after loadedBytes() they would begin another frame.
         return helloBytes() + frameBytes(FrameKind::Loaded, [](FrameWriter& w) {
                    writeLoaded(w, {"m.so", "dlopen", 13});
                    w.u32(7);
                });
     },
     true, "the Loaded frame holds 4 bytes past its end"},
    {"StepDoneWithASlotPastTheHandles", [] { return helloBytes() + loadedBytes() + badStepDone(); }, false,
     "a changed handle in slot 5 of 1 offered"},
    {"ClosesItsPipeInsideAFrame", [] { return helloBytes() + loadedBytes() + badStepDone().substr(0, 7); }, false,
     "was lost: exit status 0"},
};

class ServerReads : public clitest::ScratchDirectory, public ::testing::WithParamInterface<FromModuleHost> {};

TEST_P(ServerReads, AMalformedFrameIsAnErrorWithAMessage)
{
    const FromModuleHost& c = GetParam();
    write("answers", c.output());
    // cat plays the module host: it sends the prepared bytes and, having a file to read, ignores
    // the frames the server writes to it.
    ModuleHostLaunch launch{{"cat", path("answers")}, "a stand-in"};
    std::string message;
    try {
        ModuleClient client(launch, sampleMesh(), "m.so", std::chrono::milliseconds(5000));
        // Ends the test when a case that should have failed in the constructor gets this far.
        ASSERT_FALSE(c.atStart) << "it started";
        simhost::cli::Step step = parseStep("activate");
        client.play(step, StepAnswerForm::Full);
        ADD_FAILURE() << "the step was answered";
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    // If nothing was thrown the message is still empty, and this check fails too.
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Frames, ServerReads, ::testing::ValuesIn(kFromModuleHost),
                         [](const ::testing::TestParamInfo<FromModuleHost>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace servetest
