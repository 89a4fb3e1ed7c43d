// The record and handler table through which the host drives an active tool.
//
// The host's loop, in the order it calls the tool. Every call passes the
// record's instance first and comes from the host's one thread, one at a
// time; none may come after releaseTool until the next activation.
//
//  1. Activation. The host calls the server's activation entry (its
//     descriptor, host/module_descriptor.h) with interface version 4, its
//     service lookup and a HostToolRecord whose handlers field already points
//     to its HostHandlerTable. 0: the tool has filled instance, queryAction,
//     buildEdit, finishEdit and slots 0, 1, 3, 4, 5, 7, 8, 11 and 12, and asks
//     for a first build (queryAction answers 1); or, after showing that
//     several foreground layers are active or finding no layer query, it has
//     written nothing into the record or the table and must not be called.
//     1: another interface version, nothing done. 2: no panel service.
//  2. Event. A gesture reaches the tool as one handler call: buttonDown when
//     a button goes down, then dragHandle for the pick or each drag step on a
//     handle; toolEvent for the host's own events; the panel setter for a
//     typed value (HostPanelService, host/services.h).
//  3. Action query. After each event the host asks queryAction and does what
//     it answers: 0 nothing, 1 a build, 2 end the edit (keeping its moves)
//     and tell the tool through finishEdit, 4 end the edit the same way and
//     start a new one with a build.
//  4. Build. buildEdit with the HostEditOp of the edit in progress
//     (host/edit_op.h): the tool scans the mesh and moves points through it
//     during the call only. Null: done, queryAction answers 0 until the next
//     event. "Failed": the host drops the build's moves; a message may have
//     been shown, and from then on the tool is inert until it is released.
//  5. Redraw query. redrawQuery: 3 while the overlay must be drawn again,
//     else 0.
//  6. Draw. drawOverlay with the viewport's HostWireDraw (host/wire_draw.h),
//     valid during the call. The host then asks handleCount and, for each
//     index below it, handlePosition, to show the handles the user can drag.
//  7. Release. releaseTool when the user drops the tool: it frees everything
//     the tool took; an edit still open was ended through finishEdit first.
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

// Codes handed to the host by queryAction (step 3 of the loop).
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
    // Slot 0, step 7: the tool is dropped. The tool saves its on-line toggle
    // for the next activation and frees every block it took; no call follows
    // until the next activation.
    ReleaseToolFn    releaseTool;
    // Slot 1, step 6: draw the picked points, and once they are all picked
    // the line, through draw; the redraw query answers 0 afterwards. Draws
    // nothing once a build has failed.
    DrawOverlayFn    drawOverlay;
    HostSlotFn       slot2;           // the host's own: not written
    // Slot 3, step 5: 3 while the overlay must be drawn again, else 0. Asking
    // changes nothing.
    RedrawQueryFn    redrawQuery;
    // Slot 4, step 6: how many handles the tool offers, 0 before the first
    // ordinary press and after an edit ends. Handle i is the i-th point the
    // tool gathered.
    HandleCountFn    handleCount;
    // Slot 5, step 6: writes handle's position into position (three doubles)
    // and answers handle + 1. handle must be below the last handleCount
    // answer. Writes nothing once a build has failed.
    HandlePositionFn handlePosition;
    HostSlotFn       slot6;           // the host's own: not written
    // Slot 7, step 2: the button is held on handle, which must be below the
    // last handleCount answer. While the three points are being picked it
    // picks one (Ctrl: the line points, else the object point); afterwards
    // the event's travel since the press moves the points along the line.
    // Asks for a build and a redraw, and answers handle.
    DragHandleFn     dragHandle;
    // Slot 8, step 2: a button went down. Ctrl with the right button applies
    // the edit and starts a new pick: answers 1 and asks for action 4.
    // Otherwise the handles are offered and the following drag counts from
    // here: answers 0.
    ButtonDownFn     buttonDown;
    HostSlotFn       slot9;           // the host's own: not written
    HostSlotFn       slot10;          // the host's own: not written
    // Slot 11, step 2: the host's event codes. 0 and 1 hide the handles,
    // start a new pick and ask for a build; 2 offers the handles and asks
    // for action 2. Other codes, and every code once a build has failed,
    // change nothing.
    ToolEventFn      toolEvent;
    // Slot 12, any time the tool is active: has the host's panel service
    // build the tool's panel; its id, or null when the host made none.
    OpenPanelFn      openPanel;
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
    // Written by the tool at activation: the address the host hands back as
    // the first argument of every call below, the handlers and the panel's
    // getter and setter.
    void*             instance;
    // Written by the host before activation: the table whose slots the tool
    // fills.
    HostHandlerTable* handlers;
    // Step 3: the action the tool asks for (kAction...). Asking does not clear
    // it; a successful build and finishEdit do. 0 once a build has failed.
    QueryActionFn     queryAction;
    // Step 4: carries out the edit through op, valid during the call only.
    // Null on success; "Failed" on every failure, after which every build
    // answers "Failed" at once until the tool is released.
    BuildEditFn       buildEdit;
    // Step 3, after action 2 or 4 (and before a release with an edit open):
    // the host ended the edit. The action becomes 0 and the handles are
    // hidden.
    FinishEditFn      finishEdit;
};
static_assert(!kHost32 || offsetof(HostToolRecord, instance) == 0);
static_assert(!kHost32 || offsetof(HostToolRecord, handlers) == 4);
static_assert(!kHost32 || offsetof(HostToolRecord, queryAction) == 8);
static_assert(!kHost32 || offsetof(HostToolRecord, buildEdit) == 12);
static_assert(!kHost32 || offsetof(HostToolRecord, finishEdit) == 16);
static_assert(!kHost32 || sizeof(HostToolRecord) == 20);
