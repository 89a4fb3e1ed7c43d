// What the loader refuses: files that are no i386 DLL, and a DLL importing a
// function with no stand-in, named in the message with every other one.
#include "tests/loader/loader_fixture.h"

namespace loadertest {
namespace {

using simhost::pe::FileHeader;
using simhost::pe::PeImage;
using simhost::pe::PeLoadOptions;

// make is a plain function pointer, called in the test body, so each file is produced only when
// its case runs. Every string in expected has to occur somewhere in the message, in any order.
struct RefusedImage {
    const char* name;
    std::string (*make)();
    std::vector<std::string> expected;  // parts of the message
};

// Works on a copy in memory and writes it elsewhere under the given name, so the shipped DLL stays
// intact for the other cases.
std::string patchedShippedDll(const char* name, void (*patch)(std::vector<uint8_t>&))
{
    std::vector<uint8_t> bytes = readFile(shippedDll());
    patch(bytes);
    return writeTemporary(name, bytes);
}

void setMachine(std::vector<uint8_t>& bytes, uint16_t machine)
{
    // The field is 16 bits wide and stored low byte first, so 0x8664 lands as 64 86. memcpy spares
    // the write any alignment demand on the byte buffer.
    std::memcpy(bytes.data() + fileHeaderAt(bytes) + offsetof(FileHeader, machine), &machine, 2);
}

// The PE signature is the four bytes just before the file header, hence the offset of -4 for its
// first letter.
const RefusedImage kRefused[] = {
    {"MissingImports", [] { return testDll("loader_missing_imports"); },
     {"no stand-in", "KERNEL32.dll!Beep", "USER32.dll!MessageBeep", "msvcrt.dll!qsort"}},
    {"NoMzSignature",
     [] { return patchedShippedDll("no-mz.dll", [](std::vector<uint8_t>& b) { b[0] = 'X'; }); },
     {"no MZ signature"}},
    {"NoPeSignature",
     [] { return patchedShippedDll("no-pe.dll", [](std::vector<uint8_t>& b) { b[fileHeaderAt(b) - 4] = 'X'; }); },
     {"no PE signature"}},
    {"AnotherMachine",
     [] { return patchedShippedDll("x64.dll", [](std::vector<uint8_t>& b) { setMachine(b, 0x8664); }); },
     {"not an i386 image", "8664"}},
    {"NotADll",
     [] {
         return patchedShippedDll("exe.dll", [](std::vector<uint8_t>& b) {
             // The second byte holds the high half of the flags. Masking with 0xDF clears 0x20
             // there, which is the DLL flag 0x2000 of the whole word, and keeps the rest: 0x2102
             // would become 0x0102.
             b[fileHeaderAt(b) + offsetof(FileHeader, characteristics) + 1] &= 0xDF;
         });
     },
     {"not a DLL"}},
    {"Truncated",
     [] { return patchedShippedDll("short.dll", [](std::vector<uint8_t>& b) { b.resize(0x800); }); },
     {"outside the file"}},
};

class RefusedImageTest : public testing::TestWithParam<RefusedImage> {};

TEST_P(RefusedImageTest, LoadFailsWithTheReasonAndLeavesNothingLoaded)
{
    const std::string path = GetParam().make();
    PeImage image;
    std::string error;
    EXPECT_FALSE(image.load(path, PeLoadOptions{}, &error));
    EXPECT_FALSE(image.loaded());
    // The list is shared by the whole process, so this also relies on earlier tests having
    // unloaded their images.
    EXPECT_TRUE(PeImage::loadedImages().empty());
    for (const std::string& part : GetParam().expected)
        EXPECT_NE(error.find(part), std::string::npos) << "missing \"" << part << "\" in: " << error;
}

INSTANTIATE_TEST_SUITE_P(Images, RefusedImageTest, testing::ValuesIn(kRefused),
                         [](const testing::TestParamInfo<RefusedImage>& info) { return info.param.name; });

}  // namespace
}  // namespace loadertest
