/*
 * Keeps, for each step of a run, the points that changed since the step before and the overlay
 * drawn, then writes them all as one page with its data embedded as JSON. Recording compares the
 * host with the positions left by the previous call, so steps must be recorded in order. Before
 * writing, the differences are played forward from the mesh's start positions, giving one entry
 * per step that covers every point moved at any time in the run.
 */
#include "simhost/outputs/replay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "simhost/session/overlay_sight.h"
#include "simhost/outputs/replay_page.h"
#include "simhost/session/transcript.h"

namespace simhost::cli {

namespace {

// A step that moves every moving point by one offset, to within this part
// of the mesh's size, is stored as that offset.
constexpr double kShiftTolerance = 1e-9;

// The diagonal of the bounding box: a box of 3 by 4 by 0 gives 5, and so a tolerance of 5e-9. An
// empty mesh returns early because front() needs a point.
double meshSize(const Mesh& mesh)
{
    if (mesh.points().empty())
        return 0.0;
    Vec3d low = mesh.points().front().position;
    Vec3d high = low;
    for (const MeshPoint& p : mesh.points()) {
        low = {std::min(low.x, p.position.x), std::min(low.y, p.position.y), std::min(low.z, p.position.z)};
        high = {std::max(high.x, p.position.x), std::max(high.y, p.position.y), std::max(high.z, p.position.z)};
    }
    return std::hypot(high.x - low.x, high.y - low.y, high.z - low.z);
}

}  // namespace

ReplayRecorder::ReplayRecorder(const ObjMesh& mesh) : mesh_(mesh), tolerance_(kShiftTolerance * meshSize(mesh.mesh))
{
    for (const MeshPoint& p : mesh.mesh.points())
        current_.push_back(p.position);
}

bool ReplayRecorder::sameShift(const Vec3d& start, const Vec3d& now, const Vec3d& shift) const
{
    return std::fabs(start.x + shift.x - now.x) <= tolerance_ && std::fabs(start.y + shift.y - now.y) <= tolerance_ &&
           std::fabs(start.z + shift.z - now.z) <= tolerance_;
}

void ReplayRecorder::record(const StepRecord& step, std::string text, const Host& host)
{
    Step s;
    s.line = step.line;
    s.text = step.text;
    s.transcript = std::move(text);
    s.panel = step.panel;
    const std::vector<WireCall>& drawing = host.lastDrawing();
    // Consecutive steps with an equal drawing share one copy. Every stored step has a drawing, so
    // the dereference is valid.
    if (!steps_.empty() && *steps_.back().drawing == drawing)
        s.drawing = steps_.back().drawing;
    else
        s.drawing = std::make_shared<const std::vector<WireCall>>(drawing);

    const std::vector<MeshPoint>& start = mesh_.mesh.points();
    std::vector<int32_t> changed;
    std::vector<Vec3d> positions;
    for (size_t i = 0; i < current_.size(); ++i) {
        Vec3d now = host.positionOf(static_cast<int32_t>(i));
        // Compared with the previous step, not the start: a point that returns to its start is a
        // change too.
        if (now == current_[i])
            continue;
        current_[i] = now;
        changed.push_back(static_cast<int32_t>(i));
        positions.push_back(now);
    }
    if (!changed.empty()) {
        const Vec3d& first = start[static_cast<size_t>(changed.front())].position;
        // Measured from the start position, not from the previous step: a point dragged from x = 0
        // to 1 and then to 3 stores 3, so rounding doesn't add up over a long drag.
        Vec3d shift{positions.front().x - first.x, positions.front().y - first.y, positions.front().z - first.z};
        bool together = true;
        for (size_t k = 0; k < changed.size() && together; ++k)
            together = sameShift(start[static_cast<size_t>(changed[k])].position, positions[k], shift);
        if (together)
            s.change.shift = shift;
        else
            s.change.positions = std::move(positions);
        // A drag moves the same points at every step: keep one list of them.
        for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
            // Steps that moved nothing have no list and are passed over; only the latest list is
            // compared.
            if (it->change.points) {
                if (*it->change.points == changed)
                    s.change.points = it->change.points;
                break;
            }
        }
        // A step without changes keeps a null list, which moves() takes as "nothing moved".
        if (!s.change.points)
            s.change.points = std::make_shared<const std::vector<int32_t>>(std::move(changed));
    }
    steps_.push_back(std::move(s));
}

// The union over all steps, in ascending order because it is read back from flags. This order is
// the layout of every positions array in the page.
std::vector<int32_t> ReplayRecorder::movingPoints() const
{
    std::vector<bool> moved(current_.size(), false);
    for (const Step& s : steps_) {
        if (s.change.points) {
            for (int32_t point : *s.change.points)
                moved[static_cast<size_t>(point)] = true;
        }
    }
    std::vector<int32_t> points;
    for (size_t i = 0; i < moved.size(); ++i) {
        if (moved[i])
            points.push_back(static_cast<int32_t>(i));
    }
    return points;
}

std::vector<ReplayMoves> ReplayRecorder::moves() const
{
    std::vector<int32_t> moving = movingPoints();
    // From mesh index to place in the moving list: with moving points 4 and 7, slot[7] is 1. The
    // -1 of other points is never used below, since the list was gathered from these same steps.
    std::vector<int32_t> slot(current_.size(), -1);
    std::vector<Vec3d> start;
    for (size_t k = 0; k < moving.size(); ++k) {
        slot[static_cast<size_t>(moving[k])] = static_cast<int32_t>(k);
        start.push_back(mesh_.mesh.points()[static_cast<size_t>(moving[k])].position);
    }
    std::vector<Vec3d> now = start;
    std::vector<ReplayMoves> result;
    for (const Step& s : steps_) {
        ReplayMoves moves;
        if (!s.change.points) {
            // Still steps get an entry too, because data() pairs entries and steps by index.
            result.push_back(moves);
            continue;
        }
        const std::vector<int32_t>& points = *s.change.points;
        for (size_t k = 0; k < points.size(); ++k) {
            size_t m = static_cast<size_t>(slot[static_cast<size_t>(points[k])]);
            if (s.change.shift)
                now[m] = {start[m].x + s.change.shift->x, start[m].y + s.change.shift->y, start[m].z + s.change.shift->z};
            else
                now[m] = s.change.positions[k];
        }
        // The step's points may have moved together while others that moved
        // before stay behind: then the page gets every position.
        Vec3d shift{now[0].x - start[0].x, now[0].y - start[0].y, now[0].z - start[0].z};
        // The recorded shift is preferred to the one worked out from now[0], which may carry
        // rounding or belong to a point this step left alone. If 4 and 7 move by 1 and then 7
        // alone goes to 3, point 4 fails the test against 3 and all positions are stored.
        if (s.change.shift)
            shift = *s.change.shift;
        bool together = true;
        for (size_t m = 0; m < now.size() && together; ++m)
            together = sameShift(start[m], now[m], shift);
        if (together) {
            moves.kind = ReplayMoves::Kind::Shift;
            moves.shift = shift;
        } else {
            moves.kind = ReplayMoves::Kind::Positions;
            moves.positions = now;
        }
        result.push_back(std::move(moves));
    }
    return result;
}

nlohmann::json ReplayRecorder::data(const std::string& title) const
{
    std::vector<Vec3d> start;
    for (const MeshPoint& p : mesh_.mesh.points())
        start.push_back(p.position);
    std::vector<int32_t> moving = movingPoints();

    std::vector<ReplayMoves> stepMoves = moves();
    nlohmann::json steps = nlohmann::json::array();
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        nlohmann::json marks = nlohmann::json::array();
        for (const ReplayMark& m : marksOf(*s.drawing))
            marks.push_back({{"label", m.label}, {"centre", pointJson(m.centre)}, {"radius", m.radius}});
        // Stays null for a step that moved no point.
        nlohmann::json moves = nullptr;
        if (stepMoves[i].kind == ReplayMoves::Kind::Shift)
            moves = {{"shift", pointJson(stepMoves[i].shift)}};
        else if (stepMoves[i].kind == ReplayMoves::Kind::Positions)
            moves = {{"positions", base64(stepMoves[i].positions)}};
        steps.push_back({
            {"line", s.line},
            {"step", s.text},
            {"transcript", s.transcript},
            {"panel", s.panel ? panelJson(*s.panel) : nlohmann::json(nullptr)},
            {"drawing", drawingJson(*s.drawing)},
            {"marks", marks},
            {"moves", moves},
        });
    }
    // The mesh goes out at its start positions because the shifts count from there.
    nlohmann::json page = meshData(mesh_, start);
    page["title"] = title;
    page["moving"] = base64(moving);
    page["steps"] = steps;
    return page;
}

void ReplayRecorder::writePage(std::ostream& out, const std::string& title) const
{
    // Invalid UTF-8 in a text is replaced; the default handler would throw.
    std::string json = data(title).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out << kReplayPageHead;
    // "<" appears only inside strings; escaped, no text can end the script.
    size_t from = 0;
    // Copies the stretches between the matches unchanged; a JSON parser reads the escape back as
    // "<".
    for (size_t at = json.find('<'); at != std::string::npos; at = json.find('<', from)) {
        out.write(json.data() + from, static_cast<std::streamsize>(at - from));
        out << "\\u003c";
        from = at + 1;
    }
    out.write(json.data() + from, static_cast<std::streamsize>(json.size() - from));
    out << kReplayPageTail;
}

void ReplayRecorder::writeFile(const std::string& path, const std::string& title) const
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    writePage(file, title);
    // Closing flushes the buffer, so the one test after it catches a failed open, write or flush.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write \"" + path + "\"");
}

}  // namespace simhost::cli
