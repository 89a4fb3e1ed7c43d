// The picture of a run, drawn with cairo: the mesh seen along an axis,
// lightly; the moving points before (hollow) and after (filled); the tool's
// last overlay with its picked points numbered; and the handles, numbered
// where the numbers can be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simhost/session/run_record.h"

namespace simhost::cli {

// The direction the mesh is seen along: from the positive side of the axis.
enum class Axis { X, Y, Z };

// Model coordinates to picture coordinates (pixels, y down).
struct View {
    Axis   axis = Axis::Z;
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    int    width = 900;
    int    height = 675;

    // Fits every mesh point, before and after, and every handle.
    static View fit(const RunResult& result, Axis axis, int width = 900, int height = 675);
    void toPicture(const Vec3d& p, double* x, double* y) const;
};

enum class PictureFormat { Png, Svg };

struct PictureOptions {
    Axis axis = Axis::Z;
    bool allHandleNumbers = false;  // number every handle, however many
};

// How many handles get their number without allHandleNumbers: every handle
// up to this many; beyond it only the picked points, and the moving points
// while they are at most kMovingNumbers.
inline constexpr size_t kHandleNumbers = 60;
inline constexpr size_t kMovingNumbers = 30;

// The format a picture's file name asks for (".png" or ".svg", in any case).
std::optional<PictureFormat> pictureFormatOf(const std::string& path);

// Writes the picture to path. Throws std::runtime_error when cairo cannot.
void drawPicture(const RunResult& result, const PictureOptions& options, PictureFormat format,
                 const std::string& path);

// The handles whose numbers the picture shows, by the rules above.
std::vector<int32_t> numberedHandles(const RunResult& result, const View& view, bool allHandleNumbers);

// Frees cairo's and the font library's process-wide caches; call once no
// more pictures will be drawn, so that leak checkers see only real leaks.
void releaseDrawingCaches();

}  // namespace simhost::cli
