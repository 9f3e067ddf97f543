#pragma once
#include "Platform/Event.h"
#include "Platform/Thread.h"

// The base of every long-running worker. The thread repeats one pass of DoWork until its
// stop event is set and then sets its done event. Owners create it suspended, reset their
// own run flags, resume it, and always delete the object themselves. A stop takes effect
// between two passes; a pass in progress is never interrupted.
class CMy_WorkThread : public platform::Thread {
public:
    CMy_WorkThread();
    ~CMy_WorkThread() override;

    // One pass of the work. The base only waits for the stop event.
    virtual void DoWork();
    // Sets the stop event and, when the thread exists, waits for it to end; then deletes
    // the object when deleteAfter is true. Called by the owner, never by the worker.
    virtual void Stop(bool deleteAfter);

    bool IsStopRequested() { return m_StopEvent.Wait(std::chrono::milliseconds(0)); }
    platform::Event& StopEvent() { return m_StopEvent; }
    platform::Event& DoneEvent() { return m_DoneEvent; }

protected:
    bool InitInstance() override;
    int ExitInstance() override;
    void Delete() override;

    platform::Event m_StopEvent{true};
    platform::Event m_DoneEvent{true};
};
