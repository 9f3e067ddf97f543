// Views that show waveforms of several channels on cards of other lengths and rates: each
// strip or plot takes the values of the waveform it draws, and the number is the newest one's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <tinyxml.h>

#include "KEMCommon/EventCodes.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMDigitalFilterView.h"
#include "WaveView/KEMWaveFFTView.h"
#include "WaveView/KEMWaveletView.h"

namespace {

// Card 1's waveform: 1024 samples at 5000 kHz; card 2's: 4096 at 2000 kHz.
std::vector<unsigned char> Card1(uint32_t index) { return wave_test::MakeWave(index, 1, 1024, 5000); }
std::vector<unsigned char> Card2(uint32_t index) { return wave_test::MakeWave(index, 5, 4096, 2000); }

// As the waveform view raises them: one record per channel, in channel order.
SessionNotification NewWaves(std::vector<std::vector<unsigned char>> waves)
{
    SessionNotification event;
    event.Code = kEventNewWave;
    event.Waves = std::move(waves);
    return event;
}

// Strip or plot on5 (channel 5) and on1 (channel 1) hold their own waveforms' rates and
// lengths; axis, the labels of on5's axis as drawn, ends at axisEnd.
template <class Drawn>
void ExpectOwnValues(const Drawn& on5, const Drawn& on1, const std::vector<QString>& axis, double axisEnd,
                     double within, const char* where)
{
    EXPECT_EQ(on5.sampleRate, 2000u) << where;
    EXPECT_EQ(on5.sampleCount, 4096u) << where;
    EXPECT_EQ(on1.sampleRate, 5000u) << where;
    EXPECT_EQ(on1.sampleCount, 1024u) << where;
    ASSERT_FALSE(axis.empty()) << where;
    EXPECT_NEAR(axis.back().toDouble(), axisEnd, within) << where;
}

} // namespace

// Plot 0 on channel 5, plot 1 on channel 1. The newest waveform (100) is channel 1's, raised
// first; then a cycle raises channel 1's alone. Each plot keeps its own waveform's rate and
// length, and plot 0's axis ends at channel 5's 2000 / 2 = 1000 kHz from the first paint on.
TEST(MixedCards, EachSpectrumPlotTakesItsOwnWaveformsRateAndLength)
{
    wave_test::WaveSession session(0, 1);
    CKEMWaveFFTView view(session);
    view.resize(800, 600);
    const int32_t two = 2;
    ASSERT_EQ(view.SetOptions(&two, 3), 1);
    view.Plot(0).channel = 5;
    view.Plot(1).channel = 1;
    // Each plot reads against its own axis: plot 1's ends at channel 1's 5000 / 2 = 2500 kHz.
    auto expectPlots = [&](const char* where) {
        ExpectOwnValues(view.Plot(0), view.Plot(1), view.Plot(0).FrequencyAxisLabels(), 1000.0, 1.0, where);
        ASSERT_FALSE(view.Plot(1).FrequencyAxisLabels().empty()) << where;
        EXPECT_NEAR(view.Plot(1).FrequencyAxisLabels().back().toDouble(), 2500.0, 1.0) << where;
    };
    view.OnBusEvent(NewWaves({Card1(100), Card2(99)}));
    (void)view.grab();
    expectPlots("both channels raised");
    EXPECT_EQ(view.ShownNumber(), 101u);
    view.OnBusEvent(NewWaves({Card1(102)}));
    (void)view.grab();
    expectPlots("channel 1 raised alone");
    EXPECT_EQ(view.ShownNumber(), 103u);
}

// Strip 0 on channel 5, strip 1 on channel 1: from the first paint on strip 0's axis ends at
// channel 5's 4096 samples at 2000 kHz (2.048 ms), also after a cycle that raised channel 1's
// waveform alone.
TEST(MixedCards, EachFilteredStripKeepsItsOwnWaveformsRateAndLength)
{
    wave_test::WaveSession session(0, 1);
    CKEMDigitalFilterView view(session);
    view.resize(900, 600);
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param WaveCount=\"2\"><Wave Index=\"0\" ChannelId=\"5\"/><Wave Index=\"1\" "
              "ChannelId=\"1\"/></Param></KEMView>");
    ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
    // Each strip reads against its own axis: strip 1's ends at channel 1's 0.2048 ms.
    auto expectStrips = [&](const char* where) {
        EXPECT_EQ(view.Strip(0).Held().index, 99u) << where;
        ExpectOwnValues(view.Strip(0), view.Strip(1), view.Strip(0).TimeAxisLabels(), 2.048, 0.001, where);
        ASSERT_FALSE(view.Strip(1).TimeAxisLabels().empty()) << where;
        EXPECT_NEAR(view.Strip(1).TimeAxisLabels().back().toDouble(), 0.2048, 0.001) << where;
    };
    view.OnOtherBusEvent(NewWaves({Card1(100), Card2(99)}));
    (void)view.grab();
    expectStrips("both channels raised");
    view.OnOtherBusEvent(NewWaves({Card1(102)}));
    (void)view.grab();
    expectStrips("channel 1 raised alone");
}

// Waveform view strips of other durations each read against their own time labels, right
// under them; strips of one duration share the axis under the last. At 800 x 600 with a cell
// of 8 x 16 the strips have 600 - 5 x 16 = 520 pixels: 2 x 258 and a gap of 4 with one axis,
// 2 x 250 and a gap of 4 + 16 (a line of labels) with one axis each.
TEST(MixedCards, WaveformStripsOfOtherDurationsEachReadAgainstTheirOwnTimeAxis)
{
    wave_test::WaveSession session(wave_test::MixedCardsShape(200));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 101;
    CKEMWaveView view(session);
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    const int32_t two = 2;
    ASSERT_EQ(view.SetOptions(&two, 3), 1);
    view.Strip(1).channel = 5;
    view.Poll();
    (void)view.grab();
    // Channel 1: 1024 samples at 5000 kHz, 0.2048 ms; channel 5: 4096 at 2000 kHz, 2.048 ms
    // (the labels round up from half a thousandth), its first step 2.048 / 10 ms.
    ASSERT_EQ(view.Strip(0).TimeAxisLabels().size(), 11u);
    EXPECT_EQ(view.Strip(0).TimeAxisLabels().back(), "0.205");
    ASSERT_EQ(view.Strip(1).TimeAxisLabels().size(), 11u);
    EXPECT_EQ(view.Strip(1).TimeAxisLabels()[1], "0.205");
    EXPECT_NEAR(view.Strip(1).TimeAxisLabels().back().toDouble(), 2.048, 0.0011);
    std::vector<wave::StripBox> boxes = view.StripBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].top, 32);
    EXPECT_EQ(boxes[0].bottom, 282);
    EXPECT_EQ(boxes[1].top, 302);
    EXPECT_EQ(boxes[1].bottom, 552);

    view.Strip(1).channel = 1;
    (void)view.grab();
    boxes = view.StripBoxes();
    EXPECT_EQ(boxes[0].bottom, 290);
    EXPECT_EQ(boxes[1].top, 294);
    EXPECT_EQ(boxes[1].bottom, 552);

    // A strip on channel 3, which brings no waveform, has no time of its own: the one axis
    // stays, reading channel 1's 0 to 0.205 ms.
    view.Strip(1).channel = 3;
    view.Strip(1).ClearStored();
    (void)view.grab();
    boxes = view.StripBoxes();
    EXPECT_EQ(boxes[0].bottom, 290);
    EXPECT_EQ(boxes[1].top, 294);
    const QStringList texts = view.ShownTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[1].startsWith("0.000 0.021 ")) << texts[1].toStdString();
    EXPECT_TRUE(texts[1].endsWith(" 0.205 ms")) << texts[1].toStdString();
}

// The number over the spectra is that of a waveform a plot transforms: a plot on channel 1
// alone does not show channel 5's newer waveform of the same event.
TEST(MixedCards, TheSpectrumNumberIsThatOfAWaveformAPlotShows)
{
    wave_test::WaveSession session(0, 1);
    CKEMWaveFFTView view(session);
    view.resize(800, 600);
    view.OnBusEvent(NewWaves({Card1(100), Card2(101)}));
    (void)view.grab();
    EXPECT_EQ(view.ShownNumber(), 101u);
}

// The frequency under the mouse reads against the first plot's own waveform: moved by the
// wheel from channel 1 (5000 kHz) to channel 5 (2000 kHz), a quarter across it reads 250 kHz
// where channel 1's read 625, without a move of the mouse. At 800 x 600 with 8 x 16 cells the
// plot runs from x 56 to 784: x 238 is a quarter across.
TEST(MixedCards, TheSpectrumReadoutTakesTheRangeOfTheWaveformTheWheelBrings)
{
    wave_test::WaveSession session(0, 1);
    CKEMWaveFFTView view(session);
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    view.OnBusEvent(NewWaves({Card1(100), Card2(101)}));
    (void)view.grab();
    const QPointF at(238, 300);
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_EQ(view.Readout(), QStringLiteral("625.00 kHz"));
    for (int step = 0; step < 4; ++step) {
        QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
    }
    ASSERT_EQ(view.Plot(0).channel, 5);
    (void)view.grab();
    EXPECT_EQ(view.Readout(), QStringLiteral("250.00 kHz"));
}

// The number over the filtered strips is that of a waveform a strip draws: a strip on
// channel 1 keeps drawing its waveform 100 when an event brings channel 5's 101 alone.
TEST(MixedCards, TheFilteredNumberIsThatOfAWaveformAStripDraws)
{
    wave_test::WaveSession session(0, 1);
    CKEMDigitalFilterView view(session);
    view.resize(800, 600);
    view.OnOtherBusEvent(NewWaves({Card1(100)}));
    (void)view.grab();
    EXPECT_EQ(view.DrawnNumber(), 101u);
    view.OnOtherBusEvent(NewWaves({Card2(101)}));
    (void)view.grab();
    EXPECT_EQ(view.Strip(0).Held().index, 100u);
    EXPECT_EQ(view.DrawnNumber(), 101u);
}

// A polling wavelet view on channel 5 decomposes the whole of channel 5's waveform (4096
// samples), not as many as the oldest waveform polled (channel 1's 1024).
TEST(MixedCards, APollingWaveletViewTransformsTheWholeOfTheWaveformItShows)
{
    wave_test::WaveSession session(wave_test::MixedCardsShape(200));
    ASSERT_TRUE(session.Ready());
    session.savedWaves = 0;
    CKEMWaveletView view(session);
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    const std::vector<unsigned char> channel5 = Card2(1);
    view.SetWave(wave_test::AsRecord(channel5));
    view.OnInitialUpdate();
    session.savedWaves = 101;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.RecordCount() == 101; }));
    QImage image(view.size(), QImage::Format_RGB32);
    {
        QPainter p(&image);
        view.DrawAll(p);
    }
    EXPECT_EQ(view.RangeStart(), 0);
    EXPECT_EQ(view.RangeEnd(), 4095);
    EXPECT_EQ(view.TransformLength(), 4096);
}

// A plot whose channel brings no waveform has no frequencies of its own: beside channel 1's
// plot (1024 samples at 5000 kHz) a plot on channel 3 leaves the one axis under the plots (at
// 800 x 600 with a cell of 8 x 16: plots 32-290 and 294-552).
TEST(MixedCards, APlotWithoutAWaveformLeavesTheOneAxis)
{
    wave_test::WaveSession session(0, 1);
    CKEMWaveFFTView view(session);
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    const int32_t two = 2;
    ASSERT_EQ(view.SetOptions(&two, 3), 1);
    view.Plot(1).channel = 3;
    view.OnBusEvent(NewWaves({Card1(100)}));
    (void)view.grab();
    const std::vector<wave::StripBox> plots = view.PlotBoxes();
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0].bottom, 290);
    EXPECT_EQ(plots[1].top, 294);
}
