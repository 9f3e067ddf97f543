#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>

#include <tinyxml.h>

#include <cstdlib>
#include <filesystem>

#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"
#include "WaveSession.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMWaveView.h"

namespace {

// Texts in Chinese (0) or English (1), the English library loaded for the second.
bool UseLanguage(int language)
{
    g_LanguageIndex = language;
    if (language == 0)
        return true;
    const char* bin = std::getenv("TARQ_BIN_DIR");
    return bin != nullptr && LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName) == 1;
}

} // namespace

// A real window under Xvfb: four strips following a simulated acquisition, in Chinese and
// in English, saved for a person to look at.
TEST(WaveViewShot, FourStripsDuringAcquisitionInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    wave_test::WaveSession session(400, 4);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 100;

    CKEMWaveView view(session);
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param BGColor=\"0\" WaveCount=\"4\"><Wave Index=\"0\" ChannelId=\"1\" WaveColor=\"255\"/>"
              "<Wave Index=\"1\" ChannelId=\"5\" WaveColor=\"65280\"/><Wave Index=\"2\" ChannelId=\"9\" "
              "WaveColor=\"15183387\"/><Wave Index=\"3\" ChannelId=\"13\" WaveColor=\"1337739\"/></Param></KEMView>");
    ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
    view.setGeometry(0, 0, 900, 640);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.OnInitialUpdate();
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastShown() == 100; }));
    // The acquisition goes on while the view follows it.
    session.savedWaves = 240;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.LastShown() == 240; }));

    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        ASSERT_TRUE(UseLanguage(language));
        view.update();
        QTest::qWait(50);
        const QImage shot = view.grab().toImage();
        const QString name = language == 0 ? QStringLiteral("wave_view_4_strips_zh.png")
                                           : QStringLiteral("wave_view_4_strips_en.png");
        ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(name)));
        // Not blank: black strips, and each strip's waveform colour is drawn.
        int black = 0;
        int colours[4] = {};
        const QRgb wanted[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(27, 174, 231), qRgb(139, 105, 20)};
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb p = shot.pixel(x, y);
                black += p == qRgb(0, 0, 0);
                for (int i = 0; i < 4; ++i)
                    colours[i] += p == wanted[i];
            }
        EXPECT_GT(black, 100000) << language;
        for (int i = 0; i < 4; ++i)
            EXPECT_GT(colours[i], 50) << language << " strip " << i;
    }
    UnloadResourceLibrary();
    g_LanguageIndex = savedLanguage;
}

// The wave browser's plot in a real window, in both languages: the caption with the unit and
// its power of ten, the duration and the time line are drawn in the graduation colour.
TEST(WaveBrowserShot, CaptionDurationAndTimeLineInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    wave_test::WaveSession session(20, 2);
    ASSERT_TRUE(session.Ready());
    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        ASSERT_TRUE(UseLanguage(language));
        CDialogWaveBrowser browser(session);
        browser.setGeometry(0, 0, 1100, 430);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        browser.ShowChannelAt(1, 2000, 0);
        QTest::qWait(50);
        const QImage shot = browser.grab().toImage();
        const QString name = language == 0 ? QStringLiteral("wave_browser_zh.png") : QStringLiteral("wave_browser_en.png");
        ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(name)));
        const WavePlot& plot = browser.Plot();
        const QPoint origin = browser.PlotRect().topLeft();
        // Graduation-coloured (magenta) pixels inside a box of the plot.
        auto inked = [&](QRect box) {
            box.translate(origin);
            int n = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    n += c.red() > 120 && c.blue() > 120 && c.green() < 80 ? 1 : 0;
                }
            return n;
        };
        const int captionTop = int(plot.T - 1.5 * plot.cy);
        EXPECT_GT(inked(QRect(plot.L, captionTop, 20 * plot.cx, plot.cy)), 0) << "caption " << language;
        EXPECT_GT(inked(QRect(plot.width - plot.R - 100, plot.T - plot.cy / 2 - plot.cy, 100, plot.cy)), 0)
            << "duration " << language;
        EXPECT_GT(inked(QRect(plot.L, plot.height - plot.B + plot.cy / 2, 100, plot.cy)), 0) << "time line " << language;
    }
    UnloadResourceLibrary();
    g_LanguageIndex = savedLanguage;
}
