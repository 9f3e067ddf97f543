#include "App/ProgressWnd.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>

#include "ProgressWnd/ProgressWndThread.h"

namespace {

bool OnUiThread()
{
    return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

class QtProgressWnd final : public CProgressWndThread {
public:
    QtProgressWnd(int stepCount, const std::string& message)
        : m_thread(std::make_unique<progress::CProgressWndThread>(stepCount,
                                                                  QString::fromStdString(ProgressWndMessage(message))))
    {
        if (OnUiThread())
            m_thread->Start();
    }

    ~QtProgressWnd() override
    {
        // The window is a widget of the UI thread; elsewhere it is handed over to be deleted there.
        if (OnUiThread() || QCoreApplication::instance() == nullptr)
            m_thread.reset();
        else
            QMetaObject::invokeMethod(QCoreApplication::instance(), [thread = m_thread.release()] { delete thread; },
                                      Qt::QueuedConnection);
    }

    void SetStepCount(int stepCount) override
    {
        m_thread->SetStepCount(stepCount);
        if (stepCount == 0 && OnUiThread()) {
            // The owner is about to go on without events: let the clock run out now.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!m_thread->ClockFinished() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            m_thread->Sync();
        }
    }

    int GetStepCount() const override { return m_thread->GetStepCount(); }

    void Checkpoint() override
    {
        if (!OnUiThread())
            return;
        m_thread->Sync();
        // Last: an event may end this display.
        progress::CProgressWndThread::PumpWindowEvents();
    }

private:
    std::unique_ptr<progress::CProgressWndThread> m_thread;
};

} // namespace

std::unique_ptr<CProgressWndThread> MakeQtProgressWnd(int stepCount, const std::string& message)
{
    return std::make_unique<QtProgressWnd>(stepCount, message);
}
