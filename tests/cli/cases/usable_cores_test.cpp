// The reader's thread count: the cores the process may use (its affinity and
// its cgroup's processor quota), not the cores installed, and never more
// threads than the text has pieces.
#include <gtest/gtest.h>

#include <sched.h>

#include <map>
#include <optional>
#include <string>

#include "simhost/obj/obj_mesh.h"
#include "simhost/obj/usable_cores.h"

namespace clitest {
namespace {

using namespace simhost::cli;

// An empty `cores` means the text sets no limit; both "max" and text that cannot be used as a
// quota must give that.
struct QuotaCase {
    const char*             cpuMax;
    std::optional<unsigned> cores;
};

TEST(UsableCores, AQuotaAllowsItsShareOfThePeriodRoundedUp)
{
    // The expected count is quota over period, rounded up: 150000 / 100000 is 1.5, so 2, while
    // 1500000 / 100000 is exactly 15, here also without the final newline. A missing or zero
    // period must give no limit, so nothing is divided by it.
    const QuotaCase cases[] = {
        {"max 100000\n", std::nullopt},
        {"50000 100000\n", 1u},
        {"100000 100000\n", 1u},
        {"150000 100000\n", 2u},
        {"1500000 100000", 15u},
        {"1000 100000\n", 1u},  // a sliver of one core is still one thread
        {"", std::nullopt},
        {"150000\n", std::nullopt},
        {"150000 0\n", std::nullopt},
        {"many 100000\n", std::nullopt},
    };
    for (const QuotaCase& c : cases) {
        SCOPED_TRACE(std::string("cpu.max \"") + c.cpuMax + "\"");
        EXPECT_EQ(quotaCores(c.cpuMax), c.cores);
    }
}

// The keys of `files` start with a slash and end in the file's name; a path that is not a key
// stands for a file that cannot be read.
struct CgroupCase {
    const char*                        name;
    const char*                        procSelfCgroup;
    std::map<std::string, std::string> files;  // under /sys/fs/cgroup
    std::optional<unsigned>            cores;
};

// Has to stay in the namespace of `CgroupCase`, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const CgroupCase& c, std::ostream* os)
{
    *os << c.name;
}

class CgroupQuota : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupQuota, IsTheFewestCoresOfTheProcesssCgroupAndThoseAboveIt)
{
    const CgroupCase& c = GetParam();
    // Stands in for the file system, so the result depends on the case alone and not on the
    // machine's own cgroups.
    const auto readFile = [&c](const std::string& path) -> std::optional<std::string> {
        auto found = c.files.find(path);
        return found == c.files.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    EXPECT_EQ(cgroupQuotaCores(c.procSelfCgroup, readFile), c.cores);
}

// Only the "0::" line names the cgroup v2 path. The other two belong to v1 hierarchies, and their
// paths must not be the ones looked up.
const char* const kHybrid = "4:memory:/job\n1:cpu:/\n0::/user.slice/job\n";

// Tests are named by index because the cases' names hold spaces and commas, which GoogleTest does
// not accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupQuota,
    ::testing::Values(CgroupCase{"no limit", "0::/job\n", {{"/job/cpu.max", "max 100000\n"}}, std::nullopt},
                      CgroupCase{"half a core", "0::/job\n", {{"/job/cpu.max", "50000 100000\n"}}, 1u},
                      CgroupCase{"a core and a half", "0::/job\n", {{"/job/cpu.max", "150000 100000\n"}}, 2u},
                      CgroupCase{"no cpu.max file", "0::/job\n", {}, std::nullopt},
                      CgroupCase{"the root, which has none", "0::/\n", {}, std::nullopt},
                      CgroupCase{"a quota above the process's cgroup",
                                 kHybrid,
                                 {{"/user.slice/cpu.max", "300000 100000\n"},
                                  {"/user.slice/job/cpu.max", "max 100000\n"}},
                                 3u},
                      CgroupCase{"the fewest of two quotas",
                                 kHybrid,
                                 {{"/user.slice/cpu.max", "300000 100000\n"},
                                  {"/user.slice/job/cpu.max", "200000 100000\n"}},
                                 2u},
                      CgroupCase{"only cgroup v1 lines", "4:memory:/job\n1:cpu:/job\n", {{"/job/cpu.max", "50000 100000"}},
                                 std::nullopt}),
    [](const ::testing::TestParamInfo<CgroupCase>& info) { return "Case" + std::to_string(info.index); });

// The calling thread's affinity, narrowed for the scope and restored after.
class Affinity {
public:
    // Keeps the first `cores` processors of the present mask, since those allowed need not start
    // at 0: from {2, 3, 5}, two cores give {2, 3}. A mask with fewer is kept whole.
    explicit Affinity(int cores)
    {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        }
        // The result is kept for the test to assert on, as a fatal assertion cannot be used in a
        // constructor.
        ok_ = sched_setaffinity(0, sizeof narrowed, &narrowed) == 0;
    }
    ~Affinity() { sched_setaffinity(0, sizeof before_, &before_); }
    bool ok() const { return ok_; }

private:
    cpu_set_t before_;
    bool      ok_ = false;
};

int coresAllowedNow()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    return CPU_COUNT(&set);
}

// Only this size is handed to `readerThreads`; no text that long is ever made.
constexpr size_t kBigText = size_t{1} << 30;  // pieces enough for any machine's cores

TEST(UsableCores, TheReaderRunsOnTheCoresItsAffinityAllows)
{
    {
        // The inner block ends this narrowing before the cores are counted below; otherwise the
        // count would be 1 and the second half would always be skipped.
        Affinity one(1);
        ASSERT_TRUE(one.ok());
        EXPECT_EQ(usableCores(), 1u);
        EXPECT_EQ(readerThreads(kBigText), 1u);
    }
    if (coresAllowedNow() < 2)
        GTEST_SKIP() << "one core only: the affinity of two cannot be set";
    Affinity two(2);
    ASSERT_TRUE(two.ok());
    // Not an equality: a cgroup quota on the machine running the test may allow fewer cores than
    // the affinity does.
    EXPECT_LE(usableCores(), 2u);
    EXPECT_EQ(readerThreads(kBigText), usableCores());
}

TEST(UsableCores, TheReaderStartsNoMoreThreadsThanTheTextHasPieces)
{
    EXPECT_EQ(readerThreads(1000, ObjReadOptions{8, 0}), 1u);
    // With pieces of 1000, a length of 3000 makes 3 pieces and 3001 makes 4, the last one short;
    // 100000 would make 100, but the 8 threads asked for are the ceiling. An empty text still gets
    // one thread.
    EXPECT_EQ(readerThreads(3000, ObjReadOptions{8, 1000}), 3u);
    EXPECT_EQ(readerThreads(3001, ObjReadOptions{8, 1000}), 4u);
    EXPECT_EQ(readerThreads(100000, ObjReadOptions{8, 1000}), 8u);
    EXPECT_EQ(readerThreads(0, ObjReadOptions{8, 1000}), 1u);
}

}  // namespace
}  // namespace clitest
