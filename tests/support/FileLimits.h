#pragma once
// A disk that fills part-way through a write: the soft file size limit ("ulimit -f") for this
// process while the object lives. A write past it fails with EFBIG, as one on a full disk
// fails with ENOSPC, instead of the signal ending the test. And a machine short of memory: a
// child whose writable memory may grow only so far.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarq_test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_held), 0);
        rlimit limit = m_held;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_held);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_held{};
    void (*m_signal)(int) = SIG_DFL;
};

// The names in a folder, sorted: what a failed write must not have added.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a child process that writes only where the permissions let it (root's right to
// write past them taken away); true when body returned true there.
inline bool InChildWithoutFileRights(const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2] = {};
        if (::syscall(SYS_capget, &header, caps) != 0)
            ::_exit(2);
        caps[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header, caps) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether allocations meet a memory limit, and a process's memory figures move, as the program's
// own allocator makes them: the address sanitizer's holds freed memory back for a while and
// ends the process where it runs out.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPlainAllocator = false;
#else
inline constexpr bool kPlainAllocator = true;
#endif

// Runs body in a child process whose writable memory may grow by at most spare bytes past what
// it holds when it starts (a machine with that much memory left); an allocation past that
// fails. True when body returned true there. (The data limit, unlike the address-space one,
// also holds the memory reserved for other threads' allocations to it.)
inline bool InChildWithMemoryToSpare(rlim_t spare, const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::ifstream status("/proc/self/status");
        rlim_t size = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmData:", 0) == 0)
                size = std::stoull(line.substr(7)) * 1024;
        const rlimit limit{size + spare, size + spare};
        if (size == 0 || ::setrlimit(RLIMIT_DATA, &limit) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tarq_test
