// A HostWireDraw access that records every drawing call the tool makes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/wire_draw.h"

namespace simhost {

enum class WireKind { MoveTo, LineTo, Circle };

struct WireCall {
    WireKind             kind = WireKind::MoveTo;
    std::array<float, 3> point{};  // MoveTo and LineTo
    double               radius = 0.0;  // Circle
    int32_t              code = 0;
    friend bool operator==(const WireCall&, const WireCall&) = default;
};

// The call as text, for transcripts and failure messages.
std::string describe(const WireCall& call);

class WireRecorder {
public:
    WireRecorder();
    const HostWireDraw* access() const { return &access_; }
    const std::vector<WireCall>& calls() const { return calls_; }
    void clear() { calls_.clear(); }

private:
    static void moveTo(void* context, const float* point, int32_t code);
    static void lineTo(void* context, const float* point, int32_t code);
    static void circle(void* context, double radius, int32_t code);

    HostWireDraw          access_{};
    std::vector<WireCall> calls_;
};

}  // namespace simhost
