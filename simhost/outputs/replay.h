// The replay of a session: what the host held after every step, recorded as
// the session plays, and written as one self-contained HTML page that shows
// the mesh in 3D with a step slider, the tool's overlay and its panel.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "simhost/obj/obj_mesh.h"
#include "simhost/outputs/page_data.h"
#include "simhost/session/run_record.h"
#include "simhost/host.h"

namespace simhost::cli {

// Where the points that move stand after one step.
struct ReplayMoves {
    enum class Kind { Unchanged, Shift, Positions };
    Kind               kind = Kind::Unchanged;
    Vec3d              shift;      // Shift: every moving point's offset from where it started
    std::vector<Vec3d> positions;  // Positions: one per moving point, in movingPoints() order
};

// In a build without the replay page (the 32-bit build) a recorder cannot
// be made: its constructor throws std::runtime_error with the reason.
class ReplayRecorder {
public:
    // The mesh as it was before the session; it must outlive the recorder.
    explicit ReplayRecorder(const ObjMesh& mesh);

    // Records the step that just ran: its text form (stepText), its panel
    // values, the tool's last drawing and the host's positions.
    void record(const StepRecord& step, std::string text, const Host& host);

    size_t stepCount() const { return steps_.size(); }
    // Every point that stands elsewhere after some step than it did before
    // it, in point order: the points whose paths the replay shows.
    std::vector<int32_t> movingPoints() const;
    // The moves of each step as the page receives them: a step that moves
    // every moving point by one offset from its start is stored as that
    // offset, within a billionth of the mesh's size.
    std::vector<ReplayMoves> moves() const;

    // The page's data.
    nlohmann::json data(const std::string& title) const;
    // The whole page: the viewer with its 3D library, and the data.
    void writePage(std::ostream& out, const std::string& title) const;
    // The page written to path. Throws std::runtime_error when it cannot be.
    void writeFile(const std::string& path, const std::string& title) const;

private:
    // The points a step moved, and where: as one offset from their starts
    // or, when they did not move together, point by point.
    struct Change {
        std::shared_ptr<const std::vector<int32_t>> points;
        std::optional<Vec3d>                        shift;
        std::vector<Vec3d>                          positions;
    };
    struct Step {
        int                                          line = 0;
        std::string                                  text;
        std::string                                  transcript;
        std::optional<PanelValues>                   panel;
        std::shared_ptr<const std::vector<WireCall>> drawing;
        Change                                       change;
    };

    bool sameShift(const Vec3d& start, const Vec3d& now, const Vec3d& shift) const;

    const ObjMesh&     mesh_;
    double             tolerance_ = 0.0;
    std::vector<Vec3d> current_;  // every point, after the last recorded step
    std::vector<Step>  steps_;
};

}  // namespace simhost::cli
