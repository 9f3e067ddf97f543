/*
 * These tests check numerical and text results of the pair calculations, hyperbola tracing and
 * graph scaling against small cases with known answers. Lengths are in mm and times in µs, so a
 * speed of 5000 m/s is 5 mm per µs. The graph tests repeat one cycle: Rescale builds a scale from
 * the window size, zoom factors and points, SetPan shifts it, and ZoomInto turns a pixel band into
 * new factors and pan. Those go back through Rescale and then SetPan before positions in the new
 * view are read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BreskoFixtures.h"
#include "BreskoStrings.h"
#include "HyperbolaGeometry.h"
#include "LocationGeometry.h"
#include "PairGeometry.h"

using namespace bresko;
using namespace bresko_test;

TEST(PairGeometry, PairsInOrderAndCountGrowsWithSensors)
{
    const std::vector<SensorPair> pairs = PairsOf(4);
    const std::vector<std::pair<int, int>> expected{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    // Stops the test on a size mismatch, because the loop below indexes expected by the positions
    // of pairs.
    ASSERT_EQ(pairs.size(), expected.size());
    for (size_t k = 0; k < pairs.size(); ++k)
        EXPECT_EQ(std::make_pair(pairs[k].i, pairs[k].j), expected[k]) << k;
    // n sensors give n(n-1)/2 pairs, so fewer than two give none and 15 give 15 * 14 / 2 = 105.
    EXPECT_EQ(PairCount(1), 0);
    EXPECT_EQ(PairCount(0), 0);
    EXPECT_EQ(PairCount(15), 105);
    EXPECT_EQ(PairsOf(15).size(), 105u);
}

TEST(PairGeometry, RecordFoundInEitherOrderFirstMatchWins)
{
    const std::vector<HYPERBOLA> records{Record(5, 6, 1), Record(7, 5, 2), Record(5, 7, 3)};
    EXPECT_EQ(FindRecord(records, 6, 5), 0);
    // Record 1 is stored as (7, 5) and still matches 5, 7. It is found before the exact match at
    // index 2, so the order of the records decides between duplicates.
    EXPECT_EQ(FindRecord(records, 5, 7), 1);
    // Both ids occur in the list, but in no single record, and the result is -1 rather than an
    // index.
    EXPECT_EQ(FindRecord(records, 6, 7), -1);
}

// Values worked out by hand from the path differences seen at (0, 0), v = 5000 m/s.
TEST(PairGeometry, PairValuesAtTarget)
{
    std::vector<HYPERBOLA> records = SixRecords();
    ComputePairValues(FourSensors(), records, 0, 0, 5000);
    // A time is the path difference divided by 5 mm per µs, so 600 stands for 3000 mm.
    const int dt[] = {600, 800, 1000, 200, 400, 200};
    // Velocities are whole m/s and keep the sign of the measured time. The fourth stays 0 although
    // its path difference is worth 200 µs.
    const int velocity[] = {6000, -4000, 1666666, 0, 6666, -142857};
    for (size_t k = 0; k < records.size(); ++k) {
        EXPECT_EQ(records[k].calibratedDeltaT, dt[k]) << k;
        EXPECT_EQ(records[k].calibratedVelocity, velocity[k]) << k;
    }
}

TEST(PairGeometry, EveryMatchingRecordIsUpdatedAndStrangersAreNot)
{
    std::vector<COORDINATE> sensors{Point(1, 0, 0), Point(2, 3000, 0)};
    std::vector<HYPERBOLA> records{Record(2, 1, 100), Record(1, 2, -300), Record(8, 9, 100)};
    ComputePairValues(sensors, records, 0, 0, 5000);
    EXPECT_EQ(records[0].calibratedDeltaT, 600);
    // The 3000 mm path difference over the measured 100 µs is 30 mm per µs, or 30000 m/s. The
    // record names the sensors as (2, 1), and this does not turn the sign.
    EXPECT_EQ(records[0].calibratedVelocity, 30000);
    // The same 3000 mm over -300 µs gives -10000, so a second record of the same pair gets a value
    // from its own time.
    EXPECT_EQ(records[1].calibratedVelocity, -10000);
    // No sensor has id 8 or 9, so both calibrated fields stay 0.
    EXPECT_EQ(records[2].calibratedDeltaT, 0);
    EXPECT_EQ(records[2].calibratedVelocity, 0);
}

TEST(PairGeometry, PaletteCoversFirst28AndLeavesTheRest)
{
    std::vector<HYPERBOLA> records(30, Record(1, 2, 1, 0xABCDEF));
    ApplyPalette(records);
    EXPECT_EQ(records[0].color, 0xFF0033u);
    // The palette repeats a colour within its 28 entries, so a colour does not identify one
    // record.
    EXPECT_EQ(records[10].color, records[27].color);
    EXPECT_EQ(records[14].color, 0x000080u);
    // Index 28 is the first past the palette and keeps the colour it was created with.
    EXPECT_EQ(records[28].color, 0xABCDEFu);
    const std::vector<uint32_t> colors{1, 2};
    EXPECT_EQ(RowColor(colors, 1), 2u);
    // A row past the end yields no value instead of a substitute colour.
    EXPECT_FALSE(RowColor(colors, 2).has_value());
}

TEST(PairGeometry, RowTexts)
{
    const HYPERBOLA r = Record(1, 2, -250);
    PairRow row = FormatPairRow(Point(1, 10.9, -3.7), Point(2, 3000, 0), -600.4, &r, -12000.0, false);
    // Coordinates are cut towards zero, not rounded: 10.9 becomes 10 and -3.7 becomes -3.
    EXPECT_EQ(row.channels, "1(10,-3)/2(3000,0)");
    // The two escaped bytes are the UTF-8 form of the Greek mu. The letter s is not a hex digit,
    // so it ends the escape and needs no separate literal.
    EXPECT_EQ(row.baseDeltaT, "-600\xCE\xBCs");
    EXPECT_EQ(row.measuredDeltaT, "-250\xCE\xBCs");
    EXPECT_EQ(row.velocity, "-12000m / s");
    row = FormatPairRow(Point(1, 0, 0), Point(2, 1, 0), std::nullopt, nullptr, std::nullopt, true);
    // A missing value or a null record shows as a dash, which keeps it apart from a real 0.
    EXPECT_EQ(row.baseDeltaT, "-");
    EXPECT_EQ(row.measuredDeltaT, "-");
    EXPECT_EQ(row.velocity, "-");
    // With the last argument true the velocity is shown without its sign; the first call passed
    // false and kept the minus.
    EXPECT_EQ(FormatPairRow(Point(1, 0, 0), Point(2, 1, 0), 1.0, &r, -12000.0, true).velocity, "12000m / s");
    // A zero divisor, here the measured time and below it the speed, gives no value instead of an
    // infinite one.
    EXPECT_FALSE(PairVelocity(100, 0).has_value());
    EXPECT_FALSE(BaseDeltaT(100, 0).has_value());
}

TEST(BreskoStrings, EnglishTwinsAtIdPlus11)
{
    ChooseTemplate(4);
    EXPECT_EQ(TemplateId(), 27000);
    EXPECT_STREQ(LoadString(5), "传感器数量太少，无法删除。");
    EXPECT_STREQ(LoadString(4), "参数序号");
    // The same ids now return English texts, so the chosen template is state that outlives the
    // call and affects later lookups.
    ChooseTemplate(9);
    EXPECT_EQ(TemplateId(), 27023);
    EXPECT_STREQ(LoadString(5), "Sensors lacked and deletion not permitted.");
    EXPECT_STREQ(LoadString(10), "Locating Hyperbola Graph");
    EXPECT_STREQ(TableText(23), "");
    // Puts the first choice back for tests that run later in the same process. The checks above
    // are EXPECT ones, so a failure there does not skip this line.
    ChooseTemplate(4);
}

namespace {

// A curve traced with a given width has 2 * width + 1 points with the vertex in the middle, so
// width is its index. The curve must not be empty; callers check its size first.
PointD Vertex(const std::vector<PointD>& curve, int width)
{
    return curve[static_cast<size_t>(width)];
}

} // namespace

TEST(HyperbolaTrace, VertexLiesOnTheSideOfTheLaterSensor)
{
    struct Case {
        HYPERBOLA record;
        double vertexX;
    };
    // With the sensors 1000 mm apart the centre is at x = 500. A time of 100 µs is a path
    // difference of 500 mm, which equals 2a, so a = 250 and the vertex is at 750. There the
    // distances are 750 and 250, whose difference is 500 again.
    const Case cases[] = {
        {Record(1, 2, 100), 750},  // later at A: the source is nearer B
        {Record(1, 2, -100), 250},
        {Record(2, 1, 100), 250},  // stored as (B, A): the axis turns round
        {Record(1, 2, 0), 499},    // a = 1 mm, A's side
    };
    const std::vector<COORDINATE> sensors{Point(1, 0, 0), Point(2, 1000, 0)};
    for (const Case& c : cases) {
        std::vector<std::vector<PointD>> curves;
        TraceHyperbolas(sensors, {c.record}, 5000, 50, curves);
        ASSERT_EQ(curves.size(), 1u);
        ASSERT_EQ(curves[0].size(), 101u);
        EXPECT_NEAR(Vertex(curves[0], 50).x, c.vertexX, 1e-9) << c.record.deltaT;
        EXPECT_NEAR(Vertex(curves[0], 50).y, 0, 1e-9);
    }
}

TEST(HyperbolaTrace, PointsLieOnTheHyperbolaOneMillimetreApart)
{
    // a = 250, e = 500, b = sqrt(187500); axis along x, centre (500, 0).
    const std::vector<COORDINATE> sensors{Point(1, 0, 0), Point(2, 1000, 0)};
    std::vector<std::vector<PointD>> curves;
    TraceHyperbolas(sensors, {Record(1, 2, 100)}, 5000, 20, curves);
    const std::vector<PointD>& c = curves[0];
    const double a = 250;
    const double b = std::sqrt(500.0 * 500 - a * a);
    // Index 20 is the vertex. Lower indices run up one arm and higher ones down the other, so 19 -
    // m and 21 + m are mirror points. The 1 mm step is along the axis, not along the curve: m = 0
    // gives x = 751.
    for (int m = 0; m < 20; ++m) {
        const PointD up = c[static_cast<size_t>(19 - m)];
        const PointD down = c[static_cast<size_t>(21 + m)];
        EXPECT_NEAR(up.x - 500, a + 1 + m, 1e-9);
        EXPECT_NEAR(down.y, -up.y, 1e-9);
        const double lx = up.x - 500;
        EXPECT_NEAR(lx * lx / (a * a) - up.y * up.y / (b * b), 1.0, 1e-9);
        // The measured difference holds on the branch: dA - dB = 2a.
        EXPECT_NEAR(std::hypot(up.x, up.y) - std::hypot(up.x - 1000, up.y), 2 * a, 1e-6);
    }
}

TEST(HyperbolaTrace, ImpossiblePairsAndMissingRecordsHaveNoPoints)
{
    const std::vector<COORDINATE> sensors{Point(1, 0, 0), Point(2, 1000, 0), Point(3, 0, 10)};
    // 1-2: path difference 2000 mm over 1000 mm; 1-3: no record; 2-3 drawable.
    const std::vector<HYPERBOLA> records{Record(1, 2, 400), Record(2, 3, 10), Record(7, 8, 1)};
    std::vector<std::vector<PointD>> curves;
    TraceHyperbolas(sensors, records, 5000, 10, curves);
    // Each pair keeps its slot even when nothing can be drawn, so curve indices stay in step with
    // pair order. The record for 7 and 8 matches no sensor and adds no slot.
    ASSERT_EQ(curves.size(), 3u);
    EXPECT_TRUE(curves[0].empty());
    EXPECT_TRUE(curves[1].empty());
    EXPECT_EQ(curves[2].size(), 21u);
    for (const PointD& p : curves[2])
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(HyperbolaTrace, ArraysAreReusedWhileTheirSizeStays)
{
    const std::vector<COORDINATE> sensors{Point(1, 0, 0), Point(2, 1000, 0)};
    std::vector<std::vector<PointD>> curves;
    TraceHyperbolas(sensors, {Record(1, 2, 100)}, 5000, 30, curves);
    const PointD* first = curves[0].data();
    TraceHyperbolas(sensors, {Record(1, 2, -100)}, 5000, 30, curves);
    // Only the sign of the time changed, so the curve again has 61 points and must be written into
    // the same buffer. Assigning a freshly built vector would normally change the address.
    EXPECT_EQ(curves[0].data(), first);
}

TEST(HyperbolaScale, BoundsReachIntoTheFirstTenMetres)
{
    struct Case {
        std::vector<PointD> points;
        double xMin, xMax, yMin, yMax;
    };
    // The results are as if each minimum started at 10000 and each maximum at 0, with points only
    // lowering the one and raising the other. So 12000 to 15000 becomes 10000 to 15000, and -500
    // to -100 becomes -500 to 0.
    const Case cases[] = {
        {{{12000, 11000}, {15000, 13000}}, 10000, 15000, 10000, 13000},
        {{{-500, -200}, {-100, -50}}, -500, 0, -200, 0},
        {{{100, 200}, {300, 9000}}, 100, 300, 200, 9000},
        {{{5000, 100}, {5000, 900}}, 5000, 5001, 100, 900}, // a vertical line still has 1 mm
    };
    for (const Case& c : cases) {
        HyperbolaScale s;
        s.Rescale(400, 400, 1, 1, c.points);
        EXPECT_EQ(s.xMin, c.xMin);
        EXPECT_EQ(s.xMax, c.xMax);
        EXPECT_EQ(s.yMin, c.yMin);
        EXPECT_EQ(s.yMax, c.yMax);
        EXPECT_TRUE(std::isfinite(s.kx) && s.kx > 0);
        EXPECT_TRUE(std::isfinite(s.ky) && s.ky > 0);
    }
}

TEST(HyperbolaScale, OneScaleForBothAxesAndDataUnderTheMouse)
{
    HyperbolaScale s;
    // 0..2000 wide, 0..1000 high: the inner rectangle (260 wide) is halved in height.
    s.Rescale(400, 400, 1, 1, {{0, 0}, {2000, 1000}});
    // The width decides the scale: 2000 mm over 260 pixels is about 7.7 mm per pixel, and 1000 mm
    // then needs 130 pixels.
    EXPECT_EQ(s.inner.width(), 260);
    EXPECT_EQ(s.inner.height(), 130);
    EXPECT_DOUBLE_EQ(s.kx, s.ky);
    const PointD origin = s.ToWindow({0, 0});
    EXPECT_DOUBLE_EQ(origin.x, 70);
    // Window y grows downwards, so data y = 0 lies on the bottom edge of the inner rectangle.
    EXPECT_DOUBLE_EQ(origin.y, 330);
    for (const auto& [px, py] : {std::pair{0, 0}, std::pair{37, -12}}) {
        s.SetPan(px, py);
        const PointD drawn = s.ToWindow({1500, 600});
        // ToWindow leaves the pan out while DataAt expects a pixel with the pan in it, hence the
        // addition. The casts lose less than one pixel, which is the tolerance used below.
        const PointD back = s.DataAt(static_cast<int>(drawn.x) + px, static_cast<int>(drawn.y) + py);
        EXPECT_NEAR(back.x, 1500, s.kx);
        EXPECT_NEAR(back.y, 600, s.ky);
    }
}

TEST(HyperbolaView, SmallBandsAndRunawayZoomAreIgnored)
{
    HyperbolaScale s;
    s.Rescale(400, 400, 1, 1, {{0, 0}, {1000, 1000}});
    HyperbolaView v;
    v.mode = HyperbolaView::Zoom;
    // This band is 19 pixels wide, and the next is 19 high with its edges reversed; 20 pixels is
    // accepted in a later test. A refused band must leave the factors and the mode as they were.
    EXPECT_FALSE(v.ZoomInto(s, {100, 100, 119, 200}));
    EXPECT_FALSE(v.ZoomInto(s, {100, 200, 200, 181}));
    EXPECT_EQ(v.sx, 1.0);
    EXPECT_EQ(v.mode, HyperbolaView::Zoom);
    HyperbolaScale huge;
    huge.Rescale(400, 400, 200000, 200000, {{0, 0}, {1000, 1000}});
    // The view's own factor is still 1, so the refusal comes from the factor held in the scale
    // that is passed in.
    EXPECT_FALSE(v.ZoomInto(huge, {100, 100, 200, 200}));
}

TEST(HyperbolaView, ZoomKeepsTheBandsCornerAndResetRestoresTheFirstView)
{
    const std::vector<PointD> points{{0, 0}, {1000, 1000}};
    HyperbolaScale s;
    s.Rescale(400, 400, 1, 1, points);
    s.SetPan(0, 0);
    const AxisValues first = s.shown;
    HyperbolaView v;
    // Band drawn from bottom-right to top-left.
    const IRect band{200, 180, 120, 100};
    const PointD corner = s.DataAt(120, 100);
    ASSERT_TRUE(v.ZoomInto(s, band));
    // The plot is 320 pixels wide and the band 80, whichever way it was dragged, so the factor is
    // 4.
    EXPECT_DOUBLE_EQ(v.sx, 320.0 / 80);
    // The band's left edge is 80 pixels from the plot's edge at 40. Enlarged four times this is
    // 320, so a pan of -320 brings it back to the edge.
    EXPECT_EQ(v.panX, -(320 * (120 - 40)) / 80);
    s.Rescale(400, 400, v.sx, v.sy, points);
    s.SetPan(v.panX, v.panY);
    const PointD now = s.DataAt(s.plot.left, s.plot.top);
    EXPECT_NEAR(now.x, corner.x, 2 * s.kx * v.sx);
    EXPECT_NEAR(now.y, corner.y, 2 * s.ky * v.sy);

    // Moves the view off the zoomed position so that Reset has a changed pan to clear as well as
    // the factors. Reset touches only the view, so the scale has to be rebuilt afterwards.
    v.panX += 15;
    v.Reset();
    s.Rescale(400, 400, v.sx, v.sy, points);
    s.SetPan(v.panX, v.panY);
    EXPECT_EQ(s.shown.left, first.left);
    EXPECT_EQ(s.shown.right, first.right);
    EXPECT_EQ(s.shown.top, first.top);
    EXPECT_EQ(s.shown.bottom, first.bottom);
    EXPECT_EQ(v.mode, HyperbolaView::Normal);
}

// Bands of 20 pixels around one place of the dialog's 413-pixel graph, as deep as the zoom
// goes: each zoom shows the band's corner at the plot's corner and the place stays in view.
TEST(HyperbolaView, FiveSmallZoomsStayOnTheZoomedPlace)
{
    const std::vector<PointD> points{{0, 0}, {3000, 0}, {0, 4000}, {3000, 4000}};
    const PointD place{1105.9, 2400};
    HyperbolaScale s;
    HyperbolaView v;
    s.Rescale(413, 413, v.sx, v.sy, points);
    s.SetPan(v.panX, v.panY);
    for (int zoom = 1; zoom <= 5; ++zoom) {
        SCOPED_TRACE(zoom);
        const PointD at = s.ToWindow(place);
        // Adds the pan because the band is given in pixels as they appear on screen.
        const int x = static_cast<int>(at.x + v.panX);
        const int y = static_cast<int>(at.y + v.panY);
        const IRect band{x - 10, y - 10, x + 10, y + 10};
        const PointD corner = s.DataAt(static_cast<int>(band.left), static_cast<int>(band.top));
        // A 20-pixel band in a plot of some 330 pixels multiplies the factor by about 16. Four
        // bands reach roughly 70000, so the fifth is still accepted although it carries the factor
        // past 100000.
        ASSERT_TRUE(v.ZoomInto(s, band));
        s.Rescale(413, 413, v.sx, v.sy, points);
        s.SetPan(v.panX, v.panY);
        const PointD now = s.DataAt(static_cast<int>(s.plot.left), static_cast<int>(s.plot.top));
        // Within the few pixels that the truncated zoom, inset and inner rectangles give.
        EXPECT_NEAR(now.x, corner.x, 10 * s.kx);
        EXPECT_NEAR(now.y, corner.y, 10 * s.ky);
        EXPECT_LT(s.shown.left, place.x);
        EXPECT_GT(s.shown.right, place.x);
        // The shown values are data coordinates, where y grows upwards, so bottom is the smaller
        // one.
        EXPECT_LT(s.shown.bottom, place.y);
        EXPECT_GT(s.shown.top, place.y);
    }
    // Beyond the factor 100000 the next band is ignored.
    EXPECT_FALSE(v.ZoomInto(s, {100, 100, 120, 120}));
}

// A band of other proportions than the plot gets two factors while the scale stays one for
// both axes: the place it was drawn round is still shown, at the plot's middle, as for a band
// of the plot's proportions. Graphs of both templates (413 x 413 and 413 x 350 pixels), bands
// round sensor 4 of the four and round a place inside them.
TEST(HyperbolaView, AZoomShowsTheMiddleOfItsBandWhateverItsProportions)
{
    const std::vector<PointD> points{{0, 0}, {3000, 0}, {0, 4000}, {3000, 4000}, {0, 0}};
    // The place (3000, 4000) has the largest x and y of the points, so a band round it reaches
    // past the data. Half sizes of 10 make the smallest band that is accepted.
    const struct {
        int height;
        PointD place;
        int halfWidth;
        int halfHeight;
    } cases[] = {{350, {3000, 4000}, 10, 10}, {413, {3000, 4000}, 10, 10},  {350, {1200, 1500}, 10, 60},
                 {413, {1200, 1500}, 60, 10}, {413, {1200, 1500}, 50, 50}, {350, {1200, 1500}, 80, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " " << c.halfWidth << "x" << c.halfHeight);
        HyperbolaScale s;
        HyperbolaView v;
        s.Rescale(413, c.height, v.sx, v.sy, points);
        s.SetPan(0, 0);
        // Twice: the second band is drawn round the same place in the zoomed view.
        for (int zoom = 0; zoom < 2; ++zoom) {
            const PointD at = s.ToWindow(c.place);
            const int64_t x = static_cast<int64_t>(at.x) + v.panX;
            const int64_t y = static_cast<int64_t>(at.y) + v.panY;
            // Reads the data point back from the whole pixel, since the cast moved the band's
            // middle slightly off place. Comparing with place itself would let that fraction of a
            // pixel grow with the zoom.
            const PointD middle = s.DataAt(static_cast<double>(x), static_cast<double>(y));
            ASSERT_TRUE(v.ZoomInto(s, {x - c.halfWidth, y - c.halfHeight, x + c.halfWidth, y + c.halfHeight}));
            s.Rescale(413, c.height, v.sx, v.sy, points);
            s.SetPan(v.panX, v.panY);
            const PointD now = s.ToWindow(middle);
            // Within the pixel the pan is rounded to.
            EXPECT_NEAR(now.x + static_cast<double>(v.panX), (s.plot.left + s.plot.right) / 2.0, 1.0) << zoom;
            EXPECT_NEAR(now.y + static_cast<double>(v.panY), (s.plot.top + s.plot.bottom) / 2.0, 1.0) << zoom;
            EXPECT_LT(s.shown.left, c.place.x);
            EXPECT_GT(s.shown.right, c.place.x);
            EXPECT_LT(s.shown.bottom, c.place.y);
            EXPECT_GT(s.shown.top, c.place.y);
        }
    }
}

TEST(LocationScale, EachAxisFillsTheInnerRectangle)
{
    LocationScale s;
    s.Rescale(300, 200, {Point(1, 0, 0), Point(2, 1000, 0)}, {Point(0, 400, 50)});
    EXPECT_EQ(s.xMin, 0);
    EXPECT_EQ(s.xMax, 1000);
    EXPECT_EQ(s.yMin, 0);
    EXPECT_EQ(s.yMax, 50);
    // The inner rectangle is 70 pixels in from each side, which leaves 160 by 60 of the 300 by 200
    // window. Unlike the hyperbola graph, x and y have separate scales here: 6.25 and about 0.83
    // mm per pixel.
    EXPECT_DOUBLE_EQ(s.kx, 1000.0 / 160);
    EXPECT_DOUBLE_EQ(s.ky, 50.0 / 60);
    const PointD top = s.ToWindow(1000, 50);
    EXPECT_DOUBLE_EQ(top.x, 230);
    EXPECT_DOUBLE_EQ(top.y, 70);
    // The edges are data values 30 pixels outside the inner rectangle: -187.5 on the left and 50 +
    // 25 = 75 at the top.
    EXPECT_DOUBLE_EQ(s.edges.left, -30 * s.kx);
    EXPECT_DOUBLE_EQ(s.edges.top, 50 + 30 * s.ky);
}

TEST(LocationScale, WithoutCandidatesTheSensorsGiveTheBounds)
{
    LocationScale s;
    s.Rescale(300, 300, {Point(1, 5000, 7000), Point(2, 6000, 7000)}, {});
    EXPECT_TRUE(s.valid);
    // The bounds follow the sensors and are not drawn towards 0 or 10000 as in HyperbolaScale.
    // Equal y values are still widened by 1 mm to 7001, which keeps the scale above zero.
    EXPECT_EQ(s.xMin, 5000);
    EXPECT_EQ(s.xMax, 6000);
    EXPECT_EQ(s.yMin, 7000);
    EXPECT_EQ(s.yMax, 7001);
    s.Rescale(300, 300, {}, {});
    // Rescaling the same object without any points must clear the flag set by the first call. The
    // factor stays finite, so valid is what tells the two states apart.
    EXPECT_FALSE(s.valid);
    EXPECT_TRUE(std::isfinite(s.kx));
}
