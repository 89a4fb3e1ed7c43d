// The tool's first build and its build while dragging, each timed against the
// host's floor for it (the same host operations with callbacks that do
// nothing) in the same iterations, alternating which runs first. Counters:
// ratio (build time over floor time), time per background polygon or per
// moving point, and the tool's memory per gathered point.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_meshes.h"
#include "bench/host_floor.h"
#include "bench/markdown_tables.h"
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

void BM_FirstBuild(benchmark::State& st, const std::string& module)
{
    SharedHost& shared = sharedHost();
    simhost::Host& host = shared.host;
    if (!shared.use(module.c_str())) {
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

void BM_DragBuild(benchmark::State& st, const std::string& module)
{
    SharedHost& shared = sharedHost();
    simhost::Host& host = shared.host;
    if (!shared.use(module.c_str())) {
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
        simhost::EditSession probeEdit(host.mesh(), host.faults(), &floorCalls);
        DragFloor(host.mesh()).build(probeEdit, 1);
        if (tool != callRuns(floorCalls, 1)) {
            st.SkipWithError("the floor does not make the host calls a drag build makes");
            return;
        }
    }
    host.endEdit();  // the next edit is opened without the call log
    host.recordCalls = false;
    host.calls().clear();
    // An untimed build opens the edit that the floor's builds then share.
    if (host.build() != nullptr || host.edit() == nullptr) {
        st.SkipWithError("a drag build failed");
        return;
    }

    const DragFloor floor(host.mesh());
    simhost::EditSession& edit = *host.edit();
    auto floorBuild = [&] { floor.build(edit, host.buildCount()); };
    HostToolEvent event;
    std::memset(&event, 0, sizeof event);
    double buildSeconds = 0.0;
    double floorSeconds = 0.0;
    bool floorFirst = false;
    int64_t step = 0;
    for (auto _ : st) {
        event.delta[0] = static_cast<double>(++step % 7);
        host.table().dragHandle(host.instance(), &event, 0);
        double floorTime = floorFirst ? secondsOf(floorBuild) : 0.0;
        const char* text = nullptr;
        double buildTime = secondsOf([&] { text = host.build(); });
        if (!floorFirst)
            floorTime = secondsOf(floorBuild);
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

// The first and drag builds of a module, under family names that end in
// "@name" for a module other than this build's.
void registerBuilds(const std::string& name, const std::string& module)
{
    std::string suffix = name.empty() ? "" : "@" + name;
    benchmark::RegisterBenchmark(("BM_FirstBuild" + suffix).c_str(),
                                 [module](benchmark::State& st) { BM_FirstBuild(st, module); })
        ->Apply(sizes)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_DragBuild" + suffix).c_str(),
                                 [module](benchmark::State& st) { BM_DragBuild(st, module); })
        ->Apply(sizes)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

}  // namespace tavrobench

namespace {

// Without --cold_heap the process heap keeps the memory freed to it, as a
// long-running host's heap does, so that the tool's blocks and the host's edit
// records are reused from one build to the next instead of being faulted in
// afresh: on a virtual machine a first touch of a page can cost more than all
// the work done on it, and would then be all that the figures show.
constexpr const char* kColdHeapFlag = "--cold_heap";
// --also_module=NAME=PATH times the builds of another module too (a build
// before a change, the x87 variant), in the same run.
constexpr const char* kAlsoModuleFlag = "--also_module=";
// --markdown=FILE writes the medians as the performance page's tables.
constexpr const char* kMarkdownFlag = "--markdown=";

struct Options {
    bool coldHeap = false;
    std::vector<std::pair<std::string, std::string>> alsoModules;  // name, path
    std::string markdownFile;
};

// Takes this program's own flags out of argv, leaving Google Benchmark's.
// False, with a message, for a malformed one.
bool takeOptions(int* argc, char** argv, Options* options)
{
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        std::string arg = argv[i];
        if (arg == kColdHeapFlag) {
            options->coldHeap = true;
        } else if (arg.rfind(kAlsoModuleFlag, 0) == 0) {
            std::string value = arg.substr(std::strlen(kAlsoModuleFlag));
            size_t eq = value.find('=');
            if (eq == 0 || eq == std::string::npos || eq + 1 == value.size() ||
                value.find_first_of("/@", 0) < eq) {
                std::fprintf(stderr, "build_benchmarks: %s wants NAME=PATH, NAME without '/' or '@'\n",
                             kAlsoModuleFlag);
                return false;
            }
            options->alsoModules.emplace_back(value.substr(0, eq), value.substr(eq + 1));
        } else if (arg.rfind(kMarkdownFlag, 0) == 0) {
            options->markdownFile = arg.substr(std::strlen(kMarkdownFlag));
        } else {
            argv[kept++] = argv[i];
        }
    }
    *argc = kept;
    return true;
}

bool writeFile(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!takeOptions(&argc, argv, &options))
        return 2;
    if (!options.coldHeap) {
        mallopt(M_MMAP_THRESHOLD, 1 << 30);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        benchmark::AddCustomContext("heap", "warm (freed memory kept by the process)");
    } else {
        benchmark::AddCustomContext("heap", "cold (large blocks returned to the system when freed)");
    }
    tavrobench::registerBuilds("", TAVRO_MODULE_PATH);
#ifdef TAVRO_X87_MODULE_PATH
    tavrobench::registerBuilds("x87", TAVRO_X87_MODULE_PATH);
#endif
    for (const auto& [name, path] : options.alsoModules)
        tavrobench::registerBuilds(name, path);
    benchmark::RegisterBenchmark("BM_FirstBuildMemory", tavrobench::BM_FirstBuildMemory)
        ->Apply(tavrobench::sizes)
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    tavrobench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!options.markdownFile.empty() &&
        !writeFile(options.markdownFile, tavrobench::markdownTables(reporter.figures()))) {
        std::fprintf(stderr, "build_benchmarks: cannot write %s\n", options.markdownFile.c_str());
        return 2;
    }
    for (const std::string& fault : reporter.faults())
        std::fprintf(stderr, "build_benchmarks: FAILED %s\n", fault.c_str());
    return reporter.faults().empty() ? 0 : 1;
}
