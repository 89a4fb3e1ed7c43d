/*
 * Runs a session whose steps arrive one line at a time, keeping the tool loaded in a StepPlayer
 * between them. LiveSession::step parses a line, appends it to the recording and plays it. A step
 * that succeeds joins carriedOut_; one that fails is retracted from the recording, and the steps
 * in carriedOut_ are played again on a new player, so that the host matches the steps that were
 * kept. The state and the saved mesh are both read from the current player's host.
 */
#include "simhost/cli/serve_session.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "simhost/cli/replay.h"
#include "simhost/cli/session.h"
#include "simhost/cli/transcript.h"

namespace simhost::cli {

namespace {

// Given to parseSession in place of a file name; parseLine takes it off error messages again.
constexpr const char* kStepName = "step";

// A final line break adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The one step of a line; SessionError without the file and line prefix.
Step parseLine(const std::string& line)
{
    // A line break would let one call carry several steps, of which just the first would be
    // returned below.
    for (char c : line) {
        if (c == '\n' || c == '\r')
            throw SessionError("a step is one line: it holds a line break");
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and being
        // refused where char is signed. Tabs are allowed.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            throw SessionError("a step holds no control characters");
    }
    Session session;
    try {
        session = parseSession(line, kStepName);
    } catch (const SessionError& e) {
        std::string prefix = stepMessage(kStepName, 1, "");
        std::string what = e.what();
        throw SessionError(what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what);
    }
    if (session.steps.empty())
        throw SessionError("the line holds no step, only blanks or a comment");
    return session.steps.front();
}

}  // namespace

// mesh_ keeps its own share of the mesh, because replayRecording hands the same mesh to each new
// player.
LiveSession::LiveSession(std::shared_ptr<const ObjMesh> mesh, const std::string& meshPath,
                         const std::string& modulePath, Recording recording, std::string outMesh)
    : mesh_(mesh), meshPath_(meshPath), modulePath_(modulePath), recording_(std::move(recording)),
      outMesh_(std::move(outMesh)), player_(std::make_unique<StepPlayer>(std::move(mesh), modulePath))
{
}

LiveStep LiveSession::step(const std::string& line)
{
    Step step = parseLine(line);
    step.line = recording_.append(step.text);
    if (beforeStep)
        beforeStep(step.line, step.text);
    StepRecord record = player_->play(step);
    LiveStep answer;
    answer.ok = record.failure.empty();
    answer.lines = linesOf(stepText(record));
    panel_ = record.panel;
    if (answer.ok) {
        carriedOut_.push_back(std::move(step));
    } else {
        // Has to be asked before the replay: the message includes the tool's last message, which
        // goes with the player that failed.
        answer.failure = player_->failureMessage(record);
        recording_.retract(record.failure);
        // Also sets panel_ again, replacing the failed step's panel with that of the last step
        // kept.
        replayRecording();
    }
    // The lines of a failed step stay in the transcript, although the step itself is in neither
    // carriedOut_ nor the recording.
    transcript_.insert(transcript_.end(), answer.lines.begin(), answer.lines.end());
    return answer;
}

// A failed step leaves the host as it was at the failure, possibly changed in part. Starting
// afresh and playing the kept steps brings back the state before it, provided the tool repeats
// itself.
void LiveSession::replayRecording()
{
    // The old player is destroyed before the new one is made, so the two never exist side by side.
    player_.reset();
    player_ = std::make_unique<StepPlayer>(mesh_, modulePath_);
    panel_.reset();
    for (const Step& step : carriedOut_) {
        // The callback hears of replayed steps again, with the line numbers they had the first
        // time.
        if (beforeStep)
            beforeStep(step.line, step.text);
        StepRecord record = player_->play(step);
        // Thrown out of step(), so the caller gets no LiveStep for the line that set off the
        // replay.
        if (!record.failure.empty())
            throw std::runtime_error("the tool did not repeat step " + std::to_string(step.line) + " \"" + step.text +
                                     "\" when the session was played again: " + record.failure);
        panel_ = record.panel;
    }
}

// Current positions in point order, the order in which mesh_ holds its points, as meshData and
// objText take the two together.
std::vector<Vec3d> LiveSession::positions() const
{
    const Host& host = player_->host();
    std::vector<Vec3d> positions;
    positions.reserve(host.mesh().points().size());
    for (size_t i = 0; i < host.mesh().points().size(); ++i)
        positions.push_back(host.positionOf(static_cast<int32_t>(i)));
    return positions;
}

nlohmann::json LiveSession::state() const
{
    const Host& host = player_->host();
    const Mesh& mesh = host.mesh();
    std::vector<bool> selected;
    selected.reserve(mesh.points().size());
    for (const MeshPoint& p : mesh.points())
        selected.push_back(p.selected);

    nlohmann::json handles = nlohmann::json::array();
    for (const Handle& h : host.handles())
        handles.push_back({{"index", h.index}, {"position", pointJson(h.position)}});
    nlohmann::json marks = nlohmann::json::array();
    for (const ReplayMark& m : marksOf(host.lastDrawing()))
        marks.push_back({{"label", m.label}, {"centre", pointJson(m.centre)}, {"radius", m.radius}});
    nlohmann::json messages = nlohmann::json::array();
    for (const ShownMessage& m : host.messages)
        messages.push_back({m.first, m.second});

    // "steps" counts the steps carried out, while "transcript" also holds failed ones. The panel
    // and the save path are null where there is none.
    return {
        {"mesh", meshData(*mesh_, positions(), &selected)},
        {"primary", mesh.primary()},
        {"foreground", mesh.foreground()},
        {"background", mesh.background()},
        {"active", host.active()},
        {"handles", handles},
        {"drawing", drawingJson(host.lastDrawing())},
        {"marks", marks},
        {"panel", panel_ ? panelJson(*panel_) : nlohmann::json(nullptr)},
        {"messages", messages},
        {"transcript", transcript_},
        {"steps", carriedOut_.size()},
        {"session", recording_.path()},
        {"saveTo", outMesh_.empty() ? nlohmann::json(nullptr) : nlohmann::json(outMesh_)},
    };
}

// Shared by checkSave and save, so that the check makes exactly the declarations a save would
// make.
void LiveSession::declareSave(OutputFiles& files) const
{
    // The recording is the session this run reads: never replaced.
    files.reads(RunInput::Session, recording_.path());
    if (!meshPath_.empty())
        files.reads(RunInput::Mesh, meshPath_);
    files.reads(RunInput::Module, modulePath_);
    files.declare(outMesh_, RunInput::Mesh);
}

// Makes the declarations on a temporary OutputFiles and stops there: nothing is staged or
// committed.
void LiveSession::checkSave() const
{
    OutputFiles files;
    declareSave(files);
}

// Writes the positions as they are now. Each call starts with a new OutputFiles, so a session can
// be saved again after further steps.
std::string LiveSession::save() const
{
    OutputFiles files;
    declareSave(files);
    files.stage(outMesh_, objText(*mesh_, positions()));
    files.commit();
    return outMesh_;
}

}  // namespace simhost::cli
