#include "simhost/module_library.h"

#include <dlfcn.h>

#include <cstring>

namespace simhost {

namespace {
constexpr int kMaxServers = 64;  // a list longer than this is taken as unterminated
}

bool ModuleLibrary::load(const std::string& path, std::string* error)
{
    unload();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // The loader's reason starts with the path as given; the caller names it.
        const char* text = dlerror();
        std::string reason = text != nullptr ? text : "unknown reason";
        if (reason.compare(0, path.size() + 2, path + ": ") == 0)
            reason.erase(0, path.size() + 2);
        *error = reason;
        return false;
    }
    auto fail = [&](const std::string& why) {
        dlclose(handle_);
        handle_ = nullptr;
        descriptor_ = nullptr;
        server_ = nullptr;
        *error = why;
        return false;
    };
    descriptor_ = static_cast<const HostModuleDescriptor*>(dlsym(handle_, "_mod_descrip"));
    if (descriptor_ == nullptr)
        return fail("no _mod_descrip export");
    if (descriptor_->magic != kModuleMagic)
        return fail("_mod_descrip has the wrong magic number");
    if (descriptor_->servers == nullptr)
        return fail("_mod_descrip has no server list");

    const auto* entries = reinterpret_cast<const HostServerEntry*>(descriptor_->servers);
    for (int i = 0; i < kMaxServers && entries[i].className != nullptr; ++i) {
        if (std::strcmp(entries[i].className, kToolClassName) == 0) {
            server_ = &entries[i];
            break;
        }
    }
    if (server_ == nullptr || server_->activate == nullptr)
        return fail(std::string("no server of class ") + kToolClassName);

    heapProbe_ = static_cast<HeapProbe*>(dlsym(handle_, kHeapProbeSymbol));
    path_ = path;
    startupResult_ = descriptor_->startup != nullptr ? descriptor_->startup() : 0;
    return true;
}

void ModuleLibrary::unload()
{
    if (handle_ == nullptr)
        return;
    if (descriptor_ != nullptr && descriptor_->shutdown != nullptr)
        descriptor_->shutdown();
    dlclose(handle_);
    handle_ = nullptr;
    descriptor_ = nullptr;
    server_ = nullptr;
    heapProbe_ = nullptr;
    startupResult_ = 0;
}

}  // namespace simhost
