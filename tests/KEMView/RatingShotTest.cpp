/*
 * Paints the rating views and the older correlation graph in real windows, saves the images to the
 * artifact folder and counts pixels to show that they are not blank. Hits come from a recording
 * session whose driver each test switches on. In the first test the rating settings travel through
 * a file in the program folder, which has to be written before the views start. The language index
 * is global and is put back at the end of that test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <thread>

#include "KEMCommon/Language.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMView/KEMRelGraphView.h"
#include "KEMView/KEMStrengthActivityAnalyzeView.h"
#include "Platform/ProgramFolder.h"
#include "support/ViewSession.h"

namespace {

// Counts exact matches in the columns from "from" up to but not including "to", over the full
// height. "to" must not exceed the image width.
int CountPixels(const QImage& image, int from, int to, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

// Text edges are smoothed into many shades, so this takes any grey value below 100 instead of one
// exact colour.
int CountDark(const QImage& image, int from, int to)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = from; x < to; ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

} // namespace

// A real window under Xvfb: the strength alarm list beside the strength charts, nine
// one-second periods of a recording, once per language, saved for a person to look at.
TEST(RatingShot, AlarmListAndStrengthChartsInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        tarq_test::RecordingSession session;
        ASSERT_TRUE(session.Ready());
        GradmoorDataFile data;
        LoadDefaultRatingData(data);
        data.StrengthLevelCount = 2;
        for (int l = 0; l < 2; ++l) {
            data.StrengthLevels[l].RuleCount = 1;
            data.StrengthLevels[l].Rules[0].ConditionCount = 1;
            data.StrengthLevels[l].Rules[0].ParameterId[0] = 0;
            // Level 1 starts at 80 and level 2 at 88: an amplitude of 85 is level 1, one of 90 is
            // level 2.
            data.StrengthLevels[l].Rules[0].Threshold[0] = l == 0 ? 80 : 88;
        }
        data.StatisticsTime = 1;
        ASSERT_TRUE(WriteRatingDataFile((platform::ProgramFolder() / "Gradmoor.data").string(), data));
        // Nothing is acquired before the start: the polling thread would rate the hits with
        // the period read before it.
        session.SetDriver(true, 0, 0);

        // Declared after the session and parent of both views, so the views are deleted before the
        // session they use.
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        CKEMStrengthActivityAnalyzeView* views[2] = {};
        for (int v = 0; v < 2; ++v) {
            views[v] = new CKEMStrengthActivityAnalyzeView(session, &window);
            views[v]->setMinimumSize(600, 450);
            layout->addWidget(views[v]);
            views[v]->OnInitialUpdate();
            views[v]->Reset(1);
        }
        // Turns the second view into the charts; the first stays the alarm list.
        int32_t mode = 2;
        views[1]->SetOptions(&mode, 1);
        // The hits start only now, when both views have been reset, so both rate the recording
        // from its first hit.
        session.SetDriver(true, 1, 9000);
        for (auto* view : views) {
            // Each view gets its own 20 s. Events are processed while waiting, so work posted to
            // the UI thread can run.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (view->Results().size() < 8 && std::chrono::steady_clock::now() < deadline) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Eight of the nine periods: a period closes when a later hit arrives, and nothing
            // follows the ninth.
            ASSERT_EQ(view->Results().size(), 8u);
        }

        window.setGeometry(0, 0, 1240, 480);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(200);
        const QImage shot = window.grab().toImage();
        const QString name = language == 0 ? QStringLiteral("rating_zh.png") : QStringLiteral("rating_en.png");
        ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(name)));
        // The layout puts the list on the left and the charts on the right. The middle is taken
        // from the image, whose size can differ from the window's on a scaled screen.
        const int half = shot.width() / 2;
        EXPECT_GT(CountDark(shot, 0, half), 2000) << "the alarm list's text";
        EXPECT_GT(CountPixels(shot, half, shot.width(), qRgb(255, 0, 0)), 200) << "the level line";
        EXPECT_GT(CountPixels(shot, half, shot.width(), qRgb(0, 0x7B, 0xFF)), 2000) << "the level bars";
        for (auto* view : views)
            view->Reset(3);
    }
    g_LanguageIndex = savedLanguage;
}

// The older correlation graph: hits per channel as red stems over its own axes.
TEST(RatingShot, OlderGraphStemsPerChannel)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ResetParamDescriptors();
    tarq_test::RecordingSession session;
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 9000);
    CKEMRelGraphView view(session);
    view.SetPollInterval(1);
    // Called directly, so the hits are in the graph before the window is first painted.
    view.Poll();
    view.setGeometry(0, 0, 800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(200);
    const QImage shot = view.grab().toImage();
    ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("relgraph_older.png"))));
    // The bound is a total of 3200 red pixels, on average 200 for each of the sixteen stems; it
    // does not check the stems one by one.
    EXPECT_GT(CountPixels(shot, 0, shot.width(), qRgb(255, 0, 0)), 16 * 200) << "sixteen stems";
    EXPECT_GT(CountPixels(shot, 0, shot.width(), qRgb(0, 0, 255)), 500) << "the axes";
}
