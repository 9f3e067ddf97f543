/*
 * Builds one graph configuration into two views, one per language index, feeds both from the same
 * recorded session and checks a saved screenshot of them side by side. The language, parameter
 * descriptors and resource library are globals, so each view is created, configured and polled
 * while its own language is in force. The globals are put back before the titles are compared and
 * the window is shown.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "KEMCommon/Language.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/StringTable.h"
#include "KEMView/KEMRelGraphViewEx.h"
#include "support/ViewSession.h"

// A real window under Xvfb: the graph with bars of hits and a line of mean amplitude per
// channel, in Chinese and in English, saved for a person to look at.
TEST(RelGraphShot, TwoSeriesInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    tarq_test::RecordingSession session;
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 9000);

    GraphConfig config;
    config.XValueType = 2;
    config.DefXRange = 1;
    config.Series[0] = {1, 24, 2, 0, 0x0000FF, 0, 0, 1, 0, 2};
    config.Series[1] = {1, 3, 1, 0, 0xFF0000, 0, 0, 1, 0, 1};

    // Declared after the session so that it is destroyed first; it owns both views, which hold on
    // to the session.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    CKEMRelGraphViewEx* views[2] = {};
    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        ResetParamDescriptors();
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
            BuildParamNameTable();
        }
        views[language] = new CKEMRelGraphViewEx(session, &window);
        views[language]->setMinimumSize(600, 450);
        views[language]->SetGraphConfig(&config, 5);
        views[language]->SetPollInterval(1);
        // One poll takes at most 8000 hits, so the 9000 saved ones need two: 8000, then 1000.
        views[language]->Poll();
        views[language]->Poll();
        layout->addWidget(views[language]);
    }
    UnloadResourceLibrary();
    ResetParamDescriptors();
    g_LanguageIndex = savedLanguage;
    // The library is already unloaded here, so the titles differ only if each chart kept the text
    // it got while its language was active.
    const std::wstring chinese = views[0]->WithModel([](const CRelGraphModel& m) { return m.Chart.Title(); });
    const std::wstring english = views[1]->WithModel([](const CRelGraphModel& m) { return m.Chart.Title(); });
    EXPECT_NE(chinese, english);

    window.setGeometry(0, 0, 1240, 480);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);

    const QImage shot = window.grab().toImage();
    ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("relgraph_two_series.png"))));
    // Not blank: red bars and a blue line in each half.
    for (int half = 0; half < 2; ++half) {
        int red = 0;
        int blue = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = half * shot.width() / 2; x < (half + 1) * shot.width() / 2; ++x) {
                const QRgb p = shot.pixel(x, y);
                // Exact colour match: blended edge pixels do not count, which is why the
                // thresholds are far below the drawn area.
                red += p == qRgb(255, 0, 0);
                blue += p == qRgb(0, 0, 255);
            }
        EXPECT_GT(red, 2000) << half;
        EXPECT_GT(blue, 100) << half;
    }
}
