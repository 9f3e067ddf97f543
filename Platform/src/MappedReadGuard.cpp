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
    // Only the kernel's report of a faulting access is ours to mend (a positive code); one
    // sent by a program carries no address that means anything.
    const bool fault = info != nullptr && info->si_code > 0;
    const auto at = fault ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
    for (GuardedView& v : g_guarded) {
        if (!fault)
            break;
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
    // Not one of ours: whoever handled it before (the crash handler), or what the signal
    // would have done without us. The guard stays in place for the next cut.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previous.sa_handler != SIG_IGN && g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(signal);
        return;
    }
    // An ignored signal that was sent stays ignored; a fault is never ignored by the kernel.
    if (g_previous.sa_handler == SIG_IGN && !fault)
        return;
    // The default ends the program: a faulting access does so when it runs again on return,
    // a sent signal once it is raised again (it is delivered as the handler returns).
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signal, &byDefault, nullptr);
    if (!fault)
        ::raise(signal);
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
