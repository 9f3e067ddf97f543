#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

// A waitable flag in place of the kernel event. A manual-reset event stays set until
// Reset; an auto-reset event lets exactly one waiter through per Set and clears itself.
class Event {
public:
    explicit Event(bool manualReset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();

    // Waits without limit.
    void Wait();
    // True when the event was set within the timeout (0 tests without waiting); an
    // auto-reset event is cleared by a successful wait.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    const bool m_manualReset;
    bool m_set;
};

} // namespace platform
