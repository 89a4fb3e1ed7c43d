// The mesh-edit operation the host hands to every build, and its records.
#pragma once

#include "host/abi.h"

// Groups of points and polygons a count or scan asks for.
inline constexpr int32_t kGroupPrimary = 0;     // the layer being edited
inline constexpr int32_t kGroupForeground = 1;  // all foreground layers
inline constexpr int32_t kGroupBackground = 2;  // the background layers

// Modes of a count.
inline constexpr int32_t kModeAll = 0;
inline constexpr int32_t kModeSelected = 1;  // points whose flags bit 0 is set

inline constexpr int32_t kPointFlagSelected = 1;

struct HostPointInfo {
    HostPointId      id;        // opaque; only compared and handed back
    HostReservedWord reserved;  // not read
    int32_t          layer;     // layer number of the point
    int32_t          flags;     // bit 0: selected
    double           position[3];  // x, y, z in model coordinates
};
static_assert(!kHost32 || offsetof(HostPointInfo, id) == 0);
static_assert(!kHost32 || offsetof(HostPointInfo, layer) == 8);
static_assert(!kHost32 || offsetof(HostPointInfo, flags) == 12);
static_assert(!kHost32 || offsetof(HostPointInfo, position) == 16);
static_assert(!kHost32 || sizeof(HostPointInfo) == 40);

struct HostPolygonInfo {
    HostReservedWord   reserved[4];  // not read
    int32_t            vertexCount;  // number of entries of vertices
    const HostPointId* vertices;     // host-owned; valid until the build returns
};
static_assert(!kHost32 || offsetof(HostPolygonInfo, vertexCount) == 16);
static_assert(!kHost32 || offsetof(HostPolygonInfo, vertices) == 20);
static_assert(!kHost32 || sizeof(HostPolygonInfo) == 24);

using HostOpHandle = void*;

// Scan callbacks get the userData the tool passed and one record; they return 0.
using ScanPointFn = int32_t (HOST_ABI*)(void* userData, const HostPointInfo* point);
using ScanPolygonFn = int32_t (HOST_ABI*)(void* userData, const HostPolygonInfo* polygon);

using CountPointsFn = int32_t (HOST_ABI*)(HostOpHandle op, int32_t group, int32_t mode);
using CountPolygonsFn = int32_t (HOST_ABI*)(HostOpHandle op, int32_t group, int32_t mode);
using ScanPointsFn = int32_t (HOST_ABI*)(HostOpHandle op, ScanPointFn callback, void* userData, int32_t group);
using ScanPolygonsFn = int32_t (HOST_ABI*)(HostOpHandle op, ScanPolygonFn callback, void* userData, int32_t group);
using LookUpPointFn = const HostPointInfo* (HOST_ABI*)(HostOpHandle op, HostPointId point);
using RelocatePointFn = int32_t (HOST_ABI*)(HostOpHandle op, HostPointId point, const double* position);

struct HostEditOp {
    HostOpHandle     opHandle;       // first argument of every operation below
    int32_t          layer;          // layer number of group 0
    HostReservedWord reserved8;      // not read
    CountPointsFn    countPoints;    // number of points of a group, signed
    CountPolygonsFn  countPolygons;  // number of polygons of a group, signed
    ScanPointsFn     scanPoints;     // visits every point of a group; 0 on success
    ScanPolygonsFn   scanPolygons;   // visits every polygon of a group; 0 on success
    LookUpPointFn    lookUpPoint;    // record of one point, or null
    HostReservedWord reserved32[10]; // not read
    RelocatePointFn  relocatePoint;  // moves one point; 0 on success
};
static_assert(!kHost32 || offsetof(HostEditOp, opHandle) == 0);
static_assert(!kHost32 || offsetof(HostEditOp, layer) == 4);
static_assert(!kHost32 || offsetof(HostEditOp, countPoints) == 12);
static_assert(!kHost32 || offsetof(HostEditOp, countPolygons) == 16);
static_assert(!kHost32 || offsetof(HostEditOp, scanPoints) == 20);
static_assert(!kHost32 || offsetof(HostEditOp, scanPolygons) == 24);
static_assert(!kHost32 || offsetof(HostEditOp, lookUpPoint) == 28);
static_assert(!kHost32 || offsetof(HostEditOp, relocatePoint) == 72);
static_assert(!kHost32 || sizeof(HostEditOp) == 76);
