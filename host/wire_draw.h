// The wireframe drawing access handed to drawOverlay; host-owned, read only.
#pragma once

#include "host/abi.h"

// Points are three single-precision floats x, y, z, passed by address.
using WireMoveToFn = void (HOST_ABI*)(void* drawContext, const float* point, int32_t code);
using WireLineToFn = void (HOST_ABI*)(void* drawContext, const float* point, int32_t code);
using WireCircleFn = void (HOST_ABI*)(void* drawContext, double radius, int32_t code);

struct HostWireDraw {
    void*            drawContext;  // opaque; first argument of every operation
    WireMoveToFn     wireMoveTo;   // sets the pen position
    WireLineToFn     wireLineTo;   // line from the pen position
    HostReservedWord reserved12;   // not used
    WireCircleFn     wireCircle;   // circle around the pen position
};
static_assert(!kHost32 || offsetof(HostWireDraw, drawContext) == 0);
static_assert(!kHost32 || offsetof(HostWireDraw, wireMoveTo) == 4);
static_assert(!kHost32 || offsetof(HostWireDraw, wireLineTo) == 8);
static_assert(!kHost32 || offsetof(HostWireDraw, wireCircle) == 16);
static_assert(!kHost32 || sizeof(HostWireDraw) == 20);
