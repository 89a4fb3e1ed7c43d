// The module host's loop: hello, load, then each step played as `run`
// plays it, answered with its record and the host's change.
#include "simhost/serve/module_host.h"

#include <cstring>
#include <memory>
#include <ostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "simhost/serve/module_host_protocol.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"

namespace simhost::cli {

namespace {

constexpr int kCannotLoad = 1;

// The set's order carries over, so the list is sorted and holds no layer twice.
std::vector<int32_t> listOf(const std::set<int32_t>& layers)
{
    return {layers.begin(), layers.end()};
}

// One byte a point, at the point's own index, so two selections of the same mesh can be compared
// whole with !=.
std::vector<uint8_t> selectionOf(const Mesh& mesh)
{
    std::vector<uint8_t> selected;
    selected.reserve(mesh.points().size());
    for (const MeshPoint& p : mesh.points())
        selected.push_back(p.selected ? 1 : 0);
    return selected;
}

// player_ exists only once load has returned true. The loop in run starts after that, so step and
// snapshot use it without a check.
class ModuleHostLoop {
public:
    ModuleHostLoop(int in, int out, std::ostream& err) : in_(in), out_(out), err_(err) {}

    // Speaks first: the hello goes out before anything is read, as the client waits for it before
    // sending Load. Bad frames are thrown from wherever they are found and turned into an Error
    // frame and an exit code here.
    int run(const std::string& what)
    {
        FrameWriter hello(FrameKind::Hello);
        writeHello(hello, {kProtocolMagic, kProtocolVersion, what});
        if (!writeFrame(out_, hello))
            return 0;
        try {
            std::optional<FrameReader> load = readFrame(in_, buffer_);
            // No frame means the server closed the pipe. That and a Quit are ordinary ends even
            // before a module is loaded, hence 0.
            if (!load || load->kind() == FrameKind::Quit)
                return 0;
            expect(*load, FrameKind::Load);
            if (!this->load(*load))
                return kCannotLoad;
            while (std::optional<FrameReader> frame = readFrame(in_, buffer_)) {
                if (frame->kind() == FrameKind::Quit)
                    return 0;
                // A frame of any other kind falls through to expect, which is then bound to throw,
                // since the kind is known not to be Step.
                if (frame->kind() == FrameKind::Step)
                    step(*frame);
                else if (frame->kind() == FrameKind::Snapshot)
                    snapshot(*frame);
                else
                    expect(*frame, FrameKind::Step);
            }
            return 0;
        } catch (const ProtocolError& e) {
            return malformed(e.what());
        } catch (const SessionError& e) {
            return malformed(std::string("a Step frame's line is not one step: ") + e.what());
        }
    }

private:
    static void expect(const FrameReader& frame, FrameKind kind)
    {
        if (frame.kind() != kind)
            throw ProtocolError(std::string("a ") + frameKindName(frame.kind()) + " frame where a " +
                                frameKindName(kind) + " frame belongs");
    }

    // Said on err and again in an Error frame, which the client's receive throws as a
    // runtime_error. The loop is not resumed afterwards: the value returned here is what run
    // returns.
    int malformed(const std::string& why)
    {
        std::string message = "simhost module-host: a malformed frame from the server: " + why;
        err_ << message << "\n";
        err_.flush();
        FrameWriter error(FrameKind::Error);
        error.text(message);
        writeFrame(out_, error);
        return kModuleHostMalformed;
    }

    bool load(FrameReader& frame)
    {
        // Read in the order the client's constructor writes them, path and then mesh; a change to
        // one side needs the same change to the other.
        std::string module = frame.text("the module's path");
        mesh_ = std::make_shared<const ObjMesh>(readMesh(frame));
        frame.end();
        // A module that does not load is no protocol fault: the exception's own text goes back in
        // the Error frame and run returns 1 rather than 2. Only the player is made inside the try,
        // so a bad mesh frame still counts as malformed.
        try {
            player_ = std::make_unique<StepPlayer>(mesh_, module);
        } catch (const std::runtime_error& e) {
            err_ << "simhost module-host: " << e.what() << "\n";
            err_.flush();
            FrameWriter error(FrameKind::Error);
            error.text(e.what());
            writeFrame(out_, error);
            return false;
        }
        const Host& host = player_->host();
        Loaded loaded{module, loaderOf(host), static_cast<uint32_t>(mesh_->mesh.points().size())};
        // The selection the server is taken to start from. Handles and drawing are not recorded
        // here, so the first Full answer lists every handle there is.
        known_.selected = selectionOf(host.mesh());
        FrameWriter answer(FrameKind::Loaded);
        writeLoaded(answer, loaded);
        return writeFrame(out_, answer);
    }

    static std::string loaderOf(const Host& host)
    {
#ifdef _WIN32
        (void)host;
        return "the system's loader (LoadLibrary)";
#else
        return host.module().isWindowsImage() ? "simhost's own image loader" : "dlopen";
#endif
    }

    void step(FrameReader& frame)
    {
        // Checked as a plain number before the cast. Quiet has to stay the last of the forms, or
        // this bound must move with it.
        auto form = frame.u8("the answer's form");
        if (form > static_cast<uint8_t>(StepAnswerForm::Quiet))
            throw ProtocolError("a Step frame asks for answer form " + std::to_string(form) + ", which none is");
        int32_t line = frame.i32("the step's line");
        std::string text = frame.text("the step's text");
        frame.end();
        // The text is one step on its own, so its place in the server's script is not in it; the
        // line sent beside it is set after parsing. Text that does not parse throws SessionError,
        // which run answers as malformed.
        Step step = parseStep(text);
        step.line = line;

        StepDone done;
        done.record = player_->play(step);
        if (!done.record.failure.empty())
            done.failureMessage = player_->failureMessage(done.record);
        // A Quiet step neither reports its moved points nor updates known_. Changed handles,
        // selection and drawing still show up in the next Full answer, but positions do not, as
        // that lists only its own step's moves; a snapshot brings them all.
        if (static_cast<StepAnswerForm>(form) == StepAnswerForm::Full)
            done.change = changeOf(done.record);
        else
            done.record.moved.clear();
        FrameWriter answer(FrameKind::StepDone);
        writeStepDone(answer, done);
        writeFrame(out_, answer);
    }

    // What the server must change to see the host as it stands now; what it
    // sees is then remembered.
    HostChange changeOf(const StepRecord& record)
    {
        const Host& host = player_->host();
        HostChange change;
        // Positions follow the order of record.moved, so the third position belongs to the third
        // point listed. That is why a Full answer keeps the list.
        change.movedPositions.reserve(record.moved.size());
        for (uint32_t point : record.moved)
            change.movedPositions.push_back(host.positionOf(static_cast<int32_t>(point)));
        const std::vector<Handle>& handles = host.handles();
        // The count is what tells of handles removed: going from 3 to 2 with the first two
        // unchanged sends a count of 2 and no slots. Going from 2 to 3 sends a count of 3 and slot
        // 2.
        change.handleCount = static_cast<uint32_t>(handles.size());
        for (size_t i = 0; i < handles.size(); ++i) {
            const Handle& h = handles[i];
            // Positions are compared byte by byte, so a handle is skipped only when its index is
            // the same and its position is identical to the last bit.
            if (i < known_.handles.size() && known_.handles[i].index == h.index &&
                std::memcmp(&known_.handles[i].position, &h.position, sizeof(Vec3d)) == 0)
                continue;
            change.handleSlots.push_back(static_cast<uint32_t>(i));
            change.handleIndices.push_back(h.index);
            change.handlePositions.push_back(h.position);
        }
        known_.handles = handles;
        std::vector<uint8_t> selected = selectionOf(host.mesh());
        // The selection goes whole or not at all; one point toggled sends the full list.
        if (selected != known_.selected) {
            change.selected = selected;
            known_.selected = std::move(selected);
        }
        if (host.lastDrawing() != known_.drawing) {
            change.drawing = host.lastDrawing();
            known_.drawing = host.lastDrawing();
        }
        // These are small and are sent with each change, with no comparison against known_.
        change.primary = host.mesh().primary();
        change.foreground = listOf(host.mesh().foreground());
        change.background = listOf(host.mesh().background());
        change.active = host.active();
        return change;
    }

    void snapshot(FrameReader& frame)
    {
        frame.end();
        const Host& host = player_->host();
        HostView view;
        view.positions.reserve(host.mesh().points().size());
        for (size_t i = 0; i < host.mesh().points().size(); ++i)
            view.positions.push_back(host.positionOf(static_cast<int32_t>(i)));
        view.selected = selectionOf(host.mesh());
        view.handles = host.handles();
        view.drawing = host.lastDrawing();
        view.messages = host.messages;
        view.primary = host.mesh().primary();
        view.foreground = listOf(host.mesh().foreground());
        view.background = listOf(host.mesh().background());
        view.active = host.active();
        // The view just taken becomes the base that the next changeOf compares with; without this,
        // later answers would repeat what the server already has.
        known_.selected = view.selected;
        known_.handles = view.handles;
        known_.drawing = view.drawing;
        FrameWriter answer(FrameKind::State);
        writeHostView(answer, view);
        writeFrame(out_, answer);
    }

    int           in_;
    int           out_;
    std::ostream& err_;
    FrameBuffer   buffer_;
    std::shared_ptr<const ObjMesh> mesh_;
    std::unique_ptr<StepPlayer>    player_;
    HostView      known_;  // the selection, handles and drawing as the server last saw them
};

}  // namespace

int runModuleHost(int in, int out, const std::string& what, std::ostream& err)
{
    return ModuleHostLoop(in, out, err).run(what);
}

int runModuleHostOnStdio(const std::string& what, std::ostream& err)
{
#ifdef _WIN32
    // The protocol keeps private copies while descriptor 1 is pointed at standard error, so a
    // module that prints cannot put stray bytes among the frames. Binary mode stops the runtime
    // from translating line ends inside them.
    int in = _dup(0);
    int out = _dup(1);
    _dup2(2, 1);
    _setmode(in, _O_BINARY);
    _setmode(out, _O_BINARY);
#else
    // The 3 sets the lowest number allowed, so the copies stay clear of 0, 1 and 2 even if one of
    // those was closed. Both copies must be made before 0 and 1 are replaced below.
    int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    ::dup2(2, 1);
    // With /dev/null as standard input, a module that reads it gets an end of file and cannot
    // swallow the server's frames.
    int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, 0);
        ::close(nothing);
    }
#endif
    if (in < 0 || out < 0) {
        err << "simhost module-host: cannot take its pipe: " << std::strerror(errno) << "\n";
        return kCannotLoad;
    }
    return runModuleHost(in, out, what, err);
}

}  // namespace simhost::cli
