// Views that show waveforms of several channels on cards of other lengths and rates: each
// strip or plot takes the values of the waveform it draws, and the number is the newest one's.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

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
    auto expectPlots = [&](const char* where) {
        ExpectOwnValues(view.Plot(0), view.Plot(1), view.Plot(0).FrequencyAxisLabels(), 1000.0, 1.0, where);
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
    auto expectStrips = [&](const char* where) {
        EXPECT_EQ(view.Strip(0).Held().index, 99u) << where;
        ExpectOwnValues(view.Strip(0), view.Strip(1), view.Strip(0).TimeAxisLabels(), 2.048, 0.001, where);
    };
    view.OnOtherBusEvent(NewWaves({Card1(100), Card2(99)}));
    (void)view.grab();
    expectStrips("both channels raised");
    view.OnOtherBusEvent(NewWaves({Card1(102)}));
    (void)view.grab();
    expectStrips("channel 1 raised alone");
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
