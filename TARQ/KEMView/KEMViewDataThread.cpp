/*
 * Runs a target's Poll in a loop on its own thread until the stop event is set. Start, Stop and
 * TogglePause act from outside on that loop through events and atomics, without a lock. The target
 * must be set and stay alive while the loop runs.
 */
#include "KEMView/KEMViewDataThread.h"

CKEMViewDataThread::~CKEMViewDataThread()
{
    Stop();
}

bool CKEMViewDataThread::Start()
{
    if (!IsCreated()) {
        if (!CreateThread(true))
            return false;
        SetThreadPriority(PriorityAboveNormal);
    }
    ResumeThread();
    return true;
}

void CKEMViewDataThread::Stop()
{
    m_stopping.store(true, std::memory_order_release);
    m_stop.Set();
    // On the polling thread itself a join would wait for its own end, so there only the stop
    // signal is given.
    if (!IsCreated() || IsCurrentThread())
        return;
    SetThreadPriority(PriorityAboveNormal);
    // A thread created suspended and never resumed must run to see the stop.
    ResumeThread();
    m_exited.Wait();
    WaitForEnd();
}

bool CKEMViewDataThread::TogglePause()
{
    bool was = m_paused.load(std::memory_order_acquire);
    while (!m_paused.compare_exchange_weak(was, !was, std::memory_order_acq_rel)) {
    }
    return !was;
}

bool CKEMViewDataThread::Sleep(std::chrono::milliseconds interval)
{
    return !m_stop.Wait(interval);
}

bool CKEMViewDataThread::InitInstance()
{
    while (!m_stop.Wait(std::chrono::milliseconds(0))) {
        if (IsPaused()) {
            m_stop.Wait(kPausedSleep);
            continue;
        }
        if (IPoll* target = m_target.load(std::memory_order_acquire))
            target->Poll();
        else
            m_stop.Wait(kPausedSleep);
    }
    return false;
}
