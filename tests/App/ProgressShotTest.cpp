#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include <chrono>
#include <thread>

#include "App/ProgressWnd.h"
#include "KEMCommon/GlobalObjects.h"
#include "UiKit/LongRun.h"

namespace {

QWidget* ProgressWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("progressWnd") && w->isVisible())
            return w;
    return nullptr;
}

// The UI thread busy with start-up steps that pass checkpoints, until cond holds or 10 s.
template <class F>
bool BusyUntil(F cond)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(15)); // a step of work
        ProgressWndCheckpoint();
    }
    return true;
}

} // namespace

// A real window under Xvfb: the progress window over a busy start-up, advanced only by the
// start-up's checkpoints, shot from the screen and kept for a person to look at.
TEST(ProgressShot, WindowMovesWhileStartUpHoldsTheUiThread)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    SetProgressWndThreadFactory(MakeQtProgressWnd);
    StartProgressWndThread(&g_ProgressWndThread);
    ASSERT_NE(g_ProgressWndThread, nullptr);

    QPointer<QWidget> window = ProgressWindow();
    ASSERT_TRUE(window);
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("c11"));
    ASSERT_NE(bar, nullptr);
    // Checkpoints alone bring the window up and move the bar: no event loop runs here.
    ASSERT_TRUE(BusyUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed() && bar->value() >= 40; }));
    const QRect area = window->frameGeometry();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("progress_startup.png"))));
    const QImage part = shot.copy(area);
    int dark = 0;
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            dark += qGray(part.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50) << "the message text and the bar are on the screen";

    EndProgressWndThread(&g_ProgressWndThread);
    EXPECT_TRUE(window.isNull()) << "ended: the bar runs past its end and the window closes";
    g_ProgressWndThread.reset();
    SetProgressWndThreadFactory(nullptr);
}

// The program's close while a busy operation shows its progress (an acquisition's start,
// settings put into effect): its checkpoints handle the close's events, and the close goes on
// once the operation ended its progress.
TEST(ProgressShot, ACloseWaitsForTheBusyOperationToEndItsProgress)
{
    SetProgressWndThreadFactory(MakeQtProgressWnd);
    StartProgressWndThread(&g_ProgressWndThread);
    ASSERT_NE(ProgressWindow(), nullptr);
    QObject frame;
    bool busy = true;
    bool closedWhileBusy = false;
    bool closed = false;
    ui::LongRun::EndAll(&frame, [&] {
        closed = true;
        closedWhileBusy = busy;
    });
    for (int step = 0; step < 5; ++step)
        ProgressWndCheckpoint();
    EndProgressWndThread(&g_ProgressWndThread);
    g_ProgressWndThread.reset();
    busy = false;
    QCoreApplication::sendPostedEvents(nullptr, 0);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(closedWhileBusy);
    SetProgressWndThreadFactory(nullptr);
}
