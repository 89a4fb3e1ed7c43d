/*
 * Answers an image's imports with functions of the host process. findStandIn() looks up a DLL and
 * function name in one table, and the functions found there use the Windows calling conventions
 * set by the two macros. Error codes travel through the calling thread's block: a failing KERNEL32
 * call stores one there and GetLastError reads it back. Module handles are image base addresses,
 * so the module functions search the list of loaded images and load nothing themselves.
 */
#include "simhost/pe/win32_standins.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simhost/pe/pe_image.h"
#include "simhost/pe/thread_block.h"

// Windows code keeps the stack 4-byte aligned; the stand-ins realign it for
// the C library.
#define KERNEL32_API __attribute__((stdcall, force_align_arg_pointer))
#define MSVCRT_API __attribute__((cdecl, force_align_arg_pointer))

namespace simhost::pe {

namespace {

constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kErrorInvalidAddress = 487;

void setLastError(uint32_t code)
{
    // threadBlock() creates the block if this thread has none yet, so an error can be stored at
    // any time.
    threadBlock()->lastError = code;
}

// A module handle is the image's base; only loaded images have one.
PeImage* imageNamed(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (PeImage* image : PeImage::loadedImages()) {
        const std::string file = image->fileName();
        if (strcasecmp(file.c_str(), name) == 0)
            return image;
        // The name also matches without its extension: for a file tool.dll, "TOOL" equals the part
        // before the last dot.
        const size_t dot = file.rfind('.');
        if (dot != std::string::npos && strcasecmp(file.substr(0, dot).c_str(), name) == 0)
            return image;
    }
    return nullptr;
}

// Only an exact base address counts as a handle; an address inside an image finds nothing.
PeImage* imageAt(void* base)
{
    for (PeImage* image : PeImage::loadedImages())
        if (image->base() == base)
            return image;
    return nullptr;
}

// --- KERNEL32 ---------------------------------------------------------------------

// The images run on one thread: a critical section only counts its holder's
// recursion, as the runtime's bookkeeping expects to see it.
struct CriticalSection {
    void*    debugInfo;
    int32_t  lockCount;
    int32_t  recursionCount;
    uint32_t owningThread;
    void*    lockSemaphore;
    uint32_t spinCount;
};
// Six fields of four bytes each, which holds only with 32-bit pointers. The image hands in its own
// records, so the layout must be the one it was built with.
static_assert(sizeof(CriticalSection) == 24);

KERNEL32_API void InitializeCriticalSection(CriticalSection* section)
{
    std::memset(section, 0, sizeof *section);
    // A free section has lockCount -1 and recursionCount 0, so the first entry brings them to 0
    // and 1.
    section->lockCount = -1;
}

KERNEL32_API void DeleteCriticalSection(CriticalSection* section)
{
    std::memset(section, 0, sizeof *section);
}

KERNEL32_API void EnterCriticalSection(CriticalSection* section)
{
    // Both counters move together. Two nested entries give lockCount 1 and recursionCount 2; two
    // leaves bring back -1 and 0, and only the second clears the owner.
    ++section->lockCount;
    ++section->recursionCount;
    section->owningThread = threadBlock()->threadId;
}

KERNEL32_API void LeaveCriticalSection(CriticalSection* section)
{
    --section->lockCount;
    if (--section->recursionCount == 0)
        section->owningThread = 0;
}

KERNEL32_API int32_t FreeLibrary(void* /*module*/)
{
    // LoadLibraryA takes no reference on an image, so there is nothing to give back, and success
    // is reported for any handle.
    return 1;
}

KERNEL32_API uint32_t GetLastError()
{
    return threadBlock()->lastError;
}

// No other DLL is present: the runtime asks for its shared unwinder library,
// finds none, and uses what is linked into the image.
KERNEL32_API void* GetModuleHandleA(const char* name)
{
    PeImage* image = imageNamed(name);
    if (image == nullptr) {
        setLastError(kErrorModNotFound);
        return nullptr;
    }
    return image->base();
}

KERNEL32_API void* LoadLibraryA(const char* name)
{
    // An image that is already loaded is found by name; any other name gives null with error 126.
    return GetModuleHandleA(name);
}

KERNEL32_API void* GetProcAddress(void* module, const char* name)
{
    PeImage* image = imageAt(module);
    // Windows passes an ordinal in place of a name as a value up to 0xFFFF. Such a value is not a
    // pointer and must not be read as text, so it ends as null with error 127.
    void* address = image != nullptr && reinterpret_cast<uintptr_t>(name) > 0xFFFF ? image->exportAddress(name)
                                                                                   : nullptr;
    if (address == nullptr)
        setLastError(kErrorProcNotFound);
    return address;
}

KERNEL32_API void Sleep(uint32_t milliseconds)
{
    usleep(milliseconds * 1000u);
}

KERNEL32_API void* TlsGetValue(uint32_t index)
{
    if (index >= static_cast<uint32_t>(kTlsSlotCount)) {
        setLastError(kErrorInvalidParameter);
        return nullptr;
    }
    // Zero is a valid slot value, so success clears the error code; the caller can then tell a
    // stored zero from the null returned for index 64 or above.
    setLastError(0);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(threadBlock()->tlsSlots[index]));
}

struct MemoryBasicInformation {
    void*    baseAddress;
    void*    allocationBase;
    uint32_t allocationProtect;
    uint32_t regionSize;
    uint32_t state;
    uint32_t protect;
    uint32_t type;
};
static_assert(sizeof(MemoryBasicInformation) == 28);
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemImage = 0x1000000;
constexpr uint32_t kPageExecuteWriteCopy = 0x80;

// Only the images' own pages are known; the runtime asks about nothing else.
KERNEL32_API uint32_t VirtualQuery(const void* address, MemoryBasicInformation* info, uint32_t length)
{
    PeImage* image = PeImage::imageContaining(address);
    // On failure nothing is written to info, and the returned 0 stands in for the byte count.
    if (image == nullptr || info == nullptr || length < sizeof *info) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    // Rounds down to the start of the 4 KiB page: an offset of 0x2345 gives 0x2000.
    const uint32_t page = image->rvaOf(address) & ~0xFFFu;
    const uint32_t protection = image->pageProtection(page);
    uint32_t end = page;
    // The region grows while the following pages share the first one's protection. If 0x2000 and
    // 0x3000 agree and 0x4000 differs, regionSize is 0x2000. The size test comes first so that no
    // page past the image is asked about.
    while (end < image->size() && image->pageProtection(end) == protection)
        end += 0x1000;
    info->baseAddress = image->base() + page;
    info->allocationBase = image->base();
    info->allocationProtect = kPageExecuteWriteCopy;
    info->regionSize = end - page;
    info->state = kMemCommit;
    info->protect = protection;
    info->type = kMemImage;
    return sizeof *info;
}

KERNEL32_API int32_t VirtualProtect(void* address, uint32_t bytes, uint32_t protection, uint32_t* previous)
{
    PeImage* image = PeImage::imageContaining(address);
    // The tests run left to right, so the image is used only once it is known to exist. All three
    // failures report the same error.
    if (image == nullptr || previous == nullptr || !image->protect(image->rvaOf(address), bytes, protection, previous)) {
        setLastError(kErrorInvalidAddress);
        return 0;
    }
    return 1;
}

// --- msvcrt --------------------------------------------------------------------------

// msvcrt's FILE records are 32 bytes; the image reaches stdin, stdout and
// stderr as the first three of _iob.
unsigned char g_iob[3][32];

// Compares addresses only and never reads the records. The image finds stdout 32 bytes into _iob,
// which is the second row here. For any other pointer the result is null, and the output functions
// report failure instead of writing.
FILE* hostFile(void* file)
{
    if (file == g_iob[0])
        return stdin;
    if (file == g_iob[1])
        return stdout;
    if (file == g_iob[2])
        return stderr;
    return nullptr;
}

using MathErrorFn = int (*)(void*);
MSVCRT_API void crt_setusermatherr(MathErrorFn /*handler*/) {}

MSVCRT_API void crt_amsg_exit(int code)
{
    std::fprintf(stderr, "simhost: the image's runtime stopped with error %d\n", code);
    // Ends the process at once, without running exit handlers or flushing buffered streams.
    _exit(255);
}

MSVCRT_API int* crt_errno()
{
    // The image gets the address of the C library's own errno for this thread, so the values it
    // reads there are the host's numbers.
    return &errno;
}

using InitFn = void (*)(void);
MSVCRT_API void crt_initterm(InitFn* first, InitFn* last)
{
    // The table runs from first up to but not including last; null entries are skipped and the
    // rest are called in order.
    for (InitFn* fn = first; fn < last; ++fn)
        if (*fn != nullptr)
            (*fn)();
}

// With the images on one thread there is nobody to exclude, so locking and unlocking do nothing.
MSVCRT_API void crt_lock(int /*lock*/) {}
MSVCRT_API void crt_unlock(int /*lock*/) {}

MSVCRT_API void crt_abort()
{
    std::abort();
}

MSVCRT_API void* crt_calloc(size_t count, size_t size)
{
    return std::calloc(count, size);
}

MSVCRT_API void crt_free(void* block)
{
    // All four allocation functions use the one C library heap, so a block from any of them may be
    // freed or resized here.
    std::free(block);
}

MSVCRT_API void* crt_malloc(size_t size)
{
    return std::malloc(size);
}

MSVCRT_API void* crt_realloc(void* block, size_t size)
{
    return std::realloc(block, size);
}

MSVCRT_API void* crt_memmove(void* to, const void* from, size_t bytes)
{
    return std::memmove(to, from, bytes);
}

MSVCRT_API void* crt_memset(void* to, int value, size_t bytes)
{
    return std::memset(to, value, bytes);
}

MSVCRT_API const char* crt_strchr(const char* text, int c)
{
    return std::strchr(text, c);
}

MSVCRT_API size_t crt_strlen(const char* text)
{
    return std::strlen(text);
}

MSVCRT_API int crt_strncmp(const char* a, const char* b, size_t n)
{
    return std::strncmp(a, b, n);
}

MSVCRT_API size_t crt_fwrite(const void* data, size_t size, size_t count, void* file)
{
    FILE* out = hostFile(file);
    return out != nullptr ? std::fwrite(data, size, count, out) : 0;
}

// On i386 both systems pass a va_list as a pointer to the arguments on the stack.
MSVCRT_API int crt_vfprintf(void* file, const char* format, va_list args)
{
    FILE* out = hostFile(file);
    return out != nullptr ? std::vfprintf(out, format, args) : -1;
}

struct StandIn {
    const char* dll;
    const char* name;
    const void* address;
};

// Lets function pointers of either calling convention share the table's one address type. The _iob
// entry is data and goes in without it.
template <typename Fn>
const void* fn(Fn f)
{
    return reinterpret_cast<const void*>(f);
}

// Exactly what the shipped DLL imports; a new import fails the load by name.
const StandIn kStandIns[] = {
    {"KERNEL32.dll", "DeleteCriticalSection", fn(DeleteCriticalSection)},
    {"KERNEL32.dll", "EnterCriticalSection", fn(EnterCriticalSection)},
    {"KERNEL32.dll", "FreeLibrary", fn(FreeLibrary)},
    {"KERNEL32.dll", "GetLastError", fn(GetLastError)},
    {"KERNEL32.dll", "GetModuleHandleA", fn(GetModuleHandleA)},
    {"KERNEL32.dll", "GetProcAddress", fn(GetProcAddress)},
    {"KERNEL32.dll", "InitializeCriticalSection", fn(InitializeCriticalSection)},
    {"KERNEL32.dll", "LeaveCriticalSection", fn(LeaveCriticalSection)},
    {"KERNEL32.dll", "LoadLibraryA", fn(LoadLibraryA)},
    {"KERNEL32.dll", "Sleep", fn(Sleep)},
    {"KERNEL32.dll", "TlsGetValue", fn(TlsGetValue)},
    {"KERNEL32.dll", "VirtualProtect", fn(VirtualProtect)},
    {"KERNEL32.dll", "VirtualQuery", fn(VirtualQuery)},
    {"msvcrt.dll", "__setusermatherr", fn(crt_setusermatherr)},
    {"msvcrt.dll", "_amsg_exit", fn(crt_amsg_exit)},
    {"msvcrt.dll", "_errno", fn(crt_errno)},
    {"msvcrt.dll", "_initterm", fn(crt_initterm)},
    {"msvcrt.dll", "_iob", g_iob},
    {"msvcrt.dll", "_lock", fn(crt_lock)},
    {"msvcrt.dll", "_unlock", fn(crt_unlock)},
    {"msvcrt.dll", "abort", fn(crt_abort)},
    {"msvcrt.dll", "calloc", fn(crt_calloc)},
    {"msvcrt.dll", "free", fn(crt_free)},
    {"msvcrt.dll", "fwrite", fn(crt_fwrite)},
    {"msvcrt.dll", "malloc", fn(crt_malloc)},
    {"msvcrt.dll", "memmove", fn(crt_memmove)},
    {"msvcrt.dll", "memset", fn(crt_memset)},
    {"msvcrt.dll", "realloc", fn(crt_realloc)},
    {"msvcrt.dll", "strchr", fn(crt_strchr)},
    {"msvcrt.dll", "strlen", fn(crt_strlen)},
    {"msvcrt.dll", "strncmp", fn(crt_strncmp)},
    {"msvcrt.dll", "vfprintf", fn(crt_vfprintf)},
};

}  // namespace

const void* findStandIn(const std::string& dll, const std::string& name)
{
    // The DLL name is compared without regard to case but the function name exactly:
    // "kernel32.DLL" with "Sleep" is found, with "sleep" it is not.
    for (const StandIn& s : kStandIns)
        if (strcasecmp(s.dll, dll.c_str()) == 0 && name == s.name)
            return s.address;
    return nullptr;
}

}  // namespace simhost::pe
