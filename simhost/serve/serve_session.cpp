/*
 * Runs a live session by keeping three things in step: the recording, the module host behind
 * client_, and view_, the host's state as last answered. A step is recorded, played by the host,
 * and its change is both applied to view_ and returned to the page. When a step fails, loses the
 * host or is undone, the recording is marked and a new host plays carriedOut_ again; the answer is
 * then the difference between the old view and the new one. If that replay fails, stopped_ is set
 * and further steps and saves are refused.
 */
#include "simhost/serve/serve_session.h"

#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "simhost/outputs/page_data.h"
#include "simhost/serve/saved_test.h"
#include "simhost/session/session.h"
#include "simhost/session/transcript.h"

namespace simhost::cli {

LiveSession::LiveSession(std::shared_ptr<const ObjMesh> mesh, const std::string& meshPath,
                         const std::string& modulePath, ModuleHostSetup moduleHost, Recording recording,
                         std::string outMesh)
    : mesh_(std::move(mesh)), meshPath_(meshPath), modulePath_(modulePath), moduleHost_(std::move(moduleHost)),
      recording_(std::move(recording)), outMesh_(std::move(outMesh))
{
    try {
        client_ = std::make_unique<ModuleClient>(moduleHost_.launch, *mesh_, modulePath_, moduleHost_.stepTimeout);
        // The whole state is fetched once here; takeChange then applies each step's change to it,
        // so a wrong start would stay wrong.
        view_ = client_->snapshot();
    } catch (const ModuleHostLost& lost) {
        throw std::runtime_error("cannot load the tool module \"" + modulePath_ + "\": " + lost.what());
    }
}

std::string LiveSession::moduleHostLine() const
{
    return "module host: " + moduleHost_.launch.description + " (" + client_->hello().what + ", process " +
           std::to_string(client_->pid()) + ") runs " + client_->loaded().module + ", loaded by " +
           client_->loaded().loader;
}

// The line is parsed before undone_ is cleared, so that a line parseStep throws on costs neither
// the redo list nor a line in the recording.
LiveStep LiveSession::step(const std::string& line, bool continuesGesture)
{
    stopIfStopped();
    // A redraw is the host's own, no edit: what was undone can still be redone.
    if (parseStep(line).kind != StepKind::Redraw)
        undone_.clear();
    return play(line, continuesGesture);
}

// Records the step, then plays it, with three ways out: a lost host goes to survive, a failure the
// tool reports is retracted and the session replayed, and a success joins carriedOut_. redo calls
// this directly, as step would clear the gestures still waiting in undone_.
LiveStep LiveSession::play(const std::string& line, bool continuesGesture)
{
    Step step = parseStep(line);
    step.line = recording_.append(step.text);
    StepDone done;
    try {
        done = client_->play(step, StepAnswerForm::Full);
    } catch (const ModuleHostLost& lost) {
        return survive(step, lost);
    }
    const StepRecord& record = done.record;
    LiveStep answer;
    answer.ok = record.failure.empty();
    answer.lines = stepLines(record);
    answer.buildSeconds = record.buildSeconds;
    panel_ = record.panel;
    if (answer.ok) {
        // Runs parallel to carriedOut_, one flag per step: a press and two moves give true, false,
        // false, which undo reads backwards to find the press.
        startsGesture_.push_back(!continuesGesture && step.kind != StepKind::Move && step.kind != StepKind::Redraw);
        carriedOut_.push_back(std::move(step));
        transcript_.insert(transcript_.end(), answer.lines.begin(), answer.lines.end());
        // Raised before takeChange, which takes version_ - 1 as the version the change starts from
        // and puts version_ into the state.
        ++version_;
        answer.change = takeChange(done);
        return answer;
    }
    answer.failure = done.failureMessage;
    recording_.retract(record.failure);
    // A failed step may have changed the host before it failed, so the host is replaced rather
    // than kept. The replay is an argument, so it has finished, with view_ and panel_ renewed,
    // before finishAnswer reads them.
    finishAnswer(answer, replayRecording());
    return answer;
}

// Closes an answer whose change came from comparing views. The version is raised before smallState
// reads it: from version 7, the change says from 7 and its state says version 8.
void LiveSession::finishAnswer(LiveStep& answer, StateChange change)
{
    transcript_.insert(transcript_.end(), answer.lines.begin(), answer.lines.end());
    ++version_;
    change.from = version_ - 1;
    change.state = smallState();
    answer.change = std::move(change);
}

LiveStep LiveSession::undo()
{
    stopIfStopped();
    if (carriedOut_.size() <= start_)
        throw NothingToDo("nothing to undo: every step carried out is of the session's start");
    // A drag is its press and every move after it.
    size_t first = carriedOut_.size() - 1;
    // With start_ 2 and flags true, false, false at places 2 to 4, first goes from 4 to 2 and the
    // whole drag is taken. It stops at start_ in any case, so the start's steps stay.
    while (first > start_ && !startsGesture_[first])
        --first;
    LiveStep answer;
    answer.ok = true;
    std::vector<int> lines;
    std::vector<std::string> gesture;
    for (size_t i = first; i < carriedOut_.size(); ++i) {
        // The line number in the recording, not the place in carriedOut_: failed steps keep their
        // lines as comments, so the two can differ.
        lines.push_back(carriedOut_[i].line);
        gesture.push_back(carriedOut_[i].text);
        answer.lines.push_back("# undone: " + carriedOut_[i].text);
    }
    recording_.markLines(lines, "undone");
    carriedOut_.resize(first);
    startsGesture_.resize(first);
    undone_.push_back(std::move(gesture));
    finishAnswer(answer, replayRecording());
    return answer;
}

LiveStep LiveSession::redo()
{
    stopIfStopped();
    if (undone_.empty())
        throw NothingToDo("nothing to redo: no gesture was undone since the last step");
    std::vector<std::string> gesture = std::move(undone_.back());
    undone_.pop_back();
    // A copy, because play changes view_ in place and the answer needs the view from before the
    // gesture.
    HostView was = view_;
    uint64_t versionWas = version_;
    std::vector<std::string> transcriptWas = transcript_;
    LiveStep answer;
    answer.ok = true;
    for (size_t i = 0; i < gesture.size(); ++i) {
        // Only the first step may start a gesture, so that a later undo takes them together again.
        // If one fails, the steps before it stay carried out.
        LiveStep done = play(gesture[i], i > 0);
        answer.lines.insert(answer.lines.end(), done.lines.begin(), done.lines.end());
        if (!done.ok) {
            answer.ok = false;
            answer.failure = done.failure;
            break;
        }
    }
    // One version for the whole gesture, its change made against the view
    // the page held before it.
    version_ = versionWas;
    transcript_ = std::move(transcriptWas);
    finishAnswer(answer, difference(was, view_));
    return answer;
}

// The step is in the recording but not yet in carriedOut_, so the replay leaves it out and does
// not meet the same crash or hang again.
LiveStep LiveSession::survive(const Step& step, const ModuleHostLost& lost)
{
    const char* as = lost.hung ? "hung" : "crashed";
    recording_.mark(as, lost.how);
    LiveStep answer;
    answer.lines = {"# " + std::string(as) + ": " + step.text + " (" + lost.how + ")"};
    answer.failure = "step " + std::to_string(step.line) + " " + (lost.hung ? "hung" : "crashed") +
                     " the module host (" + lost.how + "); a new module host played the session again. " +
                     lost.what();
    finishAnswer(answer, replayRecording());
    return answer;
}

// Quiet answers are enough here, since one snapshot at the end gives the whole state. The panel is
// taken from the step records instead, so it is cleared first and follows each step. A step that
// succeeded before but fails now means the session can't be rebuilt, which stops it for good.
StateChange LiveSession::replayRecording()
{
    try {
        client_.reset();
        client_ = std::make_unique<ModuleClient>(moduleHost_.launch, *mesh_, modulePath_, moduleHost_.stepTimeout);
        panel_.reset();
        for (const Step& step : carriedOut_) {
            StepDone done = client_->play(step, StepAnswerForm::Quiet);
            if (!done.record.failure.empty())
                throw std::runtime_error("the tool did not repeat step " + std::to_string(step.line) + " \"" +
                                         step.text + "\" when the session was played again: " +
                                         done.record.failure);
            panel_ = done.record.panel;
        }
        return takeView(client_->snapshot());
    } catch (const std::runtime_error& e) {
        stopped_ = e.what();
        throw std::runtime_error(e.what());
    }
}

std::vector<bool> LiveSession::selection() const
{
    return {view_.selected.begin(), view_.selected.end()};
}

nlohmann::json LiveSession::smallState() const
{
    nlohmann::json marks = nlohmann::json::array();
    for (const ReplayMark& m : marksOf(view_.drawing))
        marks.push_back({{"label", m.label}, {"centre", pointJson(m.centre)}, {"radius", m.radius}});
    nlohmann::json messages = nlohmann::json::array();
    for (const ShownMessage& m : view_.messages)
        messages.push_back({m.first, m.second});

    return {
        {"primary", view_.primary},
        {"foreground", view_.foreground},
        {"background", view_.background},
        {"active", view_.active},
        {"drawing", drawingJson(view_.drawing)},
        {"marks", marks},
        {"panel", panel_ ? panelJson(*panel_) : nlohmann::json(nullptr)},
        {"messages", messages},
        {"steps", carriedOut_.size()},
        {"session", recording_.path()},
        {"saveTo", outMesh_.empty() ? nlohmann::json(nullptr) : nlohmann::json(outMesh_)},
        {"version", version_},
    };
}

// Does not check stopped_, so the last view can still be read after the session has stopped.
nlohmann::json LiveSession::state() const
{
    std::vector<bool> selected = selection();
    nlohmann::json state = smallState();
    state["mesh"] = meshData(*mesh_, view_.positions, &selected);
    nlohmann::json handles = nlohmann::json::array();
    for (const Handle& h : view_.handles)
        handles.push_back({{"index", h.index}, {"position", pointJson(h.position)}});
    state["handles"] = std::move(handles);
    state["transcript"] = transcript_;
    return state;
}

// Applies the host's change to view_ and copies the same arrays into the answer, so the page and
// the server make the same update. Indices and positions are parallel: entry k of one belongs to
// entry k of the other.
StateChange LiveSession::takeChange(const StepDone& done)
{
    const HostChange& host = *done.change;
    StateChange change;
    change.movedPoints = done.record.moved;
    change.movedPositions = host.movedPositions;
    for (size_t k = 0; k < change.movedPoints.size(); ++k)
        view_.positions.at(change.movedPoints[k]) = change.movedPositions[k];
    change.handleCount = host.handleCount;
    change.handleSlots = host.handleSlots;
    change.handleIndices = host.handleIndices;
    change.handlePositions = host.handlePositions;
    // Resized before the slots are filled: when the list grows from 3 handles to 4, slot 3 must
    // exist. A shorter list needs no slots for the handles dropped.
    view_.handles.resize(host.handleCount);
    for (size_t k = 0; k < host.handleSlots.size(); ++k)
        view_.handles[host.handleSlots[k]] = Handle{host.handleIndices[k], host.handlePositions[k]};
    if (host.selected) {
        if (host.selected->size() != view_.selected.size())
            throw std::runtime_error("the module host sent a selection of " + std::to_string(host.selected->size()) +
                                     " points for a mesh of " + std::to_string(view_.selected.size()));
        view_.selected = *host.selected;
        change.pointSelected = view_.selected;
    }
    if (host.drawing)
        view_.drawing = *host.drawing;
    // The record holds this step's messages, so they are added, while the layers and the active
    // flag are replaced whole.
    view_.messages.insert(view_.messages.end(), done.record.messages.begin(), done.record.messages.end());
    view_.primary = host.primary;
    view_.foreground = host.foreground;
    view_.background = host.background;
    view_.active = host.active;
    change.from = version_ - 1;
    change.state = smallState();
    return change;
}

StateChange LiveSession::takeView(HostView now)
{
    StateChange change = difference(view_, now);
    view_ = std::move(now);
    return change;
}

// Compares by bits, not by value: 0.0 and -0.0 are equal as doubles but count as a move here,
// which keeps the page's positions exact. Handles are compared place by place, so going from A, B,
// C to A, C gives count 2 and slot 1 alone. The caller fills in from and state.
StateChange LiveSession::difference(const HostView& was, const HostView& now)
{
    StateChange change;
    for (size_t i = 0; i < now.positions.size() && i < was.positions.size(); ++i) {
        if (std::memcmp(&now.positions[i], &was.positions[i], sizeof(Vec3d)) != 0) {
            change.movedPoints.push_back(static_cast<uint32_t>(i));
            change.movedPositions.push_back(now.positions[i]);
        }
    }
    change.handleCount = now.handles.size();
    for (size_t i = 0; i < now.handles.size(); ++i) {
        const Handle& h = now.handles[i];
        if (i < was.handles.size() && was.handles[i].index == h.index &&
            std::memcmp(&was.handles[i].position, &h.position, sizeof(Vec3d)) == 0)
            continue;
        change.handleSlots.push_back(static_cast<uint32_t>(i));
        change.handleIndices.push_back(h.index);
        change.handlePositions.push_back(h.position);
    }
    if (now.selected != was.selected)
        change.pointSelected = now.selected;
    return change;
}

nlohmann::json changeJson(const StateChange& change)
{
    nlohmann::json json = {
        {"from", change.from},
        {"state", change.state},
        {"moved", {{"points", base64(change.movedPoints)}, {"positions", base64(change.movedPositions)}}},
        {"handles",
         {{"count", change.handleCount},
          {"slots", base64(change.handleSlots)},
          {"indices", base64(change.handleIndices)},
          {"positions", base64(change.handlePositions)}}},
    };
    // The key is left out when the selection did not change; an empty selection that did change is
    // still sent.
    if (change.pointSelected)
        json["pointSelected"] = base64(*change.pointSelected);
    return json;
}

void LiveSession::declareSave(OutputFiles& files) const
{
    // The recording is the session this run reads: never replaced.
    files.reads(RunInput::Session, recording_.path());
    // The built-in sample has no path, so there is no mesh file to declare.
    if (!meshPath_.empty())
        files.reads(RunInput::Mesh, meshPath_);
    files.reads(RunInput::Module, modulePath_);
    files.declare(outMesh_, RunInput::Mesh);
}

// Makes the same declarations as save but stages nothing, so what they refuse is known before
// there is an edit to save.
void LiveSession::checkSave() const
{
    OutputFiles files;
    declareSave(files);
}

void LiveSession::stopIfStopped() const
{
    if (!stopped_.empty())
        throw std::runtime_error("the session stopped: " + stopped_ + "; " + recording_.path() +
                                 " holds every step carried out, so simhost run can play it again");
}

std::string LiveSession::saveAsTest(const std::string& testsDir, const std::string& simhost) const
{
    stopIfStopped();
    // Passes the mesh as loaded, not the edited positions, because replaying the recording makes
    // the edits again. The cli:: is needed: the plain name would find this member function.
    return cli::saveAsTest(testsDir, recording_.path(), *mesh_, meshPath_, simhost);
}

std::string LiveSession::save() const
{
    stopIfStopped();
    OutputFiles files;
    declareSave(files);
    std::string text;
    try {
        // Made from view_, without asking the host, and before anything is staged, so that a
        // MeshChanged leaves the output as it was.
        text = objText(*mesh_, view_.positions);
    } catch (const MeshChanged& change) {
        throw MeshChanged(change, "; nothing was written");
    }
    files.stage(outMesh_, text);
    files.commit();
    return outMesh_;
}

}  // namespace simhost::cli
