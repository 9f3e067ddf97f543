#include "Platform/Event.h"

namespace platform {

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

void Event::Set()
{
    // Notify under the lock: a waiter that wakes may destroy the event at once, so the
    // setter must be done with it before the waiter can see the flag.
    std::lock_guard lock(m_mutex);
    m_set = true;
    if (m_manualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

void Event::Wait()
{
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_set; });
    if (!m_manualReset)
        m_set = false;
}

bool Event::Wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    if (!m_cond.wait_until(lock, std::chrono::steady_clock::now() + timeout, [this] { return m_set; }))
        return false;
    if (!m_manualReset)
        m_set = false;
    return true;
}

} // namespace platform
