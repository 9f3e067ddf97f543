#pragma once
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

#include "Platform/Event.h"

class CXProgressWnd;
class QTimer;

namespace progress {

// Shows a progress window while the UI thread is busy with a long operation. Its clock runs
// on a thread of its own and advances the step every 20 ms; the window lives on the UI
// thread and catches up with the clock at every timer tick and at every checkpoint the busy
// operation passes (Sync). The owner ends the display by setting the step count to 0: the
// bar then runs past 100 % and the window closes. The owner deletes the object; deleting
// stops and joins the clock first.
class CProgressWndThread {
public:
    static constexpr int kDefaultSteps = 7000;
    static constexpr int kStepMs = 20;

    CProgressWndThread(int stepCount, const QString& message);
    ~CProgressWndThread();
    CProgressWndThread(const CProgressWndThread&) = delete;
    CProgressWndThread& operator=(const CProgressWndThread&) = delete;

    // 0 none; 1 to 5 choose the animation's size (60, 50, 40, 40, 64).
    void SetAnimationKind(int kind) { m_animationKind = kind; }
    void SetShowTimeLeft(bool show) { m_showTimeLeft = show; }

    // UI thread: makes the window (nothing with a step count of 0) and starts the clock.
    void Start();
    // Any thread.
    void SetStepCount(int stepCount) { m_steps.store(stepCount); }
    int GetStepCount() const { return m_steps.load(); }
    // UI thread: brings the window to the clock and paints it; closes it once the clock has
    // run out. A busy operation's checkpoint follows it with PumpWindowEvents.
    void Sync();
    // UI thread: the pending events other than user input, so that the window gets shown
    // and painted by the window system. Touches no progress object.
    static void PumpWindowEvents();

    bool ClockFinished() const { return m_finished.load(); }
    int ClockPosition() const { return m_position.load(); }
    CXProgressWnd* Wnd() const { return m_wnd.get(); }
    static int AnimationSize(int kind);

private:
    void RunClock();

    std::atomic<int> m_steps;
    std::atomic<int> m_position{0};
    std::atomic<bool> m_finished{false};
    int m_upper = 0;
    QString m_message;
    int m_animationKind = 0;
    bool m_showTimeLeft = false;
    bool m_inSync = false;
    platform::Event m_stop{true};
    std::thread m_clock;
    std::unique_ptr<CXProgressWnd> m_wnd;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace progress
