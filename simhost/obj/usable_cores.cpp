/*
 * Works out a core count from two limits and takes the smaller. The affinity mask gives one; for
 * the other, the process's cgroup path is taken from /proc/self/cgroup, and cpu.max is read in
 * that folder and each one above it, the tightest quota winning. The walk reads through a function
 * passed in, so it isn't tied to the real cgroup tree. A quota that can't be read is left out, and
 * the result is at least 1.
 */
#include "simhost/obj/usable_cores.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

namespace simhost::cli {

namespace {

constexpr const char* kCgroupRoot = "/sys/fs/cgroup";

std::optional<std::string> readWhole(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text must be digits to its end: "max", an empty text or a number too large for 64 bits gives
// nothing, which is how quotaCores() comes to report no limit.
std::optional<uint64_t> wholeNumber(std::string_view text)
{
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The cgroup v2 line of /proc/self/cgroup, "0::/PATH": the path.
std::optional<std::string> unifiedPath(std::string_view procSelfCgroup)
{
    while (!procSelfCgroup.empty()) {
        const size_t end = std::min(procSelfCgroup.find('\n'), procSelfCgroup.size());
        const std::string_view line = procSelfCgroup.substr(0, end);
        if (line.substr(0, 3) == "0::" && line.size() > 3 && line[3] == '/')
            return std::string(line.substr(3));
        procSelfCgroup.remove_prefix(std::min(end + 1, procSelfCgroup.size()));
    }
    return std::nullopt;
}

unsigned affinityCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    // More than CPU_SETSIZE cores, or no answer: what is installed.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

std::optional<unsigned> quotaCores(std::string_view cpuMax)
{
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' '))
        cpuMax.remove_suffix(1);
    const size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const std::optional<uint64_t> quota = wholeNumber(cpuMax.substr(0, space));
    const std::optional<uint64_t> period = wholeNumber(cpuMax.substr(space + 1));
    if (!quota || !period || *period == 0)
        return std::nullopt;
    // Rounded up: 150000 over 100000 gives 249999 / 100000 = 2. A quota of 0 comes out as 0 and is
    // raised to 1; the upper bound keeps the result within unsigned.
    const uint64_t cores = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(std::clamp<uint64_t>(cores, 1, 1u << 20));
}

std::optional<unsigned> cgroupQuotaCores(std::string_view procSelfCgroup, const CgroupFileReader& readFile)
{
    std::optional<std::string> path = unifiedPath(procSelfCgroup);
    if (!path)
        return std::nullopt;
    // A quota set above the process's own cgroup limits it as well.
    std::optional<unsigned> fewest;
    for (;;) {
        // "/a/b" is looked up as /a/b/cpu.max, /a/cpu.max, then /cpu.max. The root becomes an
        // empty folder name, which avoids a double slash and ends the loop.
        const std::string folder = *path == "/" ? "" : *path;
        if (std::optional<std::string> cpuMax = readFile(folder + "/cpu.max"); cpuMax) {
            if (std::optional<unsigned> cores = quotaCores(*cpuMax); cores && (!fewest || *cores < *fewest))
                fewest = cores;
        }
        if (folder.empty())
            return fewest;
        // For "/a" the last slash is at 0; keeping at least one character leaves "/", so the root
        // is still read before the loop ends.
        path->erase(std::max<size_t>(path->rfind('/'), 1));
    }
}

unsigned usableCores()
{
    const unsigned affinity = affinityCores();
    const std::optional<std::string> cgroup = readWhole("/proc/self/cgroup");
    if (!cgroup)
        return affinity;
    const std::optional<unsigned> quota = cgroupQuotaCores(
        *cgroup, [](const std::string& path) { return readWhole(std::string(kCgroupRoot) + path); });
    return std::max(1u, quota ? std::min(affinity, *quota) : affinity);
}

}  // namespace simhost::cli
