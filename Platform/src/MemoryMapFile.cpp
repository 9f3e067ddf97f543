#include "Platform/MemoryMapFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "Platform/FileShare.h"

namespace {

// Read-only views whose file another program may cut: a touch of a page past the new end
// raises SIGBUS, which puts a page of zeros there instead of ending the program.
struct GuardedView {
    std::atomic<uintptr_t> Begin{0};
    std::atomic<uintptr_t> End{0};
    std::atomic<std::atomic<int32_t>*> Cut{nullptr};
};
constexpr int kGuardedViews = 32;
GuardedView g_guarded[kGuardedViews];
std::mutex g_guardLock; // claims and frees slots; the handler only reads them
struct sigaction g_previous {};
uintptr_t g_pageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardedView& v : g_guarded) {
        if (at < v.Begin.load(std::memory_order_acquire) || at >= v.End.load(std::memory_order_acquire))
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

int GuardView(void* view, uint64_t size, std::atomic<int32_t>* cut)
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

void UnguardView(int slot)
{
    if (slot < 0)
        return;
    std::lock_guard lock(g_guardLock);
    g_guarded[slot].Begin.store(0, std::memory_order_release);
    g_guarded[slot].End.store(0, std::memory_order_release);
    g_guarded[slot].Cut.store(nullptr, std::memory_order_release);
}

} // namespace

CMemoryMapFile::~CMemoryMapFile()
{
    Close();
}

int CMemoryMapFile::Create(const std::string& path)
{
    Close();
    m_readOnly = false;
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0 || ::ftruncate(m_fd, static_cast<off_t>(kCreateSize)) != 0) {
        Close();
        return 0;
    }
    void* view = ::mmap(nullptr, kCreateSize, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        Close();
        return 0;
    }
    m_view = view;
    m_size = kCreateSize;
    return 1;
}

bool CMemoryMapFile::Reserve(uint64_t bytes)
{
    if (m_view == nullptr || m_readOnly || bytes > m_size)
        return false;
    if (bytes <= m_reserved)
        return true;
    const uint64_t end = std::min((bytes + kReserveStep - 1) / kReserveStep * kReserveStep, m_size);
    if (::posix_fallocate(m_fd, static_cast<off_t>(m_reserved), static_cast<off_t>(end - m_reserved)) != 0)
        return false;
    m_reserved = end;
    return true;
}

int CMemoryMapFile::OpenForRead(const std::string& path, std::atomic<int32_t>* cut)
{
    Close();
    m_readOnly = true;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (m_fd < 0 || !platform::TakeFileShare(m_fd, platform::kFileRead, platform::kShareRead) ||
        ::fstat(m_fd, &st) != 0 || st.st_size <= 0) {
        Close();
        return 0;
    }
    const auto size = static_cast<uint64_t>(st.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED) {
        Close();
        return 0;
    }
    ::madvise(view, size, MADV_SEQUENTIAL);
    m_view = view;
    m_size = size;
    m_guard = GuardView(view, size, cut);
    return 1;
}

void CMemoryMapFile::Close()
{
    if (m_view != nullptr) {
        UnguardView(m_guard);
        m_guard = -1;
        ::munmap(m_view, m_size);
        m_view = nullptr;
    }
    if (m_fd >= 0) {
        if (m_keepSize == 0 && !m_readOnly)
            (void)::ftruncate(m_fd, 0);
        ::close(m_fd);
        m_fd = -1;
    }
    m_size = 0;
    m_reserved = 0;
}
