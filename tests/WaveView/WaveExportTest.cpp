#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "KEMCommon/SampleConversion.h"
#include "KEMView/ParamView/ParamViewGoToDlg.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveSession.h"
#include "WaveView/DialogWaveBrowser.h"
#include "WaveView/KEMWaveView.h"
#include "support/FileLimits.h"
#include "support/TempFolder.h"

namespace {

struct FourSamples {
    FourSamples()
    {
        bytes.assign(WaveRecordSize(4), 0);
        w().sync = kWaveSync;
        w().channel = 3;
        w().sampleCount = 4;
        w().sampleRate = 5000;
        w().dataFormat = 7;
        w().timeNs = 1234567891ull;
        w().wallClock.wDay = 2;
        w().wallClock.wHour = 11;
        const int16_t s[4] = {1000, -2000, 0, 32767};
        for (int i = 0; i < 4; ++i)
            w().Samples()[i] = s[i];
    }
    WaveRecord& w() { return *reinterpret_cast<WaveRecord*>(bytes.data()); }
    std::vector<unsigned char> bytes;
};

QStringList LinesOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.pop_back();
    return lines;
}

} // namespace

TEST(WaveExport, OneWaveformAsCsvAndText)
{
    ui::ScriptedHost host;
    ui::setHost(&host);
    tarq_test::TempFolder folder("wave_export");
    wave_test::WaveSession session(0, 1);
    CKEMWaveView view(session);
    FourSamples four;
    const QString base = QString::fromStdString((folder.Path() / "data").string());

    host.answerFile(base);
    ASSERT_TRUE(view.ExportWave(four.w(), true));
    const QStringList csv = LinesOf(base + ".csv");
    ASSERT_EQ(csv.size(), 8);
    EXPECT_EQ(csv[0], ui::str(195) + ":  3");
    EXPECT_EQ(csv[1], ui::str(194) + ":\t 02:11:00:00:000:567891");
    EXPECT_EQ(csv[2], "SampleFreq: 5000 kHz");
    EXPECT_EQ(csv[3], ui::str(240));
    EXPECT_EQ(csv[4], ui::fmt("%f", 10.0 * SampleToValue(1000, 7, 1.0)));
    EXPECT_EQ(csv[7], ui::fmt("%f", 10.0 * SampleToValue(32767, 7, 1.0)));

    host.answerFile(base + ".txt");
    ASSERT_TRUE(view.ExportWave(four.w(), false));
    const QStringList txt = LinesOf(base + ".txt");
    ASSERT_EQ(txt.size(), 8);
    EXPECT_EQ(txt[3], ui::str(196) + "(V)");

    // Cancelled, or a strip that never drew: nothing, and no question for the second.
    EXPECT_FALSE(view.ExportWave(four.w(), true));
    const size_t asked = host.questions().size();
    EXPECT_FALSE(view.ExportWave(WaveRecord{}, true));
    EXPECT_EQ(host.questions().size(), asked);

    // A file that cannot be made, or an old one that cannot be removed: the file-access
    // message, never the success one.
    std::filesystem::create_directories(folder.Path() / "held.csv" / "inside");
    const QString held = QString::fromStdString((folder.Path() / "held.csv").string());
    for (const QString& path : {base + "/missing/dir/out.csv", held}) {
        const size_t before = host.questions().size();
        host.answerFile(path);
        EXPECT_FALSE(view.ExportWave(four.w(), true)) << path.toStdString();
        ASSERT_GT(host.questions().size(), before) << path.toStdString();
        EXPECT_TRUE(host.questions().back().text.startsWith(ui::str(329))) << path.toStdString();
    }

    // The disk fills part-way: the earlier export stays whole, with nothing beside it, and
    // the message names the file and why.
    std::filesystem::remove_all(folder.Path() / "held.csv");
    const std::string kept = tarq_test::ReadFile(folder.Path() / "data.csv");
    const auto names = tarq_test::FolderNames(folder.Path());
    {
        tarq_test::FileSizeLimit full(kept.size() / 2);
        host.answerFile(base + ".csv");
        EXPECT_FALSE(view.ExportWave(four.w(), true));
    }
    EXPECT_TRUE(host.questions().back().text.contains(base + ".csv: " + std::strerror(EFBIG)))
        << host.questions().back().text.toStdString();
    EXPECT_EQ(tarq_test::ReadFile(folder.Path() / "data.csv"), kept);
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), names);
    ui::setHost(nullptr);
}

// Volts worked by hand from the sample formats of the cards: the channel's preamplifier gain
// comes out of every format but the two fixed-range ones. A word with mantissa 3125 and
// exponent 5 (25005) holds 100000.
TEST(WaveExport, ValuesAreVoltsAtTheSensorForEachFormatAndGain)
{
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    tarq_test::TempFolder folder("wave_gain");
    wave_test::WaveSession session(0, 1);
    wave_test::ChannelGains gains({{3, 40}});
    CKEMWaveView view(session);
    FourSamples four; // channel 3
    const struct {
        uint16_t format;
        int16_t word;
        uint32_t dB;
        const char* tenTimesVolts;
    } cases[] = {
        {7, 16384, 40, "0.050000"},      // 0.5 V at the card / 100
        {7, 16384, 0, "5.000000"},       // without a preamplifier
        {100, 16384, 40, "12.500000"},   // 16384 x 5 / 65536 = 1.25 V, fixed range
        {101, 16384, 40, "0.050000"},    // 16384 x 10 / 32768 / 100 / 10, fixed range
        {0, 25005, 40, "0.076294"},      // 100000 / 131072 / 100
        {1, 25005, 40, "0.019073"},      // 100000 / 524288 / 100
        {2, 25005, 20, "0.762939"},      // 100000 / 131072 / 10
        {6, 25005, 20, "0.007629"},      // 100000 / 13107200 / 10
    };
    const QString base = QString::fromStdString((folder.Path() / "gain").string());
    for (const auto& c : cases) {
        gains.Set(3, c.dB);
        four.w().dataFormat = c.format;
        four.w().Samples()[0] = c.word;
        host.answerFile(base + ".csv");
        ASSERT_TRUE(view.ExportWave(four.w(), true));
        const QStringList csv = LinesOf(base + ".csv");
        ASSERT_EQ(csv.size(), 8);
        EXPECT_EQ(csv[4], QString::fromLatin1(c.tenTimesVolts)) << c.format << " " << c.dB;
    }
}

TEST(WaveBrowser, HoldsARunPerChannelAndGoesBackAndForth)
{
    wave_test::WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    WaveBrowserStore store(session);

    store.LoadFrom(300);
    EXPECT_EQ(store.TotalStored(), 500u);
    EXPECT_EQ(store.ChannelsHeld(), (std::vector<int>{1, 5}));
    EXPECT_EQ(store.At(1).count, 100);
    EXPECT_EQ(store.At(1).sequences[0], 300u);
    EXPECT_EQ(store.At(5).lastSequence, 499u);

    // 150 older waveforms of channel 1 come in front; the plot starts at the newest of them.
    int first = 0;
    ASSERT_TRUE(store.LoadOlder(1, first));
    EXPECT_EQ(store.At(1).count, 250);
    EXPECT_EQ(store.At(1).sequences[0], 0u);
    EXPECT_EQ(store.At(1).sequences[149], 298u);
    EXPECT_EQ(store.At(1).sequences[150], 300u);
    EXPECT_EQ(first, 149 * 2000);
    // The samples moved with their records: the first sample carries the record's number.
    EXPECT_FLOAT_EQ(store.At(1).samples[size_t(150) * 2000], 10.0f * SampleToValue(300, 0, 1.0));
    EXPECT_FALSE(store.LoadOlder(1, first));
    EXPECT_FALSE(store.LoadNewer(1, first));

    // Going back from 0 has nothing; going forward from the start of a run brings in more.
    store.LoadFrom(0);
    EXPECT_EQ(store.At(5).count, 250);
    EXPECT_FALSE(store.LoadOlder(5, first));

    // Every waveform is held whole, each after the one before.
    store.LoadFrom(10);
    EXPECT_EQ(store.At(1).Length(0), 2000);
    EXPECT_FLOAT_EQ(store.At(1).samples[2000], 10.0f * SampleToValue(12, 0, 1.0));
}

TEST(WaveBrowser, HeldValuesAreTenTimesTheVoltsAtTheSensor)
{
    wave_test::WaveSession session(20, 2); // channels 1 and 5
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 50);
    wave_test::ChannelGains gains({{1, 20}});
    WaveBrowserStore store(session);
    store.LoadFrom(0);
    // Sample 2 of every waveform is the word 14: mantissa 1, exponent 6, so 64 / 131072 V
    // at the card; channel 1 has a 20 dB preamplifier, channel 5 none.
    EXPECT_FLOAT_EQ(store.At(1).samples[2], 10.0f * 64.0f / 131072.0f / 10.0f);
    EXPECT_FLOAT_EQ(store.At(5).samples[2], 10.0f * 64.0f / 131072.0f);
}

TEST(WaveBrowser, FullChannelGoingBackKeepsItsSize)
{
    wave_test::WaveSession session(900, 1);
    ASSERT_TRUE(session.Ready());
    WaveBrowserStore store(session);
    store.LoadFrom(500);
    ASSERT_EQ(store.At(1).count, 320);
    int first = 0;
    ASSERT_TRUE(store.LoadOlder(1, first));
    // Room 240 of the 500 older ones: the newest 240 held are dropped.
    EXPECT_EQ(store.At(1).count, 320);
    EXPECT_EQ(store.At(1).sequences[0], 260u);
    EXPECT_EQ(store.At(1).sequences[239], 499u);
    EXPECT_EQ(store.At(1).sequences[240], 500u);
    EXPECT_EQ(store.At(1).lastSequence, 579u);
    EXPECT_EQ(first, 239 * 2000);

    // Forward: at most 240 of the oldest go, the newer ones follow.
    ASSERT_TRUE(store.LoadNewer(1, first));
    EXPECT_EQ(store.At(1).count, 320);
    EXPECT_EQ(store.At(1).sequences[0], 500u);
    EXPECT_EQ(store.At(1).lastSequence, 819u);
    EXPECT_EQ(first, 0);
}

// A run from a waveform cycled away with its pair starts at the oldest one still stored and
// takes that one's rate (2000 samples at 1000 kHz: 2.00 ms), not the rate of no waveform.
TEST(WaveBrowser, ARunFromACycledAwayWaveformTakesTheRateOfTheFirstStored)
{
    wave_test::WaveSession session(3000, 2);
    ASSERT_TRUE(session.Ready());
    session.DropOldestPair();
    uint32_t held = 0;
    uint32_t total = 0;
    ASSERT_TRUE(session.StoredWaveRange(held, total));
    ASSERT_GT(held, 0u);
    EXPECT_EQ(total, 3000u);
    WaveBrowserStore store(session);
    store.LoadFrom(0);
    const int ch = held % 2 == 0 ? 1 : 5;
    ASSERT_GT(store.At(ch).count, 0);
    EXPECT_EQ(store.At(ch).sequences[0], held);
    EXPECT_EQ(store.SampleRate(), 1000);
    EXPECT_EQ(store.TotalStored(), 3000u);
}

// Cards of other rates: each channel's run is timed at its own card's rate (channel 1 at 5000
// kHz, channel 5 at 2000 kHz), not at the rate of the window's first waveform.
TEST(WaveBrowser, EachChannelsRunTakesItsOwnCardsRate)
{
    wave_test::WaveSession session(wave_test::MixedCardsShape(40));
    ASSERT_TRUE(session.Ready());
    WaveBrowserStore store(session);
    store.LoadFrom(0);
    ASSERT_GT(store.At(5).count, 0);
    EXPECT_EQ(store.SampleRate(1), 5000);
    EXPECT_EQ(store.SampleRate(5), 2000);
}

// A run asked from a waveform cycled away longer ago than one window reaches (2000 waveforms
// before the oldest stored) still starts at the oldest one stored.
TEST(WaveBrowser, ARunFromFarBeforeTheOldestStoredStartsThere)
{
    wave_test::WaveSession session(4000, 2);
    ASSERT_TRUE(session.Ready());
    uint32_t held = 0;
    uint32_t total = 0;
    for (int dropped = 0; held < 2000; ++dropped) {
        ASSERT_LT(dropped, 20) << held;
        session.DropOldestPair();
        ASSERT_TRUE(session.Ready());
        ASSERT_TRUE(session.StoredWaveRange(held, total));
    }
    ASSERT_LT(held, total);
    WaveBrowserStore store(session);
    store.LoadFrom(0);
    const int ch = held % 2 == 0 ? 1 : 5;
    ASSERT_GT(store.At(ch).count, 0);
    EXPECT_EQ(store.At(ch).sequences[0], held);
    EXPECT_EQ(store.SampleRate(), 1000);
}

// Reading on from the end of a channel's run looks through what follows once: a later read
// with nothing newer stored walks nothing, and one stored afterwards is found.
TEST(WaveBrowser, ReadingOnLooksThroughWhatFollowsOnce)
{
    wave_test::CountingSession session(wave_test::SparseChannel3Shape());
    session.visible = 2000;
    ASSERT_TRUE(session.Ready());
    WaveBrowserStore store(session);
    store.LoadFrom(0);
    ASSERT_EQ(store.At(3).count, 1);
    int first = 0;
    const int walks = session.walks;
    EXPECT_FALSE(store.LoadNewer(3, first));
    EXPECT_GT(session.walks, walks);
    const int looked = session.walks;
    EXPECT_FALSE(store.LoadNewer(3, first));
    EXPECT_EQ(session.walks, looked) << "what was looked through is not read again";
    session.visible = 3000;
    ASSERT_TRUE(store.LoadNewer(3, first));
    EXPECT_EQ(store.At(3).lastSequence, 2990u);
}

TEST(WaveBrowser, StatusAndTheGoToPrompt)
{
    wave_test::WaveSession session(500, 2);
    ASSERT_TRUE(session.Ready());
    CDialogWaveBrowser browser(session);
    browser.ShowChannelAt(5, 100);
    wave_test::SettleBrowserLoads();
    EXPECT_EQ(browser.StatusText(), "Channel Count: 2   Wave Count: 500");
    EXPECT_EQ(browser.CurrentChannel(), 5);
    EXPECT_EQ(browser.Plot().d, WavePlot::FitZoom(2000, browser.Plot().fullScreenWidth));
    EXPECT_EQ(WavePlot::FitZoom(2048, 1920), 86);

    wave_test::WaveSession empty(0, 1);
    CDialogWaveBrowser none(empty);
    none.ShowChannelAt(1, 0);
    wave_test::SettleBrowserLoads();
    EXPECT_EQ(none.StatusText(), "Channel Count: 0   Wave Count: 0");

    // The go-to dialog asks, and Cancel gives nothing.
    ui::ScriptedHost host;
    ui::setHost(&host);
    CKEMWaveView::SetGoToPrompt({});
    auto enter = [](const char* text, int answer) {
        return [text, answer](QDialog& dialog) {
            dialog.findChild<QLineEdit*>(ui::controlName(CParamViewGoToDlg::kEditId))->setText(text);
            return answer;
        };
    };
    uint32_t value = 7;
    host.answerDialog(enter("250", ui::IdOk));
    EXPECT_TRUE(CKEMWaveView::AskNumber("n", value));
    EXPECT_EQ(value, 250u);
    host.answerDialog(enter("12", ui::IdCancel));
    EXPECT_FALSE(CKEMWaveView::AskNumber("n", value));
    EXPECT_EQ(value, 250u);
    CKEMWaveView::SetGoToPrompt([](const QString&, uint32_t& v) {
        v = 0;
        return true;
    });
    // 0 is taken: it is the number of the last waveform before the 32-bit wrap.
    EXPECT_TRUE(CKEMWaveView::AskNumber("n", value));
    EXPECT_EQ(value, 0u);
    ui::setHost(nullptr);
    CKEMWaveView::SetGoToPrompt({});
}

TEST(WavePlot, TraceIsDecimatedPerColumn)
{
    WavePlot plot;
    plot.SetCell(8, 16);
    plot.width = 600;
    plot.height = 300;
    plot.fullScreenWidth = 1920;
    std::vector<float> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 2 == 0) ? 0.01f : -0.01f;
    plot.d = 10;
    const auto points = plot.Trace(samples.data(), int(samples.size()));
    // Two points per column across the inner width, never more.
    EXPECT_EQ(points.size(), size_t(2 * plot.Inner()));
    EXPECT_FALSE(plot.atEnd);
    plot.d = 100;
    const auto all = plot.Trace(samples.data(), int(samples.size()));
    EXPECT_EQ(all.size(), 400u);
    EXPECT_TRUE(plot.atEnd);
    EXPECT_TRUE(plot.nearEnd);
}

// The spec sheet's example: scale 1000 is the decade 2 of the caption, S = 2048 at 10 MHz
// lasts 0.2048 ms, and 300 pixels of plot height make a grid step of 50 pixels.
TEST(WavePlot, ScalesNameTheirDecadeDurationAndRecords)
{
    WavePlot plot;
    plot.SetCell(8, 16); // L 64, T 40, R 24, B 40
    plot.width = 1000;
    plot.height = 380;
    plot.vertical = 1000.0;
    plot.d = 86;
    std::vector<SYSTEMTIME> times(12);
    std::vector<uint32_t> numbers(12);
    for (int j = 0; j < 12; ++j) {
        times[size_t(j)].wMinute = 7;
        times[size_t(j)].wSecond = 30;
        times[size_t(j)].wMilliseconds = uint16_t(10 * j);
        numbers[size_t(j)] = uint32_t(100 + j);
    }
    std::vector<int> starts(13);
    for (int j = 0; j <= 12; ++j)
        starts[size_t(j)] = 2048 * j;
    const std::vector<int> rates(12, 10000);
    WavePlotRun run{12, times.data(), numbers.data(), starts.data(), rates.data()};
    const PlotScales scales = plot.Scales(run, "Unit");
    auto box = [&](const QString& text) {
        for (const PlotLabel& l : scales.labels)
            if (l.text == text)
                return l.box;
        return QRect();
    };
    auto count = [&](const QString& prefix) {
        return std::count_if(scales.labels.begin(), scales.labels.end(),
                             [&](const PlotLabel& l) { return l.text.startsWith(prefix); });
    };
    EXPECT_EQ(box("Unit: ( x10e-2 ) V,  0.20ms").topLeft(), QPoint(64, 16));
    EXPECT_EQ(box("Duration:  0.20 ms").right(), 1000 - 24);
    EXPECT_FALSE(box("Time: 'm:s ms'").isNull());
    // Grid rows 50 pixels apart about the centre line 190, in units of 10^-2.
    const char* amplitudes[] = {"0.00", "5.00", "10.00", "15.00", "-5.00", "-10.00", "-15.00"};
    for (const char* a : amplitudes)
        EXPECT_FALSE(box(a).isNull()) << a;
    EXPECT_EQ(box("15.00").center().y(), 190 - 150);
    EXPECT_EQ(box("-15.00").center().y(), 190 + 150);

    // Boundaries every 2048 / 86 pixels: the end of record j at trunc(2048 (j + 1) / 86) + 64.
    // "ID: 1xx" is 56 pixels wide and ends one cell left of its boundary; a number that
    // would run into the one before, or into the amplitude labels, is left out.
    EXPECT_EQ(std::count_if(scales.grid.begin(), scales.grid.end(), [](const QLine& l) { return l.dx() == 0; }), 12);
    EXPECT_EQ(count("ID: "), 4); // records 2, 5, 8 and 11
    EXPECT_EQ(box("ID: 102"), QRect(135 - 8 - 56, 380 - 40 - 8 - 16, 56, 16));
    EXPECT_TRUE(box("ID: 103").isNull());
    QRect previous;
    for (const PlotLabel& l : scales.labels) {
        if (!l.text.startsWith("ID: "))
            continue;
        EXPECT_GT(l.box.left(), 64 + 2);
        EXPECT_FALSE(previous.intersects(l.box)) << l.text.toStdString();
        previous = l.box;
    }

    // Zoomed into one record: a scale of its own from 0 to the inner width's time.
    plot.d = 1;
    plot.first = 0;
    const PlotScales inside = plot.Scales(run, "Unit");
    EXPECT_EQ(inside.dotted.size(), 5u); // every 160 pixels (20 cells), up to half a step short of the end
    bool end = false;
    for (const PlotLabel& l : inside.labels)
        end = end || l.text == "0.091 ms"; // 912 samples at 10 MHz
    EXPECT_TRUE(end);
}
