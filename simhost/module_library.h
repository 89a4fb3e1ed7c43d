// Loads a module file the way the host does: opens the library, reads the
// exported descriptor, calls the startup hook and finds the tool's server.
// A Linux shared object is opened with dlopen; a Windows DLL (recognised by
// its content) is mapped by simhost's own image loader, in the 32-bit build.
#pragma once

#include <memory>
#include <string>

#include "host/module_descriptor.h"
#include "memory/heap_probe.h"

namespace simhost {

namespace pe {
class PeImage;
}

// How a Windows DLL is placed; see pe::PeLoadOptions.
struct WindowsImageOptions {
    bool preferredBase = false;  // default: relocated away from its preferred base
};

class ModuleLibrary {
public:
    ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;
    ~ModuleLibrary();

    // False when the file is no usable module, with the reason in error
    // unless it is null (without the path, which the caller names); the
    // library is then closed.
    bool load(const std::string& path, std::string* error);
    // Calls the shutdown hook and closes the library.
    void unload();

    bool loaded() const { return handle_ != nullptr || windowsImage_ != nullptr; }
    // The module is a Windows DLL mapped by the image loader.
    bool isWindowsImage() const { return windowsImage_ != nullptr; }
    pe::PeImage* windowsImage() const { return windowsImage_.get(); }
    // True when the address lies in the loaded module's code or data.
    bool contains(const void* address) const;
    WindowsImageOptions windowsOptions;
    const std::string& path() const { return path_; }
    const HostModuleDescriptor* descriptor() const { return descriptor_; }
    const HostServerEntry* server() const { return server_; }  // the "MeshEditTool" server
    int32_t startupResult() const { return startupResult_; }
    HeapProbe* heapProbe() const { return heapProbe_; }  // only in probe builds

private:
    bool open(const std::string& path, std::string* error);
    void* symbol(const char* name) const;
    void close();

    void* handle_ = nullptr;
    std::unique_ptr<pe::PeImage> windowsImage_;
    std::string path_;
    const HostModuleDescriptor* descriptor_ = nullptr;
    const HostServerEntry* server_ = nullptr;
    int32_t startupResult_ = 0;
    HeapProbe* heapProbe_ = nullptr;
};

}  // namespace simhost
