#include "Platform/MappedReadGuard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

namespace platform {

namespace {

// One guarded mapping; Begin 0 marks a free slot.
struct GuardedView {
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<std::atomic<int32_t>*> Cut{nullptr};
};
constexpr int kGuardedViews = 512;
GuardedView g_guarded[kGuardedViews];
std::mutex g_guardLock; // claims and frees slots; the handler only reads them
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardedView& v : g_guarded) {
        const uintptr_t begin = v.Begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin || at >= v.End.load(std::memory_order_acquire))
            continue;
        void* page = reinterpret_cast<void*>(at & ~(g_pageSize - 1));
        if (::mmap(page, g_pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        if (std::atomic<int32_t>* cut = v.Cut.load(std::memory_order_acquire))
            cut->store(1, std::memory_order_relaxed);
        return;
    }
    // Not one of ours: whoever handled it before (the crash handler) or the default.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(signal);
    } else {
        // The faulting access runs again on return and ends the program as without us.
        ::signal(signal, SIG_DFL);
    }
}

} // namespace

int GuardMappedRead(const void* view, uint64_t size, std::atomic<int32_t>* cut)
{
    std::lock_guard lock(g_guardLock);
    static const bool installed = [] {
        g_pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &g_previous) == 0;
    }();
    if (!installed)
        return -1;
    for (int k = 0; k < kGuardedViews; ++k) {
        GuardedView& v = g_guarded[k];
        if (v.Begin.load() != 0)
            continue;
        const auto begin = reinterpret_cast<uintptr_t>(view);
        v.Cut.store(cut, std::memory_order_release);
        v.End.store(begin + size, std::memory_order_release);
        v.Begin.store(begin, std::memory_order_release);
        return k;
    }
    return -1;
}

void UnguardMappedRead(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard lock(g_guardLock);
    g_guarded[slot].Begin.store(0, std::memory_order_release);
    g_guarded[slot].End.store(0, std::memory_order_release);
    g_guarded[slot].Cut.store(nullptr, std::memory_order_release);
}

} // namespace platform
