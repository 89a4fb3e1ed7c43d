// The panel's constant data: its controls, their data types, the help rows
// and the hints handed to the host's panel service.
#pragma once

#include "host/services.h"

namespace tavro {

inline constexpr int32_t kControlActive = 0x8001;     // hidden: 1 while the tool is ready
inline constexpr int32_t kControlInfo = 0x8002;       // information text
inline constexpr int32_t kControlPositionX = 0x8003;  // object point x
inline constexpr int32_t kControlPositionY = 0x8004;  // object point y
inline constexpr int32_t kControlPositionZ = 0x8005;  // object point z
inline constexpr int32_t kControlPercent = 0x8006;    // fraction of the line length
inline constexpr int32_t kControlDistance1 = 0x8007;  // distance from the line start
inline constexpr int32_t kControlDistance2 = 0x8008;  // distance to the line end
inline constexpr int32_t kControlHelp = 0x8009;       // help list
inline constexpr int32_t kControlOnLine = 0x800A;     // on-line toggle

inline constexpr int32_t kPanelHintWords = 27;
inline constexpr int32_t kHelpLineCount = 12;

extern const char panelTitle[];
extern const char infoText[];
extern const char inactiveText[];
extern const char* const helpLines[kHelpLineCount + 1];
extern const HostPanelControl panelControls[11];
extern const HostPanelControl panelDataDescription[11];
extern const HostHintWord panelHints[kPanelHintWords];

}  // namespace tavro
