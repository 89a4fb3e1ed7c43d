/*
 * Turns drawing calls made through a table of function pointers into a list of WireCall values,
 * and prints one such value as text. The constructor sets the table's context to the recorder
 * itself; each static callback casts that context back and appends to calls_, so calls stay in the
 * order they were made.
 */
#include "simhost/wire_recorder.h"

#include <cstdio>

namespace simhost {

std::string describe(const WireCall& call)
{
    char text[160];
    switch (call.kind) {
    case WireKind::MoveTo:
    case WireKind::LineTo:
        std::snprintf(text, sizeof text, "%s(%g, %g, %g; %d)", call.kind == WireKind::MoveTo ? "moveTo" : "lineTo",
                      static_cast<double>(call.point[0]), static_cast<double>(call.point[1]),
                      static_cast<double>(call.point[2]), call.code);
        break;
    case WireKind::Circle:
        std::snprintf(text, sizeof text, "circle(%g; %d)", call.radius, call.code);
        break;
    }
    return text;
}

WireRecorder::WireRecorder()
{
    // The table keeps this object's address, so the recorder must stay where it was constructed
    // while the table is in use.
    access_.drawContext = this;
    access_.wireMoveTo = moveTo;
    access_.wireLineTo = lineTo;
    access_.wireCircle = circle;
}

void WireRecorder::moveTo(void* context, const float* point, int32_t code)
{
    static_cast<WireRecorder*>(context)->calls_.push_back(
        WireCall{WireKind::MoveTo, {point[0], point[1], point[2]}, 0.0, code});
}

void WireRecorder::lineTo(void* context, const float* point, int32_t code)
{
    static_cast<WireRecorder*>(context)->calls_.push_back(
        WireCall{WireKind::LineTo, {point[0], point[1], point[2]}, 0.0, code});
}

void WireRecorder::circle(void* context, double radius, int32_t code)
{
    static_cast<WireRecorder*>(context)->calls_.push_back(WireCall{WireKind::Circle, {}, radius, code});
}

}  // namespace simhost
