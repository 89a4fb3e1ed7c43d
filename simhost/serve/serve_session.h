// The session simhost serve plays: steps arrive one at a time as session
// lines, are recorded, and run on the host exactly as `simhost run` runs
// them; the state the page shows and the edited mesh come from here.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost/obj/obj_mesh.h"
#include "simhost/outputs/output_files.h"
#include "simhost/session/runner.h"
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

struct LiveStep {
    bool                     ok = false;
    std::vector<std::string> lines;    // the step's transcript lines
    std::string              failure;  // why it was not carried out
    StateChange              change;   // the state's change (see changeSince)
};

class LiveSession {
public:
    // Loads the module; throws std::runtime_error when it cannot.
    LiveSession(std::shared_ptr<const ObjMesh> mesh, const std::string& meshPath, const std::string& modulePath,
                Recording recording, std::string outMesh);

    // One session line: parsed (a malformed line throws SessionError, and
    // nothing is recorded or run), recorded, then run. A step that fails
    // may have called the tool before it failed (a pick presses first): its
    // line becomes a comment, and the host goes back to what the recording
    // gives, so that what the page shows is what `run` will replay. When the
    // tool does not repeat the recording then, std::runtime_error says so,
    // and the session stops: every later step and save throws it again
    // rather than go on from a tool that stopped half way.
    LiveStep step(const std::string& line);
    // The whole state, the mesh and the transcript included, at version().
    nlohmann::json state() const;
    // The number of steps taken, carried out or not: the state's version.
    uint64_t version() const { return version_; }
    // Writes the edited mesh to the --out-mesh path, all or nothing, as
    // `run --out-mesh` does; its path. Throws OutputError or MeshError when
    // it cannot, std::runtime_error once the session stopped.
    std::string save() const;
    // Checks the --out-mesh path as save would; throws OutputError.
    void checkSave() const;

    const std::string& sessionPath() const { return recording_.path(); }
    const std::string& outMesh() const { return outMesh_; }
    Recording& recording() { return recording_; }

    // Told about each step before it runs (line number and text), so that a
    // crash can be reported.
    std::function<void(int, const std::string&)> beforeStep;

private:
    std::vector<Vec3d> positions() const;
    std::vector<bool>  selection() const;
    // Every part of the state but the mesh, the handles and the transcript:
    // small whatever the mesh's size.
    nlohmann::json smallState() const;
    // What a page that holds the state of the last version must change to
    // hold this one: the small state whole, the points and handles that
    // moved (by bits, so a -0 that became 0 counts) and the selection when
    // it changed. The points a step carried out reports it moved are the
    // ones that moved; after a failed step, whose replay starts the host
    // afresh, every point is compared.
    StateChange changeSince(const std::vector<uint32_t>* stepMoved);
    // Back to the state the recording gives: the module loaded afresh and
    // every step carried out played again.
    void replayRecording();
    // The output set of a save, its path declared.
    void declareSave(OutputFiles& files) const;
    // Throws std::runtime_error once the session stopped.
    void stopIfStopped() const;

    std::shared_ptr<const ObjMesh> mesh_;
    std::string                    meshPath_;
    std::string                    modulePath_;
    Recording                      recording_;
    std::string                    outMesh_;
    std::unique_ptr<StepPlayer>    player_;
    std::vector<Step>              carriedOut_;  // every step carried out, as recorded
    std::vector<std::string>       transcript_;
    std::optional<PanelValues>     panel_;
    uint64_t                       version_ = 0;
    std::vector<Vec3d>             lastPositions_;  // as the last version had them
    std::vector<bool>              lastSelection_;
    std::vector<Handle>            lastHandles_;
    std::string                    stopped_;  // why the session stopped; empty while it goes on
};

}  // namespace simhost::cli
