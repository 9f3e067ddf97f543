// Binning, statistics, configuration and settings of the correlation graph.
#include "KEMView/RelGraphModel.h"

#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/ParamDescriptors.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

// One hit in the terms the tests use; a braced list fills it from the left, so {3} is channel 3 at
// 50 dB and {1, 40, 0.05} adds an arrival at 50 ms.
struct Hit {
    int channel = 1;
    double amplitude = 50;
    double seconds = 0;
    double energy = 0;
    double external1 = 0;
};

// Turns test hits into records. Sequence numbers restart at 0 on every call, so a second batch
// repeats those of the first.
std::vector<HitRecord> Records(const std::vector<Hit>& hits)
{
    std::vector<HitRecord> out(hits.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        HitRecord& r = out[i];
        // Zeroed first, so whatever the lines below leave unset reads as 0.
        std::memset(&r, 0, sizeof r);
        r.sequence = static_cast<uint32_t>(i);
        r.channel = hits[i].channel;
        r.amplitudeDb = hits[i].amplitude;
        // The cast cuts off the fraction, so half a microsecond is added to round: a product just
        // under 70000 for 0.07 s still becomes 70000 and can't slip below a bin edge.
        r.arrivalUs = static_cast<uint64_t>(hits[i].seconds * 1e6 + 0.5);
        // The record takes a thousandth of the test's energy and the graph shows the test's number
        // again: 2 here is drawn as y = 2 in the energy scatter.
        r.energy = hits[i].energy / 1000;
        r.params[0] = hits[i].external1;
    }
    return out;
}

using Points = std::vector<std::pair<double, double>>;

// Copies the points in the order the chart stores them. The comparisons below depend on that
// order, so they also check that points are sorted by x.
Points PointsOf(const GraphSeries& s)
{
    Points out;
    for (int i = 0; i < s.ChartSeries->Count(); ++i)
        out.emplace_back(s.ChartSeries->X(i), s.ChartSeries->Y(i));
    return out;
}

// Builds a configuration with the default x range. Series go into the blocks from 0 upwards
// without a bounds check, so pass no more than the four a configuration has.
GraphConfig Config(int xType, int unitIndex, std::initializer_list<GraphSeriesConfig> series)
{
    GraphConfig c;
    c.XValueType = xType;
    c.XTypeIndex = unitIndex;
    c.DefXRange = 1;
    int i = 0;
    for (const GraphSeriesConfig& s : series)
        c.Series[i++] = s;
    return c;
}

// One enabled series with the default y range. As the cases below show, stat 0 keeps the largest
// value, 1 the mean and 2 the sum; channel 0 takes hits of any channel; style 0 keeps a point for
// each hit, where style 2 gives one per bin.
GraphSeriesConfig Y(int yType, int stat = 2, int added = 0, int channel = 0, int style = 2)
{
    GraphSeriesConfig s;
    s.Enabled = 1;
    s.YValueType = yType;
    s.StatStyle = stat;
    s.IsAdded = added;
    s.ChannelId = channel;
    s.LineStyle = style;
    s.Color = 0xFF;
    s.DefYRange = 1;
    return s;
}

class RelGraphModelTest : public ::testing::Test {
protected:
    // Titles and legends are compared as literal text taken from the shared parameter names, so
    // names changed by another test must not carry over.
    void SetUp() override { ResetParamDescriptors(); }

    // Configures, resets the bins as an acquisition start does and feeds the hits to every series.
    void Feed(CRelGraphModel& m, const GraphConfig& c, const std::vector<Hit>& hits)
    {
        // The configuration has to come first: it sets SeriesCount, which bounds the loop below.
        // AddHits fills one series, so the same records are handed over once per series.
        m.SetGraphConfig(c);
        m.ResetBins(1.0f);
        const std::vector<HitRecord> records = Records(hits);
        for (int i = 0; i < m.SeriesCount; ++i)
            m.AddHits(m.Series[i], records.data(), static_cast<int>(records.size()));
    }
};

// Three hits on channel 3 make a bar of 3, and channels 1 and 5 a bar of 1 each, sorted by channel
// although 3 came first. Channels 129 and -1 lie off the axis of 0 to 128 and leave no bar.
TEST_F(RelGraphModelTest, BarsPerChannelCountHitsOnAnAxisFromZero)
{
    CRelGraphModel m;
    Feed(m, Config(2, 0, {Y(24)}), {{3}, {1}, {3}, {5}, {3}, {129}, {-1}});
    EXPECT_EQ(PointsOf(m.Series[0]), (Points{{1, 1}, {3, 3}, {5, 1}}));
    EXPECT_EQ(m.Series[0].ChartSeries->XLimitMin, 0);
    EXPECT_EQ(m.Series[0].ChartSeries->XLimitMax, 128);
    EXPECT_EQ(m.Series[0].ChartSeries->Style, 0);
    EXPECT_EQ(m.Series[0].ChartSeries->XIsReal, 0);
    EXPECT_EQ(m.Chart.Title(), L"X:通道号");
    EXPECT_EQ(m.Series[0].ChartSeries->Name, L"撞击数");
}

// 45.7 and 45.2 dB both drop to 45, so they share a bin in the histograms. The scatter still keeps
// their energies apart as 2 and 3, while the sum joins them to 5. At 60 dB the sum shows 4, not 9:
// on this axis it does not run on from bin to bin.
TEST_F(RelGraphModelTest, AmplitudeHistogramsAndScatters)
{
    const std::vector<Hit> hits = {{1, 45.7, 0, 2}, {1, 45.2, 0, 3}, {1, 60.1, 0, 4}};
    struct Case {
        const char* name;
        int unit;
        GraphSeriesConfig y;
        Points expected;
    };
    const Case cases[] = {
        {"1 dB bins", 2, Y(24), {{45, 2}, {60, 1}}},
        // Amplitudes are whole dB first, so 0.1 dB bins use every tenth number.
        {"0.1 dB bins", 0, Y(24), {{450, 2}, {600, 1}}},
        {"energy scatter", 2, Y(6, 2, 0, 0, 0), {{45, 2}, {45, 3}, {60, 4}}},
        {"energy sum", 2, Y(6, 2, 1), {{45, 5}, {60, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRelGraphModel m;
        Feed(m, Config(3, c.unit, {c.y}), hits);
        EXPECT_EQ(PointsOf(m.Series[0]), c.expected);
    }
}

// The arrivals at 50, 70 and 90 ms share bin 0, and 250 ms falls in bin 2; bins without hits get
// no point. With the running flag each bin adds its own result to the total before it: the means
// 50, 70 and 30 become 50, 120 and 150.
TEST_F(RelGraphModelTest, TimeBinsTakeSumAverageOrMaximum)
{
    // 100 ms bins; 3.0 s lies on a bin edge and belongs to bin 30.
    const std::vector<Hit> hits = {{1, 40, 0.05}, {1, 60, 0.07}, {1, 50, 0.09}, {1, 70, 0.25}, {1, 30, 3.0}};
    struct Case {
        const char* name;
        GraphSeriesConfig y;
        Points expected;
    };
    const Case cases[] = {
        {"hits per bin", Y(24, 2), {{0, 3}, {2, 1}, {30, 1}}},
        {"running count", Y(24, 2, 1), {{0, 3}, {2, 4}, {30, 5}}},
        {"mean amplitude", Y(3, 1), {{0, 50}, {2, 70}, {30, 30}}},
        {"largest amplitude", Y(3, 0), {{0, 60}, {2, 70}, {30, 30}}},
        {"running mean", Y(3, 1, 1), {{0, 50}, {2, 120}, {30, 150}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRelGraphModel m;
        Feed(m, Config(1, 2, {c.y}), hits);
        const Points got = PointsOf(m.Series[0]);
        // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, c.expected[i].first) << i;
            // Means come from a division, so y gets a tolerance; x is a whole bin number and must
            // match exactly.
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-9) << i;
        }
    }
}

// A new configuration empties the series; the hits that come next into the time bin being
// filled are counted in a fresh bin, not dropped for a bin that is no longer shown.
TEST_F(RelGraphModelTest, ANewConfigurationCountsTheNextHitsOfTheCurrentBin)
{
    CRelGraphModel m;
    Feed(m, Config(1, 2, {Y(24)}), {{1, 40, 0.05}, {1, 60, 0.07}});
    ASSERT_EQ(PointsOf(m.Series[0]), (Points{{0, 2}}));
    GraphConfig recoloured = Config(1, 2, {Y(24)});
    recoloured.Series[0].Color = 0xFF0000;
    // Only the colour differs, and that is enough to empty the series. Feed is not used for this
    // step because it would also reset the bins and hide the case under test.
    m.SetGraphConfig(recoloured);
    EXPECT_TRUE(PointsOf(m.Series[0]).empty());
    // 90 ms belongs to bin 0, which the first two hits were filling. It must come out as 1: not 3,
    // which would carry the old count on, and not missing.
    const std::vector<HitRecord> next = Records({{1, 50, 0.09}, {1, 50, 0.25}});
    m.AddHits(m.Series[0], next.data(), static_cast<int>(next.size()));
    EXPECT_EQ(PointsOf(m.Series[0]), (Points{{0, 1}, {2, 1}}));
}

// The channels alternate, so each later hit returns to a bin made earlier. Channel 2 must keep 70
// when 60 follows, and channel 4 must rise from 40 to 55.
TEST_F(RelGraphModelTest, ChannelsInAnyOrderKeepTheirStatistic)
{
    CRelGraphModel m;
    Feed(m, Config(2, 0, {Y(3, 0)}), {{4, 40}, {2, 70}, {4, 55}, {2, 60}});
    EXPECT_EQ(PointsOf(m.Series[0]), (Points{{2, 70}, {4, 55}}));
}

TEST_F(RelGraphModelTest, ChannelChoiceAndAmplitudeZero)
{
    CRelGraphModel m;
    GraphConfig c = Config(3, 2, {Y(24, 2, 0, 5), Y(11, 2, 0, 0, 0), Y(24)});
    Feed(m, c, {{5, 40, 0, 0, 1.5}, {6, 40, 0, 0, 2.5}, {5, 0, 0, 0, 3.5}});
    // Of the two hits on channel 5 only the one at 40 dB counts; the other has amplitude 0.
    EXPECT_EQ(PointsOf(m.Series[0]), (Points{{40, 1}}));
    // Amplitude 0 reaches only the series whose y is an external parameter.
    EXPECT_EQ(PointsOf(m.Series[1]), (Points{{0, 3.5}, {40, 1.5}, {40, 2.5}}));
    // With no channel chosen, the 40 dB hits of channels 5 and 6 both count.
    EXPECT_EQ(PointsOf(m.Series[2]), (Points{{40, 2}}));
}

// The one hit lies at 5.05 s. In 100 ms bins that is bin 50, and one second is ten bins more,
// hence 60; in 1 ms bins 5050 + 1000 = 6050; in 1 s bins 5 + 1 = 6. The added point has y = 0.
TEST_F(RelGraphModelTest, KeepAlivePointLiesOneSecondAfterTheNewestBin)
{
    struct Case {
        int unit;
        double expectedBin;
    };
    for (const Case& c : {Case{2, 60}, Case{1, 6050}, Case{3, 6}}) {
        SCOPED_TRACE(c.unit);
        CRelGraphModel m;
        GraphConfig cfg = Config(1, c.unit, {Y(24)});
        Feed(m, cfg, {{1, 40, 5.05}});
        m.AddKeepAlive(m.Series[0]);
        const Points p = PointsOf(m.Series[0]);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[1], (std::pair<double, double>{c.expectedBin, 0}));
    }
    // Not for other x parameters.
    CRelGraphModel m;
    Feed(m, Config(3, 2, {Y(24)}), {{1, 40}});
    m.AddKeepAlive(m.Series[0]);
    EXPECT_EQ(m.Series[0].ChartSeries->Count(), 1);
}

TEST_F(RelGraphModelTest, ConfigurationRoundTripAndItsRules)
{
    CRelGraphModel m;
    GraphConfig c = Config(2, 0, {Y(24, 2, 1), Y(3, 0, 1, 7, 1)});
    c.Series[3] = Y(6); // enabled blocks are counted wherever they stand
    c.Series[1].DefYRange = 0;
    c.Series[1].MaxYRange = 90;
    c.Series[1].MinYRange = 20;
    m.SetGraphConfig(c);
    // Blocks 0, 1 and 3 are enabled, and the model packs them into series 0 to 2.
    EXPECT_EQ(m.SeriesCount, 3);
    // x channel clears the running total everywhere.
    for (const GraphSeries& s : m.Series)
        EXPECT_EQ(s.IsAdded, 0);
    // DefYRange is 0 for this series, so its own limits reach the chart.
    EXPECT_EQ(m.Series[1].ChartSeries->YLimitMax, 90);
    EXPECT_EQ(m.Series[1].ChartSeries->Style, 1);
    EXPECT_EQ(m.Chart.SeriesCount(), 3);

    // The configuration comes back packed, not as it was given: the block set at 3 is now at 2,
    // and 3 reads as disabled.
    GraphConfig out;
    int count = 0;
    EXPECT_EQ(m.GetGraphConfig(out, count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out.XValueType, 2);
    EXPECT_EQ(out.Series[1].ChannelId, 7);
    EXPECT_EQ(out.Series[1].StatStyle, 0);
    EXPECT_EQ(out.Series[1].MinYRange, 20);
    EXPECT_EQ(out.Series[2].Enabled, 1);
    EXPECT_EQ(out.Series[3].Enabled, 0);

    // Time keeps the running total except for the hit count... which keeps it on time.
    GraphConfig t = Config(1, 2, {Y(24, 2, 1), Y(3, 2, 1)});
    m.SetGraphConfig(t);
    EXPECT_EQ(m.Series[0].IsAdded, 1);
    // On an amplitude axis the flag is cleared for the hit count but kept for the energy.
    GraphConfig a = Config(3, 2, {Y(24, 2, 1), Y(6, 2, 1)});
    m.SetGraphConfig(a);
    EXPECT_EQ(m.Series[0].IsAdded, 0);
    EXPECT_EQ(m.Series[1].IsAdded, 1);
}

// Saves one model, loads the result into a fresh one and compares the configurations both report.
// The values differ from the defaults used elsewhere, so a field that was not restored shows up.
TEST_F(RelGraphModelTest, SettingsXmlRoundTrip)
{
    CRelGraphModel m;
    GraphConfig c = Config(1, 3, {Y(3, 1, 1, 4, 1), Y(12, 0, 0, 0, 0)});
    c.DefXRange = 0;
    c.MaxXRange = 120.5;
    c.MinXRange = 10.25;
    c.Series[0].DefYRange = 0;
    c.Series[0].MaxYRange = 99.1234567;
    c.Series[0].Color = 0x00AB12;
    m.SetGraphConfig(c);
    m.Series[0].StatInterval = 250;
    HitEventFilter filter;
    TiXmlElement view("KEMView");
    ASSERT_EQ(m.SaveSettings(&view, filter), 1);

    const TiXmlElement* s0 = view.FirstChildElement("Param")->FirstChildElement("Series0");
    ASSERT_NE(s0, nullptr);
    // Ranges are written with seven decimals, and the x range stands in the element of series 0.
    EXPECT_STREQ(s0->Attribute("MaxXRange"), "120.5000000");
    EXPECT_STREQ(s0->Attribute("YName"), "幅度(dB)");
    EXPECT_STREQ(s0->Attribute("DefXRange"), "0");
    EXPECT_NE(view.FirstChildElement("Param")->FirstChildElement("ParamFilter"), nullptr);

    CRelGraphModel back;
    HitEventFilter filterBack;
    ASSERT_EQ(back.LoadSettings(&view, filterBack), 1);
    GraphConfig a;
    GraphConfig b;
    int na = 0;
    int nb = 0;
    m.GetGraphConfig(a, na);
    back.GetGraphConfig(b, nb);
    EXPECT_EQ(na, nb);
    EXPECT_EQ(a.XValueType, b.XValueType);
    EXPECT_EQ(a.XTypeIndex, b.XTypeIndex);
    EXPECT_EQ(a.DefXRange, b.DefXRange);
    // 120.5 and 10.25 survive seven decimals exactly, so equality is fair here; the 99.1234567 of
    // the y range needs the tolerance below.
    EXPECT_EQ(a.MaxXRange, b.MaxXRange);
    EXPECT_EQ(a.MinXRange, b.MinXRange);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const GraphSeriesConfig& x = a.Series[i];
        const GraphSeriesConfig& y = b.Series[i];
        EXPECT_EQ(x.Enabled, y.Enabled);
        // For a disabled block only the flag has to agree; its other fields are not compared.
        if (!x.Enabled)
            continue;
        EXPECT_EQ(x.YValueType, y.YValueType);
        EXPECT_EQ(x.LineStyle, y.LineStyle);
        EXPECT_EQ(x.ChannelId, y.ChannelId);
        EXPECT_EQ(x.Color, y.Color);
        EXPECT_NEAR(x.MaxYRange, y.MaxYRange, 1e-7);
        EXPECT_EQ(x.MinYRange, y.MinYRange);
        EXPECT_EQ(x.DefYRange, y.DefYRange);
        EXPECT_EQ(x.IsAdded, y.IsAdded);
        EXPECT_EQ(x.StatStyle, y.StatStyle);
    }
    // Read from the series, where it was set above, as it is not among the configuration fields
    // compared here.
    EXPECT_EQ(back.Series[0].StatInterval, 250);
    EXPECT_EQ(back.Series[1].YName, "外接参数2");
    EXPECT_EQ(back.Chart.SeriesCount(), 2);
}

TEST_F(RelGraphModelTest, BrokenSettingsStopLoading)
{
    // Each call loads into a new model, so a count left by one broken layout can't affect the
    // next. The count is handed out even when loading fails.
    const auto load = [](const char* xml, int& count) {
        TiXmlDocument doc;
        doc.Parse(xml);
        CRelGraphModel m;
        HitEventFilter filter;
        const int result = m.LoadSettings(doc.FirstChildElement("KEMView"), filter);
        count = m.SeriesCount;
        return result;
    };
    int count = -1;
    EXPECT_EQ(load("<KEMView/>", count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(load("<KEMView><Param/></KEMView>", count), 0);
    EXPECT_EQ(count, 0);
    // Three series are announced but Series1 is absent: the load fails with no series counted,
    // although Series0 was there.
    EXPECT_EQ(load("<KEMView><Param RelGraphCount=\"3\"><Series0 XValueType=\"2\"/><Series2/></Param></KEMView>", count), 0);
    EXPECT_EQ(count, 0);
    // The y type 33 is refused, and this failure leaves a count of 1, so the count alone does not
    // tell whether a load succeeded.
    EXPECT_EQ(load("<KEMView><Param RelGraphCount=\"2\"><Series0 YValueType=\"33\"/><Series1/></Param></KEMView>", count), 0);
    EXPECT_EQ(count, 1);
    // More series than the view has records: the four that exist are read.
    EXPECT_EQ(load("<KEMView><Param RelGraphCount=\"900\"><Series0/><Series1/><Series2/><Series3/></Param></KEMView>", count), 1);
    EXPECT_EQ(count, 4);
}

// An external input along both axes: a new alias and unit in the columns rename the legend
// and the caption at once.
TEST_F(RelGraphModelTest, RenamedExternalInputsRenameLegendAndCaption)
{
    CRelGraphModel m;
    GraphExternalParam params[CRelGraphModel::kExternalCount];
    params[0] = {"Pressure", "MPa", 1.0f, 0.0f};
    m.SetExternalParams(params);
    // Type 11 is the first external input, params[0], used here for x and y alike.
    m.SetGraphConfig(Config(11, 0, {Y(11)}));
    EXPECT_EQ(m.Chart.Title(), L"X:Pressure(MPa)");
    params[0] = {"Load", "kN", 10.0f, 1.0f};
    // True reports that a shown name changed. The configuration is not set again, so the new texts
    // must come from this call alone.
    EXPECT_TRUE(m.SetExternalParams(params));
    EXPECT_EQ(m.Chart.Title(), L"X:Load(kN)");
    EXPECT_EQ(m.Chart.Series(0)->Name, L"Load(kN)");
    EXPECT_FALSE(m.SetExternalParams(params)) << "nothing to repaint";
}

// The unit index picks the bin width and the caption together; for an external input the caption
// is built around the unit passed in, so "V" at width 100 gives "(100V)".
TEST_F(RelGraphModelTest, UnitsAndFrequencyFactor)
{
    double width = 0;
    std::string text;
    EXPECT_TRUE(CRelGraphModel::GetXUnit(1, 4, "", width, text));
    EXPECT_EQ(width, 60);
    EXPECT_EQ(text, "(min)");
    EXPECT_TRUE(CRelGraphModel::GetXUnit(11, 2, "V", width, text));
    EXPECT_EQ(width, 100);
    EXPECT_EQ(text, "(100V)");
    EXPECT_TRUE(CRelGraphModel::GetXUnit(5, 1, "", width, text));
    EXPECT_EQ(text, "(10us)");
    // An x type without units returns false but still fills both outputs, replacing the values of
    // the call before.
    EXPECT_FALSE(CRelGraphModel::GetXUnit(13, 0, "", width, text));
    EXPECT_EQ(width, 1);
    EXPECT_EQ(text, "(Unknown)");

    // The results fit rate / (1024 x decimation): 10240 / (1024 x 5) = 2 and 2048 / (1024 x 1) =
    // 2.
    EXPECT_FLOAT_EQ(CRelGraphModel::FrequencyFactorOf(10240, 5), 2.0f);
    EXPECT_FLOAT_EQ(CRelGraphModel::FrequencyFactorOf(2048, 1), 2.0f);
    // A decimation below 1 from a file counts as 2.
    EXPECT_FLOAT_EQ(CRelGraphModel::FrequencyFactorOf(2048, 0), 1.0f);
    EXPECT_FLOAT_EQ(CRelGraphModel::FrequencyFactorOf(2048, -3), 1.0f);
}

} // namespace
