// Views that show waveforms of several channels on cards of other lengths and rates: each
// strip or plot takes the values of the waveform it draws, and the number is the newest one's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <tinyxml.h>

#include "KEMCommon/EventCodes.h"
#include "KEMCommon/SampleConversion.h"
#include "UiKit/Host.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMDigitalFilterView.h"
#include "WaveView/KEMWaveFFTView.h"
#include "WaveView/KEMWaveletView.h"
#include "support/TempFolder.h"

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

// The pixels of a colour inside a strip or plot box (its frame and grid are of other colours).
int PixelsOf(const QImage& image, const wave::StripBox& box, QColor color)
{
    int n = 0;
    for (int y = box.top + 3; y < box.bottom - 3; ++y)
        for (int x = box.left + 3; x < box.right - 3; ++x)
            n += image.pixelColor(x, y) == color ? 1 : 0;
    return n;
}

// Two waveform strips at 800 x 600 with a cell of 8 x 16, on channels 1 and 5.
void TwoStripsOn(CKEMWaveView& view)
{
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    const int32_t two = 2;
    view.SetOptions(&two, 3);
    view.Strip(1).channel = 5;
}

// Two spectrum plots at 800 x 600 with a cell of 8 x 16, on channels first and second.
void TwoPlotsOn(CKEMWaveFFTView& view, int first, int second)
{
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    const int32_t two = 2;
    view.SetOptions(&two, 3);
    view.Plot(0).channel = first;
    view.Plot(1).channel = second;
}

// A drag across a strip from x (from its left edge) to x + dx, five pixels down.
template <class View>
void DragAcross(View& view, const wave::StripBox& box, int x, int dx)
{
    const QPoint from(box.left + x, (box.top + box.bottom) / 2);
    view.PressAt(from);
    view.ReleaseAt(from + QPoint(dx, 5));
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
    TwoStripsOn(view);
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
    TwoPlotsOn(view, 1, 3);
    view.OnBusEvent(NewWaves({Card1(100)}));
    (void)view.grab();
    const std::vector<wave::StripBox> plots = view.PlotBoxes();
    ASSERT_EQ(plots.size(), 2u);
    EXPECT_EQ(plots[0].bottom, 290);
    EXPECT_EQ(plots[1].top, 294);
}

// The wave browser, opened on the waveform of either strip (channel 1's card: 1024 samples at
// 5000 kHz, 0.2048 ms; channel 5's: 4096 at 2000 kHz, 2.048 ms), holds every channel's
// waveforms whole, one after the other: waveform 1 of a channel starts right after waveform
// 0's n samples with its own number (the builder's first sample), and waveform 0 ends on the
// builder's ramp, 7 x (n - 1). Each reads its own duration and is exported whole: the
// channel, time and heading lines and n values.
TEST(MixedCards, TheBrowserShowsEachChannelsWaveformsAtTheirOwnLengthAndDuration)
{
    wave_test::WaveSession session(wave_test::MixedCardsShape(40));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    tarq_test::TempFolder folder("mixed_browser");
    // Number 2: strip 0 shows channel 1's waveform 0, strip 1 channel 5's waveform 1.
    std::unique_ptr<CKEMWaveView> view = wave_test::TwoStripsAt(session, 2);
    ASSERT_EQ(view->LastShown(), 2u);
    const std::vector<wave::StripBox> strips = view->StripBoxes();
    ASSERT_EQ(strips.size(), 2u);

    const struct {
        int channel;
        int samples;
        const char* duration;
    } channels[] = {{1, 1024, "Duration:  0.20 ms"}, {5, 4096, "Duration:  2.05 ms"}};
    for (int strip = 0; strip < 2; ++strip) {
        host.answerMenu(116);
        view->ContextMenuAt(QPoint((strips[size_t(strip)].left + strips[size_t(strip)].right) / 2,
                                   (strips[size_t(strip)].top + strips[size_t(strip)].bottom) / 2),
                            QPoint());
        wave_test::SettleBrowserLoads();
        const std::vector<CDialogWaveBrowser*> browsers = wave_test::Browsers();
        ASSERT_EQ(browsers.size(), 1u);
        CDialogWaveBrowser* browser = browsers[0];
        browser->resize(1100, 430);
        for (const auto& c : channels) {
            SCOPED_TRACE(testing::Message() << "opened from strip " << strip << ", channel " << c.channel);
            browser->SelectChannel(c.channel);
            (void)browser->grab();
            const auto& held = browser->Store().At(c.channel);
            ASSERT_GE(held.count, 19);
            for (int k = 0; k < held.count; ++k)
                ASSERT_EQ(held.Length(k), c.samples) << k;
            EXPECT_FLOAT_EQ(held.samples[size_t(c.samples)],
                            10.0f * SampleToValue(int16_t(held.sequences[1]), 0, 1.0));
            EXPECT_FLOAT_EQ(held.samples[size_t(c.samples) - 1],
                            10.0f * SampleToValue(int16_t((c.samples - 1) * 7), 0, 1.0));
            EXPECT_TRUE(browser->ShownTexts().contains(c.duration)) << browser->ShownTexts().join('|').toStdString();

            const QString path = QString::fromStdString((folder.Path() / "w").string()) + QString::number(c.channel);
            host.answerFile(path);
            host.answerMenu(106);
            const QRect plot = browser->PlotRect();
            browser->ContextMenuAt(QPoint(plot.left() + browser->Plot().L + 10, plot.center().y()), QPoint());
            QFile csv(path + ".csv");
            ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
            EXPECT_EQ(csv.readAll().count("\r\n"), 3 + c.samples);
        }
    }
}

// A zoom is a time span: every strip shows what its own waveform holds of it and reads the
// span's time labels. Strip 0 shows channel 1 (1024 samples at 5000 kHz, 0.2048 ms), strip 1
// channel 5 (4096 at 2000 kHz, 2.048 ms), each 800 - 56 - 16 = 728 pixels wide; every drag
// starts 91 pixels (an eighth) in and spans 182 (a quarter), so the zoom is 4 and starts at
// an eighth of the dragged strip's samples. The labels read value + 0.0004999 to three places.
TEST(MixedCards, AZoomIsATimeSpanEachStripShowingWhatItHoldsOfIt)
{
    wave_test::WaveSession session(wave_test::MixedCardsShape(200));
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 1, 50);
    session.savedWaves = 101;
    wave_test::ZoomEvents events(session, kEventWaveZoom);
    CKEMWaveView view(session);
    TwoStripsOn(view);
    // The builder's ramp up to 7 x 4095 / 32768 V lies within half a strip at this scale.
    for (int i = 0; i < 2; ++i)
        view.Strip(i).zoom.vertical = 1.0f;
    view.Poll();
    (void)view.grab();

    const QColor red(255, 0, 0);   // strip 0's waveform
    const QColor green(0, 255, 0); // strip 1's
    const struct {
        const char* what;
        std::function<void()> zoom;
        const char* first; // the span's first and last label, on both strips
        const char* last;
        int eventFirst;
        int eventLast;
        bool shortDraws;
    } cases[] = {
        // On channel 5: from sample 512, 0.256 ms, over 4096 / 4 / 2000 = 0.512 ms, where
        // channel 1's 0.2048 ms hold nothing.
        {"a drag on the long strip", [&] { DragAcross(view, view.StripBoxes()[1], 91, 182); }, "0.256", "0.768",
         513, 1537, false},
        // On channel 1: from sample 128, 0.0256 ms, over 1024 / 4 / 5000 = 0.0512 ms.
        {"a drag on the short strip", [&] { DragAcross(view, view.StripBoxes()[0], 91, 182); }, "0.026", "0.077",
         129, 385, true},
        // Zoom in of the ribbon on strip 0: from 1024 / 4 = 256, 0.0512 ms, over 0.1024 ms.
        {"the ribbon's zoom in", [&] { view.OnViewCommand(6, 0); }, "0.052", "0.154", 257, 769, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // From the whole of each waveform.
        DragAcross(view, view.StripBoxes()[0], 300, -200);
        (void)view.grab();
        ASSERT_EQ(view.Strip(0).TimeAxisLabels().back(), "0.205");
        ASSERT_NEAR(view.Strip(1).TimeAxisLabels().back().toDouble(), 2.048, 0.0011);

        c.zoom();
        const QImage shot = view.grab().toImage();
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(view.Strip(i).TimeAxisLabels().size(), 11u) << i;
            EXPECT_EQ(view.Strip(i).TimeAxisLabels().front().toStdString(), c.first) << i;
            EXPECT_EQ(view.Strip(i).TimeAxisLabels().back().toStdString(), c.last) << i;
        }
        EXPECT_EQ(view.ShownTexts().size(), 2) << "one axis under both strips";
        const std::vector<wave::StripBox> boxes = view.StripBoxes();
        EXPECT_EQ(PixelsOf(shot, boxes[0], red) > 0, c.shortDraws);
        EXPECT_GT(PixelsOf(shot, boxes[1], green), 0);
        ASSERT_FALSE(events.ranges.empty());
        EXPECT_EQ(events.ranges.back().First, c.eventFirst);
        EXPECT_EQ(events.ranges.back().Last, c.eventLast);
    }
}

// The filtered strips zoom as the waveform strips do: strip 0 on channel 5 (4096 samples at
// 2000 kHz, 2.048 ms), strip 1 on channel 1 (1024 at 5000 kHz, 0.2048 ms), 728 pixels wide. A
// drag from half the strip (the band's own area starts 25 pixels in and ends 20 short) over
// 182 pixels of the 683 of that area: sample 2048, 1.024 ms, zoom 683 / 182, so 2.048 x 182 /
// 683 = 0.5457 ms wide. Channel 1's waveform holds nothing of it.
TEST(MixedCards, AFilteredZoomIsATimeSpanEachStripShowingWhatItHoldsOfIt)
{
    wave_test::WaveSession session(0, 1);
    CKEMDigitalFilterView view(session);
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    TiXmlDocument doc;
    doc.Parse("<KEMView><Param WaveCount=\"2\"><Wave Index=\"0\" ChannelId=\"5\"/><Wave Index=\"1\" "
              "ChannelId=\"1\"/></Param></KEMView>");
    ASSERT_EQ(view.LoadSettings(doc.RootElement()), 1);
    view.OnOtherBusEvent(NewWaves({Card1(100), Card2(99)}));
    (void)view.grab();
    DragAcross(view, view.StripBoxes()[0], 363, 182);
    const QImage shot = view.grab().toImage();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(view.Strip(i).TimeAxisLabels().size(), 11u) << i;
        EXPECT_EQ(view.Strip(i).TimeAxisLabels().front(), "1.024") << i;
        EXPECT_EQ(view.Strip(i).TimeAxisLabels().back(), "1.570") << i;
    }
    const std::vector<wave::StripBox> boxes = view.StripBoxes();
    const QColor red(255, 0, 0);
    EXPECT_GT(PixelsOf(shot, boxes[0], red), 0);
    EXPECT_EQ(PixelsOf(shot, boxes[1], red), 0);
}

// The spectrum plots zoom into a band of frequencies: plot 0 on channel 5 (2000 kHz, a band
// of 0 to 1000 kHz), plot 1 on channel 1 (5000 kHz, 0 to 2500 kHz), 728 pixels wide. A drag on
// plot 1 from a quarter over a quarter: zoom 4, from step 1024 x 0.5 / 4 = 128 of 5000 / 1024
// kHz, 625 kHz, over 2500 / 4 = 625 kHz. Both plots read 625 to 1250 kHz.
TEST(MixedCards, ASpectrumZoomIsABandEachPlotShowingWhatItHoldsOfIt)
{
    wave_test::WaveSession session(0, 1);
    CKEMWaveFFTView view(session);
    TwoPlotsOn(view, 5, 1);
    view.OnBusEvent(NewWaves({Card1(100), Card2(99)}));
    (void)view.grab();
    DragAcross(view, view.PlotBoxes()[1], 182, 182);
    (void)view.grab();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(view.Plot(i).FrequencyAxisLabels().size(), 11u) << i;
        EXPECT_EQ(view.Plot(i).FrequencyAxisLabels().front(), "625") << i;
        EXPECT_EQ(view.Plot(i).FrequencyAxisLabels()[1], "688") << i; // 625 + 2 x 31.25
        EXPECT_EQ(view.Plot(i).FrequencyAxisLabels().back(), "1250") << i;
    }
}
