// The descriptor a module exports as _mod_descrip, and its server list.
#pragma once

#include "host/abi.h"
#include "host/services.h"
#include "host/tool_record.h"

inline constexpr uint32_t kModuleMagic = 0x04121994;
inline constexpr uint32_t kModuleWord1 = 3;
inline constexpr uint32_t kModuleWord2 = 0x300;
inline constexpr int32_t kStartupResult = 4;
inline constexpr int32_t kHostInterfaceVersion = 4;

// The host's plug-in class of a mesh-edit tool, which a server entry names.
inline constexpr char kToolClassName[] = "MeshEditTool";

// Results of an activation entry.
inline constexpr int32_t kActivateOk = 0;
inline constexpr int32_t kActivateBadVersion = 1;
inline constexpr int32_t kActivateNoService = 2;

using ModuleStartupFn = int32_t (HOST_ABI*)(void);
using ModuleShutdownFn = void (HOST_ABI*)(void);
using ActivateFn = int32_t (HOST_ABI*)(int32_t version, GlobalLookupFn globalLookup, HostToolRecord* record);

struct HostServerEntry {
    const char* className;  // the host's plug-in class
    const char* name;       // the server's name
    ActivateFn  activate;   // activation entry
};

// One server entry and the zero words that end the list.
struct HostServerList {
    HostServerEntry  server;
    HostReservedWord end[5];  // all zero
};
static_assert(!kHost32 || offsetof(HostServerEntry, name) == 4);
static_assert(!kHost32 || offsetof(HostServerEntry, activate) == 8);
static_assert(!kHost32 || sizeof(HostServerEntry) == 12);
static_assert(!kHost32 || sizeof(HostServerList) == 32);

struct HostModuleDescriptor {
    uint32_t              magic;     // kModuleMagic
    uint32_t              word1;     // kModuleWord1
    uint32_t              word2;     // kModuleWord2
    ModuleStartupFn       startup;   // called once when the host loads the module
    ModuleShutdownFn      shutdown;  // called once before the host unloads it
    const HostServerList* servers;   // list of the module's servers
};
static_assert(!kHost32 || offsetof(HostModuleDescriptor, startup) == 12);
static_assert(!kHost32 || offsetof(HostModuleDescriptor, shutdown) == 16);
static_assert(!kHost32 || offsetof(HostModuleDescriptor, servers) == 20);
static_assert(!kHost32 || sizeof(HostModuleDescriptor) == 24);
