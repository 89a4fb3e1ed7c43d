/* A DLL for the image loader's tests: reads its thread block and its
   thread-local data as the runtime does, records the order of its TLS
   callback and entry-point calls, and can crash at a known instruction. */
#include <stdint.h>
#include <windows.h>

#define EXPORT __declspec(dllexport)

/* The runtime's thread-local data bounds and index (mingw's TLS support). */
extern char _tls_start;
extern ULONG _tls_index;

/* One word of thread-local data, with a value the loader must copy. */
int tls_marker __attribute__((section(".tls$AAB"))) = 0x5EED7105;

/* A word of the thread block, read through fs as Windows code does. */
static uint32_t fsWord(uint32_t offset)
{
    uint32_t value;
    __asm__ volatile("movl %%fs:(%1), %0" : "=r"(value) : "r"(offset));
    return value;
}

static int calls[16];
static int callCount;
static void (*detachHook)(int calls);

static void record(int what)
{
    if (callCount < 16)
        calls[callCount++] = what;
}

/* TLS callback: recorded as 10 + reason, the entry point as the reason. */
static void NTAPI onTls(PVOID module, DWORD reason, PVOID reserved)
{
    (void)module;
    (void)reserved;
    record(10 + (int)reason);
}
PIMAGE_TLS_CALLBACK loaderProbeTlsCallback __attribute__((section(".CRT$XLF"), used)) = onTls;

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)module;
    (void)reserved;
    record((int)reason);
    if (reason == DLL_PROCESS_DETACH && detachHook != 0)
        detachHook(callCount);
#ifdef REFUSE_ATTACH
    return reason != DLL_PROCESS_ATTACH;
#else
    return TRUE;
#endif
}

EXPORT int call_count(void) { return callCount; }
EXPORT int call_at(int i) { return calls[i]; }
EXPORT void set_detach_hook(void (*hook)(int)) { detachHook = hook; }

/* exception list, stack base, stack limit, self, TLS array, and this
   function's stack pointer, all read through fs. */
EXPORT void read_thread_block(uint32_t out[6])
{
    uint32_t esp;
    out[0] = fsWord(0x00);
    out[1] = fsWord(0x04);
    out[2] = fsWord(0x08);
    out[3] = fsWord(0x18);
    out[4] = fsWord(0x2C);
    __asm__ volatile("movl %%esp, %0" : "=r"(esp));
    out[5] = esp;
}

EXPORT int read_tls_marker(void)
{
    char** table = (char**)fsWord(0x2C);
    return *(int*)(table[_tls_index] + ((char*)&tls_marker - &_tls_start));
}

EXPORT ULONG tls_index(void) { return _tls_index; }
EXPORT void* tls_slot(DWORD index) { return TlsGetValue(index); }
EXPORT DWORD last_error(void) { return GetLastError(); }

/* A load through a null pointer, 2 bytes into the function. */
__asm__(".globl _crash_here\n"
        "_crash_here:\n"
        "  xorl %eax, %eax\n"
        "  movl (%eax), %eax\n"
        "  ret\n"
        ".section .drectve\n"
        ".ascii \" -export:crash_here\"\n"
        ".text\n");

/* Addresses the relocations must follow. */
EXPORT const int* address_table[] = {&tls_marker, &callCount, (const int*)calls};

/* The x87 control word this image computes under. */
EXPORT unsigned control_word(void)
{
    unsigned short word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}
