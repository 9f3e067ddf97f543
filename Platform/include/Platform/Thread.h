#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Event.h"

namespace platform {

// The thread base in place of the framework's thread object. The thread runs
// InitInstance, then ExitInstance, then Delete as its last act. It may be created
// suspended: it then waits for ResumeThread before InitInstance. The owner always deletes
// the object; the destructor waits for a running thread to end, so owners stop their
// thread before they delete it.
class Thread {
public:
    enum Priority { PriorityNormal = 0, PriorityAboveNormal = 1 };

    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when the thread exists already or cannot be created.
    bool CreateThread(bool suspended);
    void ResumeThread();
    // Kept for the record only: raising a priority needs privileges the program does
    // not have on Linux, and the work does not depend on it.
    void SetThreadPriority(int priority) { m_priority.store(priority, std::memory_order_relaxed); }
    int GetThreadPriority() const { return m_priority.load(std::memory_order_relaxed); }

    bool IsCreated() const { return m_created.load(std::memory_order_acquire); }
    bool IsCurrentThread() const;
    // Waits for the thread to end and reclaims it; false when the timeout passed first.
    // True at once when no thread was created.
    bool WaitForEnd(std::chrono::milliseconds timeout);
    void WaitForEnd();

protected:
    // Runs on the new thread; the result only says whether it succeeded.
    virtual bool InitInstance() { return false; }
    virtual int ExitInstance() { return 0; }
    // The last act of the thread.
    virtual void Delete() {}

private:
    void Main();
    void Join();

    std::thread m_thread;
    std::mutex m_startMutex;
    std::condition_variable m_startCond;
    bool m_resumed = false;
    bool m_abandoned = false; // destroyed before it was ever resumed
    std::atomic<bool> m_created{false};
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<int> m_priority{PriorityNormal};
    std::mutex m_joinMutex;
    Event m_ended{true};
};

} // namespace platform
