// The record and handler table through which the host drives an active tool.
#pragma once

#include "host/abi.h"
#include "host/edit_op.h"
#include "host/services.h"

struct HostWireDraw;

// Pointer event handed to dragHandle and buttonDown; host-owned, read only.
struct HostToolEvent {
    unsigned char reserved0[48];   // not read
    double        delta[3];        // pointer travel since the button went down
    unsigned char reserved72[164]; // not read
    int32_t       flags;           // bit 0: Ctrl held; bit 3: right button
};
static_assert(!kHost32 || offsetof(HostToolEvent, delta) == 48);
static_assert(!kHost32 || offsetof(HostToolEvent, flags) == 236);
static_assert(!kHost32 || sizeof(HostToolEvent) == 240);

inline constexpr int32_t kEventFlagCtrl = 1;
inline constexpr int32_t kEventFlagRightButton = 8;

// Codes handed to the host by queryAction.
inline constexpr int32_t kActionNone = 0;
inline constexpr int32_t kActionRebuild = 1;
inline constexpr int32_t kActionEvent2 = 2;
inline constexpr int32_t kActionApplyContinue = 4;

// Answer of redrawQuery while the overlay must be drawn again.
inline constexpr int32_t kRedrawNeeded = 3;

using QueryActionFn = int32_t (HOST_ABI*)(void* instance);
using BuildEditFn = const char* (HOST_ABI*)(void* instance, const HostEditOp* op);
using FinishEditFn = void (HOST_ABI*)(void* instance);

using ReleaseToolFn = void (HOST_ABI*)(void* instance);
using DrawOverlayFn = void (HOST_ABI*)(void* instance, const HostWireDraw* draw);
using RedrawQueryFn = int32_t (HOST_ABI*)(void* instance);
using HandleCountFn = int32_t (HOST_ABI*)(void* instance);
using HandlePositionFn = int32_t (HOST_ABI*)(void* instance, int32_t unused, int32_t handle, double* position);
using DragHandleFn = int32_t (HOST_ABI*)(void* instance, const HostToolEvent* event, int32_t handle);
using ButtonDownFn = int32_t (HOST_ABI*)(void* instance, const HostToolEvent* event);
using ToolEventFn = void (HOST_ABI*)(void* instance, int32_t code);
using OpenPanelFn = HostPanelId (HOST_ABI*)(void* instance);
using HostSlotFn = void (HOST_ABI*)(void);  // a slot the tool leaves as the host set it

struct HostHandlerTable {
    ReleaseToolFn    releaseTool;     // slot 0: tool dropped, free everything
    DrawOverlayFn    drawOverlay;     // slot 1: draw the overlay
    HostSlotFn       slot2;           // host's own, not written
    RedrawQueryFn    redrawQuery;     // slot 3: 3 while a redraw is due
    HandleCountFn    handleCount;     // slot 4: number of handles offered
    HandlePositionFn handlePosition;  // slot 5: position of one handle
    HostSlotFn       slot6;           // host's own, not written
    DragHandleFn     dragHandle;      // slot 7: pick or drag on a handle
    ButtonDownFn     buttonDown;      // slot 8: a button went down
    HostSlotFn       slot9;           // host's own, not written
    HostSlotFn       slot10;          // host's own, not written
    ToolEventFn      toolEvent;       // slot 11: event codes 0, 1, 2
    OpenPanelFn      openPanel;       // slot 12: build the panel
};
static_assert(!kHost32 || offsetof(HostHandlerTable, releaseTool) == 0);
static_assert(!kHost32 || offsetof(HostHandlerTable, drawOverlay) == 4);
static_assert(!kHost32 || offsetof(HostHandlerTable, redrawQuery) == 12);
static_assert(!kHost32 || offsetof(HostHandlerTable, handleCount) == 16);
static_assert(!kHost32 || offsetof(HostHandlerTable, handlePosition) == 20);
static_assert(!kHost32 || offsetof(HostHandlerTable, dragHandle) == 28);
static_assert(!kHost32 || offsetof(HostHandlerTable, buttonDown) == 32);
static_assert(!kHost32 || offsetof(HostHandlerTable, toolEvent) == 44);
static_assert(!kHost32 || offsetof(HostHandlerTable, openPanel) == 48);
static_assert(!kHost32 || sizeof(HostHandlerTable) == 13 * 4);

struct HostToolRecord {
    void*             instance;     // tool: its state, handed back on every call
    HostHandlerTable* handlers;     // host: table whose slots the tool fills
    QueryActionFn     queryAction;  // tool: pending action code
    BuildEditFn       buildEdit;    // tool: carries out the edit; null or "Failed"
    FinishEditFn      finishEdit;   // tool: the host ended an edit
};
static_assert(!kHost32 || offsetof(HostToolRecord, instance) == 0);
static_assert(!kHost32 || offsetof(HostToolRecord, handlers) == 4);
static_assert(!kHost32 || offsetof(HostToolRecord, queryAction) == 8);
static_assert(!kHost32 || offsetof(HostToolRecord, buildEdit) == 12);
static_assert(!kHost32 || offsetof(HostToolRecord, finishEdit) == 16);
static_assert(!kHost32 || sizeof(HostToolRecord) == 20);
