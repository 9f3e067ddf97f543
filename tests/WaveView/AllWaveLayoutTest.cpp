#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "WaveView/AllWaveLayout.h"
#include "support/TempFolder.h"

using allwave::PlanStrip;
using allwave::StripGeometry;
using allwave::StripPlan;

namespace {

std::vector<unsigned char> MakeWave(uint32_t index, uint32_t samples, uint64_t timeNs, uint32_t rateKHz,
                                    int16_t atZero = 16384, int16_t atTen = -16384)
{
    std::vector<unsigned char> bytes(WaveRecordSize(samples));
    auto* r = reinterpret_cast<WaveRecord*>(bytes.data());
    r->sync = kWaveSync;
    r->index = index;
    r->channel = 1;
    r->sampleCount = samples;
    r->timeNs = timeNs;
    r->sampleRate = rateKHz;
    r->dataFormat = 7; // value = sample / 32768
    r->Samples()[0] = atZero;
    if (samples > 10)
        r->Samples()[10] = atTen;
    return bytes;
}

const WaveRecord* Rec(const std::vector<unsigned char>& b) { return reinterpret_cast<const WaveRecord*>(b.data()); }

// Plot rectangle 100..500 x 0..100 (mid 50) and a window of 396,000 ns: one pixel is 1000 ns
// and time t lands on x = t / 1000 + 101. Scale 1: y = 50 - 50 v.
StripGeometry Geometry()
{
    StripGeometry g;
    g.box = {100, 0, 500, 100};
    g.windowStart = 0;
    g.windowEnd = 396000;
    g.scale = 1.0f;
    return g;
}

struct StripTest : ::testing::Test {
    StripTest() { cache.SetFolderRoot(root.Path()); }
    void Add(const std::vector<unsigned char>& w) { cache.AddWave(Rec(w)); }
    StripPlan Plan(const allwave::DetailWaves& detail = {})
    {
        StripPlan plan;
        cache.windowStart = 0;
        cache.windowEnd = 396000;
        PlanStrip(Geometry(), cache, 1, detail, 1.0f, plan);
        return plan;
    }
    tarq_test::TempFolder root{"allwave"};
    WaveCache cache;
};

} // namespace

TEST(AllWaveGeometry, TimesAndValuesToPixels)
{
    const StripGeometry g = Geometry();
    EXPECT_EQ(g.XOf(0), 101);
    EXPECT_EQ(g.XOf(1999), 102);
    EXPECT_EQ(g.XOf(396000), 497);
    EXPECT_EQ(g.YOf(0.5f), 25);
    EXPECT_EQ(g.YOf(-0.5f), 75);
    StripGeometry none = g;
    none.windowEnd = none.windowStart;
    EXPECT_FALSE(none.HasWidth());
}

TEST_F(StripTest, NarrowWavesBecomeGlyphsOfTheirExtremes)
{
    // Twenty samples at 20000, 10000, 6667 and 5000 kHz last 1, 2, 3 and 4 pixels. Samples 0
    // and 10 are kept: +0.5 and -0.5.
    struct Case {
        uint32_t samples, rate;
        std::vector<QPoint> points;
    };
    const std::vector<Case> cases = {
        {20, 20000, {{101, 25}, {101, 75}}},
        {20, 10000, {{101, 25}, {102, 75}}},
        {30, 10000, {{101, 25}, {102, 75}, {103, 50}}},
        {40, 10000, {{101, 50}, {102, 25}, {104, 75}, {104, 50}}},
    };
    for (const Case& c : cases) {
        cache.Clear();
        Add(MakeWave(0, c.samples, 0, c.rate));
        const StripPlan plan = Plan();
        EXPECT_EQ(plan.points, c.points) << c.samples << " at " << c.rate;
        ASSERT_EQ(plan.baselines.size(), 1u);
        // After the last wave the zero line runs to R - 1.
        EXPECT_EQ(plan.baselines[0], std::make_pair(c.points.back().x() + 1, 499));
    }
}

TEST_F(StripTest, WideWavesUseTheirStoredSamplesAndAreCutAtTheRightEdge)
{
    // 100 samples at 10000 kHz: 10 pixels, 10 stored values, one per pixel.
    Add(MakeWave(0, 100, 0, 10000));
    Add(MakeWave(1, 100, 20000, 10000));   // 10 empty pixels later
    Add(MakeWave(2, 100, 394000, 10000));  // from x = 495: 495..498 stay
    const StripPlan plan = Plan();
    ASSERT_EQ(plan.Polylines(), 3);
    EXPECT_EQ(plan.points[0], QPoint(101, 25));
    EXPECT_EQ(plan.points[1], QPoint(102, 75));
    EXPECT_EQ(plan.points[9], QPoint(110, 50));
    EXPECT_EQ(plan.points[size_t(plan.starts[1])], QPoint(121, 25));
    EXPECT_EQ(int(plan.points.size()) - plan.starts[2], 4);
    EXPECT_EQ(plan.points.back().x(), 498);
    const std::vector<std::pair<int, int>> baselines = {{111, 120}, {131, 494}};
    EXPECT_EQ(plan.baselines, baselines); // nothing after 498: 499 + 1 is not left of R
}

// Cards of other lengths share the time line: each wave spans its own duration with its own
// stored values. After a first wave of 100 samples at 10000 kHz (10 us), one of 400 samples
// takes 40 us, x = 121..160 with 40 values, and one of 50 samples 5 us, x = 201..205 with 5;
// a newest wave of 2000 samples at 1000 kHz ends the recording 2 ms after its start.
TEST_F(StripTest, EachWaveSpansItsOwnDurationWithItsOwnValues)
{
    Add(MakeWave(0, 100, 0, 10000));
    Add(MakeWave(1, 400, 20000, 10000));
    Add(MakeWave(2, 50, 100000, 10000));
    const StripPlan plan = Plan();
    ASSERT_EQ(plan.Polylines(), 3);
    const int second = plan.starts[1];
    const int third = plan.starts[2];
    EXPECT_EQ(third - second, 40);
    EXPECT_EQ(plan.points[size_t(second)], QPoint(121, 25));
    EXPECT_EQ(plan.points[size_t(second + 1)], QPoint(122, 75));
    EXPECT_EQ(plan.points[size_t(third - 1)].x(), 160);
    EXPECT_EQ(int(plan.points.size()) - third, 5);
    EXPECT_EQ(plan.points[size_t(third)].x(), 201);
    EXPECT_EQ(plan.points.back().x(), 205);

    Add(MakeWave(3, 2000, 200000, 1000));
    EXPECT_EQ(cache.Extent(), 200000 + 2000000);
    EXPECT_EQ(cache.windowEnd, 2200000);
}

TEST_F(StripTest, GapMarkersDrawNothingAndTheZeroLineSpansThem)
{
    Add(MakeWave(0, 20, 0, 20000));      // 1 pixel at 101
    Add(MakeWave(1, 20, 200001, 20000)); // 100 durations and 1 ns later: cut to 20 durations
    ASSERT_EQ(cache.gaps.size(), 1u);
    const StripPlan plan = Plan();
    ASSERT_EQ(plan.Polylines(), 2);
    EXPECT_EQ(plan.points[2], QPoint(121, 25));
    const std::vector<std::pair<int, int>> baselines = {{102, 120}, {122, 499}};
    EXPECT_EQ(plan.baselines, baselines);
}

TEST_F(StripTest, DetailWavesDrawEverySampleAndSkipWhatTheBufferLacks)
{
    const auto first = MakeWave(0, 100, 0, 10000);
    const auto second = MakeWave(1, 100, 20000, 10000);
    Add(first);
    Add(second);
    allwave::DetailWaves detail;
    detail.records = {Rec(second)};
    const StripPlan plan = Plan(detail);
    ASSERT_EQ(plan.Polylines(), 1);
    ASSERT_EQ(plan.points.size(), 100u);
    EXPECT_EQ(plan.points[0], QPoint(121, 25));
    EXPECT_EQ(plan.points[9], QPoint(121, 50));  // j = 9: 121 + trunc(90 / 100)
    EXPECT_EQ(plan.points[10], QPoint(122, 75)); // sample 10 is -0.5
    EXPECT_EQ(plan.points[99], QPoint(130, 50));
    const std::vector<std::pair<int, int>> baselines = {{101, 120}, {131, 499}};
    EXPECT_EQ(plan.baselines, baselines);
}

TEST_F(StripTest, ARecordPastTheDetailBufferDrawsNoZeroLine)
{
    const auto first = MakeWave(0, 100, 0, 10000);
    const auto second = MakeWave(1, 100, 20000, 10000);
    Add(first);
    Add(second);
    Add(MakeWave(2, 100, 40000, 10000)); // x 141 to 150, the last in view, not in the buffer
    allwave::DetailWaves detail;
    detail.records = {Rec(first), Rec(second)};
    const StripPlan plan = Plan(detail);
    ASSERT_EQ(plan.Polylines(), 2);
    EXPECT_EQ(plan.points.back().x(), 130);
    // Only the line between the two drawn: none after the one left out.
    const std::vector<std::pair<int, int>> baselines = {{111, 120}};
    EXPECT_EQ(plan.baselines, baselines);
}

TEST(AllWaveAxis, TimeUnitFollowsTheWindowEnd)
{
    struct Case {
        int64_t endMs;
        const char* unit;
        const char* last;
    };
    const Case cases[] = {
        {49, "ms", "49.000"},
        {49999, "s", "49.999"},
        {50000, "min", "0.834"}, // 50,000 ms / 60,000 = 0.8333 + 0.0005
        {6000000, "h", "1.667"},
    };
    for (const Case& c : cases) {
        const allwave::TimeAxis axis = allwave::CacheTimeAxis(0, c.endMs * 1000000, true, {});
        EXPECT_EQ(axis.unit, QString::fromLatin1(c.unit)) << c.endMs;
        EXPECT_EQ(axis.labels[5], QString::fromLatin1(c.last)) << c.endMs;
        EXPECT_EQ(axis.labels[0], QStringLiteral("0.000")) << c.endMs;
    }
    // 49 ms in twentieths of 2.45 ms: every fourth.
    const allwave::TimeAxis ms = allwave::CacheTimeAxis(0, 49000000, false, {});
    EXPECT_EQ(ms.labels[1], QStringLiteral("9.800"));
    EXPECT_EQ(ms.labels[2], QStringLiteral("19.600"));
}

TEST(AllWaveAxis, CompressedTimeIsGivenBackAfterEachGap)
{
    // 40 s window in seconds, steps of 8 s; an hour cut out at 10 s.
    const std::vector<WaveIndexRecord> gaps = {WaveIndexRecord::GapMarker(10000000000, 3600000000000)};
    const allwave::TimeAxis on = allwave::CacheTimeAxis(0, 40000000000, true, gaps);
    EXPECT_EQ(on.unit, QStringLiteral("s"));
    EXPECT_EQ(on.labels[0], QStringLiteral("0.000"));
    EXPECT_EQ(on.labels[1], QStringLiteral("8.000"));
    EXPECT_EQ(on.labels[2], QStringLiteral("3616.000"));
    EXPECT_EQ(on.labels[5], QStringLiteral("3640.000"));
    const allwave::TimeAxis off = allwave::CacheTimeAxis(0, 40000000000, false, gaps);
    EXPECT_EQ(off.labels[5], QStringLiteral("40.000"));
}

TEST(AllWaveAxis, CompressedTimeIsGivenBackWithinTheFirstUnit)
{
    // 100 ms of compressed time read in seconds, steps of 20 ms; five seconds cut out at 30 ms:
    // the labels after the gap read the real time, not only the last one.
    const std::vector<WaveIndexRecord> gaps = {WaveIndexRecord::GapMarker(30000000, 5000000000)};
    const allwave::TimeAxis on = allwave::CacheTimeAxis(0, 100000000, true, gaps);
    EXPECT_EQ(on.unit, QStringLiteral("s"));
    const std::array<QString, 6> real = {"0.000", "0.020", "5.040", "5.060", "5.080", "5.100"};
    EXPECT_EQ(on.labels, real);
}

TEST(AllWaveAxis, AmplitudeCaption)
{
    EXPECT_EQ(allwave::CacheAmplitudeCaption(QStringLiteral("Unit"), 1.0f), QStringLiteral("Unit:V"));
    EXPECT_EQ(allwave::CacheAmplitudeCaption(QStringLiteral("Unit"), 1000.0f), QStringLiteral("Unit: ( x10e-3 ) V"));
}

TEST(AllWaveScrollBar, SitsBelowTheLastStripOnlyWhenPartIsHidden)
{
    const wave::StripBox last{56, 32, 800, 552};
    const wave::TextMetrics m{8, 16};
    EXPECT_FALSE(allwave::LayoutScrollBar(last, m, 8, 0, 1000, 1000).shown);
    const allwave::ScrollBar b = allwave::LayoutScrollBar(last, m, 8, 250, 500, 1000);
    ASSERT_TRUE(b.shown);
    EXPECT_EQ(b.bar.left, 512);
    EXPECT_EQ(b.bar.right, 792);
    EXPECT_EQ(b.bar.top, 536);
    EXPECT_EQ(b.bar.bottom, 544);
    EXPECT_EQ(b.thumb.left, 582);
    EXPECT_EQ(b.thumb.right, 652);
    EXPECT_EQ(b.thumb.bottom, 541);
    // A click in the bar's middle centres the window on the middle of the time line.
    EXPECT_EQ(allwave::BarClickStart(b, 652, 250, 1000), 375);
    EXPECT_EQ(allwave::ThumbStart(b, 582, 1000), 250);
    // Too narrow a strip for 35 characters: no bar.
    EXPECT_FALSE(allwave::LayoutScrollBar({56, 32, 300, 552}, m, 8, 250, 500, 1000).shown);
}

TEST(AllWaveRubberBand, ZoomsLeftToRightAndShowsAllRightToLeft)
{
    // 512 pixels over 512,000 ns: x lands on (x - 56) x 1000 ns.
    const std::vector<wave::StripBox> strips = {{56, 32, 568, 552}};
    auto band = [&](QPoint a, QPoint b) { return allwave::RubberBand(a, b, strips, 8, 0, 512000, 1000, 5000000); };
    const allwave::BandResult zoom = band({100, 100}, {400, 120});
    ASSERT_TRUE(zoom.changed);
    EXPECT_EQ(zoom.start, 44000);
    EXPECT_EQ(zoom.end, 344000);
    const allwave::BandResult all = band({400, 100}, {388, 100});
    ASSERT_TRUE(all.changed);
    EXPECT_EQ(all.start, 0);
    EXPECT_EQ(all.end, 5000000);
    EXPECT_FALSE(band({100, 100}, {120, 100}).changed); // beyond 10 pixels, short of 3 characters
    EXPECT_FALSE(band({100, 100}, {105, 105}).changed);
    EXPECT_FALSE(band({100, 100}, {100 + 25, 600}).changed); // the corner is outside every strip
}

TEST(AllWaveKeys, ArrowsAndPagesMoveTheWindowWithinTheExtent)
{
    using allwave::Window;
    struct Case {
        const char* name;
        Window got;
        Window want;
    };
    const int64_t extent = 10000;
    const int64_t d = 100;
    const Case cases[] = {
        {"left", allwave::ArrowKey(false, false, {1000, 2000}, d, extent), {990, 1990}},
        {"left at 5", allwave::ArrowKey(false, false, {5, 1005}, d, extent), {0, 1000}},
        {"right", allwave::ArrowKey(true, false, {1000, 2000}, d, extent), {1010, 2010}},
        {"right near end", allwave::ArrowKey(true, false, {8995, 9995}, d, extent), {9000, 10000}},
        {"ctrl left", allwave::ArrowKey(false, true, {1000, 2000}, d, extent), {1000, 2050}},
        {"ctrl left at end", allwave::ArrowKey(false, true, {9000, 10000}, d, extent), {8950, 10000}},
        {"ctrl right", allwave::ArrowKey(true, true, {1000, 2000}, d, extent), {1000, 1950}},
        {"ctrl right at one duration", allwave::ArrowKey(true, true, {1000, 1100}, d, extent), {1000, 1100}},
        {"page up", allwave::PageKey(false, {1000, 2000}, extent), {0, 1000}},
        {"page up near start", allwave::PageKey(false, {500, 1500}, extent), {0, 1000}},
        {"page down", allwave::PageKey(true, {8500, 9500}, extent), {9000, 10000}},
        {"page down at end", allwave::PageKey(true, {9000, 10000}, extent), {9000, 10000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got.start, c.want.start) << c.name;
        EXPECT_EQ(c.got.end, c.want.end) << c.name;
    }
}
