// Base relocations: the image loaded away from its preferred base must hold,
// at every relocation site, the preferred image's address moved by the same
// amount, and elsewhere in its read-only sections the same bytes.
#include "tests/loader/loader_fixture.h"

namespace loadertest {
namespace {

using simhost::pe::PeImage;
using simhost::pe::PeLoadOptions;

uint32_t address32(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// Copies the word because a relocation site need not be aligned to four bytes.
uint32_t wordAt(const PeImage& image, uint32_t rva)
{
    uint32_t value = 0;
    std::memcpy(&value, image.base() + rva, 4);
    return value;
}

class RelocationTest : public testing::Test {
protected:
    void SetUp() override
    {
        file = readFile(shippedDll());
        std::string error;
        // Both images stay loaded through the test, so they occupy different addresses. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE(preferred.load(shippedDll(), PeLoadOptions{.preferredBase = true}, &error)) << error;
        ASSERT_TRUE(moved.load(shippedDll(), PeLoadOptions{}, &error)) << error;
    }

    std::vector<uint8_t> file;
    PeImage preferred;
    PeImage moved;
};

// The other tests rest on this difference: two images at one base would agree even if no
// relocation were applied.
TEST_F(RelocationTest, ImagesLoadAtAndAwayFromThePreferredBase)
{
    EXPECT_EQ(address32(preferred.base()), optionalHeader(file).imageBase);
    EXPECT_NE(address32(moved.base()), optionalHeader(file).imageBase);
}

TEST_F(RelocationTest, EveryRelocationSiteMovesWithTheImage)
{
    const std::vector<uint32_t> sites = relocationSites(file);
    ASSERT_FALSE(sites.empty()) << "the shipped DLL has no relocations";
    for (uint32_t site : sites) {
        // Taking off each image's own base leaves the target's RVA. A word 0x10002000 at base
        // 0x10000000 and a word 0x20002000 at base 0x20000000 both give 0x2000.
        const uint32_t atPreferred = wordAt(preferred, site) - address32(preferred.base());
        const uint32_t atMoved = wordAt(moved, site) - address32(moved.base());
        EXPECT_EQ(atMoved, atPreferred) << "relocation site at RVA 0x" << std::hex << site;
    }
}

TEST_F(RelocationTest, ReadOnlySectionsDifferOnlyAtRelocationSites)
{
    // One flag per image byte. A site marks four, since a relocated word may differ in several of
    // its bytes.
    std::vector<bool> site(moved.size(), false);
    for (uint32_t s : relocationSites(file))
        for (uint32_t b = 0; b < 4; ++b)
            site[s + b] = true;
    int compared = 0;
    for (uint32_t rva = 0; rva < moved.size(); ++rva) {
        const uint32_t protection = moved.pageProtection(rva);
        const bool readOnly = protection == 0x02 || protection == 0x20;
        // Pages with other protections are left out, as writable data may change once the image is
        // loaded.
        if (!readOnly || site[rva])
            continue;
        ++compared;
        ASSERT_EQ(moved.base()[rva], preferred.base()[rva]) << "RVA 0x" << std::hex << rva;
    }
    // Without this, the test would pass even if the filter had skipped every byte.
    EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace loadertest
