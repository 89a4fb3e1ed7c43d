// A tool with its panel open, on a small mesh whose line is picked by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/fixture.h"

namespace tavrotest {

// The three points the user picks, and the toggle set before the picks.
struct LinePick {
    Vec3d   start;
    Vec3d   end;
    Vec3d   object;
    int32_t placeOnLine = 1;
};

// Mesh point indices of the panel mesh; the handles follow the tool's order:
// moving points first, then the background points.
inline constexpr int32_t kObjectPoint = 0;  // selected, edited layer
inline constexpr int32_t kFollower = 1;     // selected, edited layer, one up from the object point
inline constexpr int32_t kLineStart = 3;    // background
inline constexpr int32_t kLineEnd = 4;      // background
inline constexpr int32_t kObjectHandle = 0;
inline constexpr int32_t kLineStartHandle = 2;
inline constexpr int32_t kLineEndHandle = 3;

class PanelFixture : public HostFixture {
protected:
    // Edited layer 1: the object point and a follower, both selected, and an
    // unselected point; background layer 2: the two line points.
    void buildMesh(const LinePick& pick)
    {
        useLayers();
        Vec3d follower{pick.object.x, pick.object.y + 1, pick.object.z};
        addPoints(1, {pick.object, follower}, true);
        addPoints(1, {{-20, 15, 3}});
        addPoints(2, {pick.start, pick.end});
    }

    // Activates, gathers, opens the panel and picks the line and object point.
    void pickLine(const LinePick& pick)
    {
        buildMesh(pick);
        activate();
        host.runLoop();
        ASSERT_TRUE(host.lastLoop().built);
        ASSERT_FALSE(host.lastLoop().buildFailed);
        ASSERT_NE(host.openPanel(), nullptr);
        if (pick.placeOnLine == 0) {
            ASSERT_EQ(host.type("Tavro mek", 0), 2);
        }
        host.press(0);
        ASSERT_TRUE(host.click(kLineStartHandle, kEventFlagCtrl));
        ASSERT_TRUE(host.click(kLineEndHandle, kEventFlagCtrl));
        ASSERT_TRUE(host.click(kObjectHandle, 0));
        ASSERT_TRUE(drawsTheLine());
        ASSERT_EQ(queryAction(), 0);
    }

    // The setter alone, as the panel calls it, without the host loop after it.
    int32_t set(int32_t id, double value) { return *host.panel().type(host.instance(), id, value); }
    int32_t setRaw(int32_t id, const void* value) { return host.panel().last()->setter(host.instance(), id, value); }

    const void* get(int32_t id) { return host.panel().last()->getter(host.instance(), id); }
    // The value the getter hands out; a missing one fails the test.
    double getDouble(int32_t id)
    {
        double v = std::numeric_limits<double>::quiet_NaN();
        const void* value = get(id);
        EXPECT_NE(value, nullptr) << "control 0x" << std::hex << id;
        if (value != nullptr)
            std::memcpy(&v, value, sizeof v);
        return v;
    }
    int32_t getInt(int32_t id)
    {
        int32_t v = INT32_MIN;
        const void* value = get(id);
        EXPECT_NE(value, nullptr) << "control 0x" << std::hex << id;
        if (value != nullptr)
            std::memcpy(&v, value, sizeof v);
        return v;
    }
};

// The worked lines: length 10 from (1, 0, 0) along (0.6, 0.8, 0), the object
// point off the line.
inline const LinePick kOnLine{{1, 0, 0}, {7, 8, 0}, {2, 2, 0}, 1};
// From (3, 0, 0) along (0.6, 0.8, 0); the object point (2, 2, 0) projects at
// distance 1 and lies off the line.
inline const LinePick kParallel{{3, 0, 0}, {9, 8, 0}, {2, 2, 0}, 0};

}  // namespace tavrotest
