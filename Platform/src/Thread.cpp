/*
 * Runs an object's InitInstance and ExitInstance on a thread of its own, which may be created
 * suspended. Main waits until ResumeThread or the destructor lets it go, and sets m_ended as its
 * last step, after which waiters join. m_startMutex guards the start flags and the thread id used
 * for priorities; m_joinMutex guards the std::thread object.
 */
#include "Platform/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "Platform/LogSink.h"

namespace platform {

namespace {

constexpr int kHighestNice = -20;
constexpr int kLowestNice = 19;

int CurrentNice()
{
    // The nice value is the calling thread's own on Linux, not the process's.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

void LogPriorityRefused(int error)
{
    // One line per process is enough, however many threads are refused.
    static std::once_flag logged;
    std::call_once(logged, [error] {
        const std::string line = "Threads run at normal priority: the system refuses a higher one (" +
                                 std::generic_category().message(error) + ")";
        LogLine("Platform/Thread", __LINE__, line.c_str(), static_cast<int>(line.size()));
    });
}

} // namespace

Thread::~Thread()
{
    {
        // A thread that was never resumed would wait in Main for good and block the join below;
        // m_abandoned lets it leave without running InitInstance.
        std::lock_guard lock(m_startMutex);
        if (!m_resumed)
            m_abandoned = true;
    }
    m_startCond.notify_all();
    if (!IsCurrentThread())
        Join();
    else if (m_thread.joinable())
        m_thread.detach();
}

bool Thread::CreateThread(bool suspended)
{
    std::lock_guard lock(m_joinMutex);
    if (m_created.load(std::memory_order_relaxed))
        return false;
    {
        // Set before the thread exists, so Main finds them ready. The creator's nice value is the
        // base for later priority changes.
        std::lock_guard start(m_startMutex);
        m_resumed = !suspended;
        m_creatorNice = CurrentNice();
    }
    try {
        m_thread = std::thread(&Thread::Main, this);
    } catch (const std::system_error&) {
        return false;
    }
    m_created.store(true, std::memory_order_release);
    return true;
}

void Thread::SetThreadPriority(int priority)
{
    std::lock_guard lock(m_startMutex);
    m_priority.store(priority, std::memory_order_relaxed);
    ApplyPriority();
}

void Thread::ApplyPriority()
{
    // Zero before the start and after the end. setpriority would take 0 as the calling thread, and
    // an ended thread's id may be given to another.
    if (m_tid == 0)
        return;
    const int step = m_priority.load(std::memory_order_relaxed) == PriorityAboveNormal ? 1 : 0;
    // From a creator at 0, PriorityAboveNormal gives -1 and anything else 0; from -20 it stays at
    // -20.
    const int nice = std::clamp(m_creatorNice - step, kHighestNice, kLowestNice);
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(m_tid), nice) != 0)
        LogPriorityRefused(errno);
}

void Thread::ResumeThread()
{
    {
        std::lock_guard lock(m_startMutex);
        m_resumed = true;
    }
    m_startCond.notify_all();
}

bool Thread::IsCurrentThread() const
{
    return m_threadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

bool Thread::WaitForEnd(std::chrono::milliseconds timeout)
{
    if (!IsCreated())
        return true;
    if (!m_ended.Wait(timeout))
        return false;
    Join();
    return true;
}

void Thread::WaitForEnd()
{
    if (!IsCreated())
        return;
    m_ended.Wait();
    Join();
}

void Thread::Join()
{
    // Of two waiters arriving together, the second finds the thread no longer joinable.
    std::lock_guard lock(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

void Thread::Main()
{
    m_threadId.store(std::this_thread::get_id(), std::memory_order_release);
    {
        std::unique_lock lock(m_startMutex);
        m_startCond.wait(lock, [this] { return m_resumed || m_abandoned; });
        if (m_abandoned && !m_resumed) {
            lock.unlock();
            m_ended.Set();
            return;
        }
        // Recorded under the same lock as SetThreadPriority, so a priority chosen before the start
        // is applied here and a later one there.
        m_tid = static_cast<int>(::gettid());
        ApplyPriority();
    }
    InitInstance();
    ExitInstance();
    Delete();
    {
        std::lock_guard lock(m_startMutex);
        m_tid = 0;
    }
    m_ended.Set();
}

} // namespace platform
