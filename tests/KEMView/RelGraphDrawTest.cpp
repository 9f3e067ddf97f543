#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "KEMView/KEMRelGraphDraw.h"

namespace {

HitRecord OnChannel(int channel)
{
    HitRecord hit{};
    hit.channel = channel;
    return hit;
}

double BinAt(const CKEMRelGraphDraw& draw, double x)
{
    for (const auto& b : draw.Bins())
        if (std::abs(b.X - x) < 0.05)
            return b.Y;
    return -1;
}

} // namespace

// Channel as X, hit count as Y: seven hits on channel 3 make a stem of 7 at x = 3; channel 0
// never counts; a chosen channel keeps the others out.
TEST(RelGraphDrawTest, HitsOfTheChosenChannelRaiseTheirStem)
{
    CKEMRelGraphDraw draw;
    std::vector<HitRecord> hits(7, OnChannel(3));
    hits.push_back(OnChannel(0));
    hits.push_back(OnChannel(5));
    draw.AddHits(hits.data(), hits.size());
    ASSERT_EQ(draw.Bins().size(), 401u);
    EXPECT_EQ(BinAt(draw, 3.0), 7);
    EXPECT_EQ(BinAt(draw, 0.0), 0);
    EXPECT_EQ(BinAt(draw, 5.0), 1);

    // The stem: 7 of 100 over a 400 x 300 plot, 30 bins of 0.1 right of the origin.
    const CKEMRelGraphDraw::Frame frame{50, 340, 400, 300};
    const auto lines = draw.DataLines(frame);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].X1, 50 + 30);
    EXPECT_EQ(lines[0].Y1, 340);
    EXPECT_EQ(lines[0].Y2, 340 - 21);

    CKEMRelGraphDraw five;
    five.Channel = 5;
    five.AddHits(hits.data(), hits.size());
    EXPECT_EQ(BinAt(five, 3.0), 0);
    EXPECT_EQ(BinAt(five, 5.0), 1);
}

TEST(RelGraphDrawTest, TheXRangeGrowsAndKeepsTheCounts)
{
    CKEMRelGraphDraw draw;
    draw.AddSample(3, 7);
    draw.AddSample(41, 1);
    EXPECT_EQ(draw.XMax, 60);
    EXPECT_EQ(draw.Bins().size(), 601u);
    EXPECT_EQ(BinAt(draw, 3.0), 7);
    EXPECT_EQ(BinAt(draw, 41.0), 1);
    CKEMRelGraphDraw far;
    far.AddSample(100, 1); // the target 101 is past one and a half spans
    EXPECT_EQ(far.XMax, 120);

    // The table stops growing at its cap: a far X is dropped and the rest stays.
    draw.AddSample(1.0e9f, 1);
    EXPECT_LE(draw.Bins().size(), CKEMRelGraphDraw::kMaxBins);
    EXPECT_EQ(BinAt(draw, 3.0), 7);
    draw.AddSample(-5, 1); // below the range: no bin
    draw.AddSample(std::numeric_limits<float>::quiet_NaN(), 1);

    // A start drops the bins and keeps the range.
    draw.FreeBins();
    EXPECT_FALSE(draw.HasBins());
    EXPECT_EQ(draw.XMax, 60);
}

TEST(RelGraphDrawTest, TheYRangeIsRefittedOncePerDrawing)
{
    struct Case {
        uint32_t value;
        uint32_t yMax;
        int exponent;
    };
    for (const Case& c : {Case{30, 100, 0}, Case{150, 200, 0}, Case{1000, 2000, 2}}) {
        CKEMRelGraphDraw draw;
        draw.AddSample(1, static_cast<float>(c.value));
        draw.DataLines({50, 340, 400, 300});
        EXPECT_EQ(draw.YMax, c.yMax) << c.value;
        EXPECT_EQ(draw.YExponent(), c.exponent) << c.value;
    }
    // Values past the whole-number scale or below zero end the pass all the same.
    CKEMRelGraphDraw draw;
    draw.AddSample(1, 1.0e12f);
    draw.AddSample(2, -50);
    draw.LineStyle = 1;
    EXPECT_EQ(draw.DataLines({50, 340, 400, 300}).size(), 400u);
    EXPECT_EQ(draw.YMax, 0xFFFFFFFFu);
}

// The bins are fitted one by one in drawing order, the pass starting again whenever the
// range widened: 150 widens 100 to trunc(150 x 1.2) = 180, raised to 200, where 180 then
// fits. Fitting to 180 alone would give trunc(180 x 1.2) = 216, raised to 300. The line
// starts its fitting at bin 1, so bin 0 alone never widens it.
TEST(RelGraphDrawTest, BinsAreFittedInDrawingOrder)
{
    struct Case {
        int style;
        std::vector<std::pair<float, float>> samples; // x, y
        uint32_t yMax;
    };
    const Case cases[] = {
        {2, {{1.0f, 150}, {2.0f, 180}}, 200},
        {1, {{1.0f, 150}, {2.0f, 180}}, 200},
        {2, {{0.0f, 150}}, 200},
        {1, {{0.0f, 150}}, 100},
    };
    for (const Case& c : cases) {
        CKEMRelGraphDraw draw;
        draw.LineStyle = c.style;
        for (const auto& [x, y] : c.samples)
            draw.AddSample(x, y);
        const auto lines = draw.DataLines({50, 340, 400, 300});
        EXPECT_EQ(draw.YMax, c.yMax) << c.style << " " << c.samples.size();
        // Every line is placed on the final scale: 180 of 200 over 300 pixels is 270 high.
        if (c.style == 2 && c.samples.size() == 2) {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1].Y2, 340 - 270);
        }
    }
}

TEST(RelGraphDrawTest, TickCounts)
{
    EXPECT_EQ(CKEMRelGraphDraw::TickCount(40), 10);
    EXPECT_EQ(CKEMRelGraphDraw::TickCount(36), 9);
    EXPECT_EQ(CKEMRelGraphDraw::TickCount(14), 7);
    EXPECT_EQ(CKEMRelGraphDraw::TickCount(11), 10);
}
