#include "Thread/My_WorkThread.h"

#include "KEMCommon/Log.h"

CMy_WorkThread::CMy_WorkThread() = default;

CMy_WorkThread::~CMy_WorkThread()
{
    // Owners stop the thread first; if one did not, at least let the loop end instead of
    // waiting forever in the base destructor.
    m_StopEvent.Set();
}

void CMy_WorkThread::DoWork()
{
    // Waiting on the stop event instead of sleeping keeps a bare worker stoppable.
    m_StopEvent.Wait(std::chrono::milliseconds(100000000));
}

bool CMy_WorkThread::InitInstance()
{
    if (IsStopRequested())
        return false;
    do {
        DoWork();
    } while (!IsStopRequested());
    return false;
}

int CMy_WorkThread::ExitInstance()
{
    return platform::Thread::ExitInstance();
}

void CMy_WorkThread::Delete()
{
    platform::Thread::Delete();
    m_DoneEvent.Set();
}

void CMy_WorkThread::Stop(bool deleteAfter)
{
    m_StopEvent.Set();
    if (IsCurrentThread()) {
        // Waiting for itself would never end; the loop ends after this pass.
        KEM_LOG("CMy_WorkThread::Stop called on its own thread");
        return;
    }
    if (IsCreated()) {
        SetThreadPriority(PriorityAboveNormal);
        // A thread created suspended and never resumed sees the stop event at once.
        ResumeThread();
        m_DoneEvent.Wait();
        WaitForEnd();
    }
    if (deleteAfter)
        delete this;
}
