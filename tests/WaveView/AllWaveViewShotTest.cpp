/*
 * Shows a 16-strip view in a real window while its recording grows from 1000 to 3000 waveforms,
 * then saves two images in each language. The session's savedWaves sets how much the view may
 * take, and the test waits on Taken() so that each stage is complete before it goes on. Only the
 * wide images have their colours counted; the narrow ones must show detail waveforms. The language
 * index and resource library are shared by the whole process, so they are put back at the end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "AllWaveSession.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"
#include "WaveView/KEMAllWaveView.h"
#include "support/TempFolder.h"

// A real window under Xvfb: sixteen strips following a simulated acquisition, in Chinese
// and in English, saved for a person to look at.
TEST(AllWaveViewShot, SixteenStripsDuringAcquisitionInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    wave_test::WaveSession session(allwave_test::SixteenChannels(3000));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 1000;
    tarq_test::TempFolder root("allwave_shot");

    // The session and the folder are declared first, so they outlive the view, which refers to the
    // session and keeps its cache under the folder.
    CKEMAllWaveView view(session);
    view.SetCacheRoot(root.Path());
    const int32_t sixteen = 16;
    ASSERT_EQ(view.SetOptions(&sixteen, 3), 1);
    view.setGeometry(0, 0, 1200, 1000);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.OnInitialUpdate();
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.Taken() == 1000; }));
    // The acquisition goes on while the view follows it.
    session.savedWaves = 3000;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.Taken() == 3000; }, std::chrono::seconds(60)));

    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        // The window the acquisition moves, then 30 durations of full-resolution waves.
        view.SetTimeWindow({0, 29990000000 + allwave_test::kDuration});
        const QString names[2][2] = {{"all_wave_view_16_strips_zh.png", "all_wave_view_16_strips_detail_zh.png"},
                                     {"all_wave_view_16_strips_en.png", "all_wave_view_16_strips_detail_en.png"}};
        for (int shotIndex = 0; shotIndex < 2; ++shotIndex) {
            // Thirty durations are 6 ms, the widest window still drawn from full-resolution
            // records. It holds one waveform only: k = 100 starts at 1.000 s on channel 100 mod 16
            // + 1 = 5, and the next comes at 1.010 s. The other strips have no trace, so the
            // per-strip red check is skipped for this image.
            if (shotIndex == 1)
                view.SetTimeWindow({1000000000, 1000000000 + 30 * allwave_test::kDuration});
            view.update();
            QTest::qWait(50);
            const QImage shot = view.grab().toImage();
            ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(names[language][shotIndex])));
            if (shotIndex == 1) {
                EXPECT_GT(view.DetailCount(), 0) << language;
                continue;
            }
            // Not blank: black strips, a red waveform in every strip, the grey zero line.
            int black = 0;
            int grey = 0;
            int redRows[16] = {};
            const auto boxes = view.StripBoxes();
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QRgb p = shot.pixel(x, y);
                    // Only exact colour matches count; a blended edge pixel adds nothing.
                    black += p == qRgb(0, 0, 0);
                    grey += p == qRgb(200, 200, 200);
                    if (p != qRgb(255, 0, 0))
                        continue;
                    // Despite its name, redRows counts red pixels per strip. Its 16 entries match
                    // the strip count set above.
                    for (size_t i = 0; i < boxes.size(); ++i)
                        redRows[i] += boxes[i].Contains(x, y);
                }
            EXPECT_GT(black, 300000) << language;
            EXPECT_GT(grey, 100) << language;
            for (int i = 0; i < 16; ++i)
                EXPECT_GT(redRows[i], 20) << language << " strip " << i;
        }
    }
    UnloadResourceLibrary();
    g_LanguageIndex = savedLanguage;
}
