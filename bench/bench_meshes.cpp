/*
 * Fills a caller's mesh with one of two layouts, sized by the side gridSide derives from a point
 * count. Both builders start from an empty mesh and add the primary points first, so these take
 * the lowest indices. The benchmarks rely on this order when they pick points by index.
 */
#include "bench/bench_meshes.h"

#include <cmath>

namespace tavrobench {

int32_t gridSide(int64_t points)
{
    // Rounds to the nearest side, so the real count can differ from the request: 1000 gives 32,
    // hence 1024 points. The minimum of 2 leaves at least one quad to divide times by.
    auto side = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(points))));
    return side < 2 ? 2 : side;
}

BackgroundGrid makeBackgroundGridMesh(simhost::Mesh& mesh, int32_t side)
{
    mesh = simhost::Mesh{};
    mesh.setPrimary(kPrimaryLayer);
    mesh.setForeground({kPrimaryLayer});
    mesh.setBackground({kBackgroundLayer});
    for (int32_t i = 0; i < 8; ++i)
        mesh.addPoint(kPrimaryLayer, simhost::Vec3d{0.5 + i, 0.5, 1.0}, i < 4);

    mesh.points().reserve(mesh.points().size() + static_cast<size_t>(side) * side);
    int32_t first = static_cast<int32_t>(mesh.points().size());
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t column = 0; column < side; ++column)
            mesh.addPoint(kBackgroundLayer, simhost::Vec3d{double(column), double(row), 0.0});
    }
    // Background indices start after the 8 primary points: with side 32, at(1, 0) is 8 + 32 + 0 =
    // 40.
    auto at = [&](int32_t row, int32_t column) { return first + row * side + column; };
    for (int32_t row = 0; row + 1 < side; ++row) {
        for (int32_t column = 0; column + 1 < side; ++column) {
            mesh.addPolygon(kBackgroundLayer, {at(row, column), at(row, column + 1), at(row + 1, column + 1),
                                               at(row + 1, column)});
        }
    }
    return BackgroundGrid{side * side, (side - 1) * (side - 1)};
}

int32_t makeDragMesh(simhost::Mesh& mesh, int32_t side)
{
    mesh = simhost::Mesh{};
    mesh.setPrimary(kPrimaryLayer);
    mesh.setForeground({kPrimaryLayer});
    mesh.setBackground({kBackgroundLayer});
    mesh.points().reserve(static_cast<size_t>(side) * side + 2);
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t column = 0; column < side; ++column)
            mesh.addPoint(kPrimaryLayer, simhost::Vec3d{double(column), double(row), 1.0});
    }
    // The line follows the grid, so lineStart equals side * side and index 0 stays a primary
    // point.
    int32_t lineStart = mesh.addPoint(kBackgroundLayer, simhost::Vec3d{0.0, 0.0, 0.0});
    mesh.addPoint(kBackgroundLayer, simhost::Vec3d{10.0, 0.0, 0.0});
    return lineStart;
}

}  // namespace tavrobench
