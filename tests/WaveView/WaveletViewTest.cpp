#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <tinyxml.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/EventCodes.h"
#include "KEMView/ViewClasses.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveRecords.h"
#include "WaveSession.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/KEMWaveView.h"
#include "WaveView/KEMWaveletView.h"
#include "WaveView/SpectrumLayout.h"
#include "support/TempFolder.h"

using wave_test::WaveSession;

namespace {

// Format 7 stores volts x 32768.
std::vector<unsigned char> Record(uint32_t index, uint32_t channel, const std::vector<double>& volts, uint32_t rate)
{
    return wave_test::MakeWave(index, channel, uint32_t(volts.size()), rate,
                               [&](uint32_t i) { return int16_t(volts[i] * 32768.0); });
}

void Paint(CKEMWaveletView& view)
{
    QImage image(view.size(), QImage::Format_RGB32);
    QPainter p(&image);
    view.DrawAll(p);
}

void ExpectBlock(const CKEMWaveletView& view, int block, const std::vector<double>& expected, const char* name)
{
    const int n = view.TransformLength();
    ASSERT_EQ(size_t(n), expected.size()) << name;
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(view.Result()[size_t(block * n + i)], expected[size_t(i)], 1e-9) << name << " sample " << i;
}

// The box of the pixels of exactly a colour in a region of a picture: where text of that colour
// has the solid middle of its strokes.
QRect InkOf(const QImage& image, const QRect& region, uint32_t colorRef)
{
    const QColor want = ui::fromColorRef(colorRef);
    QRect box;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (image.pixelColor(x, y) == want)
                box |= QRect(x, y, 1, 1);
    return box;
}

// A text drawn alone on black in a box, left and top aligned as a strip caption is.
QImage Written(QSize size, const QFont& font, uint32_t colorRef, const QRect& box, const QString& text)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(ui::fromColorRef(colorRef));
    p.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    return image;
}

// An 800 x 600 view of 8 x 16 character cells showing a level-2 Haar decomposition.
void ShowHaar(CKEMWaveletView& view)
{
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    const int32_t haar[3] = {wavelet::Db, 1, 2};
    ASSERT_EQ(view.SetOptions(haar, 3), 1);
}

// An 856 x 600 view of 8 x 16 cells at level-2 Haar: the waveform strip is 784 pixels wide,
// from x 56 to 840.
void ShowWideHaar(CKEMWaveletView& view)
{
    ShowHaar(view);
    view.resize(856, 600);
}

} // namespace

TEST(WaveletView, ALevelTwoHaarDecompositionFillsFourStripsWithTheirBands)
{
    WaveSession session(10, 1);
    CKEMWaveletView view(session);
    ShowHaar(view);
    const std::vector<unsigned char> r =
        Record(6, 3, {0.5, 0.25, 0.0, 0.25, -0.5, -0.25, 0.0, 0.25}, 2000);
    view.SetWave(reinterpret_cast<const WaveRecord*>(r.data()));
    Paint(view);

    ASSERT_EQ(view.StripCount(), 4);
    EXPECT_EQ(view.Strip(0).channel, 3);
    ASSERT_EQ(view.Result().size(), 2u * 2u * 8u);
    // Haar: a2 the means of each four samples, d1 each sample less its pair's mean, d2 the
    // pair means less a2.
    ExpectBlock(view, 1, {0.25, 0.25, 0.25, 0.25, -0.125, -0.125, -0.125, -0.125}, "a2");
    ExpectBlock(view, 2, {0.125, -0.125, -0.125, 0.125, -0.125, 0.125, -0.125, 0.125}, "d1");
    ExpectBlock(view, 3, {0.125, 0.125, -0.125, -0.125, -0.25, -0.25, 0.25, 0.25}, "d2");

    // 2000 kHz: 40000 / 2000 = 20, top 40000 / 20 = 2000 kHz.
    const double bands[4][2] = {{0, 2000}, {0, 500}, {1000, 2000}, {500, 1000}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(view.Strip(i).band.low, bands[i][0]) << i;
        EXPECT_DOUBLE_EQ(view.Strip(i).band.high, bands[i][1]) << i;
    }
    EXPECT_EQ(view.Strip(1).kind, 1);
    EXPECT_EQ(view.Strip(3).kind, 3);

    // Divider 5 makes 25: top 1600. A divider of -20 leaves no band and is refused.
    EXPECT_TRUE(view.SetBand(40000, 5));
    EXPECT_FALSE(view.SetBand(40000, -20));
    EXPECT_EQ(view.Divider(), 5);
    Paint(view);
    EXPECT_DOUBLE_EQ(view.Strip(0).band.high, 1600);
    EXPECT_DOUBLE_EQ(view.Strip(1).band.high, 400);
}

// Behind a 40 dB preamplifier (ratio 100) the waveform strip draws the volts at the card
// divided by 100. The transform is of those values: the deepest approximation and every
// detail add up to the drawn waveform, and the file and export hold the same values.
TEST(WaveletView, AtFortyDecibelsTheStripsAddUpToTheDrawnWaveform)
{
    WaveSession session(10, 1);
    wave_test::ChannelGains gains({{3, 40}});
    tarq_test::TempFolder folder("tarq_wavelet40");
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMWaveletView view(session);
    ShowHaar(view);
    const std::vector<double> volts = {0.5, 0.25, 0.0, 0.25, -0.5, -0.25, 0.0, 0.25};
    const std::vector<unsigned char> r = Record(6, 3, volts, 2000);
    view.SetWave(reinterpret_cast<const WaveRecord*>(r.data()));
    Paint(view);

    ASSERT_EQ(view.TransformLength(), 8);
    // a2: the means of each four samples, 0.25 V and -0.125 V, over 100.
    ExpectBlock(view, 1, {0.0025, 0.0025, 0.0025, 0.0025, -0.00125, -0.00125, -0.00125, -0.00125}, "a2");
    const int n = view.TransformLength();
    for (int i = 0; i < n; ++i) {
        const double sum = view.Result()[size_t(n + i)] + view.Result()[size_t(2 * n + i)] +
                           view.Result()[size_t(3 * n + i)];
        EXPECT_NEAR(sum, volts[size_t(i)] / 100.0, 1e-9) << "sample " << i;
    }
    const wavelet::WaveletTextFile file = view.Decomposition();
    ASSERT_EQ(file.values.size(), view.Result().size());
    EXPECT_NEAR(file.values[size_t(n)], 0.0025, 1e-9);

    // The waveform strip exports what it draws.
    const std::filesystem::path wave = folder.Path() / "wave.csv";
    host.answerFile(QString::fromStdString(wave.string()));
    ASSERT_TRUE(view.ExportCsv(0));
    std::ifstream in(wave, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "0.005000\r\n0.002500\r\n0.000000\r\n0.002500\r\n"
              "-0.005000\r\n-0.002500\r\n0.000000\r\n0.002500\r\n");
}

TEST(WaveletView, RefusedOptionsAndLayoutsKeepTheCurrentWavelet)
{
    WaveSession session(10, 1);
    CKEMWaveletView view(session);
    EXPECT_EQ(view.StripCount(), 4);
    const int32_t sym[3] = {wavelet::Sym, 7, 9};
    ASSERT_EQ(view.SetOptions(sym, 3), 1);
    EXPECT_EQ(view.StripCount(), 11);
    const int32_t refused[][3] = {{wavelet::Sym, 8, 2}, {wavelet::Db, 1, 10}, {0, 1, 2}, {wavelet::Coif, 1, 0}};
    for (const auto& o : refused)
        EXPECT_EQ(view.SetOptions(o, 3), 0) << o[0] << " " << o[1] << " " << o[2];
    int32_t got[4] = {};
    int size = 4;
    ASSERT_EQ(view.GetOptions(got, size), 1);
    EXPECT_EQ(got[0], wavelet::Sym);
    EXPECT_EQ(got[1], 7);
    EXPECT_EQ(got[2], 9);

    const int32_t blue = 0xFF0000;
    view.SetOptions(&blue, 1);
    TiXmlElement saved("View");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    TiXmlElement* param = saved.FirstChildElement("Param");
    ASSERT_NE(param, nullptr);
    EXPECT_STREQ(param->Attribute("WaveCount"), "11");
    EXPECT_STREQ(param->Attribute("WaveletFunc"), "2");
    EXPECT_STREQ(param->Attribute("WaveletBasis"), "7");
    EXPECT_STREQ(param->Attribute("WaveletLeval"), "9");
    EXPECT_STREQ(param->Attribute("BGColor"), "16711680");

    CKEMWaveletView loaded(session);
    ASSERT_EQ(loaded.LoadSettings(&saved), 1);
    EXPECT_EQ(loaded.StripCount(), 11);
    EXPECT_EQ(loaded.Options().family, wavelet::Sym);
    EXPECT_EQ(loaded.Options().level, 9);
    EXPECT_EQ(loaded.Strip(0).backColor, 0xFF0000u);

    for (const char* count : {"13", "0"}) {
        TiXmlElement bad("View");
        TiXmlElement p("Param");
        p.SetAttribute("WaveCount", count);
        bad.InsertEndChild(p);
        EXPECT_EQ(loaded.LoadSettings(&bad), 0) << count;
        EXPECT_EQ(loaded.StripCount(), 11) << count;
    }
    TiXmlElement none("View");
    EXPECT_EQ(loaded.LoadSettings(&none), 0);
}

TEST(WaveletView, ExportWritesTheStripsValuesAndNamesAFileItCannotCreate)
{
    WaveSession session(10, 1);
    tarq_test::TempFolder folder("tarq_waveletcsv");
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMWaveletView view(session);
    ShowHaar(view);
    const std::vector<unsigned char> r = Record(0, 1, {0.5, 0.25, 0.0, 0.25, -0.5, -0.25, 0.0, 0.25}, 2000);
    view.SetWave(reinterpret_cast<const WaveRecord*>(r.data()));
    Paint(view);
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    // The name is taken as given, no extension added.
    const std::filesystem::path d1 = folder.Path() / "d1";
    host.answerFile(QString::fromStdString(d1.string()));
    ASSERT_TRUE(view.ExportCsv(2));
    EXPECT_EQ(read(d1), "0.125000\r\n-0.125000\r\n-0.125000\r\n0.125000\r\n"
                        "-0.125000\r\n0.125000\r\n-0.125000\r\n0.125000\r\n");
    const std::filesystem::path wave = folder.Path() / "wave.csv";
    host.answerFile(QString::fromStdString(wave.string()));
    ASSERT_TRUE(view.ExportCsv(0));
    EXPECT_EQ(read(wave), "0.500000\r\n0.250000\r\n0.000000\r\n0.250000\r\n"
                          "-0.500000\r\n-0.250000\r\n0.000000\r\n0.250000\r\n");

    // Zoomed 4 times from the middle (364 px of 728 from 56): samples 4 .. 8 / 4 + 4 - 1.
    ASSERT_EQ(view.Strip(0).rect.left, 56);
    ASSERT_EQ(view.Strip(0).rect.right, 784);
    const int y = (view.Strip(0).rect.top + view.Strip(0).rect.bottom) / 2;
    view.PressAt({420, y});
    view.ReleaseAt({602, y});
    const std::filesystem::path zoomed = folder.Path() / "zoomed.csv";
    host.answerFile(QString::fromStdString(zoomed.string()));
    ASSERT_TRUE(view.ExportCsv(0));
    EXPECT_EQ(read(zoomed), "-0.500000\r\n-0.250000\r\n");

    // A range of one sample leaves a transform strip nothing to write.
    const std::vector<unsigned char> one = Record(1, 1, {0.5}, 2000);
    view.SetWave(reinterpret_cast<const WaveRecord*>(one.data()));
    Paint(view);
    const std::filesystem::path empty = folder.Path() / "empty.csv";
    host.answerFile(QString::fromStdString(empty.string()));
    ASSERT_TRUE(view.ExportCsv(1));
    EXPECT_EQ(read(empty), "");

    host.answerFile(QString::fromStdString((folder.Path() / "missing" / "x.csv").string()));
    EXPECT_FALSE(view.ExportCsv(2));
    ASSERT_FALSE(host.questions().empty());
    EXPECT_TRUE(host.questions().back().text.contains(ui::LZ("无法创建文件：", "Could not create file:")));
}

TEST(WaveletView, PollingTakesTheNewestThreeHundredWaveformsOfTheRecording)
{
    WaveSession session(400, 1);
    session.savedWaves = 100;
    CKEMWaveletView view(session);
    view.resize(800, 600);
    view.SetMetrics({8, 16});
    view.OnInitialUpdate();
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.RecordCount() == 100; }));
    session.savedWaves = 400;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.RecordCount() == 300; }));
    Paint(view);
    // The newest record of strip 0's channel is decomposed over its whole length.
    ASSERT_GT(view.TransformLength(), 1);
    EXPECT_EQ(view.Result().size(), size_t(2 * 2 * view.TransformLength()));
}

TEST(WaveletView, DragsOnTheWaveformNarrowTheTransformAndTellTheRange)
{
    WaveSession session(10, 1);
    wave_test::ZoomEvents zooms(session, kEventWaveletZoom);
    std::vector<ZoomRange>& ranges = zooms.ranges;
    CKEMWaveletView view(session);
    ShowWideHaar(view);
    std::vector<double> volts(64);
    for (size_t i = 0; i < volts.size(); ++i)
        volts[i] = (i % 5) * 0.01;
    const std::vector<unsigned char> r = Record(0, 1, volts, 2000);
    view.SetWave(reinterpret_cast<const WaveRecord*>(r.data()));
    Paint(view);
    const wave::StripBox wave = view.Strip(0).rect;
    ASSERT_EQ(wave.left, 56);
    ASSERT_EQ(wave.right, 840); // 784 wide
    const int y = (wave.top + wave.bottom) / 2;

    // 196 px of 784 from the middle: zoom 4 from sample 392 / 784 x 64 = 32, so samples
    // 32 .. min(64 / 4 + 32, 63) = 48.
    view.PressAt({448, y});
    view.ReleaseAt({644, y});
    EXPECT_EQ(view.RangeStart(), 32);
    EXPECT_EQ(view.RangeEnd(), 48);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].First, 33);
    EXPECT_EQ(ranges[0].Last, 49);
    Paint(view);
    EXPECT_EQ(view.TransformLength(), 17);

    // 20 px more would zoom 784 x 4 / 20 = 156.8 times, past 100: dropped.
    view.PressAt({448, y});
    view.ReleaseAt({468, y});
    EXPECT_EQ(view.RangeEnd(), 48);
    // Sideways on a transform strip changes nothing either.
    const wave::StripBox d1 = view.Strip(2).rect;
    view.PressAt({100, (d1.top + d1.bottom) / 2});
    view.ReleaseAt({400, (d1.top + d1.bottom) / 2});
    EXPECT_EQ(view.RangeStart(), 32);
    EXPECT_EQ(ranges.size(), 1u);

    // Down (and a little right) half a strip's height doubles every strip's scale of 40; the
    // common scale stays, and the next paint of the waveform puts it back.
    const wave::StripBox a2 = view.Strip(1).rect;
    const int h = a2.bottom - a2.top;
    view.PressAt({300, a2.top + 2});
    view.ReleaseAt({310, a2.top + 2 + h / 2});
    EXPECT_FLOAT_EQ(view.Strip(3).yScale, 40.0f * float(h) / float(h / 2));
    EXPECT_FLOAT_EQ(view.Scale(), 40.0f);
    Paint(view);
    EXPECT_FLOAT_EQ(view.Strip(3).yScale, 40.0f);

    // Leftward: the whole waveform again at scale 1.
    view.PressAt({600, y});
    view.ReleaseAt({200, y});
    EXPECT_EQ(view.RangeStart(), 0);
    EXPECT_EQ(view.RangeEnd(), 63);
    EXPECT_FLOAT_EQ(view.Strip(0).yScale, 1.0f);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[1].First, 1);
    EXPECT_EQ(ranges[1].Last, 64);
    Paint(view);
    EXPECT_EQ(view.TransformLength(), 64);
    EXPECT_FLOAT_EQ(view.Strip(0).yScale, 40.0f) << "the common scale again";

    // The next wave keeps the range start; one that ends before it is shown and taken whole.
    view.PressAt({448, y});
    view.ReleaseAt({644, y});
    ASSERT_EQ(view.RangeStart(), 32);
    const std::vector<unsigned char> shorter = Record(1, 1, std::vector<double>(20, 0.01), 2000);
    view.SetWave(reinterpret_cast<const WaveRecord*>(shorter.data()));
    EXPECT_EQ(view.RangeStart(), 0);
    EXPECT_EQ(view.RangeEnd(), 19);
    EXPECT_EQ(view.Strip(0).xStart, 0);
    EXPECT_FLOAT_EQ(view.Strip(0).xZoom, 1.0f);
    Paint(view);
    EXPECT_EQ(view.TransformLength(), 20);
}

// The strips keep what they drew after an acquisition start empties the records, and drags
// work on that: each strip counts the samples it drew last.
TEST(WaveletView, DragsWorkOnTheWaveformsTheStripsKept)
{
    WaveSession session(10, 1);
    wave_test::ZoomEvents zooms(session, kEventWaveletZoom);
    std::vector<ZoomRange>& ranges = zooms.ranges;
    CKEMWaveletView view(session);
    ShowWideHaar(view);
    const std::vector<unsigned char> r = Record(0, 1, std::vector<double>(64, 0.01), 2000);
    view.SetWave(reinterpret_cast<const WaveRecord*>(r.data()));
    Paint(view);
    view.Reset(1);
    ASSERT_EQ(view.RecordCount(), 0);
    const wave::StripBox wave = view.Strip(0).rect;
    const int y = (wave.top + wave.bottom) / 2;

    // 196 px of 784 from the middle of the kept 64 samples: zoom 4 over samples 32 .. 48.
    view.PressAt({448, y});
    view.ReleaseAt({644, y});
    EXPECT_FLOAT_EQ(view.Strip(0).xZoom, 4.0f);
    EXPECT_EQ(view.RangeStart(), 32);
    EXPECT_EQ(view.RangeEnd(), 48);
    // Leftward on a transform strip: the whole of its 64 values again.
    const wave::StripBox d1 = view.Strip(2).rect;
    view.PressAt({600, (d1.top + d1.bottom) / 2});
    view.ReleaseAt({200, (d1.top + d1.bottom) / 2});
    EXPECT_FLOAT_EQ(view.Strip(0).xZoom, 1.0f);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].First, 33);
    EXPECT_EQ(ranges[0].Last, 49);
    EXPECT_EQ(ranges[1].First, 1);
    EXPECT_EQ(ranges[1].Last, 64);
}

// Without a waveform of strip 0's channel among the records, every strip draws what it drew
// last: after an acquisition start empties the records, and when the wheel moves strip 0 to a
// channel with none. The time after the strip caption stands three blanks behind it.
TEST(WaveletView, StripsKeepTheirLastWaveformAndTellItsTime)
{
    WaveSession session(10, 1);
    CKEMWaveletView view(session);
    ShowHaar(view);
    std::vector<double> volts(64);
    for (size_t i = 0; i < volts.size(); ++i)
        volts[i] = (i % 2 == 0 ? 0.01 : -0.01) * double(i % 7);
    std::vector<unsigned char> r = Record(6, 3, volts, 2000);
    wave_test::Header(r).wallClock.wDay = 3;
    wave_test::Header(r).wallClock.wHour = 4;
    view.SetWave(reinterpret_cast<const WaveRecord*>(r.data()));
    auto shot = [&] {
        QImage image(view.size(), QImage::Format_RGB32);
        QPainter p(&image);
        view.DrawAll(p);
        return image;
    };
    const QImage shown = shot();
    ASSERT_GT(view.TransformLength(), 1);

    view.Reset(1);
    EXPECT_EQ(view.RecordCount(), 0);
    EXPECT_TRUE(shot() == shown) << "every strip, its time and the record number as they were";

    const wave::StripBox s0 = view.Strip(0).rect;
    view.WheelAt({400, (s0.top + s0.bottom) / 2}, 120);
    ASSERT_EQ(view.Strip(0).channel, 4);
    const QImage moved = shot();
    const QRect curve(s0.left, s0.top + 32, s0.right - s0.left, s0.bottom - s0.top - 32);
    EXPECT_TRUE(moved.copy(curve) == shown.copy(curve)) << "the waveform of channel 3 stays";
    // With no waveform of strip 0's channel a vertical drag's scale stays with the strips.
    const wave::StripBox a2 = view.Strip(1).rect;
    const int h = a2.bottom - a2.top;
    view.PressAt({300, a2.top + 2});
    view.ReleaseAt({310, a2.top + 2 + h / 2});
    (void)shot();
    EXPECT_FLOAT_EQ(view.Strip(1).yScale, 40.0f * float(h) / float(h / 2));

    // "CH:  3" in six cells, then "   T:" in the caption colour: its first ink is where the
    // same text drawn there in the same font has it.
    const int x0 = s0.left + 6 * 8;
    const int y = int(s0.top + 0.3 * 16);
    const QRect row(x0, y, 200, 16);
    const uint32_t color = view.Strip(0).captionColor;
    const QImage expected = Written(view.size(), StripFont(spectrum::FontHeight(view.width(), view.height())), color,
                                    row, QStringLiteral("   T:"));
    ASSERT_GT(InkOf(expected, row, color).left(), x0);
    EXPECT_EQ(InkOf(shown, row, color).left(), InkOf(expected, row, color).left());
}

// The strip font is min(height / 12, width / 20) + 50 tenths of a point: 7.5 points on a
// 1600 x 300 view, where the captions stand as that font draws them.
TEST(WaveletView, TheStripFontFollowsATwelfthOfTheHeight)
{
    WaveSession session(10, 1);
    CKEMWaveletView view(session);
    view.resize(1600, 300);
    view.SetMetrics({8, 16});
    QImage shot(view.size(), QImage::Format_RGB32);
    {
        QPainter p(&shot);
        view.DrawAll(p);
    }
    const wave::StripBox s0 = view.Strip(0).rect;
    const QRect caption(s0.left + 8, int(s0.top + 0.3 * 16), 6 * 8, 16);
    const uint32_t color = view.Strip(0).labelColor;
    const QImage expected =
        Written(view.size(), StripFont(75), color, QRect(caption.topLeft(), QSize(40 * 8, 16)), QStringLiteral("CH:  1"));
    ASSERT_FALSE(InkOf(expected, caption, color).isEmpty());
    EXPECT_EQ(InkOf(shot, caption, color), InkOf(expected, caption, color));
}

TEST(WaveletView, ADoubleClickMaximisesAStripAndTheWheelStepsItsChannel)
{
    WaveSession session(10, 1);
    CKEMWaveletView view(session);
    view.resize(856, 600);
    view.SetMetrics({8, 16});
    Paint(view);
    const wave::StripBox d1 = view.Strip(2).rect;
    const QPoint inD1{400, (d1.top + d1.bottom) / 2};
    view.DoubleClickAt(inD1);
    EXPECT_EQ(view.MaximisedStrip(), 2);
    Paint(view);
    // Margins of 7, 2 characters and 2, 3 lines around the strip alone.
    const wave::StripBox full = view.Strip(2).rect;
    EXPECT_EQ(full.left, 56);
    EXPECT_EQ(full.top, 32);
    EXPECT_EQ(full.right, 840);
    EXPECT_EQ(full.bottom, 552);
    EXPECT_EQ(view.StripAt({100, 40}), 2) << "only the maximised strip is hit";
    {
        // Its menu exports that strip wherever the click lies, also in the margin.
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerMenu(0);
        view.ContextMenuAt({5, 5}, QPoint());
        ASSERT_EQ(host.questions().size(), 1u);
        ASSERT_FALSE(host.questions().back().menu.empty());
        EXPECT_TRUE(host.questions().back().menu[0].enabled);
    }
    view.DoubleClickAt({100, 40});
    EXPECT_EQ(view.MaximisedStrip(), -1);
    Paint(view);
    EXPECT_EQ(view.Strip(2).rect.top, d1.top);

    const wave::StripBox w = view.Strip(0).rect;
    const QPoint inWave{400, (w.top + w.bottom) / 2};
    view.WheelAt(inWave, 120);
    EXPECT_EQ(view.Strip(0).channel, 2);
    view.WheelAt(inWave, -120);
    view.WheelAt(inWave, -120);
    EXPECT_EQ(view.Strip(0).channel, 1) << "no channel below 1";
}

TEST(WaveletView, IsMadeByItsClassName)
{
    RegisterWaveViewClasses();
    WaveSession session(10, 1);
    std::unique_ptr<CKEMView> view(CreateViewByName("CKEMWaveletView", session));
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetRuntimeClassName(), "CKEMWaveletView");
}

// A pass while the store switches pairs keeps the records and asks for the same ones again.
TEST(WaveletView, APassWhileTheStoreSwitchesIsTakenAgainAfterwards)
{
    wave_test::SwitchingWaveSession session(wave_test::WaveShape(40, 1));
    ASSERT_TRUE(session.Ready());
    session.switching = true;
    CKEMWaveletView view(session);
    view.resize(800, 600);
    view.OnInitialUpdate();
    ASSERT_TRUE(wave_test::WaitFor([&] { return session.refused.load() >= 3; }));
    EXPECT_EQ(view.RecordCount(), 0);
    session.switching = false;
    ASSERT_TRUE(wave_test::WaitFor([&] { return view.RecordCount() == 40; }));
}
