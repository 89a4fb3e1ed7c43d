// One drag step of simhost serve, through the module host (a process of its
// own, its answer the step's record and the moved points' positions) against
// the same step played in process as `simhost run` plays it, on a grid of
// 10^4 and 10^5 faces whose points all move: for the Linux module (the
// 64-bit module host), and for the Windows DLL in the 32-bit simhost through
// qemu-i386. The DLL in process is timed by that simhost's own `run` of a
// session with many moves against the same session without them.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "simhost/obj/obj_mesh.h"
#include "simhost/serve/module_client.h"
#include "simhost/serve/module_host_choice.h"
#include "simhost/session/runner.h"
#include "simhost/session/session.h"

namespace {

using namespace simhost::cli;
using Clock = std::chrono::steady_clock;

constexpr int kInProcessMoves = 200;

// A primary layer of side x side points joined into (side - 1)^2 quads, none
// selected (so all of them move), and the two background points of the line.
std::shared_ptr<const ObjMesh> gridMesh(int64_t faces)
{
    auto side = static_cast<int32_t>(std::lround(std::sqrt(static_cast<double>(faces)))) + 1;
    auto obj = std::make_shared<ObjMesh>();
    simhost::Mesh& mesh = obj->mesh;
    obj->layerNames = {"grid", "line"};
    for (int32_t row = 0; row < side; ++row) {
        for (int32_t column = 0; column < side; ++column)
            mesh.addPoint(1, {column * 0.1, row * 0.1, 1.0});
    }
    for (int32_t row = 0; row + 1 < side; ++row) {
        for (int32_t column = 0; column + 1 < side; ++column) {
            int32_t at = row * side + column;
            mesh.addPolygon(1, {at, at + 1, at + side + 1, at + side});
        }
    }
    mesh.addPoint(2, {0.0, 0.0, 0.0});
    mesh.addPoint(2, {10.0, 0.0, 0.0});
    return obj;
}

// The session up to the drag: the line on the two background points, the
// object point the grid's first.
std::vector<std::string> setupLines(const ObjMesh& mesh)
{
    auto lineStart = std::to_string(mesh.mesh.points().size() - 2);
    auto lineEnd = std::to_string(mesh.mesh.points().size() - 1);
    return {"primary 1", "foreground 1", "background 2", "activate", "pick ctrl " + lineStart,
            "pick ctrl " + lineEnd, "pick 0", "press left"};
}

// The k-th drag step: travel that changes with k, so that every step moves
// every point.
std::string moveLine(int64_t k)
{
    return "move left " + std::to_string(0.5 + static_cast<double>(k % 64) * 0.25) + " 0 0 handle 0";
}

Step numbered(const std::string& line, int number)
{
    Step step = parseStep(line);
    step.line = number;
    return step;
}

void inProcess(benchmark::State& st)
{
    auto mesh = gridMesh(st.range(0));
    StepPlayer player(mesh, TAVRO_MODULE_PATH);
    int line = 0;
    for (const std::string& text : setupLines(*mesh))
        player.play(numbered(text, ++line));
    int64_t k = 0;
    size_t moved = 0;
    std::vector<simhost::Handle> lastHandles = player.host().handles();
    std::vector<bool> lastSelection;
    for (auto _ : st) {
        StepRecord record = player.play(numbered(moveLine(k++), ++line));
        // What the server did with it when it ran the module in process:
        // each moved point's position, the handles that changed, the
        // selection when it changed.
        const simhost::Host& host = player.host();
        std::vector<simhost::Vec3d> positions;
        positions.reserve(record.moved.size());
        for (uint32_t point : record.moved)
            positions.push_back(host.positionOf(static_cast<int32_t>(point)));
        std::vector<uint32_t> slots;
        std::vector<simhost::Vec3d> handlePositions;
        const std::vector<simhost::Handle>& handles = host.handles();
        for (size_t i = 0; i < handles.size(); ++i) {
            if (i < lastHandles.size() && lastHandles[i].index == handles[i].index &&
                std::memcmp(&lastHandles[i].position, &handles[i].position, sizeof(simhost::Vec3d)) == 0)
                continue;
            slots.push_back(static_cast<uint32_t>(i));
            handlePositions.push_back(handles[i].position);
        }
        lastHandles = handles;
        std::vector<bool> selection;
        for (const simhost::MeshPoint& p : host.mesh().points())
            selection.push_back(p.selected);
        benchmark::DoNotOptimize(selection != lastSelection);
        lastSelection = std::move(selection);
        moved = positions.size();
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(handlePositions.data());
    }
    st.counters["moved"] = static_cast<double>(moved);
}

void throughModuleHost(benchmark::State& st, const std::string& module, const ModuleHostOptions& options)
{
    if (!std::filesystem::exists(module)) {
        st.SkipWithError(("not built: " + module).c_str());
        return;
    }
    auto mesh = gridMesh(st.range(0));
    std::unique_ptr<ModuleClient> client;
    try {
        client = std::make_unique<ModuleClient>(chooseModuleHost(module, options), *mesh, module,
                                                std::chrono::milliseconds(60'000));
    } catch (const std::exception& e) {
        st.SkipWithError(e.what());
        return;
    }
    int line = 0;
    for (const std::string& text : setupLines(*mesh))
        client->play(numbered(text, ++line), StepAnswerForm::Quiet);
    client->snapshot();
    int64_t k = 0;
    size_t moved = 0;
    for (auto _ : st) {
        StepDone done = client->play(numbered(moveLine(k++), ++line), StepAnswerForm::Full);
        moved = done.change->movedPositions.size();
        benchmark::DoNotOptimize(done.change->movedPositions.data());
    }
    st.counters["moved"] = static_cast<double>(moved);
}

void soThroughModuleHost(benchmark::State& st)
{
    // This program is no module host: the simhost beside it is.
    throughModuleHost(st, TAVRO_MODULE_PATH, {"native", BENCH_SIMHOST});
}

void dllThroughModuleHost(benchmark::State& st)
{
    throughModuleHost(st, BENCH_DLL, {"pe", BENCH_X86_SIMHOST});
}

// Seconds of `qemu-i386 simhost run SESSION --mesh MESH --module DLL -q`.
double runSeconds(const std::string& session, const std::string& mesh)
{
    auto began = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        execlp("qemu-i386", "qemu-i386", BENCH_X86_SIMHOST, "run", session.c_str(), "--mesh", mesh.c_str(),
               "--module", BENCH_DLL, "-q", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - began).count();
}

void dllInProcess(benchmark::State& st)
{
    if (!std::filesystem::exists(BENCH_DLL) || !std::filesystem::exists(BENCH_X86_SIMHOST)) {
        st.SkipWithError("not built: the DLL or the 32-bit simhost");
        return;
    }
    auto mesh = gridMesh(st.range(0));
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("module-host-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string meshPath = (dir / "grid.obj").string();
    {
        std::vector<simhost::Vec3d> positions;
        for (const simhost::MeshPoint& p : mesh->mesh.points())
            positions.push_back(p.position);
        std::ofstream(meshPath) << objText(*mesh, positions);
    }
    auto sessionOf = [&](const std::string& name, int moves) {
        std::string path = (dir / name).string();
        std::ofstream file(path);
        for (const std::string& text : setupLines(*mesh))
            file << text << "\n";
        for (int k = 0; k < moves; ++k)
            file << moveLine(k) << "\n";
        return path;
    };
    std::string without = sessionOf("without.txt", 0);
    std::string with = sessionOf("with.txt", kInProcessMoves);
    for (auto _ : st) {
        double base = runSeconds(without, meshPath);
        double full = runSeconds(with, meshPath);
        if (base < 0 || full < 0) {
            st.SkipWithError("the 32-bit simhost's run failed");
            break;
        }
        st.SetIterationTime((full - base) / kInProcessMoves);
    }
    std::filesystem::remove_all(dir);
}

void faces(benchmark::internal::Benchmark* b)
{
    for (int64_t n : {10'000, 100'000})
        b->Arg(n);
}

BENCHMARK(inProcess)->Name("DragStep/so/in_process")->Apply(faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(soThroughModuleHost)->Name("DragStep/so/module_host")->Apply(faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(dllInProcess)
    ->Name("DragStep/dll_qemu/in_process")
    ->Apply(faces)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(dllThroughModuleHost)->Name("DragStep/dll_qemu/module_host")->Apply(faces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
