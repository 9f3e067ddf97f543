#include "App/ProgressWnd.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>

namespace {

class QtProgressWnd final : public CProgressWndThread {
public:
    QtProgressWnd(int stepCount, const std::string& message) : m_steps(stepCount)
    {
        m_window = new QWidget(nullptr, Qt::SplashScreen | Qt::WindowStaysOnTopHint);
        m_window->setObjectName(QStringLiteral("progressWnd"));
        auto* layout = new QVBoxLayout(m_window);
        auto* label = new QLabel(QString::fromStdString(ProgressWndMessage(message)).trimmed(), m_window);
        m_bar = new QProgressBar(m_window);
        m_bar->setRange(0, 100);
        m_bar->setTextVisible(false);
        layout->addWidget(label);
        layout->addWidget(m_bar);
        m_window->resize(360, 80);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            m_window->move(screen->availableGeometry().center() - m_window->rect().center());
        m_timer = new QTimer(m_window);
        m_timer->setInterval(20);
        QObject::connect(m_timer, &QTimer::timeout, m_window, [this] { Advance(); });
        m_timer->start();
        m_window->show();
        m_window->repaint();
    }

    ~QtProgressWnd() override { delete m_window; }

    void SetStepCount(int stepCount) override
    {
        m_steps.store(stepCount);
        if (stepCount == 0)
            m_window->hide();
        else
            m_window->repaint();
    }

    int GetStepCount() const override { return m_steps.load(); }

private:
    void Advance()
    {
        const int steps = m_steps.load();
        if (steps <= 0)
            return;
        m_done = m_done + 1 < steps ? m_done + 1 : steps;
        m_bar->setValue(m_done * 100 / steps);
    }

    std::atomic<int> m_steps;
    int m_done = 0;
    QWidget* m_window = nullptr;
    QProgressBar* m_bar = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace

std::unique_ptr<CProgressWndThread> MakeQtProgressWnd(int stepCount, const std::string& message)
{
    return std::make_unique<QtProgressWnd>(stepCount, message);
}
