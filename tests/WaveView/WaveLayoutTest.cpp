#include <gtest/gtest.h>

#include <QStringList>

#include "WaveView/WaveLayout.h"

using namespace wave;

namespace {

QStringList Join(const std::vector<QString>& v) { return QStringList(v.begin(), v.end()); }

} // namespace

TEST(WaveLayout, StripsSpanTheClientHeightLessTheMargins)
{
    TextMetrics m{8, 16};
    const auto one = LayoutStrips({0, 0, 800, 600}, 1, m);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].top, 32);
    EXPECT_EQ(one[0].bottom, 552);
    EXPECT_EQ(one[0].left, 56);
    EXPECT_EQ(one[0].right, 784);

    // Four strips with a gap of cx / 2; the last always ends on the bottom margin.
    for (int height : {600, 601, 613, 777}) {
        const auto four = LayoutStrips({0, 0, 800, height}, 4, m);
        ASSERT_EQ(four.size(), 4u);
        EXPECT_EQ(four[3].bottom, height - 48) << height;
        for (int i = 1; i < 4; ++i)
            EXPECT_GE(four[i].top, four[i - 1].bottom) << height << " " << i;
    }
}

// Strips with an axis each: a line of labels (cy) more between them than the gap of cx / 2.
// 600 high with a cell of 8 x 16: 520 pixels for the strips.
TEST(WaveLayout, StripsWithAxesOfTheirOwnLeaveALineOfLabelsUnderEach)
{
    const TextMetrics m{8, 16};
    const struct {
        int count;
        std::vector<std::pair<int, int>> spans; // top, bottom of each strip
    } cases[] = {
        // (520 - 20) / 2 = 250
        {2, {{32, 282}, {302, 552}}},
        // (520 - 3 x 20) / 4 = 115; tops at 32 + i x 135
        {4, {{32, 147}, {167, 282}, {302, 417}, {437, 552}}},
        {1, {{32, 552}}},
    };
    for (const auto& c : cases) {
        const auto strips = LayoutStrips({0, 0, 800, 600}, c.count, m, true);
        ASSERT_EQ(strips.size(), c.spans.size()) << c.count;
        for (size_t i = 0; i < strips.size(); ++i) {
            EXPECT_EQ(strips[i].top, c.spans[i].first) << c.count << " strips, strip " << i;
            EXPECT_EQ(strips[i].bottom, c.spans[i].second) << c.count << " strips, strip " << i;
            // Its labels, one line from its bottom, end before the next strip.
            if (i + 1 < strips.size()) {
                EXPECT_LT(strips[i].bottom + m.cy, strips[i + 1].top) << c.count << " strips, strip " << i;
            }
        }
    }
}

// Axes read differently when any strip's labels differ from the first's; one strip never does.
TEST(WaveLayout, StripsNeedTheirOwnAxesWhenTheirLabelsDiffer)
{
    const auto shortWave = TimeLabels(0, 1024, 5000, 1.0f); // 0.2048 ms
    const auto longWave = TimeLabels(0, 2048, 2000, 1.0f);  // 1.024 ms
    const auto sameEnd = TimeLabels(0, 2048, 10000, 1.0f);  // 0.2048 ms as well
    EXPECT_FALSE(AxesDiffer({shortWave}));
    EXPECT_FALSE(AxesDiffer({shortWave, sameEnd, shortWave}));
    EXPECT_TRUE(AxesDiffer({shortWave, longWave}));
    EXPECT_TRUE(AxesDiffer({shortWave, shortWave, longWave}));
    EXPECT_EQ(longWave.back(), "1.024");
}

// The waveform a caption numbers: the one asked for when a strip draws it, else the newest
// drawn, across the wrap.
TEST(WaveLayout, TheCaptionNumbersTheWaveformAskedForOnlyWhenItIsDrawn)
{
    const std::optional<uint32_t> none;
    const struct {
        std::optional<uint32_t> asked;
        std::vector<uint32_t> drawn;
        std::optional<uint32_t> numbered;
    } cases[] = {
        {321, {320, 321}, 321},
        {321, {498}, 498},
        {321, {320}, 320},
        {none, {7, 9, 8}, 9},
        {5, {}, none},
        {none, {4294967295u, 0u, 4294967294u}, 0u},
        {4294967295u, {4294967295u, 0u}, 4294967295u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberedWave(c.asked, c.drawn), c.numbered)
            << (c.asked ? int64_t(*c.asked) : -1) << " asked, " << c.drawn.size() << " drawn";
}

TEST(WaveLayout, AmplitudeLabelsInVoltsAndDecibels)
{
    EXPECT_EQ(Join(AmplitudeLabels(2048.0f, false)), QStringList({"4.88", "2.44", "0.00", "-2.44"}));
    EXPECT_EQ(Join(AmplitudeLabels(1.0f, true)), QStringList({"140.00", "133.98", "0.0", "-133.98"}));
    // In dB the value is brought back by the decade first.
    EXPECT_EQ(Join(AmplitudeLabels(2048.0f, true)), QStringList({"73.77", "67.75", "0.0", "-67.75"}));
}

TEST(WaveLayout, UnitCaptionFollowsTheDecadeOfTheScale)
{
    EXPECT_EQ(UnitCaption("Unit", 2048.0f, false), "Unit: ( x10e-3 ) V");
    EXPECT_EQ(UnitCaption("Unit", 5.0f, false), "Unit: V");
    EXPECT_EQ(UnitCaption("Unit", 2048.0f, true), "Unit: dB");
}

TEST(WaveLayout, TimeLabelsForAZoom)
{
    const auto half = TimeLabels(0, 2048, 10000, 2.0f);
    ASSERT_EQ(half.size(), 11u);
    EXPECT_EQ(half.front(), "0.000");
    EXPECT_EQ(half.back(), "0.103");
    // A first sample shifts every label by its time.
    const auto shifted = TimeLabels(1000, 2048, 10000, 1.0f);
    EXPECT_EQ(shifted.front(), "0.100");
    EXPECT_EQ(shifted.back(), "0.305");
    const Span s = VisibleSpan(0, 2048, 2.0f);
    EXPECT_EQ(s.end, 1024);
    // Shown beyond the end: the span stops at the last sample.
    EXPECT_EQ(VisibleSpan(1500, 2048, 1.0f).end, 2048);
}

// Eleven labels 35 pixels wide, 3 kept clear, spread over the strip: label k is centred on
// left + width x k / 10, the last ends at the right edge.
TEST(WaveLayout, ANarrowStripLeavesOutTheAxisLabelsThatWouldRunIntoOthers)
{
    const std::vector<int> widths(11, 35);
    const auto shownOver = [&](int left, int right) {
        const std::vector<int> at = AxisLabelPlaces(left, right, 11);
        EXPECT_EQ(at.front(), left);
        EXPECT_EQ(at.back(), right);
        const std::vector<bool> shown = ShownAxisLabels(at, widths, 3);
        std::vector<int> drawn;
        for (size_t k = 0; k < shown.size(); ++k)
            if (shown[k])
                drawn.push_back(int(k));
        return drawn;
    };
    // 1000 wide: every label has room.
    EXPECT_EQ(shownOver(50, 1050), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // 320 wide, labels 32 apart: label 1 ([15, 50]) would touch label 0 ([-17, 18]), label 9
    // ([271, 306]) the last ([285, 320]): every second one is drawn.
    EXPECT_EQ(shownOver(0, 320), (std::vector<int>{0, 2, 4, 6, 8, 10}));
    // 100 wide: label 4 ([23, 58]) is the only one between the first and the last.
    EXPECT_EQ(shownOver(0, 100), (std::vector<int>{0, 4, 10}));
    // Narrower than two labels: the last alone.
    EXPECT_EQ(shownOver(0, 30), (std::vector<int>{10}));
}

TEST(WaveLayout, CaptionsOfAWaveform)
{
    WaveRecord w{};
    w.wallClock.wDay = 3;
    w.wallClock.wHour = 4;
    w.wallClock.wMinute = 5;
    w.wallClock.wSecond = 6;
    w.wallClock.wMilliseconds = 7;
    w.timeNs = 12345678901ull;
    EXPECT_EQ(ChannelCaption(5), "CH:  5");
    EXPECT_EQ(TimeCaption(w), "  T:  3: 4:05:06:007 678901");
}

TEST(WaveLayout, DragZoom)
{
    TextMetrics m{8, 16};
    const std::vector<StripBox> strips = {{56, 32, 1056, 232}, {56, 240, 1056, 440}};
    const std::vector<Zoom> zooms = {{100.0f, 1.0f, 0}, {100.0f, 1.0f, 0}};
    const std::vector<uint32_t> counts = {2000, 2000};

    // Right and slightly down over 100 of 1000 pixels: ten times, starting under the press.
    DragResult r = DragZoom({156, 100}, {256, 120}, strips, zooms, counts, m);
    EXPECT_EQ(r.kind, DragResult::Horizontal);
    EXPECT_FLOAT_EQ(r.zoom.horizontal, 10.0f);
    EXPECT_EQ(r.zoom.first, 200);
    EXPECT_EQ(r.range.First, 201);
    EXPECT_EQ(r.range.Last, 401);

    // Mostly down on a 200-pixel strip: the vertical scale grows by 200 / 80.
    r = DragZoom({156, 100}, {166, 180}, strips, zooms, counts, m);
    EXPECT_EQ(r.kind, DragResult::Vertical);
    EXPECT_FLOAT_EQ(r.zoom.vertical, 250.0f);

    // To the left: everything back, the event names the whole waveform.
    r = DragZoom({500, 100}, {300, 100}, strips, zooms, counts, m);
    EXPECT_EQ(r.kind, DragResult::ZoomOut);
    EXPECT_EQ(r.range.First, 1);
    EXPECT_EQ(r.range.Last, 2000);

    // Too little movement, or a zoom beyond 800: nothing.
    EXPECT_EQ(DragZoom({156, 100}, {164, 108}, strips, zooms, counts, m).kind, DragResult::None);
    const std::vector<Zoom> deep = {{100.0f, 100.0f, 0}, {100.0f, 100.0f, 0}};
    EXPECT_EQ(DragZoom({156, 100}, {168, 100}, strips, deep, counts, m).kind, DragResult::None);

    // A press five pixels left of a strip starts on its edge.
    r = DragZoom({51, 100}, {151, 100}, strips, zooms, counts, m);
    EXPECT_EQ(r.kind, DragResult::Horizontal);
    EXPECT_EQ(r.zoom.first, 0);

    // The second strip zooms too, and the result is for every strip.
    r = DragZoom({156, 300}, {656, 300}, strips, zooms, counts, m);
    EXPECT_EQ(r.strip, 1);
    EXPECT_FLOAT_EQ(r.zoom.horizontal, 2.0f);
}

TEST(WaveLayout, NavigationNumbersAndSlider)
{
    struct Case {
        int how;
        uint32_t number, last, saved, expect;
    };
    const Case cases[] = {
        {0, 0, 300, 500, 1},   {1, 0, 300, 500, 299}, {1, 0, 1, 500, 0},     {2, 500, 0, 500, 500},
        {2, 501, 0, 500, 0},   {2, 0, 0, 500, 0},     {3, 0, 499, 500, 500}, {3, 0, 500, 500, 0},
        {4, 0, 3, 500, 500},   {9, 0, 3, 500, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NavigateNumber(c.how, c.number, c.last, 0, c.saved).value_or(0), c.expect)
            << c.how << " " << c.number;
    EXPECT_EQ(SliderPosition(250, 0, 500), 100);
    EXPECT_EQ(SliderPosition(499, 0, 500), 199);
    EXPECT_EQ(SliderPosition(0, 0, 0), 0);

    // 600 waveforms held from 4294966896 (400 below the wrap): 1-based numbers 4294966897 to
    // 4294967295, then 0 (the waveform numbered 4294967295) and 1 to 200.
    constexpr uint32_t held = 4294966896u;
    struct WrapCase {
        int how;
        uint32_t number, last;
        std::optional<uint32_t> expect;
    };
    const WrapCase wrapped[] = {
        {0, 0, 5, 4294966897u},          {1, 0, 0, 4294967295u},          {1, 0, 1, 0u},
        {1, 0, held + 1, std::nullopt},  {2, 4294967000u, 0, 4294967000u}, {2, 0, 7, 0u},
        {2, 2147483648u, 0, std::nullopt}, {2, held, 0, std::nullopt},    {2, 201, 0, std::nullopt},
        {3, 0, 4294967295u, 0u},         {3, 0, 0, 1u},                   {3, 0, 200, std::nullopt},
        {4, 0, 3, 200u},
    };
    for (const WrapCase& c : wrapped)
        EXPECT_EQ(NavigateNumber(c.how, c.number, c.last, held, 200), c.expect) << c.how << " " << c.number << " " << c.last;
    EXPECT_EQ(SliderPosition(0, held, 200), 133);    // 400 of 600
    EXPECT_EQ(SliderPosition(200, held, 200), 200);
}

TEST(WaveLayout, WaveMatchesHitInIntegerNanoseconds)
{
    // A 2000-sample waveform at 1000 kHz lasts 2 ms; far beyond 16.8 ms a float loses the ns.
    WaveRecord w{};
    w.channel = 3;
    w.sampleCount = 2000;
    w.sampleRate = 1000;
    w.timeNs = 20000000000ull;
    HitRecord h{};
    h.channel = 3;
    struct Case {
        int64_t arrival, end;
        int channel;
        int expect;
    };
    const Case cases[] = {
        {2000000, 2100000, 3, 0},                  // arrives at the waveform's last ns
        {2000001, 2100000, 3, -1},                 // one ns after it ended
        {-100, 10, 3, 0},                          // the waveform starts inside the hit
        {-100, -10, 3, 1},                         // the hit ended before the waveform
        {199999999, 200000000, 7, -2},             // another channel, near
        {200000000, 200000001, 7, -1},             // another channel, 200 ms later
        {-200000000, -199999999, 7, 1},            // another channel, 200 ms earlier
    };
    for (const Case& c : cases) {
        h.channel = c.channel;
        h.arrivalNs = uint64_t(int64_t(w.timeNs) + c.arrival);
        h.endNs = uint64_t(int64_t(w.timeNs) + c.end);
        EXPECT_EQ(WaveMatchesHit(&w, &h), c.expect) << c.arrival << " ch " << c.channel;
    }
    EXPECT_EQ(WaveMatchesHit(nullptr, &h), -2);
    h.channel = 7;
    EXPECT_EQ(WaveMatchesHitSameChannel(&w, &h), -2);
}

TEST(WaveLayout, RecordDefaultsForAnEmptyHeader)
{
    WaveRecord w{};
    ApplyRecordDefaults(w);
    EXPECT_EQ(w.sampleCount, 2048u);
    EXPECT_EQ(w.sampleRate, 10000u);
    w.sampleCount = 12;
    w.sampleRate = 500;
    ApplyRecordDefaults(w);
    EXPECT_EQ(w.sampleCount, 12u);
    EXPECT_EQ(w.sampleRate, 500u);
}
