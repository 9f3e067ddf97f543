#include <gtest/gtest.h>

#include <Qt>

#include <vector>

#include "WaveView/SpectrumLayout.h"

using spectrum::View;

TEST(SpectrumLayout, TransformLengthIsTheSmallestPowerOfTwoThatHoldsTheSamples)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 2},       {1, 2},       {2, 2},          {3, 4},
                                                   {100, 128},   {2048, 2048}, {2049, 4096},    {131056, 131072}};
    for (const auto& [n, length] : cases)
        EXPECT_EQ(spectrum::TransformLength(n), length) << n;
}

TEST(SpectrumLayout, AxisTextsFollowTheScaleRateAndZoom)
{
    // Scale 1: decade 0, top value 10; the rows below it step down by an eighth each.
    EXPECT_EQ(spectrum::AmplitudeLabels(1.0f), (std::vector<QString>{"10.00", "7.50", "5.00", "2.50"}));
    // Scale 2.1e7: decade 7, top 1e8 / 2.1e7 = 4.7619.
    EXPECT_EQ(spectrum::AmplitudeLabels(2.1e7f), (std::vector<QString>{"4.76", "3.57", "2.38", "1.19"}));
    EXPECT_EQ(spectrum::UnitCaption("Unit", 40.0f), QString("Unit: ( x10e-1 ) V"));
    EXPECT_EQ(spectrum::UnitCaption("Unit", 1.0f), QString("Unit:V"));

    // 2000 kHz sampled: the axis spans 0..1000 kHz in steps of 50 per grid column.
    std::vector<QString> labels = spectrum::FrequencyLabels(2000, 2048, View{});
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels.front(), "0");
    EXPECT_EQ(labels[1], "100");
    EXPECT_EQ(labels.back(), "1000");
    // Zoom 2 from start 512 of 2048 samples: offset 512 x 2000 / 2048 = 500 kHz, steps of 25.
    labels = spectrum::FrequencyLabels(2000, 2048, View{2.0f, 512, 40.0f});
    EXPECT_EQ(labels.front(), "500");
    EXPECT_EQ(labels[1], "550");
    EXPECT_EQ(labels.back(), "1000");

    const wave::StripBox box{56, 32, 1056, 232};
    EXPECT_EQ(spectrum::Readout(556, box, 2000, 2048, View{}), "500.00 kHz");
    EXPECT_EQ(spectrum::Readout(556, box, 2000, 2048, View{2.0f, 512, 40.0f}), "750.00 kHz");
}

TEST(SpectrumLayout, CurvePointsSpreadTheBinsOverThePlotAndKeepEachColumnsExtremes)
{
    const wave::StripBox box{10, 20, 110, 100}; // 100 wide, 80 high
    const double values[5] = {0.5, 2.5, 0.0, 1.25, 5.0};
    // Step (100 - 2) / 5 = 19.6 px; y = 100 - 80 x value x 0.1 x scale 2.
    const std::vector<QPoint> points = spectrum::CurvePoints(box, values, 5, 8, View{1.0f, 0, 2.0f});
    const std::vector<QPoint> expected = {{12, 92}, {29, 60}, {49, 100}, {68, 80}, {88, 20}};
    EXPECT_EQ(points, expected);

    // Zoomed twice from the middle of 2048 samples over 1025 bins: bins 512..1023 shown.
    std::vector<double> flat(1025, 0.0);
    flat[700] = 10.0;
    const std::vector<QPoint> zoomed = spectrum::CurvePoints(box, flat.data(), 1025, 2048, View{2.0f, 512, 1.0f});
    ASSERT_FALSE(zoomed.empty());
    EXPECT_EQ(zoomed.front().x(), 12) << "the first bin is raised off the frame";
    EXPECT_LT(zoomed.back().x(), 110);
    EXPECT_LE(zoomed.size(), 4u * 100u) << "at most four points per pixel column";
    // Bin 700 lies at 10 + 188 x 98 / 1025 x 2 = 45.95 px: its column keeps the spike.
    bool spike = false;
    for (const QPoint& p : zoomed)
        spike = spike || (p.x() == 45 && p.y() == 20);
    EXPECT_TRUE(spike);
}

TEST(SpectrumLayout, DragsKeysAndTheWheelStayWithinTheirBounds)
{
    const wave::TextMetrics m{8, 16}; // left margin 56
    const std::vector<wave::StripBox> plots = {{56, 32, 1056, 232}};
    const View start{1.0f, 0, 40.0f};
    struct Case {
        const char* name;
        QPoint from, to;
        View view;
        View expected;
    };
    const Case cases[] = {
        {"a click changes nothing", {300, 100}, {305, 104}, start, start},
        {"a leftward drag restores the whole band", {600, 100}, {400, 104}, View{4.0f, 256, 40.0f}, start},
        // dx 250 of 1000: zoom 4, start += (306 - 56) / 1000 x 2048 x 0.5 = 256.
        {"a wide drag zooms the band", {306, 100}, {556, 110}, start, View{4.0f, 256, 40.0f}},
        // At zoom 10 a drag of 11 px would zoom to 909: refused.
        {"beyond 800 times is refused", {306, 100}, {317, 101}, View{10.0f, 0, 40.0f}, View{10.0f, 0, 40.0f}},
        // dy 50 of a 200 px plot: the scale grows 4 times.
        {"a tall drag scales", {300, 100}, {302, 150}, start, View{1.0f, 0, 160.0f}},
        {"the scale stops at 2.1e7", {300, 100}, {301, 112}, View{1.0f, 0, 2.0e7f}, View{1.0f, 0, 2.1e7f}},
    };
    for (const Case& c : cases) {
        std::vector<View> views = {c.view};
        spectrum::Drag(c.from, c.to, plots, views, {2048}, m);
        const View v = views[0];
        EXPECT_FLOAT_EQ(v.xZoom, c.expected.xZoom) << c.name;
        EXPECT_EQ(v.xStart, c.expected.xStart) << c.name;
        EXPECT_FLOAT_EQ(v.yScale, c.expected.yScale) << c.name;
    }

    // Two plots at scales 80 and 40: a drag over half the height of the second scales from
    // its own 40 to 80, and both plots take it.
    const std::vector<wave::StripBox> two = {{56, 32, 1056, 232}, {56, 240, 1056, 440}};
    std::vector<View> views = {View{1.0f, 0, 80.0f}, View{1.0f, 0, 40.0f}};
    EXPECT_TRUE(spectrum::Drag({300, 250}, {302, 350}, two, views, {2048, 2048}, m));
    EXPECT_FLOAT_EQ(views[0].yScale, 80.0f);
    EXPECT_FLOAT_EQ(views[1].yScale, 80.0f);
    // A leftward drag gives both the whole band and leaves each its scale.
    views = {View{4.0f, 256, 80.0f}, View{4.0f, 256, 40.0f}};
    EXPECT_TRUE(spectrum::Drag({600, 250}, {400, 254}, two, views, {2048, 2048}, m));
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(views[i].xZoom, 1.0f) << i;
        EXPECT_EQ(views[i].xStart, 0) << i;
    }
    EXPECT_FLOAT_EQ(views[0].yScale, 80.0f);
    EXPECT_FLOAT_EQ(views[1].yScale, 40.0f);

    View v{3.0f, 100, 1.5f};
    EXPECT_TRUE(spectrum::Key(Qt::Key_Down, v));
    EXPECT_FLOAT_EQ(v.yScale, 1.0f);
    v.yScale = 2.0e7f;
    EXPECT_TRUE(spectrum::Key(Qt::Key_Up, v));
    EXPECT_FLOAT_EQ(v.yScale, 2.1e7f);
    EXPECT_TRUE(spectrum::Key(Qt::Key_R, v));
    EXPECT_FLOAT_EQ(v.xZoom, 1.0f);
    EXPECT_EQ(v.xStart, 0);
    EXPECT_FLOAT_EQ(v.yScale, 1.0f) << "R sets the scale to 1, not to the default 40";
    EXPECT_FALSE(spectrum::Key(Qt::Key_Left, v));

    EXPECT_EQ(spectrum::WheelChannel(5, 120), 6);
    EXPECT_EQ(spectrum::WheelChannel(5, 100), 4);
    EXPECT_EQ(spectrum::WheelChannel(127, 120), 127);
    EXPECT_EQ(spectrum::WheelChannel(1, -120), 1);
}

TEST(SpectrumLayout, CsvGivesEachValueTheFrequencyOfItsBin)
{
    const double values[3] = {1.0, 0.5, 0.25};
    // 2000 kHz, N 4: bins 0, 500 and 1000 kHz.
    const std::vector<QString> lines = spectrum::CsvLines(values, 3, 2000, 4);
    const std::vector<QString> expected = {"kHz, Value\r\n", "0.00, 1.00000000\r\n", "500.00, 0.50000000\r\n",
                                           "1000.00, 0.25000000\r\n"};
    EXPECT_EQ(lines, expected);
}
