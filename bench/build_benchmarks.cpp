// The tool's first build and its build while dragging, each timed against the
// host's floor for it (the same host operations with callbacks that do
// nothing) in the same iterations, alternating which runs first. Counters:
// ratio (build time over floor time), time per background polygon or per
// moving point, and the tool's memory per gathered point.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <ctime>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_meshes.h"
#include "bench/host_floor.h"
#include "bench/summary_reporter.h"
#include "simhost/host.h"
#include "tool/tool_state.h"

namespace tavrobench {

namespace {

// Above this size the call logs the floor is checked against get large; the
// sequence of host operations does not depend on the size.
constexpr int64_t kCheckedSizeLimit = 100000;

// One host for every benchmark (the simulated host allows one at a time),
// keeping its mesh while consecutive runs use the same one.
struct SharedHost {
    simhost::Host  host;
    std::string    module;
    std::string    meshKey;
    BackgroundGrid grid;
    int32_t        lineStart = 0;

    bool use(const char* path)
    {
        if (module == path)
            return true;
        module.clear();
        if (!host.load(path))
            return false;
        module = path;
        return true;
    }

    const BackgroundGrid& useBackgroundGrid(int32_t side)
    {
        std::string key = "grid/" + std::to_string(side);
        if (meshKey != key) {
            host.release();
            grid = makeBackgroundGridMesh(host.mesh(), side);
            meshKey = key;
        }
        return grid;
    }

    int32_t useDragMesh(int32_t side)
    {
        std::string key = "drag/" + std::to_string(side);
        if (meshKey != key) {
            host.release();
            lineStart = makeDragMesh(host.mesh(), side);
            meshKey = key;
        }
        return lineStart;
    }
};

SharedHost& sharedHost()
{
    static SharedHost shared;
    return shared;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Processor time of this thread spent on the work: on a machine shared with
// other jobs, the time others hold the processor is charged to neither the
// build nor its floor.
template <typename Work>
double secondsOf(Work&& work)
{
    double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

// The host operations of one build as runs of equal calls, so that two builds
// compare in order and in number.
using CallRun = std::tuple<simhost::OpKind, int32_t, int32_t, int64_t>;  // kind, group, mode, calls

std::vector<CallRun> callRuns(const std::vector<simhost::OpCall>& calls, int32_t build)
{
    std::vector<CallRun> runs;
    for (const simhost::OpCall& call : calls) {
        if (call.build != build)
            continue;
        if (!runs.empty() && std::get<0>(runs.back()) == call.kind && std::get<1>(runs.back()) == call.group &&
            std::get<2>(runs.back()) == call.mode) {
            ++std::get<3>(runs.back());
            continue;
        }
        runs.emplace_back(call.kind, call.group, call.mode, 1);
    }
    return runs;
}

void reportCounters(benchmark::State& st, double buildSeconds, double floorSeconds, int64_t units)
{
    double iterations = static_cast<double>(st.iterations());
    if (iterations == 0 || floorSeconds <= 0.0)
        return;
    st.counters[kRatioCounter] = buildSeconds / floorSeconds;
    st.counters[kFloorCounter] = floorSeconds / iterations * 1e6;
    st.counters[kPerUnitCounter] = buildSeconds / iterations / static_cast<double>(units) * 1e9;
    st.counters[kFloorPerUnitCounter] = floorSeconds / iterations / static_cast<double>(units) * 1e9;
}

tavro::ToolState& toolStateOf(simhost::Host& host)
{
    return *static_cast<tavro::ToolState*>(host.instance());
}

// Whether the first-build floor makes exactly the host calls the tool's first
// build makes on the current mesh.
bool firstBuildFloorMatches(simhost::Host& host)
{
    host.release();
    host.calls().clear();
    host.recordCalls = true;
    bool built = host.activate() == kActivateOk && host.build() == nullptr;
    std::vector<CallRun> tool = callRuns(host.calls(), 1);
    host.release();
    host.recordCalls = false;
    host.calls().clear();
    std::vector<simhost::OpCall> floorCalls;
    simhost::EditSession floorEdit(host.mesh(), host.faults(), nullptr);
    firstBuildFloor(floorEdit, host.mesh(), &floorCalls);
    return built && tool == callRuns(floorCalls, 1);
}

void BM_FirstBuild(benchmark::State& st)
{
    SharedHost& shared = sharedHost();
    simhost::Host& host = shared.host;
    if (!shared.use(TAVRO_MODULE_PATH)) {
        st.SkipWithError("the module does not load");
        return;
    }
    const BackgroundGrid& grid = shared.useBackgroundGrid(gridSide(st.range(0)));
    if (grid.polygons <= kCheckedSizeLimit && !firstBuildFloorMatches(host)) {
        st.SkipWithError("the floor does not make the host calls the first build makes");
        return;
    }
    host.recordCalls = false;
    // One untimed round first, so that the heap holds blocks of the sizes the
    // timed rounds take.
    host.release();
    if (host.activate() != kActivateOk || host.build() != nullptr) {
        st.SkipWithError("the first build failed");
        return;
    }
    host.release();
    simhost::EditSession floorEdit(host.mesh(), host.faults(), nullptr);
    firstBuildFloor(floorEdit, host.mesh(), nullptr);

    double buildSeconds = 0.0;
    double floorSeconds = 0.0;
    bool floorFirst = false;
    for (auto _ : st) {
        host.release();  // each first build needs a fresh activation
        if (host.activate() != kActivateOk) {
            st.SkipWithError("activation failed");
            break;
        }
        auto floor = [&] { return secondsOf([&] { firstBuildFloor(floorEdit, host.mesh(), nullptr); }); };
        double floorTime = floorFirst ? floor() : 0.0;
        const char* text = nullptr;
        double buildTime = secondsOf([&] { text = host.build(); });
        if (!floorFirst)
            floorTime = floor();
        floorFirst = !floorFirst;
        if (text != nullptr) {
            st.SkipWithError("the first build failed");
            break;
        }
        st.SetIterationTime(buildTime);
        buildSeconds += buildTime;
        floorSeconds += floorTime;
    }
    host.release();
    reportCounters(st, buildSeconds, floorSeconds, grid.polygons);
}

// Activates on the drag mesh and picks the line and the object point, so that
// every later build moves all the moving points. False when the tool did not
// end up moving them all.
bool pickLineAndObject(simhost::Host& host, int32_t lineStart, int32_t movingPoints)
{
    if (host.activate() != kActivateOk)
        return false;
    host.runLoop();  // the first build gathers
    host.press(0);
    bool picked = host.click(lineStart, kEventFlagCtrl) && host.click(lineStart + 1, kEventFlagCtrl) &&
                  host.click(0, 0);
    const tavro::ToolState& tool = toolStateOf(host);
    return picked && tool.picking == 0 && tool.status == tavro::kStatusReady && tool.movingCount == movingPoints;
}

void BM_DragBuild(benchmark::State& st)
{
    SharedHost& shared = sharedHost();
    simhost::Host& host = shared.host;
    if (!shared.use(TAVRO_MODULE_PATH)) {
        st.SkipWithError("the module does not load");
        return;
    }
    int32_t side = gridSide(st.range(0));
    int32_t movingPoints = side * side;
    int32_t lineStart = shared.useDragMesh(side);

    bool check = movingPoints <= kCheckedSizeLimit;
    host.release();
    host.calls().clear();
    host.recordCalls = check;
    if (!pickLineAndObject(host, lineStart, movingPoints)) {
        st.SkipWithError("the picks did not lead to moving every point");
        return;
    }
    if (check) {
        // The build after the last pick moves every point, as each drag build does.
        std::vector<CallRun> tool = callRuns(host.calls(), host.buildCount());
        std::vector<simhost::OpCall> floorCalls;
        DragFloor probe(host.mesh(), host.faults(), &floorCalls);
        probe.build();
        if (tool != callRuns(floorCalls, 1)) {
            st.SkipWithError("the floor does not make the host calls a drag build makes");
            return;
        }
    }
    host.endEdit();  // the next edit is opened without the call log
    host.recordCalls = false;
    host.calls().clear();

    DragFloor floor(host.mesh(), host.faults(), nullptr);
    HostToolEvent event;
    std::memset(&event, 0, sizeof event);
    double buildSeconds = 0.0;
    double floorSeconds = 0.0;
    bool floorFirst = false;
    int64_t step = 0;
    for (auto _ : st) {
        event.delta[0] = static_cast<double>(++step % 7);
        host.table().dragHandle(host.instance(), &event, 0);
        double floorTime = floorFirst ? secondsOf([&] { floor.build(); }) : 0.0;
        const char* text = nullptr;
        double buildTime = secondsOf([&] { text = host.build(); });
        if (!floorFirst)
            floorTime = secondsOf([&] { floor.build(); });
        floorFirst = !floorFirst;
        if (text != nullptr) {
            st.SkipWithError("a drag build failed");
            break;
        }
        st.SetIterationTime(buildTime);
        buildSeconds += buildTime;
        floorSeconds += floorTime;
    }
    host.release();
    reportCounters(st, buildSeconds, floorSeconds, movingPoints);
}

// Heap bytes the tool holds after its first build, per gathered point.
void BM_FirstBuildMemory(benchmark::State& st)
{
    SharedHost& shared = sharedHost();
    simhost::Host& host = shared.host;
    if (!shared.use(TAVRO_PROBE_MODULE_PATH) || host.module().heapProbe() == nullptr) {
        st.SkipWithError("the probe module does not load");
        return;
    }
    shared.useBackgroundGrid(gridSide(st.range(0)));
    host.recordCalls = false;
    const HeapProbe& heap = *host.module().heapProbe();
    double bytesPerPoint = 0.0;
    for (auto _ : st) {
        host.release();
        if (host.activate() != kActivateOk || host.build() != nullptr) {
            st.SkipWithError("the first build failed");
            break;
        }
        bytesPerPoint = static_cast<double>(heap.liveBytes) / toolStateOf(host).pointCount;
    }
    host.release();
    st.counters[kBytesPerPointCounter] = bytesPerPoint;
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t size : {1000, 10000, 100000, 1000000})
        b->Arg(size);
}

BENCHMARK(BM_FirstBuild)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DragBuild)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstBuildMemory)->Apply(sizes)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace tavrobench

namespace {

// Without --cold_heap the process heap keeps the memory freed to it, as a
// long-running host's heap does, so that the tool's blocks and the host's edit
// records are reused from one build to the next instead of being faulted in
// afresh: on a virtual machine a first touch of a page can cost more than all
// the work done on it, and would then be all that the figures show.
constexpr const char* kColdHeapFlag = "--cold_heap";

bool takeColdHeapFlag(int* argc, char** argv)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], kColdHeapFlag) == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    *argc = kept;
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!takeColdHeapFlag(&argc, argv)) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        benchmark::AddCustomContext("heap", "warm (freed memory kept by the process)");
    } else {
        benchmark::AddCustomContext("heap", "cold (large blocks returned to the system when freed)");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tavrobench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
