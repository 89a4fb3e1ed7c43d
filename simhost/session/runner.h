// Plays a session on the simulated host and records what the tool did at
// every step, telling the caller about each step as soon as it is done.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "simhost/obj/obj_mesh.h"
#include "simhost/session/run_record.h"
#include "simhost/session/session.h"
#include "simhost/host.h"

namespace simhost::cli {

// Told about each step once it is done, or once it has failed (then with
// its failure set, before runSession throws), with the host as the step
// left it.
using StepObserver = std::function<void(const StepRecord&, const Host&)>;

class Player;

struct PlayerOptions {
    bool keepHandles = true;  // as RunOptions::keepHandles
    // Whether each step's record lists the points it moved (which can be
    // every point of the mesh) or the player only counts them.
    bool listMoves = true;
};

// Plays steps one at a time on one host, each exactly as runSession plays it:
// for a caller that gets its steps as they come. The run so far is kept:
// every step that was carried out, the last drawing and handles.
class StepPlayer {
public:
    // Loads the module and hands it the mesh. Throws std::runtime_error when
    // the module cannot be loaded.
    StepPlayer(std::shared_ptr<const ObjMesh> mesh, const std::string& modulePath, PlayerOptions options = {});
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
    // Whether the result keeps the handles last offered and those of the last
    // drawing, which only the picture draws: a scan's are millions.
    bool keepHandles = true;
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
