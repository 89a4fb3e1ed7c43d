// The host services the tool finds through globalLookup.
#pragma once

#include "host/abi.h"

using GlobalLookupFn = void* (HOST_ABI*)(const char* name, int32_t use);

inline constexpr const char* kPanelServiceName = "LWXPanel";
inline constexpr const char* kMessageServiceName = "Info Messages 2";
inline constexpr const char* kStateQueryName = "LWM: State Query 3";

// One entry of a control list or data description; a zero entry ends a list.
struct HostPanelControl {
    int32_t     id;     // control id
    const char* label;  // shown beside the control
    const char* kind;   // control class, or data type in a data description
};
static_assert(!kHost32 || offsetof(HostPanelControl, label) == 4);
static_assert(!kHost32 || offsetof(HostPanelControl, kind) == 8);
static_assert(!kHost32 || sizeof(HostPanelControl) == 12);

// One word of a hint array: a tag, a number, a control id or an address.
using HostHintWord = uintptr_t;

using HostPanelId = void*;
using PanelGetFn = void* (HOST_ABI*)(void* instance, int32_t controlId);
using PanelSetFn = int32_t (HOST_ABI*)(void* instance, int32_t controlId, const void* value);

using CreatePanelFn = HostPanelId (HOST_ABI*)(int32_t kind, const HostPanelControl* controls);
using DescribePanelDataFn = int32_t (HOST_ABI*)(HostPanelId panel, const HostPanelControl* description,
                                        PanelGetFn getter, PanelSetFn setter);
using ApplyPanelHintsFn = int32_t (HOST_ABI*)(HostPanelId panel, int32_t controlId, const HostHintWord* hints);

struct HostPanelService {
    HostReservedWord    reserved0[2];       // not used
    CreatePanelFn       createPanel;        // makes a panel, or null
    HostReservedWord    reserved12;         // not used
    DescribePanelDataFn describePanelData;  // data types, getter and setter
    ApplyPanelHintsFn   applyPanelHints;    // hint array, read during the call
};
static_assert(!kHost32 || offsetof(HostPanelService, createPanel) == 8);
static_assert(!kHost32 || offsetof(HostPanelService, describePanelData) == 16);
static_assert(!kHost32 || offsetof(HostPanelService, applyPanelHints) == 20);
static_assert(!kHost32 || sizeof(HostPanelService) == 24);

using ShowErrorFn = int32_t (HOST_ABI*)(const char* firstLine, const char* secondLine);

struct HostMessageService {
    HostReservedWord reserved0;  // not used
    ShowErrorFn      showError;  // shows a two-line error message
};
static_assert(!kHost32 || offsetof(HostMessageService, showError) == 4);
static_assert(!kHost32 || sizeof(HostMessageService) == 8);

// Returns the foreground layers as a text, entries separated by blanks.
using ListLayersFn = const char* (HOST_ABI*)(int32_t layerGroup, const char* unused);

inline constexpr int32_t kLayerGroupForeground = 1;

struct HostStateQuery {
    HostReservedWord reserved0[4];  // not used
    ListLayersFn     listLayers;    // host-owned text
};
static_assert(!kHost32 || offsetof(HostStateQuery, listLayers) == 16);
static_assert(!kHost32 || sizeof(HostStateQuery) == 20);
