// Loads a module file the way the host does: opens the library, reads the
// exported descriptor, calls the startup hook and finds the tool's server.
#pragma once

#include <string>

#include "host/module_descriptor.h"
#include "module/heap_probe.h"

namespace simhost {

class ModuleLibrary {
public:
    ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary() { unload(); }

    // False with a reason in error (without the path, which the caller
    // names) when the file is no usable module; the library is then closed.
    bool load(const std::string& path, std::string* error);
    // Calls the shutdown hook and closes the library.
    void unload();

    bool loaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    const HostModuleDescriptor* descriptor() const { return descriptor_; }
    const HostServerEntry* server() const { return server_; }  // the "MeshEditTool" server
    int32_t startupResult() const { return startupResult_; }
    HeapProbe* heapProbe() const { return heapProbe_; }  // only in probe builds

private:
    void* handle_ = nullptr;
    std::string path_;
    const HostModuleDescriptor* descriptor_ = nullptr;
    const HostServerEntry* server_ = nullptr;
    int32_t startupResult_ = 0;
    HeapProbe* heapProbe_ = nullptr;
};

}  // namespace simhost
