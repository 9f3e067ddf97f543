#pragma once
#include <functional>

class QObject;

namespace ui {

// Work on the UI thread that handles events while it runs (a progress loop, a drag, a wait for
// a reply) for the life of the object: what the work holds must outlive it, so the program's
// close waits for it. The close asks every run to end (EndAsked turns true and the run's own
// way to stop is called) and goes on once the last one has ended. UI thread only.
class LongRun {
public:
    explicit LongRun(std::function<void()> onEndAsked = {});
    ~LongRun();
    LongRun(const LongRun&) = delete;
    LongRun& operator=(const LongRun&) = delete;

    // True once the program asked the runs to end; a run started while they end is asked at once.
    bool EndAsked() const { return m_endAsked; }

    // Whether a run is under way.
    static bool Active();
    // Asks every run to end, then calls then on the UI thread once none is under way (bound to
    // context: dropped when context goes first), after the events already queued.
    static void EndAll(QObject* context, std::function<void()> then);

private:
    void AskToEnd();

    std::function<void()> m_onEndAsked;
    bool m_endAsked = false;
};

} // namespace ui
