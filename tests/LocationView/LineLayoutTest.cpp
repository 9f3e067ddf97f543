// The linear views' arithmetic: rows of sensors, placements along the line, histogram keys,
// bins and marks, the drawing layout and the legacy view's scales, in numbers worked by hand.
#include <gtest/gtest.h>

#include <limits>

#include "LocationView/LinearLayout.h"

namespace {

struct RowsCase {
    int32_t count, rowsMinus1;
    bool continuous;
    std::vector<std::pair<int32_t, int32_t>> rows; // the drawn rows
};

TEST(LineLayout, RowsBySensorCountAndRowCount)
{
    const RowsCase cases[] = {
        {5, 0, false, {{0, 4}}},
        {10, 1, false, {{0, 4}, {5, 9}}},
        {10, 1, true, {{0, 5}, {5, 9}}},
        {11, 1, false, {{0, 5}, {6, 10}}},
        {12, 3, false, {{0, 2}, {3, 5}, {6, 8}, {9, 11}}},
        {7, 2, true, {{0, 3}, {3, 5}, {5, 6}}},
        // Fewer than two sensors a row: one row of all of them, the others unset.
        {5, 2, false, {{0, 4}, {0, 0}, {0, 0}}},
    };
    for (const RowsCase& c : cases) {
        LineRowRanges rows;
        ComputeLineRows(c.count, c.rowsMinus1, c.continuous, rows);
        for (size_t r = 0; r < c.rows.size(); ++r) {
            EXPECT_EQ(rows.first[r], c.rows[r].first) << c.count << " in " << c.rowsMinus1 + 1 << " row " << r;
            EXPECT_EQ(rows.last[r], c.rows[r].second) << c.count << " in " << c.rowsMinus1 + 1 << " row " << r;
        }
    }
}

TEST(LineLayout, SensorsSpacedAlongTheLine)
{
    struct Case {
        int32_t length, count;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {4000, 5, {0, 1000, 2000, 3000, 4000}},
        {1000, 4, {0, 333, 666, 999}},
        {1001, 3, {0, 500, 1000}},
    };
    for (const Case& c : cases) {
        LocationGeometry g;
        g.XLen = c.length;
        g.Placements[7].id = 99; // left from an earlier layout
        ASSERT_EQ(PlaceLineSensors(g, c.count, [](int k) { return 10 + k; }), 1);
        for (size_t j = 0; j < c.xs.size(); ++j) {
            EXPECT_EQ(g.Placements[j].x, c.xs[j]) << c.length << "/" << c.count;
            EXPECT_EQ(g.Placements[j].id, static_cast<int32_t>(11 + j));
        }
        EXPECT_EQ(g.Placements[7].id, 0);
    }
    LocationGeometry g;
    g.XLen = 4000;
    for (int32_t refused : {1, 129})
        EXPECT_EQ(PlaceLineSensors(g, refused, [](int k) { return k; }), 0) << refused;
    g.XLen = 9;
    EXPECT_EQ(PlaceLineSensors(g, 5, [](int k) { return k; }), 0);
}

LocationGeometry FiveSensors()
{
    LocationGeometry g;
    g.XLen = 4000;
    PlaceLineSensors(g, 5, [](int k) { return k; });
    return g;
}

LocatedLineEvent At(double x)
{
    LocatedLineEvent e;
    e.x = x;
    return e;
}

TEST(LineLayout, HistogramKeysRowsAndBins)
{
    EXPECT_EQ(LineHistogramKey(1499.7), 1499);
    EXPECT_EQ(LineHistogramKey(1499.2), 1499);
    EXPECT_EQ(LineHistogramKey(-0.5), 0);

    const LocationGeometry g = FiveSensors();
    LineRowRanges rows;
    ComputeLineRows(5, 1, false, rows); // 5 in 2 rows: 0 ... 2000 and 3000 ... 4000
    ASSERT_EQ(rows.last[0], 2);
    ASSERT_EQ(rows.first[1], 3);
    LineHistogram h;
    // 2500.5 lies between the rows and 4000.5 past the line: both left out.
    EXPECT_EQ(h.Add({At(1499.7), At(1499.2), At(20.0), At(2500.5), At(3500.5), At(4000.5)}, rows, g), 4);
    EXPECT_EQ(h.EventsCount(), 4);
    EXPECT_EQ(h.RowMap(0).size(), 2u);
    EXPECT_EQ(h.RowMap(0).at(1499).events.size(), 2u);
    EXPECT_EQ(h.RowMap(1).size(), 1u);
    EXPECT_EQ(h.Add({At(3500.9), At(4000.0)}, rows, g), 2);
    EXPECT_EQ(h.RowMaximum(0), 2);
    EXPECT_EQ(h.RowMaximum(1), 2);

    // Bins 100 mm wide: (3400, 3500] holds key 3500, (3900, 4000] key 4000; centres cut.
    const std::vector<LineBin> bins = h.Bins(1, 100.0);
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(bins[0].index, 35);
    EXPECT_EQ(bins[0].centre, 3450);
    EXPECT_EQ(bins[0].total, 2);
    EXPECT_EQ(bins[1].centre, 3950);
    EXPECT_EQ(bins[1].total, 1);
    // Keys 0 and 20 share the first bin of 33.5 mm, centred at 16.75 cut to 16.
    h.Add({At(0.0)}, rows, g);
    const std::vector<LineBin> first = h.Bins(0, 33.5);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].total, 2);
    EXPECT_EQ(first[0].centre, 16);
    EXPECT_EQ(first[1].index, 45);
    EXPECT_EQ(first[1].total, 2);

    // Marks are half-open: lo <= key < hi.
    EXPECT_EQ(h.Mark(1, 3500.0, 4000.0).size(), 2u);
    EXPECT_TRUE(h.Bins(1, 100.0)[0].marked);
    EXPECT_FALSE(h.Bins(1, 100.0)[1].marked);
    EXPECT_TRUE(h.Unmark());
    EXPECT_FALSE(h.Unmark());
    h.Clear();
    EXPECT_EQ(h.EventsCount(), 0);
    EXPECT_EQ(h.RowMaximum(0), 0);
    EXPECT_TRUE(h.RowMap(1).empty());
}

TEST(LineLayout, SelectionBandsAndRanges)
{
    double lo = 0, hi = 0;
    LineBinAround(1499.0, 33.5, lo, hi); // bin 45: (1474, 1507.5]
    EXPECT_DOUBLE_EQ(lo, 1474.0);
    EXPECT_DOUBLE_EQ(hi, 1507.5);
    LineBinAround(0.0, 33.5, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 0.0);
    EXPECT_DOUBLE_EQ(hi, 33.5);

    struct Case {
        double pos;
        int32_t width;
        double start, end;
    };
    const Case cases[] = {
        {50.0, 200, 0.0, 200.0},       // shifted right to the row's start
        {1000.7, 200, 900.0, 1100.0},  // cut to whole millimetres
        {3950.0, 200, 3800.0, 4000.0}, // shifted left to the row's end
        {1000.0, 201, 900.0, 1100.0},  // half the width by integer division
    };
    for (const Case& c : cases) {
        double start = 0, end = 0;
        LineRangeAround(c.pos, c.width, 0.0, 4000.0, start, end);
        EXPECT_DOUBLE_EQ(start, c.start) << c.pos;
        EXPECT_DOUBLE_EQ(end, c.end) << c.pos;
    }
}

TEST(LineLayout, DrawLayoutOfOneAndTwoRows)
{
    const LocationGeometry g = FiveSensors();
    LineRowRanges rows;
    ComputeLineRows(5, 0, false, rows);
    // 1000 x 600 pixels, an 8 x 16 cell: margins 24; H = 600 - 64 = 536; usable = (568 - 80) x 0.95
    // = 463; one row: pitch 463 x 0.75 = 347, columns 347 - 40 = 307 high; baseline 536 - 16.
    const LineDrawLayout one(1000, 600, 8, 16, 1, rows, g);
    EXPECT_EQ(one.left, 24);
    EXPECT_EQ(one.right, 24);
    EXPECT_EQ(one.base, 536);
    EXPECT_EQ(one.rowPitch, 347);
    EXPECT_EQ(one.columnHeight, 307);
    EXPECT_EQ(one.baseline[0], 520);
    EXPECT_DOUBLE_EQ(one.scale[0], 952.0 / 4000.0);
    const int sensorsAt[] = {24, 262, 500, 738, 976};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(one.Pixel(0, g.Placements[i].x), sensorsAt[i]);
    // Pixel 262 reads 1000 mm; the band is above the baseline by the columns, below by a line.
    EXPECT_NEAR(one.Position(0, 262), 1000.0, 1e-9);
    EXPECT_EQ(one.RowAt(520 - 306), 0);
    EXPECT_EQ(one.RowAt(520 - 307), -1);
    EXPECT_EQ(one.RowAt(535), 0);
    EXPECT_EQ(one.RowAt(536), -1);
    // Columns of one cell each up to a peak of 30; above, the peak fills 90 % of the height.
    EXPECT_DOUBLE_EQ(one.ColumnScale(30), 1.0);
    EXPECT_DOUBLE_EQ(one.ColumnScale(40), (0.9 * 307 - 16) / (8.0 * 40));

    // Ten sensors in two rows: pitch 463 div 2 = 231, baselines 552 and 321.
    LocationGeometry ten;
    ten.XLen = 9000;
    PlaceLineSensors(ten, 10, [](int k) { return k; });
    ComputeLineRows(10, 1, false, rows);
    const LineDrawLayout two(1000, 600, 8, 16, 2, rows, ten);
    EXPECT_EQ(two.rowPitch, 231);
    EXPECT_EQ(two.columnHeight, 191);
    EXPECT_EQ(two.baseline[0], 552);
    EXPECT_EQ(two.baseline[1], 321);
    EXPECT_EQ(two.Pixel(1, 5000.0), 24);
    EXPECT_EQ(two.Pixel(1, 9000.0), 976);
}

TEST(LineLayout, ARowUnderFiveMillimetresHasNoScale)
{
    LocationGeometry g;
    g.XLen = 4000;
    g.Placements[0] = {0.0, 0.0, 0.0, 1};
    g.Placements[1] = {4.0, 0.0, 0.0, 2};
    LineRowRanges rows;
    ComputeLineRows(2, 0, false, rows);
    const LineDrawLayout layout(1000, 600, 8, 16, 1, rows, g);
    EXPECT_EQ(layout.baseline[0], 520);
    EXPECT_EQ(layout.scale[0], 0.0);
    EXPECT_EQ(layout.RowAt(500), -1) << "no row to read a position from";
}

TEST(LineLayout, LegacyScales)
{
    // 1000 pixels: 4000 mm over 920 pixels from the 40-pixel margin.
    const LegacyLineScales s(1000, 600, 0, 4000.0);
    EXPECT_EQ(s.axisY, 500);
    EXPECT_EQ(s.plotHeight, 470);
    EXPECT_FLOAT_EQ(s.xScale, 4000.0f / 920.0f);
    const int sensors[] = {40, 270, 500, 730, 960};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.X(1000.0 * i), sensors[i]);
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ(s.X(s.axisEnd * k / 10), 40 + 92 * k) << k;

    // M = 1: ticks 1 to 9 are worth 0 and lie on the axis, tick 10 at the top of the plot.
    const LegacyLineScales one(1000, 600, 1, 4000.0);
    for (int k = 1; k <= 9; ++k)
        EXPECT_EQ(one.TickY(1 * k / 10), 500);
    EXPECT_EQ(one.TickY(1), 30);
    EXPECT_EQ(one.Height(1), 470);

    // A client too small to scale: nothing divides by zero and nothing is drawn off the axis.
    for (const auto& [w, h] : {std::pair{80, 600}, std::pair{1000, 130}, std::pair{10, 10}}) {
        const LegacyLineScales tiny(w, h, 5, 4000.0);
        if (w <= 80) {
            EXPECT_EQ(tiny.X(2000.0), 40) << w << "x" << h;
        }
        if (h <= 130) {
            EXPECT_EQ(tiny.Height(5), 0);
            EXPECT_EQ(tiny.TickY(5), tiny.axisY);
        }
    }
}

} // namespace
