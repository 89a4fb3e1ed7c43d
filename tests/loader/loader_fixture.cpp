/*
 * Reads PE headers and relocations straight from an image file's bytes, giving tests a reading to
 * set against what the loader produced. The steps build on each other: fileHeaderAt finds the file
 * header, optionalHeader reads what follows it, and relocationSites uses both to reach the section
 * table and walk the relocation blocks. The header readers take a complete PE32 image as given and
 * copy from computed offsets.
 */
#include "tests/loader/loader_fixture.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace loadertest {

using namespace simhost::pe;

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string writeTemporary(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // The process id keeps test processes running side by side apart; within one process, a
    // repeated name overwrites the earlier file.
    const std::string path = testing::TempDir() + "loader-" + std::to_string(getpid()) + "-" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Skips the four signature bytes at peOffset: a peOffset of 0x80 gives 0x84.
size_t fileHeaderAt(const std::vector<uint8_t>& file)
{
    DosHeader dos{};
    std::memcpy(&dos, file.data(), sizeof dos);
    return static_cast<size_t>(dos.peOffset) + 4;
}

OptionalHeader32 optionalHeader(const std::vector<uint8_t>& file)
{
    OptionalHeader32 optional{};
    std::memcpy(&optional, file.data() + fileHeaderAt(file) + sizeof(FileHeader), sizeof optional);
    return optional;
}

std::vector<uint32_t> relocationSites(const std::vector<uint8_t>& file)
{
    FileHeader header{};
    std::memcpy(&header, file.data() + fileHeaderAt(file), sizeof header);
    const OptionalHeader32 optional = optionalHeader(file);
    const DataDirectory dir = optional.directories[kRelocationDirectory];
    const size_t sectionsAt = fileHeaderAt(file) + sizeof header + header.optionalHeaderSize;
    // The directory gives an RVA; find the file offset through the section holding it.
    size_t at = 0;
    for (uint16_t i = 0; i < header.sectionCount; ++i) {
        SectionHeader s{};
        std::memcpy(&s, file.data() + sectionsAt + i * sizeof s, sizeof s);
        // With a section at RVA 0x5000 and raw offset 0x3000, a directory at RVA 0x5010 lies at
        // file offset 0x3010.
        if (dir.rva >= s.rva && dir.rva < s.rva + s.rawSize)
            at = s.rawOffset + (dir.rva - s.rva);
    }
    std::vector<uint32_t> sites;
    const size_t end = at + dir.size;
    // An offset still 0 means that no section holds the directory, so the result is empty.
    while (at != 0 && at + sizeof(RelocationBlock) <= end) {
        RelocationBlock block{};
        std::memcpy(&block, file.data() + at, sizeof block);
        // A block size of 0 would never advance the walk.
        if (block.blockSize < sizeof block)
            break;
        for (size_t e = at + sizeof block; e + 2 <= at + block.blockSize; e += 2) {
            uint16_t entry = 0;
            std::memcpy(&entry, file.data() + e, 2);
            // The top four bits give the type, the low twelve the offset in the page: 0x3004 on
            // page 0x1000 yields 0x1004.
            if ((entry >> 12) == kRelocationHighLow)
                sites.push_back(block.pageRva + (entry & 0xFFFu));
        }
        at += block.blockSize;
    }
    return sites;
}

uint32_t exportRva(const PeImage& image, const char* name)
{
    return image.rvaOf(image.exportAddress(name));
}

}  // namespace loadertest
