// The command line's reading and drawing of big meshes: an OBJ grid of 10^4
// to 10^6 quads read from its text, and the picture of a run on it drawn as
// PNG and as SVG. Wall time, since reading and drawing are the whole of the
// user's wait.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "simhost/obj/obj_mesh.h"
#include "simhost/outputs/picture.h"
#include "simhost/session/runner.h"

namespace {

using simhost::Vec3d;
using namespace simhost::cli;

// n x n quads on the unit square (layer 2) and a small square (layer 1),
// as an OBJ text.
std::string gridText(int n)
{
    std::string text = "o square\nv 0.2 0.2 0\nv 0.3 0.2 0\nv 0.3 0.3 0\nv 0.2 0.3 0\nf 1 2 3 4\no grid\n";
    char line[96];
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            std::snprintf(line, sizeof line, "v %.6g %.6g 0\n", static_cast<double>(i) / n, static_cast<double>(j) / n);
            text += line;
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            int a = 5 + j * (n + 1) + i;
            std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, a + 1, a + n + 2, a + n + 1);
            text += line;
        }
    }
    return text;
}

int sideOf(int64_t faces)
{
    int n = 1;
    while (static_cast<int64_t>(n) * n < faces)
        ++n;
    return n;
}

const std::string& cachedText(int64_t faces)
{
    static std::map<int64_t, std::string> texts;
    auto found = texts.find(faces);
    if (found == texts.end())
        found = texts.emplace(faces, gridText(sideOf(faces))).first;
    return found->second;
}

// A run's result as the picture sees it: the square moved along the grid's
// diagonal, the tool's line and three marks.
RunResult gridRun(int64_t faces)
{
    RunResult result;
    result.sessionName = "bench";
    result.meshName = "grid";
    result.mesh = std::make_shared<const ObjMesh>(readObj(cachedText(faces), "grid"));
    result.foreground = {1};
    for (const simhost::MeshPoint& p : result.before().points())
        result.after.push_back(p.position);
    for (size_t i = 0; i < 4; ++i) {
        result.after[i].x += 0.3;
        result.after[i].y += 0.3;
    }
    auto wire = [](simhost::WireKind kind, float x, float y, double radius) {
        simhost::WireCall call;
        call.kind = kind;
        call.point[0] = x;
        call.point[1] = y;
        call.radius = radius;
        return call;
    };
    result.drawing = {wire(simhost::WireKind::MoveTo, -0.1f, -0.1f, 0), wire(simhost::WireKind::LineTo, 1.1f, 1.1f, 0),
                      wire(simhost::WireKind::MoveTo, 0.5f, 0.5f, 0), wire(simhost::WireKind::Circle, 0, 0, 0.02)};
    return result;
}

void BM_ReadObj(benchmark::State& state)
{
    const std::string& text = cachedText(state.range(0));
    for (auto _ : state) {
        ObjMesh mesh = readObj(text, "grid");
        benchmark::DoNotOptimize(mesh.mesh.points().data());
    }
    state.counters["faces"] = static_cast<double>(state.range(0));
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

void draw(benchmark::State& state, PictureFormat format, const char* suffix)
{
    RunResult result = gridRun(state.range(0));
    std::string path = (std::filesystem::temp_directory_path() / ("simhost-bench-picture" + std::string(suffix))).string();
    for (auto _ : state)
        drawPicture(result, PictureOptions{}, format, path);
    state.counters["faces"] = static_cast<double>(state.range(0));
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}

void BM_DrawPng(benchmark::State& state)
{
    draw(state, PictureFormat::Png, ".png");
}

void BM_DrawSvg(benchmark::State& state)
{
    draw(state, PictureFormat::Svg, ".svg");
}

BENCHMARK(BM_ReadObj)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawPng)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawSvg)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    releaseDrawingCaches();
    return 0;
}
