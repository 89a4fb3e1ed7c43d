// The session simhost serve plays: steps arrive one at a time as session
// lines, are recorded, and run in the module host (a process of its own)
// exactly as `simhost run` runs them; the state the page shows and the
// edited mesh come from what the module host answers.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost/obj/obj_mesh.h"
#include "simhost/outputs/output_files.h"
#include "simhost/serve/module_client.h"
#include "simhost/serve/serve_recording.h"

namespace simhost::cli {

// What turns the state the page holds, of version `from`, into the state
// after a step: the small state whole, and of the big parts only what
// changed (see "A step's change" in serve.h).
struct StateChange {
    uint64_t              from = 0;
    nlohmann::json        state;           // every part of the state but the mesh, the handles and the transcript
    std::vector<uint32_t> movedPoints;     // every point whose position's bits changed
    std::vector<Vec3d>    movedPositions;  // where each of them stands now
    size_t                handleCount = 0; // the handles offered now
    std::vector<uint32_t> handleSlots;     // each place in the list whose handle differs from the one it held
    std::vector<int32_t>  handleIndices;   // the handle now in each of those places
    std::vector<Vec3d>    handlePositions;
    std::optional<std::vector<uint8_t>> pointSelected;  // the whole selection (1: selected), only when it changed
};

// The change as the page reads it: JSON, its arrays as base64 of
// little-endian typed arrays.
nlohmann::json changeJson(const StateChange& change);

// An undo with nothing to undo, a redo with nothing undone.
struct NothingToDo : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LiveStep {
    bool                     ok = false;
    std::vector<std::string> lines;    // the step's transcript lines
    std::string              failure;  // why it was not carried out
    StateChange              change;   // the state's change (see changeSince)
    double                   buildSeconds = 0;  // the time of the tool's builds in it, in the module host
};

// Where the module runs: the module host to start, and how long a step may
// take before the module host is taken for hung.
struct ModuleHostSetup {
    ModuleHostLaunch          launch;
    std::chrono::milliseconds stepTimeout{10'000};
};

class LiveSession {
public:
    // Starts the module host and loads the module in it; throws
    // std::runtime_error when it cannot.
    LiveSession(std::shared_ptr<const ObjMesh> mesh, const std::string& meshPath, const std::string& modulePath,
                ModuleHostSetup moduleHost, Recording recording, std::string outMesh);

    // One session line: parsed (a malformed line throws SessionError, and
    // nothing is recorded or run), recorded, then run. A step that fails
    // may have called the tool before it failed (a pick presses first): its
    // line becomes a comment, and the host goes back to what the recording
    // gives, so that what the page shows is what `run` will replay. A step
    // that crashes or hangs the module host becomes a comment that says so
    // ("# crashed: STEP (SIGSEGV)", "# hung: STEP (no answer in 10 s)"), and
    // a new module host plays the recording. When the tool does not repeat
    // the recording then, std::runtime_error says so, and the session stops:
    // every later step and save throws it again rather than go on from a
    // tool that stopped half way.
    // continuesGesture: the page sends the step as part of the gesture
    // before it (a click's "select none" and "select P"); a move and a
    // redraw always are.
    LiveStep step(const std::string& line, bool continuesGesture = false);
    // Undoes the last gesture carried out: a click, a whole drag from its
    // press, a typed value, a selection, any other step. Its lines become
    // "# undone: STEP" comments in the recording, and a new module host
    // plays the steps carried out without it, so that the recording still
    // replays to what the page shows. Throws NothingToDo when every step
    // carried out is of the session's start.
    LiveStep undo();
    // Carries out again the gesture undone last, its steps appended to the
    // recording; any other step but a redraw forgets what was undone. Throws NothingToDo
    // when there is none.
    LiveStep redo();
    // The steps carried out so far are the session's start (the layers it
    // was started with): never undone.
    void startHere(size_t steps) { start_ = std::min(steps, carriedOut_.size()); }

    // What the module host is and what it loaded, for the startup line.
    std::string moduleHostLine() const;
    // The whole state, the mesh and the transcript included, at version().
    nlohmann::json state() const;
    // The number of steps taken, carried out or not: the state's version.
    uint64_t version() const { return version_; }
    // Writes the edited mesh to the --out-mesh path, all or nothing, as
    // `run --out-mesh` does; its path. Throws OutputError or MeshError when
    // it cannot, MeshChanged when the mesh file is no longer what the
    // session was started on (nothing is written), std::runtime_error once
    // the session stopped.
    std::string save() const;
    // Writes the session so far as a recorded test into testsDir (see
    // saved_test.h), its expected transcript made by simhost's run; the
    // test's folder. Throws std::runtime_error.
    std::string saveAsTest(const std::string& testsDir, const std::string& simhost) const;
    // Checks the --out-mesh path as save would; throws OutputError.
    void checkSave() const;

    // The whole state in parts, as a page of version() holds it, for an
    // answer that sends the big arrays raw (state_answer.h); the references
    // hold until the next step.
    struct StateParts {
        nlohmann::json                  small;  // every part but the mesh, the handles and the transcript
        const ObjMesh&                  mesh;
        const std::vector<Vec3d>&       positions;
        const std::vector<uint8_t>&     selection;
        const std::vector<Handle>&      handles;
        const std::vector<std::string>& transcript;
    };
    StateParts stateParts() const
    {
        return {smallState(), *mesh_, view_.positions, view_.selected, view_.handles, transcript_};
    }
    // Every point's position as a page of the last version holds it.
    const std::vector<Vec3d>& pagePositions() const { return view_.positions; }
    const std::string& sessionPath() const { return recording_.path(); }
    const std::string& outMesh() const { return outMesh_; }
    Recording& recording() { return recording_; }

private:
    std::vector<bool>  selection() const;
    // Every part of the state but the mesh, the handles and the transcript:
    // small whatever the mesh's size.
    nlohmann::json smallState() const;
    // Takes in a step's change as the module host sent it (the view then
    // holds the host as it stands), and the change the page must make: the
    // small state whole, and the points, handles and selection that changed.
    StateChange takeChange(const StepDone& done);
    // After a replay: what turns the view the page holds into the module
    // host's whole state, by comparing them (positions and handles by bits,
    // so a -0 that became 0 counts); the view is then that state.
    StateChange takeView(HostView now);
    // What turns the view was into now (both whole), as takeView compares.
    static StateChange difference(const HostView& was, const HostView& now);
    // Plays a step the page or a redo sends: recorded, then run.
    LiveStep play(const std::string& line, bool continuesGesture);
    // The change and small state of the version just made.
    void finishAnswer(LiveStep& answer, StateChange change);
    // Back to the state the recording gives: a new module host, every step
    // carried out played again into it, then its whole state. Throws
    // std::runtime_error (the session stops) when it does not repeat them.
    StateChange replayRecording();
    // A step that took the module host with it.
    LiveStep survive(const Step& step, const ModuleHostLost& lost);
    // The output set of a save, its path declared.
    void declareSave(OutputFiles& files) const;
    // Throws std::runtime_error once the session stopped.
    void stopIfStopped() const;

    std::shared_ptr<const ObjMesh> mesh_;
    std::string                    meshPath_;
    std::string                    modulePath_;
    ModuleHostSetup                moduleHost_;
    Recording                      recording_;
    std::string                    outMesh_;
    std::unique_ptr<ModuleClient>  client_;
    HostView                       view_;  // the host as the module host last told it: what the page shows
    std::vector<Step>              carriedOut_;  // every step carried out, as recorded
    std::vector<bool>              startsGesture_;  // for each of them: whether a gesture starts there
    std::vector<std::string>       transcript_;
    std::optional<PanelValues>     panel_;
    uint64_t                       version_ = 0;
    std::string                    stopped_;  // why the session stopped; empty while it goes on
    size_t                         start_ = 0;  // the steps of the session's start, never undone
    std::vector<std::vector<std::string>> undone_;  // each gesture undone and not redone, the last on top
};

}  // namespace simhost::cli
