/*
 * Counts steps on a thread of its own and mirrors the count in a window that the clock thread does
 * not touch. The two sides share atomics: the clock writes the position and the finished flag,
 * Sync reads them, and the owner may change the step count meanwhile. Sync has no effect before
 * Start has made the window. The destructor joins the clock before it removes the timer and the
 * window.
 */
#include "ProgressWnd/ProgressWndThread.h"

#include <QCoreApplication>
#include <QTimer>

#include "ProgressWnd/ProgressLayout.h"
#include "ProgressWnd/XProgressWnd.h"

namespace progress {

CProgressWndThread::CProgressWndThread(int stepCount, const QString& message) : m_steps(stepCount), m_message(message)
{
}

CProgressWndThread::~CProgressWndThread()
{
    m_stop.Set();
    if (m_clock.joinable())
        m_clock.join();
    m_timer.reset();
    if (m_wnd)
        m_wnd->DestroyWindow();
}

int CProgressWndThread::AnimationSize(int kind)
{
    static constexpr int kSizes[] = {60, 50, 40, 40, 64};
    return kind >= 1 && kind <= 5 ? kSizes[kind - 1] : 50;
}

void CProgressWndThread::Start()
{
    if (m_clock.joinable() || m_finished.load())
        return;
    const int steps = m_steps.load();
    if (steps == 0) {
        m_finished.store(true);
        return;
    }
    // No animation clips ship with the program: the kind only sizes the area.
    m_wnd = CXProgressWnd::ForDesktop(QStringLiteral("请稍等..."), QString(), AnimationSize(m_animationKind));
    // The range keeps the starting count, because m_steps may drop to 0 while the clock still
    // needs a divisor.
    m_upper = steps;
    m_wnd->SetRange(0, steps, 1);
    m_wnd->SetShowTimeLeft(m_showTimeLeft);
    m_wnd->FitToTextLines(4);
    m_wnd->SetMessageText(m_message);
    m_clock = std::thread([this] { RunClock(); });
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kStepMs);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { Sync(); });
    m_timer->start();
    Sync();
}

void CProgressWndThread::RunClock()
{
    const int upper = m_upper;
    if (m_steps.load() != 0) {
        // The count is read at every pass: the owner ends the loop by setting it to 0.
        for (int i = 0; i < m_steps.load(); ++i) {
            if (m_stop.Wait(std::chrono::milliseconds(kStepMs))) {
                m_finished.store(true);
                return;
            }
            m_position.fetch_add(1);
        }
        // Runs on without waiting until the rounded percent passes 100; with 7000 steps that is
        // position 7035, where 100.5 rounds to 101.
        int pos = m_position.load();
        while (Percent(pos, 0, upper) <= 100)
            pos = m_position.fetch_add(1) + 1;
    }
    m_finished.store(true);
}

void CProgressWndThread::Sync()
{
    if (m_inSync || !m_wnd)
        return;
    m_inSync = true;
    // Read before the position: the clock sets the flag last, so a true flag means the position
    // read next is final.
    const bool finished = m_finished.load();
    const int pos = m_position.load();
    if (m_wnd->Window() != nullptr) {
        // The text goes first because SetPosition repaints the window.
        m_wnd->SetMessageText(m_message + QString::asprintf(" %d%% ", m_wnd->Percent()));
        m_wnd->SetPosition(pos);
    }
    if (finished) {
        // Stopped, not deleted: this may be the timer's own tick.
        m_timer->stop();
        m_wnd->DestroyWindow();
    }
    m_inSync = false;
}

void CProgressWndThread::PumpWindowEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace progress
