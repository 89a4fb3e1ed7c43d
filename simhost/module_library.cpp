#include "simhost/module_library.h"
#include "simhost/host_fp_state.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>

#if TAVRO_WINDOWS_IMAGES
#include "simhost/pe/pe_image.h"
#else
namespace simhost::pe {
class PeImage {};
}  // namespace simhost::pe
#endif

namespace simhost {

namespace {
constexpr int kMaxServers = 64;  // a list longer than this is taken as unterminated

bool startsWithMz(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char magic[2] = {};
    const bool mz = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    std::fclose(file);
    return mz;
}
}  // namespace

ModuleLibrary::ModuleLibrary() = default;

ModuleLibrary::~ModuleLibrary()
{
    unload();
}

bool ModuleLibrary::open(const std::string& path, std::string* error)
{
    if (startsWithMz(path)) {
#if TAVRO_WINDOWS_IMAGES
        auto image = std::make_unique<pe::PeImage>();
        pe::PeLoadOptions options;
        options.preferredBase = windowsOptions.preferredBase;
        if (!image->load(path, options, error))
            return false;
        windowsImage_ = std::move(image);
        return true;
#else
        *error = "a Windows DLL loads only in the 32-bit Linux build (preset linux-x86)";
        return false;
#endif
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        // The loader's reason starts with the path as given; the caller names it.
        const char* text = dlerror();
        std::string reason = text != nullptr ? text : "unknown reason";
        if (reason.compare(0, path.size() + 2, path + ": ") == 0)
            reason.erase(0, path.size() + 2);
        if (error != nullptr)
            *error = reason;
        return false;
    }
    return true;
}

void* ModuleLibrary::symbol(const char* name) const
{
#if TAVRO_WINDOWS_IMAGES
    if (windowsImage_ != nullptr)
        return windowsImage_->exportAddress(name);
#endif
    return dlsym(handle_, name);
}

void ModuleLibrary::close()
{
    if (handle_ != nullptr)
        dlclose(handle_);
    handle_ = nullptr;
    windowsImage_.reset();
}

bool ModuleLibrary::contains(const void* address) const
{
#if TAVRO_WINDOWS_IMAGES
    if (windowsImage_ != nullptr)
        return windowsImage_->contains(address);
#endif
    Dl_info info{};
    if (handle_ == nullptr || address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    std::error_code ignored;
    return std::filesystem::equivalent(info.dli_fname, path_, ignored);
}

bool ModuleLibrary::load(const std::string& path, std::string* error)
{
    unload();
    if (!open(path, error))
        return false;
    auto fail = [&](const std::string& why) {
        close();
        descriptor_ = nullptr;
        server_ = nullptr;
        if (error != nullptr)
            *error = why;
        return false;
    };
    descriptor_ = static_cast<const HostModuleDescriptor*>(symbol("_mod_descrip"));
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

    heapProbe_ = static_cast<HeapProbe*>(symbol(kHeapProbeSymbol));
    path_ = path;
    startupResult_ = descriptor_->startup != nullptr ? callModule("moduleStartup", [&] { return descriptor_->startup(); }) : 0;
    return true;
}

void ModuleLibrary::unload()
{
    if (!loaded())
        return;
    if (descriptor_ != nullptr && descriptor_->shutdown != nullptr)
        callModule("moduleShutdown", [&] { descriptor_->shutdown(); });
    close();
    descriptor_ = nullptr;
    server_ = nullptr;
    heapProbe_ = nullptr;
    startupResult_ = 0;
}

}  // namespace simhost
