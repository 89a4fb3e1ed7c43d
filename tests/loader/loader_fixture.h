// Helpers for the image loader's tests: the DLLs they load, the file's own
// headers read without the loader, and patched copies of an image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "simhost/pe/pe_format.h"
#include "simhost/pe/pe_image.h"

namespace loadertest {

inline std::string shippedDll()
{
    return TAVRO_SHIPPED_DLL;
}

inline std::string testDll(const std::string& name)
{
    return std::string(TAVRO_LOADER_DLL_DIR) + "/" + name + ".dll";
}

std::vector<uint8_t> readFile(const std::string& path);
std::string writeTemporary(const std::string& name, const std::vector<uint8_t>& bytes);

// Offsets of the file header and optional header in an image file.
size_t fileHeaderAt(const std::vector<uint8_t>& file);
simhost::pe::OptionalHeader32 optionalHeader(const std::vector<uint8_t>& file);

// RVAs of the 32-bit relocation sites, read from the file's sections.
std::vector<uint32_t> relocationSites(const std::vector<uint8_t>& file);

// The RVA of an export in a loaded image.
uint32_t exportRva(const simhost::pe::PeImage& image, const char* name);

template <typename Fn>
Fn exported(const simhost::pe::PeImage& image, const char* name)
{
    void* address = image.exportAddress(name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Fn>(address);
}

}  // namespace loadertest
