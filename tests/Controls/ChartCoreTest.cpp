// The chart's series, tick values, number texts and export.
#include "Chart/ScChart.h"
#include "support/FileLimits.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>

using namespace SIMPLE_CHART;

TEST(ChartTicks, IntegerAxes)
{
    struct Case {
        long long min, max;
        int n;
        std::vector<long long> ticks;
    };
    const Case cases[] = {
        {0, 7, 3, {0, 5, 10}},        // 2 x 3 < 7, 5 x 3 reaches it
        {12, 30, 2, {12, 20, 30}},    // the minimum itself, then the multiples above it
        {3, 3, 1, {3, 4}},            // an empty range still spans one step
        {-30, 40, 4, {-30, 20, 40}},  // below one step the multiples start at the step
        {20, 40, 2, {20, 30, 40}},    // a minimum on a multiple is not repeated
        {0, 7, 0, {0, 8}},            // 0 intervals count as 1
        {10, 4, 1, {10, 20}},         // minimum above maximum: the maximum becomes twice it
        {0, 3000000, 2, {0, 1505000, 3010000}}, // beyond the table: ((max/10000)+1) x 10000 / n
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " / " << c.n);
        std::vector<long long> ticks;
        CScChart::MakeIntTicks(c.min, c.max, c.n, ticks);
        EXPECT_EQ(ticks, c.ticks);
    }
}

TEST(ChartTicks, RealAxes)
{
    struct Case {
        double min, max;
        int n;
        std::vector<double> ticks;
    };
    const Case cases[] = {
        {0, 1, 4, {0, 0.5, 1.0}},         // 0.25 is not a step: 0.5 is the first that fits
        {0, 0.07, 3, {0, 0.025, 0.05, 0.075}},
        {0.3, 2.2, 2, {0.3, 1, 2, 3}},
        {-1.5, 1, 1, {-1.5, 2.5}},          // negative minimum: multiples from the step on
        {0, 1e7, 2, {0, 5005000, 10010000}}, // beyond the table: (max + 10000) / n
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " / " << c.n);
        std::vector<double> ticks;
        CScChart::MakeRealTicks(c.min, c.max, c.n, ticks);
        ASSERT_EQ(ticks.size(), c.ticks.size());
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << i;
    }
}

TEST(ChartTicks, ExtremeRangesStayFiniteAndShort)
{
    std::vector<double> ticks;
    // All points at one huge x: the multiples fall below the value's resolution.
    CScChart::MakeRealTicks(1e300, 1e300, 5, ticks);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 8u);
    EXPECT_GT(ticks.back(), ticks.front());
    CScChart::MakeRealTicks(-1e12, 0, 4, ticks);
    EXPECT_LE(ticks.size(), 8u);
    EXPECT_GE(ticks.back(), 0.0);
    CScChart::MakeRealTicks(std::numeric_limits<double>::max(), 0, 3, ticks);
    for (double t : ticks)
        EXPECT_TRUE(std::isfinite(t));
}

TEST(ChartText, AxisAndExportNumbers)
{
    EXPECT_EQ(CScChart::IntLabel(150000), L"1.50e+5");
    EXPECT_EQ(CScChart::IntLabel(7.9), L"7");
    EXPECT_EQ(CScChart::IntLabel(-7.9), L"-7");
    EXPECT_EQ(CScChart::IntLabel(100000), L"100000");
    EXPECT_EQ(CScChart::RealLabel(1.5e10), L"1.50e+10");
    EXPECT_EQ(CScChart::RealLabel(2.5), L"2.5");
    EXPECT_EQ(CScChart::RealLabel(2.0), L"2.0");
    EXPECT_EQ(CScChart::RealLabel(3), L"3.0");
    EXPECT_EQ(CScChart::RealLabel(0.05), L"0.05");
    EXPECT_EQ(CScChart::RealLabel(0.5), L"0.5");
    EXPECT_EQ(CScChart::RealLabel(0.2), L"0.2");
    EXPECT_EQ(CScChart::RealLabel(0.125), L"0.12");
    EXPECT_EQ(CScChart::RealLabel(0.075), L"0.075");
    EXPECT_EQ(CScChart::RealLabel(0), L"0.0");
    EXPECT_EQ(CScChart::RealExportText(250000.25), "250000.2");
    EXPECT_EQ(CScChart::IntExportText(1e12), "2147483647");
    EXPECT_EQ(CScChart::TruncToInt(-1e300), std::numeric_limits<int>::min());
}

namespace {

// The order that inserting one point at a time into a vector gives.
struct Naive {
    std::vector<double> x, y;
    void Add(double px, double py)
    {
        if (!x.empty() && x.back() > px) {
            size_t i = 0;
            while (i < x.size() && x[i] < px)
                ++i;
            x.insert(x.begin() + static_cast<long>(i), px);
            y.insert(y.begin() + static_cast<long>(i), py);
        } else {
            x.push_back(px);
            y.push_back(py);
        }
    }
};

} // namespace

TEST(ChartSeries, PointsOutOfOrderLandWhereOneByOneInsertionPutsThem)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> bin(0, 20);
    CScSeries series;
    Naive naive;
    for (int i = 0; i < 600; ++i) {
        // Few distinct x values, so ties between waiting and stored points are common.
        const double x = bin(random);
        series.AddPoint(x, i);
        naive.Add(x, i);
        if (i % 97 == 0) {
            // A read in between merges what waits; the next points go on from there.
            ASSERT_EQ(series.YValues(), naive.y) << i;
        }
    }
    EXPECT_EQ(series.XValues(), naive.x);
    EXPECT_EQ(series.YValues(), naive.y);
    EXPECT_EQ(series.YMaxSeen, 599);
    EXPECT_EQ(series.YMinSeen, 0);
}

TEST(ChartSeries, RefusesNonFiniteValuesAndBadIndexes)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    CScSeries series;
    series.AddPoint(nan, 1);
    series.AddPoint(1, nan);
    series.AddPoint(inf, 1);
    series.AddPoint(1, -inf);
    EXPECT_EQ(series.Count(), 0);
    series.AddPoint(1, 10);
    series.AddPoint(2, 20);
    series.SetPoint(0, 1, inf);
    series.SetPoint(-1, 1, 1);
    series.SetPoint(2, 1, 1);
    EXPECT_EQ(series.YValues(), (std::vector<double>{10, 20}));
    EXPECT_EQ(series.YMaxSeen, 20);

    // A smaller y does not shrink the seen range.
    series.SetPoint(1, 2, 5);
    EXPECT_EQ(series.Y(1), 5);
    EXPECT_EQ(series.YMaxSeen, 20);
    series.SetPoint(1, 2, -3);
    EXPECT_EQ(series.YMinSeen, -3);

    series.SetXLabel(1, L"one");
    series.Clear();
    EXPECT_EQ(series.Count(), 0);
    EXPECT_TRUE(series.XLabels.empty());
    EXPECT_EQ(series.YMaxSeen, 0);
    EXPECT_EQ(series.YMinSeen, 0);
}

TEST(ChartSeries, HoldsAtMostTwoMillionPoints)
{
    CScSeries series;
    for (int i = 0; i < kMaxPoints; ++i)
        series.AddPoint(kMaxPoints - i, 1); // every point out of order
    series.AddPoint(-1, 99);
    series.AddPoint(kMaxPoints + 1, 99);
    EXPECT_EQ(series.Count(), kMaxPoints);
    EXPECT_EQ(series.X(0), 1);
    EXPECT_EQ(series.X(kMaxPoints - 1), kMaxPoints);
    EXPECT_EQ(series.YMaxSeen, 1);
}

TEST(ChartSeries, FindXTakesTheNewestMatchWithinTheTolerance)
{
    CScSeries series;
    for (double x : {1.0, 2.0, 2.0, 3.0})
        series.AddPoint(x, x);
    EXPECT_EQ(series.FindX(2.0), 2);
    EXPECT_EQ(series.FindX(2.0 + 5e-8), 2);
    EXPECT_EQ(series.FindX(2.0 - 5e-8), 2);
    EXPECT_EQ(series.FindX(2.0 + 2e-7), -1);
    EXPECT_EQ(series.FindX(0.5), -1);
    EXPECT_EQ(series.FindX(3.5), -1);
    series.AddPoint(0.0, 0); // waits out of order; finding merges it first
    EXPECT_EQ(series.FindX(3.0), 4);
    // Once an x is overwritten out of order, the search still finds the newest match.
    series.SetPoint(0, 3.0, 9);
    EXPECT_EQ(series.FindX(3.0), 4);
    series.SetPoint(4, 7.0, 9);
    EXPECT_EQ(series.FindX(3.0), 0);
    series.AddPoint(2.5, 1);
    EXPECT_EQ(series.X(0), 2.5); // before the first x not below it, as stored
}

TEST(ChartExport, CsvAndTextRows)
{
    tarq_test::TempFolder folder("chart");
    CScChart chart;
    const int a = chart.AddSeries(0, 0xFF, L"a", 0, 1);
    const int b = chart.AddSeries(1, 0xFF00, nullptr, 1, 0);
    for (double x : {1.0, 2.0, 3.0})
        chart.Series(a)->AddPoint(x, x * 1.5);
    chart.Series(b)->AddPoint(0.5, 7.9);

    const auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto csv = folder.Path() / "out.csv";
    chart.ExportText(csv.string(), 1);
    EXPECT_EQ(read(csv), "1,1.5,0.5,7\r\n2,3.0,,\r\n3,4.5,,\r\n");
    const auto txt = folder.Path() / "out.txt";
    std::ofstream(txt) << "old content that must go";
    chart.ExportText(txt.string(), 0);
    EXPECT_EQ(read(txt), "1 \t1.5 \t0.5 \t7\r\n2 \t3.0 \t \t\r\n3 \t4.5 \t \t\r\n");

    const auto missing = folder.Path() / "no" / "such.csv";
    EXPECT_FALSE(chart.ExportText(missing.string(), 1));
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The disk fills part-way: the earlier export stays whole, with nothing beside it.
    for (int i = 0; i < 2000; ++i)
        chart.Series(a)->AddPoint(i, i * 1.5);
    const auto names = tarq_test::FolderNames(folder.Path());
    std::string why;
    {
        tarq_test::FileSizeLimit full(4096);
        EXPECT_FALSE(chart.ExportText(csv.string(), 1, &why));
    }
    EXPECT_EQ(why, std::strerror(EFBIG));
    EXPECT_EQ(read(csv), "1,1.5,0.5,7\r\n2,3.0,,\r\n3,4.5,,\r\n");
    EXPECT_EQ(tarq_test::FolderNames(folder.Path()), names);
}
