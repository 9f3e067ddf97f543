#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <tinyxml.h>

#include <functional>
#include <vector>

#include "WaveSession.h"
#include "KEMCommon/EventCodes.h"
#include "UiKit/SysColor.h"
#include "WaveRecords.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMDigitalFilterView.h"
#include "WaveView/KEMWaveFFTView.h"
#include "WaveView/KEMWaveView.h"
#include "support/Screenshots.h"

// A real window under Xvfb: four strips following a simulated acquisition, in Chinese and
// in English, saved for a person to look at.
TEST(WaveViewShot, FourStripsDuringAcquisitionInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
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

    tarq_test::InBothLanguages([&](const QString& language) {
        view.update();
        QTest::qWait(50);
        const QImage shot = view.grab().toImage();
        ASSERT_TRUE(shot.save(tarq_test::ArtifactPath("wave_view_4_strips_" + language + ".png")));
        // Not blank: black strips, and each strip's waveform colour is drawn.
        EXPECT_GT(tarq_test::CountPixels(shot, qRgb(0, 0, 0)), 100000) << language.toStdString();
        const QRgb wanted[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(27, 174, 231), qRgb(139, 105, 20)};
        for (int i = 0; i < 4; ++i)
            EXPECT_GT(tarq_test::CountPixels(shot, wanted[i]), 50) << language.toStdString() << " strip " << i;
    });
}

// Two strips of waveforms of other durations (card 1's 1024 samples at 5000 kHz on channel 1,
// card 2's 4096 at 2000 kHz on channel 5) in the waveform, filtered and spectrum views, in
// both languages: each strip's labels stand in the band right under it.
TEST(WaveViewShot, StripsOfOtherDurationsEachWithItsAxisInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    wave_test::WaveSession session(wave_test::MixedCardsShape(200));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 101;
    const char* const layout = "<KEMView><Param BGColor=\"0\" WaveCount=\"2\"><Wave Index=\"0\" ChannelId=\"1\" "
                               "WaveColor=\"255\"/><Wave Index=\"1\" ChannelId=\"5\" WaveColor=\"65280\"/></Param>"
                               "</KEMView>";
    SessionNotification waves;
    waves.Code = kEventNewWave;
    waves.Waves = {wave_test::MakeWave(100, 1, 1024, 5000, [](uint32_t i) { return (i % 64) * 256; }),
                   wave_test::MakeWave(99, 5, 4096, 2000, [](uint32_t i) { return (i % 256) * 64; })};
    // Each view with the layout of two strips, shown, handed its waveforms and saved: the first
    // strip's labels stand in the band of one text line under it.
    const auto shoot = [&](auto& view, const std::function<void()>& feed, const QString& file,
                           const std::function<QRgb()>& labelColour, const std::string& name) {
        TiXmlDocument doc;
        doc.Parse(layout);
        ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
        view.setGeometry(0, 0, 900, 640);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        feed();
        const QImage shot = view.grab().toImage();
        ASSERT_TRUE(shot.save(tarq_test::ArtifactPath(file)));
        std::vector<wave::StripBox> boxes;
        if constexpr (requires { view.PlotBoxes(); })
            boxes = view.PlotBoxes();
        else
            boxes = view.StripBoxes();
        const wave::StripBox& first = boxes.front();
        const QImage band = shot.copy(QRect(first.left, first.bottom, first.right - first.left, 12));
        EXPECT_GT(tarq_test::CountPixels(band, labelColour()), 20) << name << " " << file.toStdString();
    };
    const auto magenta = [] { return qRgb(255, 115, 255); };
    tarq_test::InBothLanguages([&](const QString& language) {
        const std::string name = language.toStdString();
        CKEMWaveView waveView(session);
        shoot(waveView, [&] { waveView.Poll(); }, "wave_view_mixed_durations_" + language + ".png", magenta, name);
        CKEMDigitalFilterView filterView(session);
        shoot(filterView, [&] { filterView.OnOtherBusEvent(waves); }, "filter_view_mixed_durations_" + language + ".png",
              magenta, name);
        CKEMWaveFFTView spectrumView(session);
        shoot(spectrumView, [&] { spectrumView.OnBusEvent(waves); }, "spectrum_view_mixed_rates_" + language + ".png",
              [&] { return ui::fromColorRef(spectrumView.Plot(0).labelColor).rgb(); }, name);
    });
}

// The wave browser's plot in a real window, in both languages: the caption with the unit and
// its power of ten, the duration and the time line are drawn in the graduation colour.
TEST(WaveBrowserShot, CaptionDurationAndTimeLineInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    wave_test::WaveSession session(20, 2);
    ASSERT_TRUE(session.Ready());
    tarq_test::InBothLanguages([&](const QString& language) {
        CDialogWaveBrowser browser(session);
        browser.setGeometry(0, 0, 1100, 430);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        browser.ShowChannelAt(1, 0);
        wave_test::SettleBrowserLoads();
        QTest::qWait(50);
        const QImage shot = browser.grab().toImage();
        ASSERT_TRUE(shot.save(tarq_test::ArtifactPath("wave_browser_" + language + ".png")));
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
        const std::string name = language.toStdString();
        const int captionTop = int(plot.T - 1.5 * plot.cy);
        EXPECT_GT(inked(QRect(plot.L, captionTop, 20 * plot.cx, plot.cy)), 0) << "caption " << name;
        EXPECT_GT(inked(QRect(plot.width - plot.R - 100, plot.T - plot.cy / 2 - plot.cy, 100, plot.cy)), 0)
            << "duration " << name;
        EXPECT_GT(inked(QRect(plot.L, plot.height - plot.B + plot.cy / 2, 100, plot.cy)), 0) << "time line " << name;
    });
}
