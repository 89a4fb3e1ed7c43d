// How many cores this process may use: the cores its affinity allows and
// its cgroup's processor quota, whichever is fewer; not the cores installed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace simhost::cli {

// The cores a cgroup's cpu.max allows ("QUOTA PERIOD" in microseconds, or
// "max PERIOD" for no limit): the quota over the period, rounded up, at
// least 1. Nothing for no limit or for text that is not a quota.
std::optional<unsigned> quotaCores(std::string_view cpuMax);

// The cores the processor quotas of the process's cgroup and of every cgroup
// above it allow, the fewest of them, given the text of /proc/self/cgroup
// and a reader of files under the cgroup tree (readFile("/a/b/cpu.max")
// for /sys/fs/cgroup/a/b/cpu.max; nothing where there is no such file).
// Nothing where no quota applies, or the process is in no cgroup v2.
using CgroupFileReader = std::function<std::optional<std::string>(const std::string& path)>;
std::optional<unsigned> cgroupQuotaCores(std::string_view procSelfCgroup, const CgroupFileReader& readFile);

// The cores the calling thread may run on (its affinity), and no more than
// its cgroup's quota allows; at least 1.
unsigned usableCores();

}  // namespace simhost::cli
