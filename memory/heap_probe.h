// Control block of the probe heap, exported by the probe build of the module
// under the name krHeapProbe so that a test host can steer and observe it.
#pragma once

#include <cstdint>

struct HeapProbe {
    int32_t refuseAt;     // refuse the request with this 1-based number; 0: never
    int32_t requests;     // requests seen since the counter was last set to 0
    int32_t liveBlocks;   // blocks given and not yet released
    int32_t releases;     // blocks released
    int64_t liveBytes;    // bytes in the live blocks
};

inline constexpr const char* kHeapProbeSymbol = "krHeapProbe";
