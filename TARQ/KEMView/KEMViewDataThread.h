#pragma once
#include <atomic>
#include <chrono>

#include "Platform/Event.h"
#include "Platform/Thread.h"

// One cycle of pulling new data; a view's polling thread calls it in a loop.
class IPoll {
public:
    virtual ~IPoll() = default;
    virtual void Poll() = 0;
};

// The polling thread a view owns. It calls its target's Poll until stopped; a paused
// thread sleeps instead. Every sleep ends at once when Stop is asked, so stopping joins
// without waiting out an interval and without pumping events.
class CKEMViewDataThread : public platform::Thread, public IPoll {
public:
    static constexpr std::chrono::milliseconds kPausedSleep{2000};

    CKEMViewDataThread() = default;
    ~CKEMViewDataThread() override;

    void Poll() override {}

    void SetTarget(IPoll* target) { m_target.store(target, std::memory_order_release); }
    // Creates the thread suspended, raises its priority and resumes it; a second call only
    // resumes. False when the thread cannot be created (the view then never polls).
    bool Start();
    // Signals, then joins; at once when the thread never started. The target is not called
    // again once this returns.
    void Stop();
    bool IsStopping() const { return m_stopping.load(std::memory_order_acquire); }

    bool IsPaused() const { return m_paused.load(std::memory_order_acquire); }
    // The new state: true paused.
    bool TogglePause();

    // The target's pacing: sleeps up to interval; false when a stop cut it short.
    bool Sleep(std::chrono::milliseconds interval);

protected:
    bool InitInstance() override;
    void Delete() override { m_exited.Set(); }

private:
    platform::Event m_stop{true};
    platform::Event m_exited{true};
    std::atomic<IPoll*> m_target{nullptr};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stopping{false};
};
