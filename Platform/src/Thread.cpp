#include "Platform/Thread.h"

#include <system_error>

namespace platform {

Thread::~Thread()
{
    {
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
        std::lock_guard start(m_startMutex);
        m_resumed = !suspended;
    }
    try {
        m_thread = std::thread(&Thread::Main, this);
    } catch (const std::system_error&) {
        return false;
    }
    m_created.store(true, std::memory_order_release);
    return true;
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
    }
    InitInstance();
    ExitInstance();
    Delete();
    m_ended.Set();
}

} // namespace platform
