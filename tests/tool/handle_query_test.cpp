// How often the host asks the tool where its handles stand: after every loop
// it asks how many there are; their positions it asks when it first needs
// them after the count changed or the tool built (a handle stands where the
// tool's gathered point stands, which only a build moves), and only then. A
// scan offers a handle per point, so every needless question is a million
// calls.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "boundary/fp_boundary.h"
#include "tests/tool/tool_fixture.h"

namespace tavrotest {
namespace {

HandlePositionFn g_toolsHandlePosition = nullptr;
int g_positionCalls = 0;

int32_t HOST_ABI countedHandlePosition(void* instance, int32_t unused, int32_t handle, double* out)
{
    ++g_positionCalls;
    return g_toolsHandlePosition(instance, unused, handle, out);
}

class HandleQueryTest : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        buildMesh();
        startPicking();
        g_toolsHandlePosition = host.table().handlePosition;
        host.table().handlePosition = countedHandlePosition;
        g_positionCalls = 0;
    }
};

struct QueryCase {
    const char* what;
    void (*step)(simhost::Host&);
    bool builds;
};

const QueryCase kQueryCases[] = {
    {"a press", [](simhost::Host& host) { host.press(kLeft); }, false},
    {"a loop with nothing pending", [](simhost::Host& host) { host.runLoop(); }, false},
    {"a pick", [](simhost::Host& host) { host.dragHandle(kOrigin, kCtrl, {}); }, true},
    {"a typed value", [](simhost::Host& host) {
         host.openPanel();
         host.type("Percent", 0.5);
     }, true},
};

TEST_F(HandleQueryTest, PositionsAreAskedAgainOnlyAfterABuild)
{
    for (const QueryCase& c : kQueryCases) {
        SCOPED_TRACE(c.what);
        g_positionCalls = 0;
        const int32_t buildsBefore = host.buildCount();
        c.step(host);
        ASSERT_EQ(host.buildCount() != buildsBefore, c.builds);
        EXPECT_EQ(g_positionCalls, 0) << "asked before anything needed them";
        EXPECT_EQ(host.handleCount(), static_cast<size_t>(kHandles));
        EXPECT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
        EXPECT_EQ(g_positionCalls, c.builds ? kHandles : 0);
        host.handles();
        EXPECT_EQ(g_positionCalls, c.builds ? kHandles : 0) << "asked again with nothing built";
    }
}

TEST_F(HandleQueryTest, BuildsThatNothingLooksAtInBetweenAreAskedAboutOnce)
{
    host.openPanel();
    const int32_t buildsBefore = host.buildCount();
    for (double percent : {0.25, 0.5, 0.75})
        host.type("Percent", percent);
    ASSERT_EQ(host.buildCount(), buildsBefore + 3);
    EXPECT_EQ(g_positionCalls, 0);
    EXPECT_EQ(host.nearestHandle({2, 2, 0}), kObject);
    EXPECT_EQ(g_positionCalls, kHandles);
}

TEST_F(HandleQueryTest, HandlesFollowTheBuildThatMovedThem)
{
    pickAll(kOrigin, kEast, kObject);
    // With the toggle set the moving points were carried onto the line.
    EXPECT_TRUE(near(host.handles()[0].position, {2, 0, 0}));
    g_positionCalls = 0;
    host.press(kRight);
    ASSERT_TRUE(host.dragHandle(kEast, kRight, {1, 0, 0}).has_value());
    EXPECT_TRUE(near(host.handles()[0].position, {3, 0, 0}));
    EXPECT_EQ(g_positionCalls, kHandles);
    EXPECT_TRUE(near(host.handles()[kEast].position, {10, 0, 0}));
}

TEST_F(HandleQueryTest, AHiddenHandleListIsAskedAfreshWhenShownAgain)
{
    host.toolEvent(0);  // hides the handles
    EXPECT_TRUE(host.handles().empty());
    g_positionCalls = 0;
    host.press(kLeft);
    EXPECT_EQ(host.handles().size(), static_cast<size_t>(kHandles));
    EXPECT_EQ(g_positionCalls, kHandles);
}

#if defined(__i386__) || defined(__x86_64__)
// The handle query under the caller's floating-point state: the coordinates
// come back bit for bit, and the caller's control word and exception flags
// are as they were. Copied through the x87 registers, a signalling NaN would
// come back quieted with the invalid flag raised, a subnormal would raise the
// denormal flag, and under 24-bit precision a copy need not keep every bit.
class HandleBitsTest : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        buildMesh();
        startPicking();
    }
};

TEST_F(HandleBitsTest, AreTheToolsCoordinatesUnderTheCallersWordAndFlags)
{
    const uint64_t bits[3] = {
        0x7FF0000000000001,  // a signalling NaN
        0x0000000000000001,  // the least subnormal
        0x3FF0000000000001,  // the double after 1
    };
    std::memcpy(&state().positions[kObject], bits, sizeof bits);
    const uint16_t ownWord = tavro::currentControlWord();
    for (uint16_t callerWord : {uint16_t{0x027F}, uint16_t{0x037F}, uint16_t{0x007F}}) {
        SCOPED_TRACE(testing::Message() << "caller word 0x" << std::hex << callerWord);
        __asm__ volatile("fnclex" : : : "memory");
        tavro::loadControlWord(callerWord);
        const uint16_t wordBefore = tavro::currentControlWord();  // bit 6 reads as set
        double out[3];
        const int32_t result = callHandlePosition(kObject, out);
        const uint16_t wordAfter = tavro::currentControlWord();
        const uint16_t flagsAfter = static_cast<uint16_t>(tavro::currentStatusWord() & tavro::kStickyStatus);
        __asm__ volatile("fnclex" : : : "memory");
        tavro::loadControlWord(ownWord);

        EXPECT_EQ(result, kObject + 1);
        uint64_t copied[3];
        std::memcpy(copied, out, sizeof copied);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(copied[i], bits[i]) << "coordinate " << i;
        EXPECT_EQ(wordAfter, wordBefore);
        EXPECT_EQ(flagsAfter, 0);
    }
}
#endif

// The nearest handle is found by squared distances first and by hypot only
// among the closest few; it must be the handle that measuring every one by
// hypot finds, the first of equals, or -1 when none is nearer than infinity.
// The handles here are the test's own, answered in place of the tool's.
std::vector<Vec3d> g_offered;

int32_t HOST_ABI offeredCount(void*)
{
    return static_cast<int32_t>(g_offered.size());
}

// Copied as bytes: the host calls it under its own control word, which may
// be 24-bit precision, and a copy through the x87 registers need not keep
// every bit there.
int32_t HOST_ABI offeredPosition(void*, int32_t, int32_t handle, double* out)
{
    std::memcpy(out, &g_offered[static_cast<size_t>(handle)], 3 * sizeof(double));
    return handle + 1;
}

// Every handle measured by the host's distance (hypot, as a double),
// rescaled where far apart finite points are farther than the largest
// double (a difference that overflows makes hypot NaN, a sum of squares that
// does makes it infinite).
int32_t nearestByHypot(const std::vector<Vec3d>& handles, Vec3d at)
{
    for (double scale : {1.0, 0.25}) {
        int32_t best = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        bool overflow = false;
        for (size_t i = 0; i < handles.size(); ++i) {
            const Vec3d& h = handles[i];
            const double d = simhost::handleDistance(Vec3d{h.x * scale, h.y * scale, h.z * scale},
                                                     Vec3d{at.x * scale, at.y * scale, at.z * scale});
            overflow = overflow || (!std::isfinite(d) && std::isfinite(h.x) && std::isfinite(h.y) && std::isfinite(h.z));
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<int32_t>(i);
            }
        }
        if (!overflow || scale != 1.0)
            return best;
    }
    return -1;
}

class NearestHandleTest : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        buildMesh();
        startPicking();
        host.table().handleCount = offeredCount;
        host.table().handlePosition = offeredPosition;
    }

    // The handles, listed by the host already (their positions asked), or
    // newly offered, so that a pick asks each position as it goes.
    void offer(std::vector<Vec3d> handles, bool listed)
    {
        g_offered.clear();
        host.refreshHandles();
        g_offered = std::move(handles);
        if (listed)
            host.refreshHandles();
        else
            host.runLoop();  // a new count: positions are asked when needed
        ASSERT_EQ(host.handleCount(), g_offered.size());
    }
};

TEST_F(NearestHandleTest, IsTheHandleThatHypotFindsNearest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char*        what;
        std::vector<Vec3d> handles;
        Vec3d              at;
    };
    const double one = 1.0;
    const double above = std::nextafter(one, 2.0);
    // Squares among the subnormals, rounded to whole steps of 2^-1074: the
    // handle at (a, a) is nearer than the one at b, but its two squares round
    // up to 22 steps where b's rounds down to 21.
    const double a = std::sqrt(10.51) * 0x1p-537;
    const double b = std::sqrt(21.2) * 0x1p-537;
    const Case cases[] = {
        {"equal distances: the first", {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}, {0, 0, 0}},
        {"an ulp apart", {{above, 0, 0}, {0, one, 0}, {0, 0, above}}, {0, 0, 0}},
        {"on a handle", {{3, 4, 0}, {1, 1, 1}, {1, 1, 1}}, {1, 1, 1}},
        {"a NaN handle first", {{nan, 0, 0}, {5, 0, 0}, {4, 0, 0}}, {0, 0, 0}},
        {"NaN and infinite coordinates", {{inf, nan, 0}, {-inf, 0, 0}, {2, 2, 2}}, {0, 0, 0}},
        {"every handle NaN", {{nan, nan, nan}, {nan, 0, 0}}, {0, 0, 0}},
        {"distances below the squares' range", {{1e-300, 0, 0}, {3e-300, 0, 0}, {0, 1e-300, 0}}, {2.5e-300, 0, 0}},
        {"a square below the range beside larger ones", {{1, 0, 0}, {1e-200, 0, 0}}, {0, 0, 0}},
        {"squares that round past each other", {{b, 0, 0}, {a, a, 0}}, {0, 0, 0}},
        {"every distance beyond the largest double", {{1.7e308, 1e308, 0}, {1.7e308, 0, 0}}, {-1.7e308, 0, 0}},
        {"distances beyond the squares' range", {{1e200, 0, 0}, {2e200, 0, 0}, {0, 1e200, 0}}, {2.1e200, 1e199, 0}},
        {"farther apart than the largest double", {{1e308, 0, 0}, {-1e308, 0, 0}, {0, 1e308, 0}}, {-1.7e308, 0, 0}},
        {"a position that is not finite", {{1, 0, 0}, {2, 0, 0}}, {inf, 0, 0}},
        {"a NaN position", {{1, 0, 0}, {2, 0, 0}}, {nan, 0, 0}},
    };
    for (bool listed : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (listed ? ", listed" : ", asked as the pick goes"));
            offer(c.handles, listed);
            EXPECT_EQ(host.nearestHandle(c.at), nearestByHypot(c.handles, c.at));
        }
    }
}

// Near ties in bulk: handles on a sphere around the position, their
// coordinates a few ulps from each other, and exact repeats.
TEST_F(NearestHandleTest, NearTiesResolveAsByHypot)
{
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
    std::uniform_int_distribution<int> ulps(-3, 3);
    std::uniform_real_distribution<double> scale(-12.0, 12.0);
    for (int trial = 0; trial < 300; ++trial) {
        const double radius = std::pow(10.0, scale(random));
        const Vec3d at{scale(random), scale(random), scale(random)};
        std::vector<Vec3d> handles;
        for (int i = 0; i < 200; ++i) {
            const double a = angle(random);
            const double b = angle(random);
            auto nudge = [&](double v) {
                for (int k = ulps(random); k != 0; k += k > 0 ? -1 : 1)
                    v = std::nextafter(v, k > 0 ? INFINITY : -INFINITY);
                return v;
            };
            Vec3d h{nudge(at.x + radius * std::cos(a) * std::cos(b)), nudge(at.y + radius * std::sin(a) * std::cos(b)),
                    nudge(at.z + radius * std::sin(b))};
            handles.push_back(h);
            if (i % 50 == 7)
                handles.push_back(h);
        }
        const int32_t expected = nearestByHypot(handles, at);
        for (bool listed : {true, false}) {
            offer(handles, listed);
            ASSERT_EQ(host.nearestHandle(at), expected) << "trial " << trial << (listed ? ", listed" : "");
        }
    }
}

}  // namespace
}  // namespace tavrotest
