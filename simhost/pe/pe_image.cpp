/*
 * Turns a DLL file into mapped, runnable memory and takes it down again. load checks the headers,
 * then maps, relocates and binds while the pages are still writable; only after that are the
 * protections set and the image's own code run. Each step that fails goes through fail and
 * releaseMapping, so an image that stops halfway is cleaned up by the same path as an unloaded
 * one. g_images is shared by the address lookups and the crash handler, and when it becomes empty
 * the signal actions and the floating-point state go back to what they were.
 */
#include "simhost/pe/pe_image.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "simhost/pe/fp_state.h"
#include "simhost/pe/pe_format.h"
#include "simhost/pe/thread_block.h"
#include "simhost/pe/win32_standins.h"

namespace simhost::pe {

namespace {

constexpr uint32_t kPage = 0x1000;

// Windows page protections.
constexpr uint32_t kPageReadOnly = 0x02;
constexpr uint32_t kPageReadWrite = 0x04;
constexpr uint32_t kPageWriteCopy = 0x08;
constexpr uint32_t kPageExecuteRead = 0x20;
constexpr uint32_t kPageExecuteReadWrite = 0x40;
constexpr uint32_t kPageExecuteWriteCopy = 0x80;

// Not owning: an image adds itself in load and takes itself out in releaseMapping. PeImage can't
// be copied, so a stored pointer stays valid until then.
std::vector<PeImage*> g_images;

// The read flag is not consulted: a section with neither execute nor write comes out read-only.
uint32_t windowsProtection(uint32_t sectionFlags)
{
    const bool x = (sectionFlags & kSectionExecute) != 0;
    const bool w = (sectionFlags & kSectionWrite) != 0;
    if (x)
        return w ? kPageExecuteReadWrite : kPageExecuteRead;
    return w ? kPageReadWrite : kPageReadOnly;
}

// Only the low byte selects the access, so modifier bits above it, such as PAGE_GUARD (0x100), are
// dropped. Write-copy becomes plain writable because the mapping is private anyway and writes
// can't reach a file.
int posixProtection(uint32_t windows)
{
    switch (windows & 0xFF) {
    case kPageReadOnly: return PROT_READ;
    case kPageReadWrite:
    case kPageWriteCopy: return PROT_READ | PROT_WRITE;
    case 0x10: return PROT_EXEC;
    case kPageExecuteRead: return PROT_READ | PROT_EXEC;
    case kPageExecuteReadWrite:
    case kPageExecuteWriteCopy: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return PROT_NONE;
    }
}

// Rounds up to a multiple of to: 0x1234 with 0x1000 gives 0x2233 / 0x1000 * 0x1000 = 0x2000, while
// 0x2000 stays 0x2000.
uint32_t roundUp(uint32_t value, uint32_t to)
{
    return (value + to - 1) / to * to;
}

// --- Crash reports ---------------------------------------------------------------
// A fault inside an image is reported as an offset into it, to be looked up in
// its disassembly; then the previous action runs, so that the process ends by
// the same signal as without the report.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// The actions found at installation, at the same index as their signal in kCrashSignals.
struct sigaction g_previous[std::size(kCrashSignals)];
bool g_handlersInstalled = false;

// Uses write directly because it runs inside a signal handler, where stdio may be interrupted
// while holding its lock.
void writeText(const char* text)
{
    ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Fixed width, highest digit first, with no allocation: 0x1A2B is written as 0x00001a2b. The
// buffer holds the prefix, eight digits and the terminator.
void writeHex(uint32_t value)
{
    char digits[11] = "0x";
    for (int i = 0; i < 8; ++i)
        digits[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xF];
    digits[10] = '\0';
    writeText(digits);
}

// Prints a line only when the instruction pointer lies in a loaded image; a fault elsewhere in the
// process just gets its previous action back.
void onCrash(int signal, siginfo_t* /*info*/, void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto eip = static_cast<uint32_t>(uc->uc_mcontext.gregs[REG_EIP]);
    for (const PeImage* image : g_images) {
        if (image->contains(reinterpret_cast<const void*>(static_cast<uintptr_t>(eip)))) {
            writeText("simhost: ");
            writeText(strsignal(signal));
            writeText(" inside ");
            writeText(image->path().c_str());
            writeText(" at RVA ");
            writeHex(image->rvaOf(reinterpret_cast<const void*>(static_cast<uintptr_t>(eip))));
            writeText(" (address ");
            writeHex(eip);
            writeText(")\n");
            break;
        }
    }
    // Returning retries the faulting instruction under the previous action.
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        if (kCrashSignals[i] == signal)
            sigaction(signal, &g_previous[i], nullptr);
}

void installCrashHandlers()
{
    // A second installation would save onCrash as its own previous action, and a fault would then
    // return to the same instruction and handler forever.
    if (g_handlersInstalled)
        return;
    struct sigaction action{};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        sigaction(kCrashSignals[i], &action, &g_previous[i]);
    g_handlersInstalled = true;
}

// Called when the last image goes, so a process without images has its former signal actions.
void removeCrashHandlers()
{
    if (!g_handlersInstalled)
        return;
    for (size_t i = 0; i < std::size(kCrashSignals); ++i)
        sigaction(kCrashSignals[i], &g_previous[i], nullptr);
    g_handlersInstalled = false;
}

using EntryFn = int32_t(__attribute__((stdcall)) *)(void* module, uint32_t reason, void* reserved);
using TlsCallbackFn = void(__attribute__((stdcall)) *)(void* module, uint32_t reason, void* reserved);

}  // namespace

// A cheap test on two bytes only; a file too short to supply them gives false. load does the full
// check of the format.
bool looksLikeWindowsImage(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

std::string PeImage::fileName() const
{
    const size_t slash = path_.find_last_of('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

// The range is half open: with base 0x50000000 and size 0x3000, 0x50002FFF is inside and
// 0x50003000 is not. Testing a >= b first keeps the unsigned subtraction from wrapping.
bool PeImage::contains(const void* address) const
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    const auto b = reinterpret_cast<uintptr_t>(base_);
    return base_ != nullptr && a >= b && a - b < size_;
}

// Meaningful only for an address that contains accepts; one below the base would wrap to a large
// number.
uint32_t PeImage::rvaOf(const void* address) const
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base_));
}

const std::vector<PeImage*>& PeImage::loadedImages()
{
    return g_images;
}

PeImage* PeImage::imageContaining(const void* address)
{
    for (PeImage* image : g_images)
        if (image->contains(address))
            return image;
    return nullptr;
}

// Its constant false lets each step clean up and report in one return statement. The mapping may
// not exist yet, which releaseMapping allows for.
bool PeImage::fail(const std::string& why, std::string* error)
{
    releaseMapping();
    if (error != nullptr)
        *error = why;
    return false;
}

bool PeImage::load(const std::string& path, const PeLoadOptions& options, std::string* error)
{
    // An object can be loaded again: whatever it held is detached and unmapped first.
    unload();
    path_ = path;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot open the file", error);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Recognised by content: MZ, PE, i386, PE32, a DLL.
    DosHeader dos{};
    if (file.size() < sizeof dos)
        return fail("not a Windows image: too short", error);
    std::memcpy(&dos, file.data(), sizeof dos);
    if (dos.magic != kDosMagic)
        return fail("not a Windows image: no MZ signature", error);
    const auto peOffset = static_cast<size_t>(dos.peOffset);
    uint32_t signature = 0;
    FileHeader header{};
    // The sign test comes first, so a negative offset, which the cast has turned into a huge
    // value, never reaches the addition.
    if (dos.peOffset < 0 || peOffset + 4 + sizeof header > file.size())
        return fail("not a Windows image: no PE header", error);
    std::memcpy(&signature, file.data() + peOffset, 4);
    std::memcpy(&header, file.data() + peOffset + 4, sizeof header);
    if (signature != kPeSignature)
        return fail("not a Windows image: no PE signature", error);
    if (header.machine != kMachineI386)
        return fail("not an i386 image (machine 0x" + [&] {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04x", header.machine);
            return std::string(hex);
        }() + ")", error);
    if ((header.characteristics & kCharacteristicDll) == 0)
        return fail("not a DLL", error);
    if ((header.characteristics & kCharacteristicExecutable) == 0)
        return fail("the image is marked as not runnable", error);
    OptionalHeader32 optional{};
    const size_t optionalAt = peOffset + 4 + sizeof header;
    // The header may carry fewer than 16 directories but must reach the start of that array, at
    // byte 96. Entries the file leaves out stay zero in the local copy, and a longer header is cut
    // to the struct's size.
    if (header.optionalHeaderSize < offsetof(OptionalHeader32, directories) ||
        optionalAt + header.optionalHeaderSize > file.size())
        return fail("truncated optional header", error);
    std::memcpy(&optional, file.data() + optionalAt, std::min<size_t>(header.optionalHeaderSize, sizeof optional));
    if (optional.magic != kOptionalMagicPe32)
        return fail("not a 32-bit (PE32) image", error);

    preferredBase_ = optional.imageBase;
    entryRva_ = optional.entryPoint;
    if (!mapImage(file, options, error))
        return false;
    // Both steps write into pages that may end up read-only, such as code and import tables, so
    // they must come before applyProtections.
    if (!relocate(error) || !bindImports(error))
        return false;
    applyProtections();

    // Registered before any image code runs, so a fault in a TLS callback or the entry point is
    // already reported and address lookups already find the image.
    g_images.push_back(this);
    installCrashHandlers();
    threadBlock();
    enterWindowsFpState();

    // TLS data and the slot index must be in place before the callbacks and the entry point, whose
    // code may use thread-local variables.
    attachTls();
    runTlsCallbacks(kDllProcessAttach);
    if (!callEntry(kDllProcessAttach)) {
        // As on Windows: a refused attach is followed by the detach call.
        callEntry(kDllProcessDetach);
        runTlsCallbacks(kDllProcessDetach);
        return fail("the entry point refused to attach (DllMain answered FALSE)", error);
    }
    // Set only after a successful attach, because unload uses it to decide whether the image is
    // owed a detach call.
    attached_ = true;
    return true;
}

// Relies on load having checked the header offsets, since it reads the headers straight from the
// file buffer. On success base_, size_ and one protection per page are set, but the memory itself
// is still readable and writable throughout.
bool PeImage::mapImage(const std::vector<uint8_t>& file, const PeLoadOptions& options, std::string* error)
{
    const auto& dos = *reinterpret_cast<const DosHeader*>(file.data());
    const size_t headerAt = static_cast<size_t>(dos.peOffset) + 4;
    const auto& header = *reinterpret_cast<const FileHeader*>(file.data() + headerAt);
    const auto& optional = *reinterpret_cast<const OptionalHeader32*>(file.data() + headerAt + sizeof header);
    const size_t sectionsAt = headerAt + sizeof header + header.optionalHeaderSize;
    if (sectionsAt + size_t{header.sectionCount} * sizeof(SectionHeader) > file.size())
        return fail("truncated section table", error);
    if (optional.imageSize == 0 || optional.headersSize > optional.imageSize || optional.headersSize > file.size())
        return fail("bad image or header size", error);

    size_ = roundUp(optional.imageSize, kPage);
    void* want = options.preferredBase ? reinterpret_cast<void*>(static_cast<uintptr_t>(preferredBase_)) : nullptr;
    // Without MAP_FIXED the wanted address is only a hint: the kernel picks another place rather
    // than replace an existing mapping, hence the comparison below.
    void* at = mmap(want, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return fail("cannot reserve " + std::to_string(size_) + " bytes for the image", error);
    if (options.preferredBase && at != want) {
        // base_ is not set yet, so releaseMapping would not unmap this block; it has to be done
        // here.
        munmap(at, size_);
        return fail("the preferred base is taken", error);
    }
    if (!options.preferredBase && at == reinterpret_cast<void*>(static_cast<uintptr_t>(preferredBase_))) {
        // Landed on the preferred base by chance: take another place, so
        // that the relocations are always exercised.
        void* other = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // The first block is released only after the second is obtained; freed earlier, the same
        // address could be handed out again.
        munmap(at, size_);
        if (other == MAP_FAILED)
            return fail("cannot reserve the image", error);
        at = other;
    }
    base_ = static_cast<uint8_t*>(at);
    // Pages that no section covers, the headers among them, keep this read-only default.
    pageProtections_.assign(size_ / kPage, kPageReadOnly);

    std::memcpy(base_, file.data(), optional.headersSize);
    const auto* sections = reinterpret_cast<const SectionHeader*>(file.data() + sectionsAt);
    for (uint16_t i = 0; i < header.sectionCount; ++i) {
        const SectionHeader& s = sections[i];
        const uint32_t span = std::max(s.virtualSize, s.rawSize);
        // s.rva is compared with size_ before the subtraction, which would otherwise wrap and let
        // an oversized span through.
        if (s.rva < optional.headersSize || s.rva > size_ || span > size_ - s.rva)
            return fail("a section lies outside the image", error);
        // Raw data is padded to the file alignment, so the virtual size limits it: virtual 0x1234
        // and raw 0x1400 copies 0x1234 bytes. With virtual 0x3000 and raw 0x200, 0x200 bytes are
        // copied and the rest keeps the zeros of the anonymous mapping. A virtual size of 0 means
        // the raw size counts.
        const uint32_t copy = std::min(s.rawSize, s.virtualSize != 0 ? s.virtualSize : s.rawSize);
        if (copy != 0) {
            if (s.rawOffset > file.size() || copy > file.size() - s.rawOffset)
                return fail("a section's data lies outside the file", error);
            std::memcpy(base_ + s.rva, file.data() + s.rawOffset, copy);
        }
        const uint32_t protection = windowsProtection(s.characteristics);
        // A section at 0x1000 spanning 0x1234 bytes ends at 0x3000 after rounding, so pages 1 and
        // 2 get its protection. If two sections share a page, the later one decides.
        const uint32_t end = roundUp(s.rva + span, kPage);
        for (uint32_t page = s.rva / kPage; page < end / kPage && page < pageProtections_.size(); ++page)
            pageProtections_[page] = protection;
    }
    return true;
}

namespace {

// Reads the headers copied into the mapping, so it needs mapImage to have succeeded; the file
// buffer no longer exists once load has returned.
const OptionalHeader32& optionalOf(const uint8_t* base)
{
    const auto& dos = *reinterpret_cast<const DosHeader*>(base);
    return *reinterpret_cast<const OptionalHeader32*>(base + dos.peOffset + 4 + sizeof(FileHeader));
}

// An index the image doesn't declare gives a zero entry, which callers treat as an absent
// directory.
DataDirectory directoryOf(const uint8_t* base, int index)
{
    const OptionalHeader32& optional = optionalOf(base);
    if (static_cast<uint32_t>(index) >= optional.directoryCount)
        return {};
    return optional.directories[index];
}

}  // namespace

bool PeImage::relocate(std::string* error)
{
    // Unsigned wrap-around makes moves in both directions work: from 0x10000000 to 0x0F000000
    // delta is 0xFF000000, and the stored address 0x10001234 becomes 0x0F001234.
    const uint32_t delta = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base_)) - preferredBase_;
    if (delta == 0)
        return true;
    const DataDirectory dir = directoryOf(base_, kRelocationDirectory);
    if (dir.rva == 0 || dir.size == 0)
        return fail("the image has no base relocations and cannot move from its preferred base", error);
    if (dir.rva > size_ || dir.size > size_ - dir.rva)
        return fail("the relocation table lies outside the image", error);
    uint32_t at = dir.rva;
    const uint32_t end = dir.rva + dir.size;
    while (at + sizeof(RelocationBlock) <= end) {
        RelocationBlock block{};
        std::memcpy(&block, base_ + at, sizeof block);
        // A block size below the header's would keep the loop from advancing, or make the entry
        // count below wrap.
        if (block.blockSize < sizeof block || block.blockSize > end - at)
            return fail("a malformed relocation block", error);
        // A block of 12 bytes holds (12 - 8) / 2 = 2 entries.
        const uint32_t count = (block.blockSize - sizeof block) / 2;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t entry = 0;
            std::memcpy(&entry, base_ + at + sizeof block + 2 * i, 2);
            // Entry 0x3010 in the block for page 0x2000 splits into type 3 and offset 0x010, so
            // the address to adjust is at RVA 0x2010.
            const int type = entry >> 12;
            const uint32_t site = block.pageRva + (entry & 0xFFFu);
            if (type == kRelocationAbsolute)
                continue;
            if (type != kRelocationHighLow)
                return fail("a relocation of unsupported type " + std::to_string(type), error);
            if (site > size_ - 4)
                return fail("a relocation site lies outside the image", error);
            uint32_t value = 0;
            // Copied bytewise because a site may have any alignment, for instance an operand in
            // the middle of an instruction.
            std::memcpy(&value, base_ + site, 4);
            value += delta;
            std::memcpy(base_ + site, &value, 4);
        }
        at += block.blockSize;
    }
    return true;
}

bool PeImage::bindImports(std::string* error)
{
    const DataDirectory dir = directoryOf(base_, kImportDirectory);
    if (dir.rva == 0)
        return true;
    // Reads a string without passing the end of the image, even if its terminator is missing; an
    // RVA outside gives "?".
    auto text = [&](uint32_t rva) -> std::string {
        if (rva >= size_)
            return "?";
        const char* s = reinterpret_cast<const char*>(base_ + rva);
        return std::string(s, strnlen(s, size_ - rva));
    };
    std::vector<std::string> missing;
    for (uint32_t at = dir.rva; at + sizeof(ImportDescriptor) <= size_; at += sizeof(ImportDescriptor)) {
        ImportDescriptor d{};
        std::memcpy(&d, base_ + at, sizeof d);
        // An all-zero descriptor ends the table; the directory's size is not used.
        if (d.nameRva == 0 && d.addressTableRva == 0)
            break;
        const std::string dll = text(d.nameRva);
        // When the address table doubles as the lookup table, this still works: slot i is read
        // before it is overwritten, and later slots are untouched.
        const uint32_t lookup = d.lookupTableRva != 0 ? d.lookupTableRva : d.addressTableRva;
        for (uint32_t i = 0;; ++i) {
            if (lookup + 4 * i > size_ - 4 || d.addressTableRva + 4 * i > size_ - 4)
                return fail("an import table runs outside the image", error);
            uint32_t thunk = 0;
            std::memcpy(&thunk, base_ + lookup + 4 * i, 4);
            if (thunk == 0)
                break;
            std::string name;
            const void* target = nullptr;
            if ((thunk & kImportByOrdinal) != 0) {
                name = "#" + std::to_string(thunk & 0xFFFF);
            } else {
                name = text(thunk + 2);  // after the 16-bit hint
                target = findStandIn(dll, name);
            }
            if (target == nullptr) {
                missing.push_back(dll + "!" + name);
                continue;
            }
            const auto address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target));
            std::memcpy(base_ + d.addressTableRva + 4 * i, &address, 4);
        }
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& m : missing)
            list += (list.empty() ? "" : ", ") + m;
        return fail("imports with no stand-in in the simulated host: " + list, error);
    }
    return true;
}

// Goes page by page because neighbouring pages can differ. After this, writing to a read-only page
// of the image faults.
void PeImage::applyProtections()
{
    for (uint32_t page = 0; page < pageProtections_.size(); ++page)
        mprotect(base_ + page * kPage, kPage, posixProtection(pageProtections_[page]));
}

// Answers from the recorded table, not from the kernel; 0 means the RVA is outside the image.
uint32_t PeImage::pageProtection(uint32_t rva) const
{
    return rva / kPage < pageProtections_.size() ? pageProtections_[rva / kPage] : 0;
}

// Changes whole pages, whatever part of them the range touches: RVA 0x1FFF with 2 bytes changes
// pages 1 and 2. Zero bytes count as one, and previous receives the protection of the first page
// only.
bool PeImage::protect(uint32_t rva, uint32_t bytes, uint32_t windowsProtection, uint32_t* previous)
{
    if (rva >= size_ || bytes > size_ - rva)
        return false;
    if (previous != nullptr)
        *previous = pageProtection(rva);
    const uint32_t first = rva / kPage;
    const uint32_t last = (rva + std::max(bytes, 1u) - 1) / kPage;
    if (mprotect(base_ + first * kPage, (last - first + 1) * kPage, posixProtection(windowsProtection)) != 0)
        return false;
    // Recorded only once mprotect has succeeded, so that pageProtection agrees with the real
    // state.
    for (uint32_t page = first; page <= last; ++page)
        pageProtections_[page] = windowsProtection;
    return true;
}

// Builds the image's thread-local block from its template and publishes it in the slot table. The
// directory holds addresses, not RVAs, and relocate has already adjusted them, so they are used as
// pointers directly.
void PeImage::attachTls()
{
    const DataDirectory dir = directoryOf(base_, kTlsDirectory);
    if (dir.rva == 0 || dir.rva > size_ - sizeof(TlsDirectory32))
        return;
    TlsDirectory32 tls{};
    std::memcpy(&tls, base_ + dir.rva, sizeof tls);
    tlsIndex_ = allocateImageTlsIndex();
    if (tlsIndex_ < 0)
        return;
    const uint32_t dataBytes = tls.rawDataEnd - tls.rawDataStart;
    // calloc supplies the zero-filled tail: a template of 0x10 bytes with a fill of 0x20 takes
    // 0x31 bytes, of which the first 0x10 are then copied. The extra byte keeps the request above
    // zero when both sizes are 0.
    auto* block = static_cast<uint8_t*>(std::calloc(1, dataBytes + tls.zeroFillSize + 1));
    std::memcpy(block, reinterpret_cast<const void*>(static_cast<uintptr_t>(tls.rawDataStart)), dataBytes);
    tlsBlock_ = block;
    imageTlsTable()[tlsIndex_] = block;
    // The image's code reads its slot number from here to find its block in the table.
    if (tls.indexAddress != 0)
        *reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(tls.indexAddress)) = static_cast<uint32_t>(tlsIndex_);
}

// Serves attach and detach alike. The list and its entries are relocated addresses, and a zero
// entry ends it.
void PeImage::runTlsCallbacks(uint32_t reason)
{
    const DataDirectory dir = directoryOf(base_, kTlsDirectory);
    if (dir.rva == 0 || dir.rva > size_ - sizeof(TlsDirectory32))
        return;
    TlsDirectory32 tls{};
    std::memcpy(&tls, base_ + dir.rva, sizeof tls);
    if (tls.callbacksAddress == 0)
        return;
    const auto* callbacks = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(tls.callbacksAddress));
    for (; *callbacks != 0; ++callbacks)
        reinterpret_cast<TlsCallbackFn>(static_cast<uintptr_t>(*callbacks))(base_, reason, nullptr);
}

// An image without an entry point counts as attached. The null last argument tells DllMain that
// the DLL is loaded or freed dynamically, not along with the process; callers ignore the answer to
// a detach.
bool PeImage::callEntry(uint32_t reason)
{
    if (entryRva_ == 0)
        return true;
    auto entry = reinterpret_cast<EntryFn>(base_ + entryRva_);
    return entry(base_, reason, nullptr) != 0;
}

// Finds the name by a linear scan, then goes through two tables: if name 2 has index 5, the
// function's RVA is read at functionsRva + 20. The index already counts from zero, so ordinalBase
// plays no part.
void* PeImage::exportAddress(const char* name) const
{
    if (base_ == nullptr)
        return nullptr;
    const DataDirectory dir = directoryOf(base_, kExportDirectory);
    if (dir.rva == 0 || dir.rva > size_ - sizeof(ExportDirectory))
        return nullptr;
    ExportDirectory exports{};
    std::memcpy(&exports, base_ + dir.rva, sizeof exports);
    for (uint32_t i = 0; i < exports.nameCount; ++i) {
        uint32_t nameRva = 0;
        uint16_t index = 0;
        uint32_t functionRva = 0;
        std::memcpy(&nameRva, base_ + exports.namesRva + 4 * i, 4);
        if (nameRva >= size_ || std::strcmp(reinterpret_cast<const char*>(base_ + nameRva), name) != 0)
            continue;
        std::memcpy(&index, base_ + exports.nameOrdinalsRva + 2 * i, 2);
        if (index >= exports.functionCount)
            return nullptr;
        std::memcpy(&functionRva, base_ + exports.functionsRva + 4 * index, 4);
        return functionRva != 0 && functionRva < size_ ? base_ + functionRva : nullptr;
    }
    return nullptr;
}

// Detach code has to run while the image is still mapped. Calling this on an image that is not
// loaded, or twice, only repeats the harmless resets.
void PeImage::unload()
{
    if (base_ != nullptr && attached_) {
        callEntry(kDllProcessDetach);
        runTlsCallbacks(kDllProcessDetach);
    }
    releaseMapping();
}

// Undoes whatever part of a load took place and returns the fields to their unloaded state. It
// runs no image code; the detach calls are the caller's task.
void PeImage::releaseMapping()
{
    // Taken off the list before unmapping, so that no lookup finds an image whose memory is gone.
    // Erasing does nothing if the load failed before registration.
    g_images.erase(std::remove(g_images.begin(), g_images.end(), this), g_images.end());
    if (tlsIndex_ >= 0) {
        // The slot is emptied before its index is given back and its block freed, so no stale
        // pointer is left for the next owner.
        imageTlsTable()[tlsIndex_] = nullptr;
        releaseImageTlsIndex(tlsIndex_);
        tlsIndex_ = -1;
    }
    std::free(tlsBlock_);
    tlsBlock_ = nullptr;
    if (base_ != nullptr)
        munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
    pageProtections_.clear();
    attached_ = false;
    // Also reached when a first load fails before the handlers were installed; both calls then do
    // nothing.
    if (g_images.empty()) {
        removeCrashHandlers();
        leaveWindowsFpState();
    }
}

}  // namespace simhost::pe
