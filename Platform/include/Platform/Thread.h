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
    // Above normal is a nice value one below the creator's, read by CreateThread. The
    // thread takes it on when it starts, a running thread at once. Where the system refuses
    // (no CAP_SYS_NICE, no RLIMIT_NICE allowance) the thread runs on at normal priority, and
    // the log says so once per process: the work does not depend on it.
    void SetThreadPriority(int priority);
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
    // Needs m_startMutex.
    void ApplyPriority();

    std::thread m_thread;
    std::mutex m_startMutex;
    std::condition_variable m_startCond;
    bool m_resumed = false;
    bool m_abandoned = false; // destroyed before it was ever resumed
    int m_creatorNice = 0;
    // The kernel's id of the thread while it runs its work, 0 before and after: a thread id
    // may be reused once the thread has ended.
    int m_tid = 0;
    std::atomic<bool> m_created{false};
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<int> m_priority{PriorityNormal};
    std::mutex m_joinMutex;
    Event m_ended{true};
};

} // namespace platform
