/*
 * Renders the alarm view in a visible window and saves two pictures of it per language, while
 * checking that the sign moves and that something dark is drawn. Each pass sets the language,
 * writes the sign's GIF to the program folder, and only then creates the view. Alarms go through
 * the session's bus; the drain tick takes them into the view and the show tick starts the sign.
 * The event loop then has to run for the animation to advance between the two grabs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <chrono>
#include <thread>

#include "GifWriter.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/Language.h"
#include "KEMView/KEMAlarmView.h"
#include "Platform/ProgramFolder.h"
#include "SmallControls/ImageEx.h"
#include "support/ViewSession.h"

// A real window under Xvfb: the alarm view with its table and the blinking sign, shot twice
// across a frame change, in both languages, kept for a person to look at.
TEST(AlarmShot, TableAndBlinkingSign)
{
    // The output folder comes from the environment. The test fails without it, as its pictures
    // would have nowhere to go.
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    const QDir out(QString::fromLocal8Bit(artifacts));
    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        tarq_test::RecordingSession session{tarq_test::RecordingSession::SmallShape()};
        ASSERT_TRUE(WriteGif((platform::ProgramFolder() / "Warning.gif").string(), WarningSign()));
        CKEMAlarmView view(session);
        view.setGeometry(0, 0, 600, 420);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.OnInitialUpdate();
        // Channel 5 is posted three times and channel 12 once, so the pictured table has two rows
        // with different counts.
        for (int32_t channel : {5, 12, 5, 5}) {
            const int32_t alarm[2] = {1, channel};
            session.Bus().PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), "shot", 1);
        }
        // The timer handlers are called directly, drain before show, because the show tick only
        // presents what has already been drained.
        view.OnTimer(CKEMAlarmView::kDrainTimer);
        view.OnTimer(CKEMAlarmView::kShowTimer);
        ASSERT_NE(view.Image(), nullptr);
        ASSERT_TRUE(view.Image()->IsRunning());

        QCoreApplication::processEvents();
        const int firstFrame = view.Image()->CurrentFrame();
        const QImage first = view.grab().toImage();
        // The wait ends at the first frame change or after five seconds. A sign that never moves
        // thus fails the assertion below and does not hang the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (view.Image()->CurrentFrame() == firstFrame && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(view.Image()->CurrentFrame(), firstFrame);
        const QImage second = view.grab().toImage();
        const QString suffix = language == 0 ? QStringLiteral("zh") : QStringLiteral("en");
        ASSERT_TRUE(first.save(out.filePath(QStringLiteral("alarm_%1_a.png").arg(suffix))));
        ASSERT_TRUE(second.save(out.filePath(QStringLiteral("alarm_%1_b.png").arg(suffix))));
        EXPECT_NE(first, second) << "the sign moved between the two shots";
        // Counts pixels with a gray value below 100, each comparison adding 0 or 1. More than 300
        // of them rules out an empty window without comparing against a stored picture.
        int dark = 0;
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                dark += qGray(first.pixel(x, y)) < 100;
        EXPECT_GT(dark, 300) << "title, header and rows";
    }
    g_LanguageIndex = savedLanguage;
}
