// The chart's layout, to the pixel, on a canvas with 8 x 16 pixel characters.
#include "ChartRecorder.h"
#include "Chart/ScChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace SIMPLE_CHART;
using chart_test::ChartRecorder;
using chart_test::Drawn;

namespace {

// 314 x 316 gives, with one series whose last y label is one character wide: area 12..302 x
// 12..310, plot bottom 268, plot height 256, y axis at 46 and a 256-pixel-wide plot.
constexpr ChartRect kOneSeriesRect{0, 0, 314, 316};
constexpr int kPlotLeft = 46;
constexpr int kPlotTop = 12;
constexpr int kPlotBottom = 268;

// x 0..4 and y 0..4 on that rectangle: 64 pixels per unit both ways.
void AddBars(CScSeries& s)
{
    s.YLimitMin = 0;
    s.YLimitMax = 4;
    s.AddPoint(0, 2);   // x exactly 0: no bar
    s.AddPoint(1, -1);  // below the y minimum: no bar
    s.AddPoint(2, 3);
    s.AddPoint(3, 100); // up to the y maximum
    s.AddPoint(4, 1);
}

} // namespace

TEST(ChartDraw, NothingWithoutSeries)
{
    CScChart chart;
    ChartRecorder canvas;
    chart.Draw(canvas, kOneSeriesRect);
    chart.DrawValueReadout(canvas, {100, 100});
    EXPECT_TRUE(canvas.drawn.empty());
}

TEST(ChartDraw, EmptySeriesGetsAxesFromZeroToFive)
{
    CScChart chart;
    chart.AddSeries(0, 0x0000FF, L"hits", 0, 0);
    chart.SetTitle(L"X:channel");
    chart.SetTitle(nullptr);
    ChartRecorder canvas;
    chart.Draw(canvas, kOneSeriesRect);

    // One series: no legend; its name stands turned beside its axis.
    EXPECT_TRUE(canvas.Of(Drawn::Frame).empty());
    ASSERT_EQ(canvas.Texts(ChartFont::Vertical), std::vector<std::wstring>{L"hits"});
    ASSERT_EQ(canvas.Texts(ChartFont::Title), std::vector<std::wstring>{L"X:channel"});
    const Drawn title = canvas.Of(Drawn::Text).front();
    EXPECT_EQ(title.rect, (ChartRect{12, 285, 302, 310}));
    EXPECT_EQ(title.align, AlignHCenter);

    // y 0..5 in 5 intervals; x 0..5 in 4 intervals of 2; the last x label is right-aligned against its tick.
    const std::vector<std::wstring> labels = canvas.Texts();
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"0", L"1", L"2", L"3", L"4", L"5", L"0", L"2", L"4", L"6"}));
    std::vector<Drawn> texts = canvas.Of(Drawn::Text);
    const Drawn& lastX = texts.back();
    EXPECT_EQ(lastX.rect, (ChartRect{302 - 16, kPlotBottom, 302, kPlotBottom + 22}));
    EXPECT_EQ(lastX.align, AlignRight);
    const Drawn& firstX = texts[texts.size() - 4];
    EXPECT_EQ(firstX.rect, (ChartRect{kPlotLeft - 40, kPlotBottom, kPlotLeft + 40, kPlotBottom + 22}));

    // The y axis line in the series colour and the x axis line in black.
    const std::vector<Drawn> lines = canvas.Of(Drawn::Line);
    const auto has = [&](ChartRect r, COLORREF c) {
        return std::any_of(lines.begin(), lines.end(), [&](const Drawn& d) { return d.rect == r && d.color == c; });
    };
    EXPECT_TRUE(has({kPlotLeft, kPlotBottom, kPlotLeft, kPlotTop}, 0x0000FF));
    EXPECT_TRUE(has({kPlotLeft, kPlotBottom, 302, kPlotBottom}, 0));
    EXPECT_TRUE(canvas.Of(Drawn::Fill).empty());
}

TEST(ChartDraw, BarsKeepToTheLimitsAndLabelWhereThereIsRoom)
{
    CScChart chart;
    const int i = chart.AddSeries(0, 0x00FF00, L"n", 0, 0);
    AddBars(*chart.Series(i));
    chart.Series(i)->ShowValues = 1;
    ChartRecorder canvas;
    chart.Draw(canvas, kOneSeriesRect);

    std::vector<ChartRect> bars;
    for (const Drawn& d : canvas.Of(Drawn::Fill))
        bars.push_back(d.rect);
    EXPECT_EQ(bars, (std::vector<ChartRect>{{166, 76, 182, kPlotBottom}, {230, kPlotTop, 246, kPlotBottom},
                                            {294, 204, 310, kPlotBottom}}));

    std::map<std::wstring, Drawn> values;
    const std::vector<Drawn> texts = canvas.Of(Drawn::Text);
    for (size_t k = texts.size() - 3; k < texts.size(); ++k)
        values[texts[k].text] = texts[k];
    ASSERT_EQ(values.size(), 3u);
    // Above its bar, centred.
    EXPECT_EQ(values[L"3"].rect, (ChartRect{14, 57, 334, 73}));
    EXPECT_EQ(values[L"3"].align, AlignHCenter);
    // The full bar has no room above and none to its right: left of it, right-aligned.
    EXPECT_EQ(values[L"4"].rect, (ChartRect{-94, kPlotTop, 226, kPlotTop + 16}));
    EXPECT_EQ(values[L"4"].align, AlignRight);

    const SeriesDrawRecord* r = chart.DrawRecord(i);
    EXPECT_EQ(r->PlotBox, (ChartRect{kPlotLeft, kPlotTop, 302, kPlotBottom}));
    EXPECT_DOUBLE_EQ(r->YScale, 1.0 / 64);
    EXPECT_DOUBLE_EQ(r->XScale, 1.0 / 64);
    EXPECT_EQ(r->YMax, 4);
    EXPECT_EQ(r->XMax, 4);
}

TEST(ChartDraw, MarkersAreSquaresAroundTheirPoints)
{
    CScChart chart;
    const int i = chart.AddSeries(2, 0x00FF00, L"n", 0, 0);
    AddBars(*chart.Series(i));
    ChartRecorder canvas;
    chart.Draw(canvas, kOneSeriesRect);
    std::vector<ChartRect> squares;
    for (const Drawn& d : canvas.Of(Drawn::Square))
        squares.push_back(d.rect);
    // x = 0 is a marker; y below the minimum is not; y above the maximum sits at it.
    EXPECT_EQ(squares, (std::vector<ChartRect>{{42, 136, 50, 144}, {170, 72, 178, 80}, {234, 8, 242, 16},
                                               {298, 200, 306, 208}}));
}

TEST(ChartDraw, LegendFramesTheNamesAndNarrowsThePlot)
{
    CScChart chart;
    chart.AddSeries(0, 0x0000FF, L"ab", 0, 0);
    chart.AddSeries(1, 0xFF0000, L"cdef", 0, 1);
    chart.AddSeries(7, 0x00FF00, L"z", 0, 0); // listed and given an axis, never plotted
    chart.Series(2)->AddPoint(1, 1);
    ChartRecorder canvas;
    chart.Draw(canvas, {0, 0, 600, 316});

    const std::vector<Drawn> frames = canvas.Of(Drawn::Frame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rect, (ChartRect{537, 12, 593, 86}));
    EXPECT_EQ(frames[0].width, 2);
    const std::vector<Drawn> texts = canvas.Of(Drawn::Text);
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0].rect, (ChartRect{556, 17, 588, 33}));
    EXPECT_EQ(texts[1].rect, (ChartRect{556, 41, 588, 57}));
    EXPECT_EQ(texts[1].color, 0xFF0000u);
    // Bar symbol: a square; line symbol: a 3-pixel stroke.
    EXPECT_EQ(canvas.Of(Drawn::Fill).front().rect, (ChartRect{542, 21, 550, 29}));
    const Drawn stroke = canvas.Of(Drawn::Line).front();
    EXPECT_EQ(stroke.rect, (ChartRect{542, 49, 550, 49}));
    EXPECT_EQ(stroke.width, 3);
    EXPECT_TRUE(canvas.Texts(ChartFont::Vertical).empty());

    // The plot ends left of the legend.
    EXPECT_EQ(chart.DrawRecord(2)->PlotBox.right, 0);
    EXPECT_EQ(chart.DrawRecord(0)->PlotBox.right, 0);
    EXPECT_EQ(canvas.Of(Drawn::Square).size(), 0u);
    EXPECT_EQ(canvas.Of(Drawn::Fill).size(), 1u);
    const auto lines = canvas.Of(Drawn::Line);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Drawn& d) { return d.color == 0 && d.rect.right == 524; }));
}

TEST(ChartDraw, LongLinesBecomeMinMaxStrokesPerColumn)
{
    const auto draw = [](bool undecimated) {
        CScChart chart;
        const int i = chart.AddSeries(1, 0xFF, L"v", 1, 1);
        for (int k = 0; k <= 40000; ++k)
            chart.Series(i)->AddPoint(k / 10000.0, 2 + 1.9 * std::sin(k * 0.37));
        chart.SetUndecimatedLines(undecimated);
        ChartRecorder canvas;
        chart.Draw(canvas, kOneSeriesRect);
        const std::vector<Drawn> lines = canvas.Of(Drawn::Polyline);
        EXPECT_EQ(lines.size(), 1u);
        return lines.empty() ? std::vector<ChartPoint>{} : lines[0].points;
    };
    const std::vector<ChartPoint> all = draw(true);
    const std::vector<ChartPoint> fast = draw(false);
    ASSERT_EQ(all.size(), 40001u);
    EXPECT_LE(fast.size(), 4u * 257u);

    // Per column: the same first and last point and the same vertical extent.
    struct Column {
        int first, last, low, high;
    };
    const auto columns = [](const std::vector<ChartPoint>& points) {
        std::map<int, Column> out;
        for (const ChartPoint& p : points) {
            auto [it, added] = out.try_emplace(p.x, Column{p.y, p.y, p.y, p.y});
            it->second.last = p.y;
            it->second.low = std::min(it->second.low, p.y);
            it->second.high = std::max(it->second.high, p.y);
        }
        return out;
    };
    const auto a = columns(all);
    const auto b = columns(fast);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [x, c] : a) {
        SCOPED_TRACE(x);
        const Column& d = b.at(x);
        EXPECT_EQ(c.first, d.first);
        EXPECT_EQ(c.last, d.last);
        EXPECT_EQ(c.low, d.low);
        EXPECT_EQ(c.high, d.high);
    }
}

TEST(ChartDraw, ReadoutPrintsEachPlottedSeriesAtTheMouseHeight)
{
    CScChart chart;
    const int i = chart.AddSeries(0, 0x00FF00, L"n", 0, 0);
    AddBars(*chart.Series(i));
    ChartRecorder before;
    chart.DrawValueReadout(before, {100, 140}); // nothing drawn yet
    EXPECT_TRUE(before.drawn.empty());

    ChartRecorder canvas;
    chart.Draw(canvas, kOneSeriesRect);
    ChartRecorder readout;
    chart.DrawValueReadout(readout, {5, 140});
    ASSERT_EQ(readout.drawn.size(), 1u);
    EXPECT_EQ(readout.drawn[0].text, L"n:  2");
    EXPECT_EQ(readout.drawn[0].rect.left, kPlotLeft + 8);
    EXPECT_EQ(readout.drawn[0].rect.top, kPlotTop);

    for (int y : {kPlotTop - 1, kPlotBottom + 1}) {
        ChartRecorder outside;
        chart.DrawValueReadout(outside, {100, y});
        EXPECT_TRUE(outside.drawn.empty()) << y;
    }
}

TEST(ChartDraw, SeriesWhoseAxisDoesNotFitAreLeftOut)
{
    CScChart chart;
    for (const wchar_t* name : {L"a", L"b", L"c"}) {
        const int i = chart.AddSeries(0, 0x0000FF, name, 0, 0);
        chart.Series(i)->AddPoint(1, 3);
        chart.Series(i)->AddPoint(2, 4);
    }
    ChartRecorder canvas;
    // After the legend 56 pixels remain: two axes of 17 + 3 pixels fit, the third does not.
    chart.Draw(canvas, {0, 0, 120, 316});
    EXPECT_EQ(chart.DrawRecord(0)->PlotBox, (ChartRect{49, 12, 68, 268}));
    EXPECT_EQ(chart.DrawRecord(1)->PlotBox, (ChartRect{49, 12, 68, 268}));
    EXPECT_EQ(chart.DrawRecord(2)->YScale, 0);
    EXPECT_EQ(chart.DrawRecord(2)->XMax, 0);
    // Three legend squares and two bars for each of the first two series.
    EXPECT_EQ(canvas.Of(Drawn::Fill).size(), 3u + 4u);
    ChartRecorder readout;
    chart.DrawValueReadout(readout, {60, 100});
    EXPECT_EQ(readout.Texts().size(), 2u);
}

// The read-out refers to the last drawing, also one that ended before any axis was made.
TEST(ChartDraw, ADrawingWithoutRoomLeavesNoReadout)
{
    // 60 pixels high: the plot bottom meets the area top. 20 x 20: no area inside the margins.
    for (const ChartRect small : {ChartRect{0, 0, 314, 60}, ChartRect{0, 0, 20, 20}}) {
        SCOPED_TRACE(small.bottom);
        CScChart chart;
        AddBars(*chart.Series(chart.AddSeries(0, 0x00FF00, L"n", 0, 0)));
        ChartRecorder canvas;
        chart.Draw(canvas, kOneSeriesRect);
        ChartRecorder shown;
        chart.DrawValueReadout(shown, {5, 140});
        ASSERT_EQ(shown.drawn.size(), 1u);

        ChartRecorder cramped;
        chart.Draw(cramped, small);
        ChartRecorder readout;
        chart.DrawValueReadout(readout, {5, 140});
        EXPECT_TRUE(readout.drawn.empty());
        EXPECT_EQ(chart.DrawRecord(0)->YScale, 0.0);
    }
}

// A time label under the first tick is wider than its box: it is moved right until it starts
// at the frame's left edge, whole, instead of hanging out of the frame; where the frame has
// room for it (a wide y axis puts the tick further right), its box is its own width, centred
// on the tick, since the canvas clips a text to its box. Labels that fit stay in their boxes.
TEST(ChartDraw, ALongXLabelStaysWholeInsideTheFrame)
{
    const struct {
        double yMax;
        ChartRect frame;
        ChartRect first;
    } cases[] = {
        // The one-series rectangle 100 pixels to the right: the first tick stands at 146.
        // Wanted from 146 - 19 * 8 / 2 = 70; held at the frame's 100, its own 152 pixels wide.
        {1, {100, 0, 414, 316}, {100, kPlotBottom, 252, kPlotBottom + 22}},
        // y labels up to "100000": the axis at 12 + 48 + 9 + 17 = 86, the first tick there; the
        // label from 86 - 76 = 10 to 162, inside the frame from 0.
        {100000, {0, 0, 354, 316}, {10, kPlotBottom, 162, kPlotBottom + 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yMax);
        CScChart chart;
        const int i = chart.AddSeries(1, 0x0000FF, L"n", 0, 0);
        CScSeries& s = *chart.Series(i);
        s.AddPoint(0, 0);
        s.AddPoint(20, c.yMax);
        s.SetXLabel(0, L"2026-12-16 18:45:12");
        s.SetXLabel(20, L"18:45:32");
        ChartRecorder canvas;
        chart.Draw(canvas, c.frame);
        const std::vector<Drawn> texts = canvas.Of(Drawn::Text);
        const auto find = [&](const std::wstring& text) {
            return *std::find_if(texts.begin(), texts.end(), [&](const Drawn& d) { return d.text == text; });
        };
        EXPECT_EQ(find(L"2026-12-16 18:45:12").rect, c.first);
        // Right-aligned against the last tick, 64 pixels wide: inside already.
        const int lastTick = c.frame.right - 12;
        EXPECT_EQ(find(L"18:45:32").rect, (ChartRect{lastTick - 128, kPlotBottom, lastTick, kPlotBottom + 22}));
        EXPECT_EQ(find(L"18:45:32").align, AlignRight);
    }
}

// Time labels are drawn whole, and one that would run into the label drawn before it (with a
// character's room between) is left out, the last one too. 500 pixels: ticks every 10 s at
// 46, 119, 193, 267, 340, 414 and 488; the start label takes 0..152, so 10 s (87..151) is left
// out, 20 s to 50 s are drawn from 161, 235, 308 and 382, and 60 s (424..488) meets 50 s (..446).
TEST(ChartDraw, TimeLabelsThatWouldOverlapTheOneBeforeAreLeftOut)
{
    CScChart chart;
    const int i = chart.AddSeries(1, 0x0000FF, L"n", 0, 0);
    CScSeries& s = *chart.Series(i);
    s.AddPoint(0, 0);
    s.AddPoint(60, 1);
    s.SetXLabel(0, L"2026-12-16 18:45:12");
    for (int t = 10; t <= 60; t += 10) {
        const int second = (12 + t) % 60;
        s.SetXLabel(t, L"18:45:" + std::wstring(second < 10 ? L"0" : L"") + std::to_wstring(second));
    }
    ChartRecorder canvas;
    chart.Draw(canvas, {0, 0, 500, 316});
    std::map<std::wstring, int> left;
    for (const Drawn& d : canvas.Of(Drawn::Text))
        if (d.rect.top == kPlotBottom)
            left[d.text] = d.rect.left + (d.align == AlignHCenter
                                              ? (d.rect.right - d.rect.left - 8 * static_cast<int>(d.text.size())) / 2
                                              : 0);
    const std::map<std::wstring, int> expected = {
        {L"2026-12-16 18:45:12", 0}, {L"18:45:32", 161}, {L"18:45:42", 235}, {L"18:45:52", 308}, {L"18:45:02", 382}};
    EXPECT_EQ(left, expected);
}

// Seven tenths of a character width and 1.4 character heights are whole pixels counted exactly:
// with 90 x 45 characters both are 63, where 0.7 * 90 and 1.4 * 45 in doubles fall just below.
TEST(ChartDraw, FractionsOfACharacterAreCountedInWholePixels)
{
    struct BigCharacters : ChartRecorder {
        ChartSize CharSize() override { return {90, 45}; }
    };
    CScChart chart;
    chart.AddSeries(0, 0x0000FF, L"ab", 0, 0);
    chart.AddSeries(1, 0xFF0000, L"cd", 0, 0);
    chart.Series(0)->AddPoint(1, 1);
    BigCharacters canvas;
    chart.Draw(canvas, {0, 0, 4000, 3000});

    // Margin trunc(0.8 * 45) = 36: area 36..3964 x 36..2982. Names 16 wide from 3948; symbols
    // 3786..3876; rows at 36 + 63 and 99 + 45 + 22, the last ending at 211.
    const std::vector<Drawn> texts = canvas.Of(Drawn::Text);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].rect, (ChartRect{3948, 99, 3964, 144}));
    EXPECT_EQ(texts[1].rect, (ChartRect{3948, 166, 3964, 211}));
    const std::vector<Drawn> frames = canvas.Of(Drawn::Frame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rect, (ChartRect{3786 - 63, 36, 3964 + 63, 211 + 63}));
    // Plot bottom 2982 - 72 - 49 = 2861; the x labels end 63 below it.
    EXPECT_EQ(texts.back().rect.top, 2861);
    EXPECT_EQ(texts.back().rect.bottom, 2861 + 63);
}
