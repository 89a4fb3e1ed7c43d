/*
 * Loading goes through one path whatever the platform: load() unloads the previous module, open()
 * gets a system library handle or a mapped Windows image, and symbol() then finds the descriptor,
 * whose server list is searched for the tool's class. After a successful open exactly one of
 * handle_ and windowsImage_ is set, and symbol(), contains() and close() go by which it is. The
 * pointers taken from the module (descriptor, server, heap probe) point into it, so unload() drops
 * them along with the library. The startup hook runs last in load() and the shutdown hook first in
 * unload(), while the module's code is still mapped.
 */
#include "simhost/module_library.h"
#include "simhost/host_fp_state.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

#ifdef _WIN32
// The Windows build hands every module to the system loader.
bool startsWithMz(const std::string&)
{
    return false;
}

void* openLibrary(const std::string& path, std::string* error)
{
    HMODULE module = LoadLibraryW(std::filesystem::path(path).c_str());
    if (module == nullptr && error != nullptr) {
        // Read at once, since a later system call may overwrite the thread's last error.
        const DWORD code = GetLastError();
        char text[512] = {};
        if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr) == 0)
            std::snprintf(text, sizeof text, "LoadLibrary failed with error %lu", code);
        *error = text;
        // System messages end in a line break, which would split the caller's line.
        while (!error->empty() && (error->back() == '\n' || error->back() == '\r' || error->back() == ' '))
            error->pop_back();
    }
    return module;
}

void* librarySymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle)
{
    FreeLibrary(static_cast<HMODULE>(handle));
}

bool libraryContains(void* handle, const void* address, const std::string&)
{
    HMODULE owner = nullptr;
    // UNCHANGED_REFCOUNT makes this a pure query: no reference is taken, so none has to be
    // released.
    return address != nullptr &&
           GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &owner) != 0 &&
           owner == static_cast<HMODULE>(handle);
}
#else
void* openLibrary(const std::string& path, std::string* error)
{
    // RTLD_NOW makes an unresolved symbol fail here, with a reason, instead of at some later call
    // into the module; RTLD_LOCAL keeps the module's symbols from resolving those of libraries
    // loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        // The loader's reason starts with the path as given; the caller names it.
        const char* text = dlerror();
        std::string reason = text != nullptr ? text : "unknown reason";
        // For the path "a.so" the text "a.so: cannot open" loses its first 6 characters: the 4 of
        // the path, the colon and the space. Text without that prefix is kept whole.
        if (reason.compare(0, path.size() + 2, path + ": ") == 0)
            reason.erase(0, path.size() + 2);
        *error = reason;
    }
    return handle;
}

void* librarySymbol(void* handle, const char* name)
{
    return dlsym(handle, name);
}

void closeLibrary(void* handle)
{
    dlclose(handle);
}

bool libraryContains(void*, const void* address, const std::string& path)
{
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return false;
    std::error_code ignored;
    // Compares the files, not the strings, so a relative path or a symbolic link still matches. An
    // error, such as a file deleted meanwhile, gives false.
    return std::filesystem::equivalent(info.dli_fname, path, ignored);
}

// A file that cannot be opened or has fewer than two bytes gives false, so it goes on to dlopen,
// which then supplies the reason for the failure.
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
#endif
}  // namespace

// Constructor and destructor are defined here because the header only declares PeImage.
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
        // Stored only once the image has loaded, so after a failure loaded() stays false.
        windowsImage_ = std::move(image);
        return true;
#else
        *error = "a Windows DLL loads only in the 32-bit Linux build (preset linux-x86)";
        return false;
#endif
    }
    handle_ = openLibrary(path, error);
    return handle_ != nullptr;
}

void* ModuleLibrary::symbol(const char* name) const
{
#if TAVRO_WINDOWS_IMAGES
    if (windowsImage_ != nullptr)
        return windowsImage_->exportAddress(name);
#endif
    return librarySymbol(handle_, name);
}

void ModuleLibrary::close()
{
    if (handle_ != nullptr)
        closeLibrary(handle_);
    handle_ = nullptr;
    windowsImage_.reset();
}

bool ModuleLibrary::contains(const void* address) const
{
#if TAVRO_WINDOWS_IMAGES
    if (windowsImage_ != nullptr)
        return windowsImage_->contains(address);
#endif
    return handle_ != nullptr && libraryContains(handle_, address, path_);
}

bool ModuleLibrary::load(const std::string& path, std::string* error)
{
    unload();
    if (!open(path, error))
        return false;
    // Undoes a half-finished load. The shutdown hook is not called, because each use of this comes
    // before the startup hook has run.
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
    // The list ends at an entry with a null class name; the first entry of the tool's class wins.
    for (int i = 0; i < kMaxServers && entries[i].className != nullptr; ++i) {
        if (std::strcmp(entries[i].className, kToolClassName) == 0) {
            server_ = &entries[i];
            break;
        }
    }
    if (server_ == nullptr || server_->activate == nullptr)
        return fail(std::string("no server of class ") + kToolClassName);

    // Null when the module does not export the probe, which is no failure.
    heapProbe_ = static_cast<HeapProbe*>(symbol(kHeapProbeSymbol));
    path_ = path;
    // The hook's result is only recorded: load() succeeds whatever it is, and a module without the
    // hook counts as 0.
    startupResult_ = descriptor_->startup != nullptr ? callModule("moduleStartup", [&] { return descriptor_->startup(); }) : 0;
    return true;
}

void ModuleLibrary::unload()
{
    // Makes a repeated unload harmless, and lets load() and the destructor call it with nothing
    // loaded.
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
