// Loads a 32-bit Windows DLL into this (32-bit Linux) process the way the
// Windows loader does: maps headers and sections with their protections,
// moves the image by its base relocations, binds its imports to the
// stand-ins of win32_standins, gives it its thread-local data, and runs its
// TLS callbacks and entry point. One thread loads, calls and unloads images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simhost::pe {

struct PeLoadOptions {
    // Windows places a DLL where address-space randomisation puts it, so by
    // default the image goes anywhere but its preferred base and every
    // relocation is applied; this keeps the preferred base instead.
    bool preferredBase = false;
};

// True when the file starts with the "MZ" signature of a Windows image.
bool looksLikeWindowsImage(const std::string& path);

class PeImage {
public:
    PeImage() = default;
    PeImage(const PeImage&) = delete;
    PeImage& operator=(const PeImage&) = delete;
    ~PeImage() { unload(); }

    // False with the reason in error (without the path); nothing stays mapped then.
    bool load(const std::string& path, const PeLoadOptions& options, std::string* error);
    // Runs the entry point and TLS callbacks for detach, then unmaps.
    void unload();

    bool loaded() const { return base_ != nullptr; }
    const std::string& path() const { return path_; }
    std::string fileName() const;
    uint8_t* base() const { return base_; }
    uint32_t size() const { return size_; }
    uint32_t preferredBase() const { return preferredBase_; }
    bool contains(const void* address) const;
    uint32_t rvaOf(const void* address) const;

    // An export's address by name, or null.
    void* exportAddress(const char* name) const;

    // Windows page protections (PAGE_READONLY...) of the page at an RVA, and
    // changing them for a range, as VirtualQuery and VirtualProtect see them.
    uint32_t pageProtection(uint32_t rva) const;
    bool protect(uint32_t rva, uint32_t bytes, uint32_t windowsProtection, uint32_t* previous);

    // Every image loaded now, in load order.
    static const std::vector<PeImage*>& loadedImages();
    static PeImage* imageContaining(const void* address);

private:
    bool fail(const std::string& why, std::string* error);
    bool mapImage(const std::vector<uint8_t>& file, const PeLoadOptions& options, std::string* error);
    bool relocate(std::string* error);
    bool bindImports(std::string* error);
    void applyProtections();
    void attachTls();
    void runTlsCallbacks(uint32_t reason);
    bool callEntry(uint32_t reason);
    void releaseMapping();

    std::string path_;
    uint8_t* base_ = nullptr;
    uint32_t size_ = 0;
    uint32_t preferredBase_ = 0;
    uint32_t entryRva_ = 0;
    std::vector<uint32_t> pageProtections_;  // one per page
    int tlsIndex_ = -1;
    void* tlsBlock_ = nullptr;
    bool attached_ = false;
};

}  // namespace simhost::pe
