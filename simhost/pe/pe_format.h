// The parts of the Windows image format (PE32, i386) that the image loader
// reads, laid out as in the file. Every field is little-endian; offsets are
// checked under each record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace simhost::pe {

inline constexpr uint16_t kDosMagic = 0x5A4D;        // "MZ"
inline constexpr uint32_t kPeSignature = 0x00004550; // "PE\0\0"
inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kOptionalMagicPe32 = 0x010B;
inline constexpr uint16_t kCharacteristicExecutable = 0x0002;
inline constexpr uint16_t kCharacteristicDll = 0x2000;

struct DosHeader {
    uint16_t magic;         // kDosMagic
    uint16_t unused[29];
    int32_t  peOffset;      // file offset of the PE signature
};
static_assert(offsetof(DosHeader, peOffset) == 0x3C);

struct FileHeader {
    uint16_t machine;               // kMachineI386
    uint16_t sectionCount;
    uint32_t timeStamp;
    uint32_t symbolTable;           // not read
    uint32_t symbolCount;           // not read
    uint16_t optionalHeaderSize;    // the section table follows the optional header
    uint16_t characteristics;       // kCharacteristicDll, kCharacteristicExecutable
};
static_assert(sizeof(FileHeader) == 20);

struct DataDirectory {
    uint32_t rva;
    uint32_t size;
};

enum DirectoryIndex : int {
    kExportDirectory = 0,
    kImportDirectory = 1,
    kRelocationDirectory = 5,
    kTlsDirectory = 9,
};

struct OptionalHeader32 {
    uint16_t magic;                 // kOptionalMagicPe32
    uint8_t  linkerVersion[2];
    uint32_t codeSize;
    uint32_t initialisedDataSize;
    uint32_t uninitialisedDataSize;
    uint32_t entryPoint;            // RVA of the DLL's entry, 0 for none
    uint32_t codeBase;
    uint32_t dataBase;
    uint32_t imageBase;             // preferred load address
    uint32_t sectionAlignment;
    uint32_t fileAlignment;
    uint16_t versions[6];
    uint32_t win32Version;
    uint32_t imageSize;             // bytes of the mapped image
    uint32_t headersSize;           // bytes of headers at the start of the file
    uint32_t checkSum;
    uint16_t subsystem;
    uint16_t dllCharacteristics;
    uint32_t stackReserve;
    uint32_t stackCommit;
    uint32_t heapReserve;
    uint32_t heapCommit;
    uint32_t loaderFlags;
    uint32_t directoryCount;
    DataDirectory directories[16];
};
static_assert(offsetof(OptionalHeader32, entryPoint) == 16);
static_assert(offsetof(OptionalHeader32, imageBase) == 28);
static_assert(offsetof(OptionalHeader32, imageSize) == 56);
static_assert(offsetof(OptionalHeader32, directoryCount) == 92);
static_assert(sizeof(OptionalHeader32) == 224);

inline constexpr uint32_t kSectionExecute = 0x20000000;
inline constexpr uint32_t kSectionRead = 0x40000000;
inline constexpr uint32_t kSectionWrite = 0x80000000;

struct SectionHeader {
    char     name[8];
    uint32_t virtualSize;
    uint32_t rva;
    uint32_t rawSize;
    uint32_t rawOffset;
    uint32_t relocationsOffset;     // object files only
    uint32_t lineNumbersOffset;     // not read
    uint16_t relocationCount;
    uint16_t lineNumberCount;
    uint32_t characteristics;       // kSectionExecute, kSectionRead, kSectionWrite
};
static_assert(sizeof(SectionHeader) == 40);

struct ExportDirectory {
    uint32_t characteristics;
    uint32_t timeStamp;
    uint16_t versions[2];
    uint32_t nameRva;
    uint32_t ordinalBase;
    uint32_t functionCount;
    uint32_t nameCount;
    uint32_t functionsRva;          // RVAs of the exports, by ordinal
    uint32_t namesRva;              // RVAs of the names, sorted
    uint32_t nameOrdinalsRva;       // 16-bit ordinal index per name
};
static_assert(sizeof(ExportDirectory) == 40);

struct ImportDescriptor {
    uint32_t lookupTableRva;        // names to bind (0: use the address table)
    uint32_t timeStamp;
    uint32_t forwarderChain;
    uint32_t nameRva;               // the DLL's name
    uint32_t addressTableRva;       // slots the loader fills with addresses
};
static_assert(sizeof(ImportDescriptor) == 20);

inline constexpr uint32_t kImportByOrdinal = 0x80000000;

// A page's block of base relocations; 16-bit entries follow: type in the top
// four bits, offset in the page below.
struct RelocationBlock {
    uint32_t pageRva;
    uint32_t blockSize;             // bytes, this header included
};
inline constexpr int kRelocationAbsolute = 0;  // padding, no change
inline constexpr int kRelocationHighLow = 3;   // a 32-bit address

struct TlsDirectory32 {
    uint32_t rawDataStart;          // addresses, not RVAs: relocated with the image
    uint32_t rawDataEnd;
    uint32_t indexAddress;          // where the loader writes the image's slot index
    uint32_t callbacksAddress;      // null-terminated list of callbacks
    uint32_t zeroFillSize;
    uint32_t characteristics;
};
static_assert(sizeof(TlsDirectory32) == 24);

inline constexpr uint32_t kDllProcessDetach = 0;
inline constexpr uint32_t kDllProcessAttach = 1;

}  // namespace simhost::pe
