// The guard of read-only mappings that another program may cut: only a memory fault inside a
// guarded mapping reads as zeros; a bus signal sent by someone is handled as without the guard,
// and the guard stays for the next cut. Each case runs in a fresh child process, as the guard
// takes over the signal once per process and keeps the handler it found then.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "Platform/MappedReadGuard.h"

namespace {

std::atomic<int> g_earlierCalls{0};

void EarlierHandler(int, siginfo_t*, void*)
{
    g_earlierCalls.fetch_add(1);
}

// A bus signal queued to this thread as if from another program, claiming address at.
void QueueBusSignal(const void* at)
{
    siginfo_t info{};
    info.si_signo = SIGBUS;
    info.si_code = SI_QUEUE;
    info.si_addr = const_cast<void*>(at);
    ::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), ::gettid(), SIGBUS, &info);
}

// A file in memory holding text, or -1.
int MemoryFile(const std::string& text)
{
    const int fd = ::memfd_create("guarded", MFD_CLOEXEC);
    if (fd >= 0 && ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Exit code of the child: 0 when every step went as it should, else the failed step.
int SentSignalsThenCut(bool earlierHandler)
{
    struct sigaction earlier {};
    sigemptyset(&earlier.sa_mask);
    if (earlierHandler) {
        earlier.sa_sigaction = EarlierHandler;
        earlier.sa_flags = SA_SIGINFO;
    } else {
        earlier.sa_handler = SIG_IGN;
    }
    if (::sigaction(SIGBUS, &earlier, nullptr) != 0)
        return 10;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const int fd = MemoryFile(std::string(2 * page, 'x'));
    void* view = ::mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fd, 0);
    if (fd < 0 || view == MAP_FAILED)
        return 11;
    std::atomic<int32_t> cut{0};
    const int slot = platform::GuardMappedRead(view, 2 * page, &cut);
    if (slot < 0)
        return 12;
    const volatile char* bytes = static_cast<const char*>(view);

    ::kill(::getpid(), SIGBUS);
    QueueBusSignal(static_cast<const char*>(view) + page);
    if (earlierHandler && g_earlierCalls.load() != 2)
        return 1;
    // The sent signals left the mapping as it was.
    if (bytes[page] != 'x' || cut.load() != 0)
        return 2;
    // A real cut still reads as zeros.
    if (::ftruncate(fd, static_cast<off_t>(page)) != 0)
        return 13;
    if (bytes[page] != 0 || bytes[0] != 'x' || cut.load() != 1)
        return 3;
    platform::UnguardMappedRead(slot);
    ::munmap(view, 2 * page);
    ::close(fd);
    return 0;
}

} // namespace

TEST(MappedReadGuard, SentBusSignalsGoWhereTheyWouldWithoutTheGuardWhichStays)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool earlierHandler : {true, false}) {
        SCOPED_TRACE(earlierHandler ? "earlier handler" : "signal ignored");
        EXPECT_EXIT(::_exit(SentSignalsThenCut(earlierHandler)), ::testing::ExitedWithCode(0), "");
    }
}

TEST(MappedReadGuard, ASentBusSignalEndsTheProgramWhenNothingHandledItBefore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        const struct rlimit noCore {0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGBUS, SIG_DFL);
        void* view = ::mmap(nullptr, 3, PROT_READ, MAP_SHARED, MemoryFile("abc"), 0);
        platform::GuardMappedRead(view, 3);
        ::kill(::getpid(), SIGBUS);
        ::_exit(0);
    };
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGBUS), "");
}
