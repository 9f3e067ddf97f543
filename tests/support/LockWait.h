#pragma once
// Whether code takes a given lock: another thread holds the lock while the code runs here,
// and lets go once this thread sleeps in the kernel before the code has finished.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/CriticalSection.h"

namespace tarq_test {

// True when the thread of this process sleeps in the kernel in that system call.
inline bool SleepsIn(pid_t thread, long call)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number;
    in >> number;
    return number == std::to_string(call);
}

// True when the thread sleeps on a futex, as a thread waiting for a held lock does.
inline bool SleepsOnFutex(pid_t thread) { return SleepsIn(thread, SYS_futex); }

// Runs action on this thread while another holds lock; true when action waited for it.
inline bool WaitsForLock(CMyCriticalSection& lock, const std::function<void()>& action)
{
    const pid_t self = ::gettid();
    std::atomic<bool> held{false};
    std::atomic<bool> running{false};
    std::atomic<bool> done{false};
    std::atomic<bool> waited{false};
    std::thread holder([&] {
        std::lock_guard guard(lock);
        held = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            if (running && SleepsOnFutex(self)) {
                waited = !done;
                return;
            }
            std::this_thread::yield();
        }
    });
    while (!held)
        std::this_thread::yield();
    running = true;
    action();
    done = true;
    holder.join();
    return waited;
}

} // namespace tarq_test
