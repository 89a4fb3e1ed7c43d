// The controls of the tool's panel as the host addresses them: the ids the
// tool gives them in its panel description, by what they show.
#pragma once

#include <cstdint>

namespace simhost {

inline constexpr int32_t kControlActive = 0x8001;     // hidden: 1 while the tool is ready
inline constexpr int32_t kControlInfo = 0x8002;       // information text
inline constexpr int32_t kControlPositionX = 0x8003;  // object point x (y and z follow)
inline constexpr int32_t kControlPositionY = 0x8004;
inline constexpr int32_t kControlPositionZ = 0x8005;
inline constexpr int32_t kControlPercent = 0x8006;    // fraction of the line length
inline constexpr int32_t kControlDistance1 = 0x8007;  // distance from the line start
inline constexpr int32_t kControlDistance2 = 0x8008;  // distance to the line end
inline constexpr int32_t kControlHelp = 0x8009;       // help list
inline constexpr int32_t kControlOnLine = 0x800A;     // the on-line toggle

}  // namespace simhost
