/*
 * Checks the geometry of the filter plot without painting it. Compose turns settings, values, the
 * window size and the character size into a scene of grid lines, labels and curve points, which
 * the tests compare by number. They share one setup: a 360 x 240 window with characters 12 high
 * and 6 wide, giving a plot from 30 to 330 across and 30 to 210 down. Expected pixels are worked
 * out from those figures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "FilterResponse/FilterPlot.h"

using namespace filterplot;

namespace {

// Matches the whole text, so "5.00" is not found in "-5.00".
bool HasLabel(const Scene& scene, const std::string& text)
{
    return std::any_of(scene.labels.begin(), scene.labels.end(), [&](const Label& l) { return l.text == text; });
}

} // namespace

TEST(FilterPlot, PlotAreaIsMultiplesOfTenInsideThirtyPixelMargins)
{
    // 365 - 60 leaves 305, cut to 300, and 248 - 60 leaves 188, cut to 180. The 5 spare columns go
    // to the left margin and the 8 spare rows go below the plot.
    EXPECT_EQ(PlotArea(365, 248), (Rect{35, 30, 335, 210}));
    EXPECT_EQ(PlotArea(360, 240), (Rect{30, 30, 330, 210}));
}

TEST(FilterPlot, WaveformAxesFollowTheScale)
{
    Settings s;
    s.axisStart = 0.0;
    s.axisEnd = 2.0;
    s.scale = 2.0;
    const Scene scene = Compose(s, {}, 360, 240, 12, 6);
    EXPECT_EQ(scene.grid.size(), 22u) << "11 vertical and 11 horizontal lines";
    // A scale of 2 divides the 10 V range, giving 5 V at either end.
    EXPECT_TRUE(HasLabel(scene, "5.00"));
    EXPECT_TRUE(HasLabel(scene, "-5.00"));
    EXPECT_TRUE(HasLabel(scene, "Unit: V"));
    EXPECT_TRUE(HasLabel(scene, "1.00")) << "the middle of 0..2 ms";
    const auto ms = std::find_if(scene.labels.begin(), scene.labels.end(), [](const Label& l) { return l.text == "Unit: ms"; });
    ASSERT_NE(ms, scene.labels.end());
    // "Unit: ms" has 8 characters of 6 pixels, so the label ends at the window's right edge.
    EXPECT_EQ(ms->x, 360 - 8 * 6);
    EXPECT_EQ(ms->y, 240 - 12);
    EXPECT_TRUE(scene.curve.empty()) << "without values only the grid and labels";
}

TEST(FilterPlot, ResponseMarkersAndGridByFilterType)
{
    Settings s;
    s.waveform = false;
    s.fullScale = 1000.0;
    s.lowPass = 100.0;
    s.lowStop = 200.0;
    s.highPass = 500.0;
    s.highStop = 400.0;
    s.axisEnd = 1000.0;
    const std::vector<double> values = {0.0, 1.0, 0.5};

    s.filterType = 0;
    Scene none = Compose(s, values, 360, 240, 12, 6);
    EXPECT_TRUE(none.grid.empty());
    EXPECT_TRUE(none.labels.empty());
    EXPECT_FALSE(none.curve.empty()) << "the curve is still drawn";

    s.filterType = 1;
    Scene low = Compose(s, values, 360, 240, 12, 6);
    EXPECT_EQ(low.grid.size(), 12u);
    EXPECT_TRUE(HasLabel(low, "LP") && HasLabel(low, "LS"));
    EXPECT_FALSE(HasLabel(low, "HP") || HasLabel(low, "HS"));
    const auto lp = std::find_if(low.labels.begin(), low.labels.end(), [](const Label& l) { return l.text == "LP"; });
    // 100 of 1000 is 30 pixels into the 300 wide plot. Taking off 6, half the width of the two
    // letters, centres the label on its line at 60.
    EXPECT_EQ(lp->x, 100 * 300 / 1000 + 30 - 6);

    s.filterType = 4;
    Scene all = Compose(s, values, 360, 240, 12, 6);
    EXPECT_TRUE(HasLabel(all, "HP") && HasLabel(all, "HS") && HasLabel(all, "1000.00"));
}

TEST(FilterPlot, FewValuesAreJoinedPointToPoint)
{
    Settings s; // waveform, +-10 V
    std::vector<double> values(100, 0.0);
    values[1] = 10.0;
    const Scene scene = Compose(s, values, 360, 240, 12, 6); // plot 300 x 180
    ASSERT_EQ(scene.curve.size(), 100u);
    EXPECT_EQ(scene.curve[0], (Point{30, 120})) << "0 V in the middle";
    EXPECT_EQ(scene.curve[1], (Point{33, 30})) << "+10 V on top, 3 pixels on";
    // 100 values over 300 pixels stand 3 apart, so the last point is 3 short of the right edge.
    EXPECT_EQ(scene.curve[99].x, 30 + 297);
}

TEST(FilterPlot, ManyValuesAreOneMinMaxStrokePerColumn)
{
    Settings s;
    s.waveform = false;
    std::vector<double> values(3000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = std::sin(static_cast<double>(i) * 0.01);
    values[5] = 3.0;   // inside the first stroke
    values[2995] = 9.0; // after the last one: never drawn, but it scales the range
    const Scene scene = Compose(s, values, 360, 240, 12, 6);
    // 3000 values over 300 columns make 10 per column. One starting point is followed by 299
    // strokes of two points, the maximum first; the last stroke ends at value 2990.
    ASSERT_EQ(scene.curve.size(), 1u + 2u * 299u);
    EXPECT_EQ(scene.curve[1].x, 31);
    EXPECT_EQ(scene.curve[2].x, 31);
    const Rect& p = scene.plot;
    // The range runs from the largest value, 9, down to the smaller of 0 and the minimum, here
    // about -1. So 3.0 lands near 6 / 10 * 180 + 30 = 138. The cast truncates, and the expected
    // pixels depend on that.
    const auto y = [&](double v) { return static_cast<int>((9.0 - v) / (9.0 - std::min(0.0, *std::min_element(values.begin(), values.end()))) * p.Height() + p.top); };
    EXPECT_EQ(scene.curve[1].y, y(3.0)) << "the maximum of values 1 to 10";
    EXPECT_EQ(scene.curve[2].y, y(values[1])) << "the minimum of values 1 to 10";
    EXPECT_EQ(scene.curve.back().x, 30 + 299);
    // y(9.0) is the top of the plot, so a point drawn for that value would fail the strict
    // comparison.
    for (const Point& pt : scene.curve)
        EXPECT_GT(pt.y, y(9.0)) << "value 2995 is not drawn";
}

TEST(FilterPlot, AllZeroResponseIsAFlatLine)
{
    Settings s;
    s.waveform = false;
    const Scene scene = Compose(s, std::vector<double>(10, 0.0), 360, 240, 12, 6);
    // Highest and lowest value are equal here, so there is no span to scale by; the line is
    // expected halfway between 30 and 210.
    for (const Point& pt : scene.curve)
        EXPECT_EQ(pt.y, 120);
}
