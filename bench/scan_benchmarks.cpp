// Reading scan-sized OBJ meshes: our reader against tinyobjloader (as a peer
// to measure against, never as a reader of ours), and whole `simhost info`
// and `simhost run` commands, on the scan-like mesh of scan_mesh.h at 10^4, 10^5
// and 10^6 points (and 10^7 with SCAN_BENCH_HUGE=1: a 2 GB file).
//
// Each measurement is a child process of its own, so that its peak resident
// memory is its own; the contenders take turns within each repetition, so
// that a busy machine slows all of them alike, and each repetition takes them
// in an order of its own (shuffled, the same orders in every run), so that
// none always follows the same one.
// Printed per contender:
// processor time (user + system), wall time, peak resident memory, and for
// the readers run in a child of this program, the peak of bytes allocated
// with operator new; then the ratios to the peer and the memory budget.
// With --huge-pages, blocks of 4 MB and more are offered for huge pages in
// this program as simhost offers them, to both readers alike; without it both
// read under the library's allocator, as a program of their users would.
// Beside them `cat FILE > /dev/null`, the floor of any reading of the file,
// and the reader's targets: `simhost info` within 3 times cat's wall time, a
// whole run within twice the read's (`simhost info`'s) processor time.
// With --steps, each leading part of the run's session is played too (without
// writing the mesh), and what each part and the write add to `simhost info`
// is printed: where a run's processor time goes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <tiny_obj_loader.h>

#include "bench/scan_mesh.h"
#include "simhost/cli/huge_pages.h"
#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/usable_cores.h"

// --- Bytes allocated: every operator new of the process, libraries included --

namespace {

std::atomic<size_t> g_allocated{0};
std::atomic<size_t> g_peakAllocated{0};
bool g_hugePages = false;  // set before any reader runs

void* counted(size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    if (g_hugePages)
        simhost::cli::adviseHugePages(p, size);
    size_t now = g_allocated.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_peakAllocated.load();
    while (now > peak && !g_peakAllocated.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncounted(void* p) noexcept
{
    if (p == nullptr)
        return;
    g_allocated.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

void* operator new(size_t size) { return counted(size); }
void* operator new[](size_t size) { return counted(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return counted(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { uncounted(p); }

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
    double cpu = 0.0;        // seconds, user + system
    double wall = 0.0;       // seconds
    double peakRss = 0.0;    // bytes
    double allocated = -1;   // peak bytes allocated; -1 when not known (another program)
    bool   ok = false;
};

struct Contender {
    std::string name;
    bool        discardOutput = false;  // its standard output to /dev/null even with --show
    // Runs in the child: reads the mesh and returns a line that shows it was
    // read (counts); or empty to exec argv instead.
    std::function<std::string(const std::string& path)> read;
    std::function<std::vector<std::string>(const std::string& path)> argv;
};

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs one contender in a child process and measures it.
Measure measure(const Contender& c, const std::string& path, bool show)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::abort();
    std::fflush(stdout);  // or the child would print it again
    auto start = Clock::now();
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (c.argv) {
            std::vector<std::string> args = c.argv(path);
            std::vector<char*> raw;
            for (std::string& a : args)
                raw.push_back(a.data());
            raw.push_back(nullptr);
            if (!show || c.discardOutput) {
                FILE* null = std::freopen("/dev/null", "w", stdout);
                (void)null;
            }
            execv(raw[0], raw.data());
            std::_Exit(127);
        }
        g_peakAllocated = g_allocated.load();
        size_t base = g_allocated.load();
        std::string what;
        try {
            what = c.read(path);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", c.name.c_str(), e.what());
            std::_Exit(1);
        }
        double peak = static_cast<double>(g_peakAllocated.load() - base);
        if (show)
            std::printf("    %s: %s\n", c.name.c_str(), what.c_str());
        std::fflush(stdout);
        if (write(pipeFds[1], &peak, sizeof peak) != sizeof peak)
            std::_Exit(1);
        std::_Exit(0);
    }
    close(pipeFds[1]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measure m;
    m.wall = std::chrono::duration<double>(Clock::now() - start).count();
    m.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    m.peakRss = static_cast<double>(usage.ru_maxrss) * 1024.0;
    double peak = 0;
    if (!c.argv && read(pipeFds[0], &peak, sizeof peak) == sizeof peak)
        m.allocated = peak;
    close(pipeFds[0]);
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Options {
    std::vector<int64_t> sizes{10000, 100000, 1000000};
    int         repetitions = 3;
    std::string directory = (std::filesystem::temp_directory_path() / "scan-bench").string();
    std::string simhost = SCAN_BENCH_SIMHOST;
    std::string module = SCAN_BENCH_MODULE;
    // Further builds to time, e.g. an earlier one: a simhost executable and
    // the module it loads (the one above when none is given).
    std::vector<std::pair<std::string, std::string>> before;
    bool        show = false;
    bool        hugePages = false;
    bool        steps = false;  // also each leading part of the session, to show where a run's time goes
};

void usage()
{
    std::fprintf(stderr,
                 "usage: scan_benchmarks [--sizes N,N,...] [--repetitions R] [--dir DIR] [--simhost PATH]\n"
                 "                       [--module PATH] [--also-simhost PATH[,MODULE]]... [--show] [--huge-pages]\n"
                 "                       [--steps]\n"
                 "SCAN_BENCH_HUGE=1 adds 10^7 points (a 2 GB file) to the default sizes.\n");
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    if (const char* huge = std::getenv("SCAN_BENCH_HUGE"); huge != nullptr && *huge != '\0' && *huge != '0')
        o.sizes.push_back(10000000);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--sizes") {
            o.sizes.clear();
            std::string list = value();
            for (size_t at = 0; at < list.size();) {
                size_t comma = list.find(',', at);
                o.sizes.push_back(std::stoll(list.substr(at, comma - at)));
                at = comma == std::string::npos ? list.size() : comma + 1;
            }
        } else if (a == "--repetitions") {
            o.repetitions = std::max(1, std::stoi(value()));
        } else if (a == "--dir") {
            o.directory = value();
        } else if (a == "--simhost") {
            o.simhost = value();
        } else if (a == "--module") {
            o.module = value();
        } else if (a == "--also-simhost") {
            const std::string build = value();
            const size_t comma = build.find(',');
            if (comma == std::string::npos)
                o.before.emplace_back(build, "");
            else
                o.before.emplace_back(build.substr(0, comma), build.substr(comma + 1));
        } else if (a == "--show") {
            o.show = true;
        } else if (a == "--huge-pages") {
            o.hugePages = true;
        } else if (a == "--steps") {
            o.steps = true;
        } else {
            usage();
        }
    }
    return o;
}

// The session a whole run plays: the line from one side of the ring to the
// other, the object point on a third side, a drag, a typed percentage and an
// apply. Nothing is selected, so every point of the scan moves.
constexpr const char* kSession =
    "activate\n"
    "pick ctrl at 52 0 0\n"
    "pick ctrl at -52 0 0\n"
    "pick at 0 52 0\n"
    "drag right 1 1 0\n"
    "type Percent 0.3\n"
    "apply\n";

// With --steps: the session's leading parts, each played without writing the
// mesh; what each costs beyond the one before is what its steps cost, and the
// whole run beyond the last is the writing of the edited mesh.
struct SessionPart {
    const char* name;
    int         lines;  // the session's first lines
};
constexpr SessionPart kSessionParts[] = {
    {"activate", 1},
    {"three picks", 4},
    {"a drag", 5},
    {"a typed value, apply", 7},
};

std::string partName(const SessionPart& part)
{
    return std::string("simhost run, up to ") + part.name;
}

std::string partPath(const std::string& sessionPath, const SessionPart& part)
{
    return sessionPath + "." + std::to_string(part.lines);
}

void writeSessions(const std::string& sessionPath)
{
    std::ofstream(sessionPath) << kSession;
    for (const SessionPart& part : kSessionParts) {
        std::string text = kSession;
        size_t end = 0;
        for (int line = 0; line < part.lines; ++line)
            end = text.find('\n', end) + 1;
        std::ofstream(partPath(sessionPath, part)) << text.substr(0, end);
    }
}

std::string loadLine()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

std::string megabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
    return text;
}

constexpr const char* kCat = "cat FILE > /dev/null";

// The reader's targets: `simhost info` within 3 times the wall time of
// `cat FILE > /dev/null` (a warm page cache, both taking turns), and a whole
// run within twice the processor time of the read (`simhost info`).
constexpr double kInfoOverCat = 3.0;
constexpr double kRunOverRead = 2.0;

void printTargets(double infoWall, double catWall, double infoCpu, double runCpu, double runWall)
{
    auto verdict = [](double ratio, double target) { return ratio <= target ? "within" : "OVER"; };
    const double infoRatio = infoWall / catWall;
    const double runRatio = runCpu / infoCpu;
    std::printf("  targets:\n");
    std::printf("    simhost info / cat, wall                %6.2f   target %.0f x: %s (%.3f s against %.3f s)\n",
                infoRatio, kInfoOverCat, verdict(infoRatio, kInfoOverCat), infoWall, catWall);
    std::printf("    simhost run / simhost info, processor   %6.2f   target %.0f x: %s (%.3f s against %.3f s; "
                "wall %.2f)\n",
                runRatio, kRunOverRead, verdict(runRatio, kRunOverRead), runCpu, infoCpu, runWall / infoWall);
}

// Our reader on one thread and on all, tinyobjloader, and `simhost info`
// and `simhost run` of this build and of each earlier one.
std::vector<Contender> contenders(const Options& options, const std::string& sessionPath)
{
    std::vector<Contender> all;
    auto ours = [](unsigned threads) {
        return [threads](const std::string& path) {
            simhost::cli::ObjReadOptions read;
            read.threads = threads;
            simhost::cli::ObjMesh mesh = simhost::cli::readObjFile(path, read);
            return std::to_string(mesh.mesh.points().size()) + " points, " +
                   std::to_string(mesh.mesh.polygons().size()) + " polygons";
        };
    };
    all.push_back({"ours, 1 thread", false, ours(1), {}});
    all.push_back({"ours, one thread per usable core", false, ours(0), {}});
    all.push_back({"tinyobjloader", false, [](const std::string& path) {
                       tinyobj::ObjReaderConfig config;
                       config.triangulate = false;
                       tinyobj::ObjReader reader;
                       if (!reader.ParseFromFile(path, config))
                           throw std::runtime_error(reader.Error());
                       size_t faces = 0;
                       for (const tinyobj::shape_t& s : reader.GetShapes())
                           faces += s.mesh.num_face_vertices.size();
                       return std::to_string(reader.GetAttrib().vertices.size() / 3) + " points, " +
                              std::to_string(faces) + " faces";
                   }, {}});
    auto info = [](const std::string& simhost) {
        return [simhost](const std::string& path) { return std::vector<std::string>{simhost, "info", path}; };
    };
    auto run = [&options, sessionPath](const std::string& simhost, const std::string& module) {
        return [simhost, module, &options, sessionPath](const std::string& path) {
            return std::vector<std::string>{simhost, "run", sessionPath, "--mesh", path, "--module", module,
                                            "--out-mesh", options.directory + "/scan-edited.obj", "-q"};
        };
    };
    // The floor of any reading of the file: its bytes from the page cache.
    all.push_back({kCat, true, {}, [](const std::string& path) { return std::vector<std::string>{"/bin/cat", path}; }});
    all.push_back({"simhost info", false, {}, info(options.simhost)});
    all.push_back({"simhost run", false, {}, run(options.simhost, options.module)});
    if (options.steps) {
        for (const SessionPart& part : kSessionParts) {
            const std::string partSession = partPath(sessionPath, part);
            all.push_back({partName(part), false, {}, [&options, partSession](const std::string& path) {
                               return std::vector<std::string>{options.simhost, "run", partSession, "--mesh", path,
                                                               "--module", options.module, "-q"};
                           }});
        }
    }
    for (const auto& [simhost, module] : options.before) {
        const std::string tag = " (" + simhost + ")";
        all.push_back({"simhost info" + tag, false, {}, info(simhost)});
        all.push_back({"simhost run" + tag, false, {}, run(simhost, module.empty() ? options.module : module)});
    }
    return all;
}

// Every contender on the scan of size points, taking turns within each
// repetition; prints the medians.
void measureSize(const Options& options, const std::vector<Contender>& all, int64_t size)
{
    const std::string path = options.directory + "/scan-" + std::to_string(size) + ".obj";
    tavrobench::ScanShape shape = tavrobench::scanShape(size);
    if (!std::filesystem::exists(path))
        tavrobench::writeScanObj(path, size);
    const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
    const double corners = 3.0 * static_cast<double>(shape.triangles);
    const double budget = fileBytes + 40.0 * static_cast<double>(shape.points) + 8.0 * corners;
    std::printf("\n%lld points, %lld triangles, %s (%s); memory budget %s\n", static_cast<long long>(shape.points),
                static_cast<long long>(shape.triangles), path.c_str(), megabytes(fileBytes).c_str(),
                megabytes(budget).c_str());

    std::map<std::string, std::vector<Measure>> runs;
    // Each repetition takes the contenders in an order of its own, so that
    // none always follows the same one: a contender that leaves much memory
    // to give back slows whichever comes after it (tinyobjloader's 4 GB at
    // 10^7 points cost the next command 0.6 s of processor time here).
    // Starting each repetition one further on would keep every contender's
    // predecessor.
    std::mt19937 shuffler(static_cast<uint32_t>(size));
    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), size_t{0});
    for (int r = 0; r < options.repetitions; ++r) {
        std::shuffle(order.begin(), order.end(), shuffler);
        for (size_t k : order) {
            const Contender& c = all[k];
            Measure m = measure(c, path, options.show && r == 0);
            if (!m.ok)
                std::printf("    %s failed\n", c.name.c_str());
            runs[c.name].push_back(m);
        }
    }
    auto med = [&](const std::string& name, double Measure::*field) {
        std::vector<double> values;
        for (const Measure& m : runs[name])
            values.push_back(m.*field);
        return median(values);
    };
    const double peerCpu = med("tinyobjloader", &Measure::cpu);
    const double peerWall = med("tinyobjloader", &Measure::wall);
    const std::string heading = "medians of " + std::to_string(options.repetitions);
    std::printf("  %-40s %9s %9s %10s %10s %9s %9s %9s %11s\n", heading.c_str(), "cpu s", "wall s", "peak RSS",
                "allocated", "peer/cpu", "peer/wall", "ns/point", "RSS/budget");
    for (const Contender& c : all) {
        const double cpu = med(c.name, &Measure::cpu);
        const double wall = med(c.name, &Measure::wall);
        const double allocated = med(c.name, &Measure::allocated);
        const double rss = med(c.name, &Measure::peakRss);
        std::printf("  %-40s %9.3f %9.3f %10s %10s %9.2f %9.2f %9.0f %11.2f\n", c.name.c_str(), cpu, wall,
                    megabytes(rss).c_str(), allocated < 0 ? "-" : megabytes(allocated).c_str(), peerCpu / cpu,
                    peerWall / wall, cpu * 1e9 / static_cast<double>(shape.points), rss / budget);
    }
    printTargets(med("simhost info", &Measure::wall), med(kCat, &Measure::wall), med("simhost info", &Measure::cpu),
                 med("simhost run", &Measure::cpu), med("simhost run", &Measure::wall));
    if (options.steps) {
        // Each part beyond the one before, from simhost info (the read, the
        // tool's activation and its handles) to the whole run with the write.
        std::printf("  where a run's processor time goes, beyond simhost info (%.3f s):\n", med("simhost info", &Measure::cpu));
        double before = med("simhost info", &Measure::cpu);
        for (const SessionPart& part : kSessionParts) {
            const double cpu = med(partName(part), &Measure::cpu);
            std::printf("    %-38s %+9.3f\n", part.name, cpu - before);
            before = cpu;
        }
        std::printf("    %-38s %+9.3f\n", "writing the edited mesh", med("simhost run", &Measure::cpu) - before);
    }
    std::printf("  load at end %s\n", loadLine().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = parse(argc, argv);
    g_hugePages = options.hugePages;
    std::filesystem::create_directories(options.directory);
    const std::string sessionPath = options.directory + "/scan-session.txt";
    writeSessions(sessionPath);
    const std::vector<Contender> all = contenders(options, sessionPath);
    std::printf("machine: %u cores, %u of them usable here (affinity, cgroup quota); load at start %s; readers' "
                "large blocks on %s pages\n",
                std::thread::hardware_concurrency(), simhost::cli::usableCores(), loadLine().c_str(),
                options.hugePages ? "huge" : "the usual");
    for (int64_t size : options.sizes)
        measureSize(options, all, size);
    return 0;
}
