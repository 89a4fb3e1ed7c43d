/*
 * Builds a small mesh in memory and supplies a fixed session script that picks points on it by
 * coordinate, so a changed coordinate in one has to be matched in the other.
 */
#include "simhost/session/demo.h"

namespace simhost::cli {

ObjMesh sampleMesh()
{
    ObjMesh sample;
    sample.layerNames = {"square", "grid"};
    Mesh& mesh = sample.mesh;
    int32_t a = mesh.addPoint(1, {1, 4, 0});
    int32_t b = mesh.addPoint(1, {2, 4, 0});
    int32_t c = mesh.addPoint(1, {2, 5, 0});
    int32_t d = mesh.addPoint(1, {1, 5, 0});
    mesh.addPolygon(1, {a, b, c, d});
    // Keeps the index addPoint gave each grid point, so neighbouring quads share corners; row 0,
    // column 2 is the point (8, -3, 0).
    int32_t grid[3][3];
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            grid[row][column] = mesh.addPoint(2, {4.0 * column, -3.0 + 3.0 * row, 0});
    }
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // The corners go round the quad, not row by row, which would make its outline cross
            // itself.
            mesh.addPolygon(2, {grid[row][column], grid[row][column + 1], grid[row + 1][column + 1],
                                grid[row + 1][column]});
        }
    }
    return sample;
}

const std::string& demoSession()
{
    // Built once, on the first call, so the returned reference stays valid between calls.
    static const std::string text = R"(# The sample mesh: layer 1 is a small square, layer 2 a grid of four quads.
primary 1
foreground 1
background 2
select layer 1          # the square's four points are the moving points
activate
panel                   # open the tool's panel
pick ctrl at 0 -3 0     # Ctrl + left button: the line start, a grid corner
pick ctrl at 8 3 0      # Ctrl + left button: the line end, the opposite corner
pick at 1 4 0           # left button: the object point; the square lands on the line
drag right 2.5 0 0      # right button: fast, the full travel along the line
type Percent 0.8        # 80 % of the way from the line start
redraw                  # the host redraws its viewports
show
)";
    return text;
}

}  // namespace simhost::cli
