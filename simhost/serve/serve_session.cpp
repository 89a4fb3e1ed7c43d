#include "simhost/serve/serve_session.h"

#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "simhost/outputs/page_data.h"
#include "simhost/session/session.h"
#include "simhost/session/transcript.h"

namespace simhost::cli {

namespace {

}  // namespace

LiveSession::LiveSession(std::shared_ptr<const ObjMesh> mesh, const std::string& meshPath,
                         const std::string& modulePath, Recording recording, std::string outMesh)
    : mesh_(mesh), meshPath_(meshPath), modulePath_(modulePath), recording_(std::move(recording)),
      outMesh_(std::move(outMesh)), player_(std::make_unique<StepPlayer>(std::move(mesh), modulePath)),
      lastPositions_(positions()), lastSelection_(selection()), lastHandles_(player_->host().handles())
{
}

LiveStep LiveSession::step(const std::string& line)
{
    stopIfStopped();
    Step step = parseStep(line);
    step.line = recording_.append(step.text);
    if (beforeStep)
        beforeStep(step.line, step.text);
    StepRecord record = player_->play(step);
    LiveStep answer;
    answer.ok = record.failure.empty();
    answer.lines = stepLines(record);
    panel_ = record.panel;
    if (answer.ok) {
        carriedOut_.push_back(std::move(step));
    } else {
        answer.failure = player_->failureMessage(record);
        recording_.retract(record.failure);
        try {
            replayRecording();
        } catch (const std::runtime_error& e) {
            stopped_ = e.what();
            throw;
        }
    }
    transcript_.insert(transcript_.end(), answer.lines.begin(), answer.lines.end());
    ++version_;
    answer.change = changeSince(answer.ok ? &record.moved : nullptr);
    return answer;
}

void LiveSession::replayRecording()
{
    player_.reset();
    player_ = std::make_unique<StepPlayer>(mesh_, modulePath_);
    panel_.reset();
    for (const Step& step : carriedOut_) {
        if (beforeStep)
            beforeStep(step.line, step.text);
        StepRecord record = player_->play(step);
        if (!record.failure.empty())
            throw std::runtime_error("the tool did not repeat step " + std::to_string(step.line) + " \"" + step.text +
                                     "\" when the session was played again: " + record.failure);
        panel_ = record.panel;
    }
}

std::vector<Vec3d> LiveSession::positions() const
{
    const Host& host = player_->host();
    std::vector<Vec3d> positions;
    positions.reserve(host.mesh().points().size());
    for (size_t i = 0; i < host.mesh().points().size(); ++i)
        positions.push_back(host.positionOf(static_cast<int32_t>(i)));
    return positions;
}

std::vector<bool> LiveSession::selection() const
{
    const Mesh& mesh = player_->host().mesh();
    std::vector<bool> selected;
    selected.reserve(mesh.points().size());
    for (const MeshPoint& p : mesh.points())
        selected.push_back(p.selected);
    return selected;
}

nlohmann::json LiveSession::smallState() const
{
    const Host& host = player_->host();
    const Mesh& mesh = host.mesh();
    nlohmann::json marks = nlohmann::json::array();
    for (const ReplayMark& m : marksOf(host.lastDrawing()))
        marks.push_back({{"label", m.label}, {"centre", pointJson(m.centre)}, {"radius", m.radius}});
    nlohmann::json messages = nlohmann::json::array();
    for (const ShownMessage& m : host.messages)
        messages.push_back({m.first, m.second});

    return {
        {"primary", mesh.primary()},
        {"foreground", mesh.foreground()},
        {"background", mesh.background()},
        {"active", host.active()},
        {"drawing", drawingJson(host.lastDrawing())},
        {"marks", marks},
        {"panel", panel_ ? panelJson(*panel_) : nlohmann::json(nullptr)},
        {"messages", messages},
        {"steps", carriedOut_.size()},
        {"session", recording_.path()},
        {"saveTo", outMesh_.empty() ? nlohmann::json(nullptr) : nlohmann::json(outMesh_)},
        {"version", version_},
    };
}

nlohmann::json LiveSession::state() const
{
    std::vector<bool> selected = selection();
    nlohmann::json state = smallState();
    state["mesh"] = meshData(*mesh_, positions(), &selected);
    nlohmann::json handles = nlohmann::json::array();
    for (const Handle& h : player_->host().handles())
        handles.push_back({{"index", h.index}, {"position", pointJson(h.position)}});
    state["handles"] = std::move(handles);
    state["transcript"] = transcript_;
    return state;
}

StateChange LiveSession::changeSince(const std::vector<uint32_t>* stepMoved)
{
    StateChange change;
    if (stepMoved != nullptr) {
        change.movedPoints = *stepMoved;
    } else {
        for (size_t i = 0; i < lastPositions_.size(); ++i) {
            Vec3d now = player_->host().positionOf(static_cast<int32_t>(i));
            if (std::memcmp(&now, &lastPositions_[i], sizeof(Vec3d)) != 0)
                change.movedPoints.push_back(static_cast<uint32_t>(i));
        }
    }
    change.movedPositions.reserve(change.movedPoints.size());
    for (uint32_t i : change.movedPoints) {
        change.movedPositions.push_back(player_->host().positionOf(static_cast<int32_t>(i)));
        lastPositions_[i] = change.movedPositions.back();
    }
    change.from = version_ - 1;
    change.state = smallState();
    // The handles: how many the tool offers, and each one whose point or
    // position differs from what the same place in the list held.
    const std::vector<Handle>& handles = player_->host().handles();
    change.handleCount = handles.size();
    for (size_t i = 0; i < handles.size(); ++i) {
        const Handle& h = handles[i];
        if (i < lastHandles_.size() && lastHandles_[i].index == h.index &&
            std::memcmp(&lastHandles_[i].position, &h.position, sizeof(Vec3d)) == 0)
            continue;
        change.handleSlots.push_back(static_cast<uint32_t>(i));
        change.handleIndices.push_back(h.index);
        change.handlePositions.push_back(h.position);
    }
    lastHandles_ = handles;

    std::vector<bool> selected = selection();
    if (selected != lastSelection_)
        change.pointSelected = std::vector<uint8_t>(selected.begin(), selected.end());
    lastSelection_ = std::move(selected);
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
    if (change.pointSelected)
        json["pointSelected"] = base64(*change.pointSelected);
    return json;
}

void LiveSession::declareSave(OutputFiles& files) const
{
    // The recording is the session this run reads: never replaced.
    files.reads(RunInput::Session, recording_.path());
    if (!meshPath_.empty())
        files.reads(RunInput::Mesh, meshPath_);
    files.reads(RunInput::Module, modulePath_);
    files.declare(outMesh_, RunInput::Mesh);
}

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

std::string LiveSession::save() const
{
    stopIfStopped();
    OutputFiles files;
    declareSave(files);
    files.stage(outMesh_, objText(*mesh_, positions()));
    files.commit();
    return outMesh_;
}

}  // namespace simhost::cli
