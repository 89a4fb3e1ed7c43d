// Plays a session on the simulated host and records what the tool did at
// every step, telling the caller about each step as soon as it is done.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "simhost/cli/obj_mesh.h"
#include "simhost/cli/session.h"
#include "simhost/host.h"

namespace simhost::cli {

// The panel's values as the tool hands them out (none where it gives none).
struct PanelValues {
    std::optional<double>  positionX, positionY, positionZ;
    std::optional<double>  percent, distance1, distance2;
    std::optional<int32_t> onLine;  // the toggle: 0 off, any other value on
};

struct StepRecord {
    int                       line = 0;
    std::string               text;
    std::string               outcome;      // what the host did, in words
    std::string               failure;      // why the step could not be carried out; empty when it was
    int32_t                   builds = 0;   // builds the host ran in this step
    std::vector<std::string>  failedBuilds; // texts of the failed ones
    std::vector<ShownMessage> messages;     // two-line messages shown
    bool                      drew = false;
    int32_t                   handles = 0;  // handles offered afterwards
    std::optional<PanelValues> panel;       // while a panel is open and the tool active
    std::string               panelText;    // "show": the whole panel
    std::string               noEffect;     // why a pick, drag, typed value or apply changed nothing
};

struct RunResult {
    std::string              sessionName;
    std::string              meshName;
    std::string              modulePath;
    std::shared_ptr<const ObjMesh> mesh;    // as loaded: positions before the session
    std::vector<Vec3d>       after;         // every point's position after it
    std::vector<StepRecord>  steps;
    // The tool's last drawing that showed anything, and the handles offered
    // then: an apply clears the overlay, but the picture still shows the line
    // and marks the edit was made with.
    std::vector<WireCall>    drawing;
    std::vector<Handle>      drawingHandles;
    std::vector<Handle>      handles;       // the handles last offered
    std::set<int32_t>        foreground;    // the foreground layers at the end
    bool                     activeAtEnd = false;

    const Mesh& before() const { return mesh->mesh; }
    bool moved(size_t point) const { return !(before().points().at(point).position == after.at(point)); }
};

// Told about each step once it is done, or once it has failed (then with
// its failure set, before runSession throws), with the host as the step
// left it.
using StepObserver = std::function<void(const StepRecord&, const Host&)>;

class Player;

// Plays steps one at a time on one host, each exactly as runSession plays it:
// for a caller that gets its steps as they come. The run so far is kept:
// every step that was carried out, the last drawing and handles.
class StepPlayer {
public:
    // Loads the module and hands it the mesh. Throws std::runtime_error when
    // the module cannot be loaded.
    StepPlayer(std::shared_ptr<const ObjMesh> mesh, const std::string& modulePath);
    ~StepPlayer();
    StepPlayer(const StepPlayer&) = delete;
    StepPlayer& operator=(const StepPlayer&) = delete;

    // Carries out the step. One that cannot be carried out comes back with
    // its failure set, leaving the host as it left it, and is not kept.
    StepRecord play(const Step& step);
    // A failed step's message: its failure and the tool's last message.
    std::string failureMessage(const StepRecord& record) const;
    const Host& host() const;
    // The run, with every point's position now; the player is done then.
    RunResult finish();

private:
    RunResult               result_;
    std::unique_ptr<Player> player_;
};

struct RunOptions {
    bool strict = false;  // a step that has no effect fails the run
};

// Runs the session. Throws SessionError (a step that cannot be carried out,
// with its line) or std::runtime_error (the module cannot be loaded).
RunResult runSession(const Session& session, std::shared_ptr<const ObjMesh> mesh, const std::string& meshName,
                     const std::string& modulePath, const StepObserver& observer = {},
                     const RunOptions& options = {});
// The same on a copy of the mesh.
RunResult runSession(const Session& session, const ObjMesh& mesh, const std::string& meshName,
                     const std::string& modulePath, const StepObserver& observer = {},
                     const RunOptions& options = {});

}  // namespace simhost::cli
