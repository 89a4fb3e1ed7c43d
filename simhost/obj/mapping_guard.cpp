// The SIGBUS handler behind MappingGuard: a fault inside a guarded range gets
// a page of zeros mapped over the faulting page (mmap is a plain system call,
// safe in a handler); any other fault goes to the action that was there
// before, as if the guard were not there.
#include "simhost/obj/mapping_guard.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace simhost::cli {

namespace {

struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};  // 0: free
    std::atomic<bool>      faulted{false};
};

constexpr int kSlots = 64;
Slot             g_slots[kSlots];
std::mutex       g_changing;  // slots taken and freed, the handler installed
struct sigaction g_previous {};
uintptr_t        g_pageSize = 4096;

void passOn(int number, siginfo_t* info, void* context)
{
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(number, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(number);
        return;
    }
    // The default action: once the handler returns, the access faults again
    // and ends the process as it would have without the guard.
    sigaction(SIGBUS, &g_previous, nullptr);
}

void onBusError(int number, siginfo_t* info, void* context)
{
    const int saved = errno;
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : g_slots) {
        const uintptr_t end = slot.end.load(std::memory_order_acquire);
        if (end == 0 || at < slot.begin.load(std::memory_order_acquire) || at >= end)
            continue;
        void* page = reinterpret_cast<void*>(at & ~(g_pageSize - 1));
        if (mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.faulted.store(true);
            errno = saved;
            return;
        }
    }
    errno = saved;
    passOn(number, info, context);
}

// Puts the handler in place unless it is there already (another part of
// the program may have put its own since).
void install()
{
    struct sigaction current {};
    sigaction(SIGBUS, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onBusError)
        return;
    g_pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
}

}  // namespace

MappingGuard::MappingGuard(const void* address, size_t size)
{
    std::lock_guard lock(g_changing);
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = g_slots[i];
        if (slot.end.load() != 0)
            continue;
        install();
        const auto begin = reinterpret_cast<uintptr_t>(address);
        slot.faulted.store(false);
        slot.begin.store(begin, std::memory_order_release);
        slot.end.store(begin + size, std::memory_order_release);
        slot_ = i;
        return;
    }
}

MappingGuard::~MappingGuard()
{
    if (slot_ < 0)
        return;
    std::lock_guard lock(g_changing);
    g_slots[slot_].end.store(0, std::memory_order_release);
}

bool MappingGuard::faulted() const
{
    return slot_ >= 0 && g_slots[slot_].faulted.load();
}

}  // namespace simhost::cli
