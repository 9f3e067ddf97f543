/*
 * Turns hits into chart points for up to four series, each plotting one hit parameter against
 * another. SetGraphConfig or LoadSettings fills the series and calls RebuildSeries, which empties
 * the chart, creates its series anew and takes one bin width from the first series' X type and
 * unit. AddHits then filters hits, gets x and y from GetParamValue and hands them to
 * AddBinnedPoint. The bin state kept in a series describes its newest bin alone; the values of
 * older bins exist just as points in the chart.
 */
#include "RelGraphModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <tinyxml.h>

#include "KEMCommon/HitEventFilter.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SettingsXml.h"

using SIMPLE_CHART::CScChart;
using SIMPLE_CHART::CScSeries;

namespace {

// These codes index g_ParamDescriptors and are also the case labels in GetXUnit and GetParamValue,
// so they have to change together.
constexpr int kTypeTime = 1;
constexpr int kTypeChannel = 2;
constexpr int kTypeAmplitude = 3;
constexpr int kTypeHitCount = 24;

// Decodes by the lead byte, which gives the number of following bytes and the first bits. The
// bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9.
std::wstring WideFromUtf8(const std::string& text)
{
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t code = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
        // A continuation byte without a lead becomes one question mark, and decoding resumes at
        // the next byte.
        if (c >= 0x80 && c < 0xC0) {
            out.push_back(L'?');
            ++i;
            continue;
        }
        ++i;
        // The size check stops a sequence cut off at the end of the text from being read past it.
        for (; extra > 0 && i < text.size(); --extra, ++i)
            code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        out.push_back(static_cast<wchar_t>(code));
    }
    return out;
}

// "%.7lf" in the C locale.
std::string Fixed7(double value)
{
    // The largest double has 309 digits before the point; with sign, point and seven decimals that
    // is 318 characters, so the buffer suffices.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 7);
    return std::string(text, result.ptr);
}

void SetAttr(TiXmlElement* e, const char* name, int value)
{
    e->SetAttribute(name, std::to_string(value).c_str());
}

// A missing or unreadable attribute leaves value as it was, so the caller's present setting acts
// as the default.
void ReadInt(const TiXmlElement* e, const char* name, int& value)
{
    int32_t v = value;
    if (settings_xml::GetInt(e, name, v))
        value = v;
}

double ReadDoubleOrZero(const TiXmlElement* e, const char* name)
{
    double v = 0;
    return settings_xml::GetDouble(e, name, v) ? v : 0.0;
}

// A missing or unreadable flag counts as 1, and a number other than 1 counts as 0.
int ReadFlag(const TiXmlElement* e, const char* name)
{
    int32_t v = 1;
    if (!settings_xml::GetInt(e, name, v))
        return 1;
    return v == 1 ? 1 : 0;
}

bool IsExternal(int type)
{
    return type >= CRelGraphModel::kFirstExternal && type <= CRelGraphModel::kLastExternal;
}

// Gives null for a type outside the table, which callers test before using the entry.
const ParamDescriptor* Descriptor(int type)
{
    return type >= 0 && type < kParamDescriptorCount ? &g_ParamDescriptors[static_cast<size_t>(type)] : nullptr;
}

} // namespace

GraphSeries::GraphSeries()
{
    if (const ParamDescriptor* x = Descriptor(XValueType))
        XName = x->name;
    // X takes the descriptor's name and Y its caption, the same choice as in SetNames.
    if (const ParamDescriptor* y = Descriptor(YValueType))
        YName = y->caption;
}

CRelGraphModel::CRelGraphModel()
{
    Series[1].Color = 0xFF00FF;
    Series[2].Color = 0xFF0000;
    Series[3].Color = 0x008000;
    for (int k = 0; k < kExternalCount; ++k) {
        if (const ParamDescriptor* d = Descriptor(kFirstExternal + k))
            m_external[k].Alias = d->name;
    }
}

// Renames the affected series in place, so their points stay. Factor and offset are read when a
// hit is added, so points already drawn keep the old scaling. Returns true only if a name or unit
// really changed.
bool CRelGraphModel::SetExternalParams(const GraphExternalParam (&params)[kExternalCount])
{
    for (int k = 0; k < kExternalCount; ++k)
        m_external[k] = params[k];
    bool renamed = false;
    for (GraphSeries& s : Series) {
        if (!IsExternal(s.XValueType) && !IsExternal(s.YValueType))
            continue;
        const std::string x = s.XName, y = s.YName, unit = s.YUnit;
        SetNames(s, s.XValueType, s.YValueType);
        if (s.XName == x && s.YName == y && s.YUnit == unit)
            continue;
        renamed = true;
        // Series beyond SeriesCount have no chart series after a rebuild; their new names are used
        // once they get one.
        if (s.ChartSeries != nullptr)
            s.ChartSeries->Name = WideFromUtf8(SeriesName(s));
    }
    if (renamed)
        UpdateXCaption();
    return renamed;
}

// A name P with unit mV gives P(mV); without a unit the name stands alone.
std::string CRelGraphModel::SeriesName(const GraphSeries& s)
{
    return s.YUnit.empty() ? s.YName : s.YName + "(" + s.YUnit + ")";
}

// Types 5 and 8 are integers on the X axis but not on Y, so the two lists are not interchangeable.
bool CRelGraphModel::IsXInteger(int xType)
{
    return xType == 2 || xType == 4 || xType == 5 || xType == 7 || xType == 8 || xType == 24;
}

bool CRelGraphModel::IsYInteger(int yType)
{
    return yType == 2 || yType == 4 || yType == 7 || yType == 24;
}

// Clearing first means a type without a descriptor leaves empty names instead of the previous
// ones. Only an external Y input has a unit here.
void CRelGraphModel::SetNames(GraphSeries& s, int xType, int yType) const
{
    s.XName.clear();
    s.YName.clear();
    s.YUnit.clear();
    if (IsExternal(xType)) {
        s.XName = m_external[xType - kFirstExternal].Alias;
    } else if (const ParamDescriptor* d = Descriptor(xType)) {
        s.XName = d->name;
    }
    if (IsExternal(yType)) {
        s.YName = m_external[yType - kFirstExternal].Alias;
        s.YUnit = m_external[yType - kFirstExternal].Unit;
    } else if (const ParamDescriptor* d = Descriptor(yType)) {
        s.YName = d->caption;
    }
}

void CRelGraphModel::RebuildSeries()
{
    Chart.RemoveAllSeries();
    // Done for every series, not just those added again: a pointer left over from the removed
    // chart series would be used by AddBinnedPoint.
    for (GraphSeries& s : Series) {
        s.ChartSeries = nullptr;
        s.ChartIndex = -1;
    }
    // The first series decides for all of them whether X is drawn as an integer.
    const int xReal = IsXInteger(Series[0].XValueType) ? 0 : 1;
    for (int i = 0; i < SeriesCount && i < kSeriesMax; ++i) {
        GraphSeries& s = Series[i];
        const int yReal = IsYInteger(s.YValueType) ? 0 : 1;
        // The chart numbers its styles the other way round: 2 becomes 0, 0 becomes 2, and other
        // values become 1.
        const int style = s.LineStyle == 2 ? 0 : s.LineStyle == 0 ? 2 : 1;
        const std::wstring wide = WideFromUtf8(SeriesName(s));
        s.ChartIndex = Chart.AddSeries(style, s.Color, wide.c_str(), xReal, yReal);
        s.ChartSeries = Chart.Series(s.ChartIndex);
        // A default flag of 0 means the limits come from the settings. Otherwise they stay as
        // AddSeries left them, except that a channel axis gets 0 to 128.
        if (s.DefXRange == 0) {
            s.ChartSeries->XLimitMax = s.MaxXRange;
            s.ChartSeries->XLimitMin = s.MinXRange;
        } else if (s.XValueType == kTypeChannel) {
            s.ChartSeries->XLimitMax = 128;
            s.ChartSeries->XLimitMin = 0;
        }
        if (s.DefYRange == 0) {
            s.ChartSeries->YLimitMax = s.MaxYRange;
            s.ChartSeries->YLimitMin = s.MinYRange;
        }
    }
    UpdateXCaption();
}

// The width is one bin in the unit GetParamValue returns. Time is in seconds there, so index 1
// gives 0.001 and the text (ms), while index 7 or -1 falls back to 0.1 and (100ms).
bool CRelGraphModel::GetXUnit(int xType, int unitIndex, const std::string& externalUnit, double& width, std::string& text)
{
    struct Unit {
        double width;
        const char* text;
    };
    // An entry with null text marks an index without a unit of its own; like an index outside the
    // list it takes the fallback.
    const auto pick = [&](std::initializer_list<Unit> byIndex, Unit other) {
        const Unit u = unitIndex >= 0 && unitIndex < static_cast<int>(byIndex.size()) && byIndex.begin()[unitIndex].text != nullptr
                           ? byIndex.begin()[unitIndex]
                           : other;
        width = u.width;
        text = u.text;
    };
    switch (xType) {
    case 1:
        pick({{0.000001, "(us)"}, {0.001, "(ms)"}, {0.1, "(100ms)"}, {1, "(s)"}, {60, "(min)"}, {3600, "(h)"}, {86400, "(day)"}},
             {0.1, "(100ms)"});
        return true;
    case 2:
        width = 1;
        text.clear();
        return true;
    case 3:
    case 10:
        pick({{0.1, "(0.1dB)"}, {0.5, "(0.5dB)"}}, {1, "(dB)"});
        return true;
    case 4:
    case 7:
    case 24:
        pick({{0, nullptr}, {10, "(10)"}, {100, "(100)"}, {1000, "(1000)"}}, {1, "(1)"});
        return true;
    case 5:
    case 8:
        pick({{1, "(us)"}, {0, nullptr}, {100, "(100us)"}, {1000, "(ms)"}}, {10, "(10us)"});
        return true;
    case 6:
        pick({{0, nullptr}, {1, "(KPJ)"}, {10, "(10KPJ)"}, {100, "(100KPJ)"}}, {0.1, "(0.1KPJ)"});
        return true;
    case 9:
        pick({{0, nullptr}, {1, "(mv)"}, {10, "(10mv)"}, {100, "(100mv)"}}, {0.1, "(0.1mv)"});
        return true;
    case 11:
    case 12:
        // For a unit mV, index 1 gives width 10 and (10mV); an index other than 1 or 2 gives width
        // 1 and (mV).
        width = unitIndex == 1 ? 10 : unitIndex == 2 ? 100 : 1;
        text = "(" + std::string(unitIndex == 1 ? "10" : unitIndex == 2 ? "100" : "") + externalUnit + ")";
        return true;
    case 25:
    case 26:
        pick({{0.001, "(Hz)"}, {0, nullptr}, {10, "(10KHz)"}, {100, "(100KHz)"}}, {1, "(KHz)"});
        return true;
    default:
        // Even an unknown type gets a usable width, as AddBinnedPoint ignores points when the
        // width is not positive.
        width = 1;
        text = "(Unknown)";
        KEM_LOG("错误: 参数有问题啦？？");
        return false;
    }
}

void CRelGraphModel::UpdateXCaption()
{
    // Without series there is no X type to go by, so the former width and title stay.
    if (SeriesCount == 0)
        return;
    double width = 1;
    std::string unit;
    GetXUnit(Series[0].XValueType, Series[0].XTypeIndex, Series[0].YUnit, width, unit);
    BinWidth = width;
    // Each series carries its own copy, which AddBinnedPoint divides by; unused series get it too.
    for (GraphSeries& s : Series)
        s.BinWidth = width;
    const std::wstring title = WideFromUtf8("X:" + Series[0].XName + unit);
    Chart.SetTitle(title.c_str());
}

// Gives the value in the base unit that GetXUnit's widths assume. An unknown type gives 0.
double CRelGraphModel::GetParamValue(const GraphSeries& series, const HitRecord& hit, int type) const
{
    switch (type) {
    case 0:
        return 0;
    case 1:
        // Microseconds to seconds: 2500000 becomes 2.5.
        return static_cast<float>(hit.arrivalUs) / 1000000.0f;
    case 2:
        return hit.channel;
    case 3:
        return hit.amplitudeDb;
    case 4:
        return hit.counts;
    case 5:
        return static_cast<double>(HitDurationUs(hit));
    case 6:
        return hit.energy * 1000;
    case 7:
        return hit.riseCounts;
    case 8:
        return static_cast<double>(HitRiseTimeUs(hit));
    case 9:
        return hit.rmsMv;
    case 10:
        return hit.aslDb;
    case 23:
    case 24:
        // One per hit, so summing the values of a bin counts its hits.
        return 1;
    case 25:
        // The stored value is a spectrum bin; times the factor from FrequencyFactorOf it becomes
        // kHz.
        return hit.params[hit_fft_slot::kCentroidBins] * series.FrequencyFactor;
    case 26:
        return hit.params[hit_fft_slot::kPeakFrequencyBin] * series.FrequencyFactor;
    default:
        break;
    }
    if (IsExternal(type)) {
        const GraphExternalParam& p = m_external[type - kFirstExternal];
        // A reading of 2 with factor 10 and offset 1 gives 21.
        return hit.params[type - kFirstExternal] * p.Factor + p.Offset;
    }
    // The five types map to consecutive slots: type 29 reads the one at kPartialPowerFirst + 2.
    if (type >= 27 && type <= 31)
        return hit.params[hit_fft_slot::kPartialPowerFirst + (type - 27)];
    return 0;
}

void CRelGraphModel::AddHits(GraphSeries& series, const HitRecord* hits, int count)
{
    for (int i = 0; i < count; ++i) {
        const HitRecord& hit = hits[i];
        if (hit.channel < 0 || hit.channel > kMaxHitChannel)
            continue;
        // A hit with practically no amplitude is skipped unless Y is an external input, whose
        // reading counts without it.
        if (hit.amplitudeDb < 1e-12 && !IsExternal(series.YValueType))
            continue;
        // ChannelId 0 takes hits of every channel.
        if (series.ChannelId != 0 && hit.channel != series.ChannelId)
            continue;
        double x = GetParamValue(series, hit, series.XValueType);
        // Whole decibels come before binning: 45.7 becomes 45, which is bin 90 at a width of 0.5
        // rather than 91.
        if (series.XValueType == kTypeAmplitude)
            x = std::floor(x);
        AddBinnedPoint(series, x, GetParamValue(series, hit, series.YValueType));
    }
}

// Moves the time axis on when no hits arrive. At width 0.1 and LastBin 30 it adds 10 bins and aims
// at 40.5 * 0.1 = 4.05, which is bin 40. Widths over one second add none and stay in the newest
// bin.
void CRelGraphModel::AddKeepAlive(GraphSeries& series)
{
    if (series.XValueType != kTypeTime)
        return;
    // One second after the newest bin, in bins of the current width; the middle of the
    // target bin so that rounding cannot move it.
    const long long ahead = series.BinWidth <= 1.0 ? std::llround(1.0 / series.BinWidth) : 0;
    AddBinnedPoint(series, (static_cast<double>(series.LastBin) + static_cast<double>(ahead) + 0.5) * series.BinWidth, 0);
}

// Finds the bin of x and merges y into it. Axes other than time and channel are a scatter or a sum
// per bin; on those two, the newest bin is updated through the bin state and older bins through
// the chart's points. StatStyle 0 keeps the maximum, 1 the mean, 2 the sum.
void CRelGraphModel::AddBinnedPoint(GraphSeries& series, double x, double y)
{
    CScSeries* chart = series.ChartSeries;
    // Written as a negated comparison so that a width that is not a number is refused as well.
    if (chart == nullptr || !std::isfinite(x) || !std::isfinite(y) || !(series.BinWidth > 0))
        return;
    // A value on a bin edge belongs to that bin even when the division lands a hair below it
    // (3.0 s / 0.1 s gives 29.999...).
    double quotient = x / series.BinWidth;
    const double nearest = std::round(quotient);
    // The tolerance grows with the quotient, as rounding errors do: about 3e-8 at bin 30, and
    // never below 1e-9.
    if (std::fabs(quotient - nearest) <= 1e-9 * std::max(1.0, std::fabs(quotient)))
        quotient = nearest;
    const int bin = CScChart::TruncToInt(quotient);
    const double binX = bin;

    if (series.XValueType != kTypeTime && series.XValueType != kTypeChannel) {
        // Plain scatter: each hit stays a point of its own, even where another has the same x.
        // Cumulated series and hit counts are summed per bin below.
        if (!series.IsAdded && series.YValueType != kTypeHitCount) {
            chart->AddPoint(binX, y);
            return;
        }
        const int k = chart->FindX(binX);
        if (k >= 0)
            chart->SetPoint(k, binX, chart->Y(k) + y);
        else
            chart->AddPoint(binX, y);
        return;
    }

    const int k = chart->FindX(binX);
    // LastBin starts at -1, so bin 0 also opens as a new bin.
    if (bin > series.LastBin) {
        double value = y;
        if (series.IsAdded && chart->Count() > 0)
            value = chart->Y(chart->Count() - 1) + y;
        chart->AddPoint(binX, value);
        // Holds this bin's own share, without the total carried over; the cases below subtract it
        // to replace just that share.
        series.BinValue = y;
        series.LastBin = bin;
        series.BinCount = 1;
        return;
    }
    if (bin == series.LastBin) {
        if (k < 0)
            return;
        // No value has been counted in this bin yet, so an old share must not enter the mean or
        // the maximum.
        if (series.BinCount == 0)
            series.BinValue = 0;
        switch (series.StatStyle) {
        case 2:
            chart->SetPoint(k, binX, chart->Y(k) + y);
            break;
        // BinValue is the sum here. Two values summing to 10 and a new 20 move the mean from 5 to
        // 10; on a carried total of 100 the point goes from 105 to 110.
        case 1: {
            const int q = series.BinCount;
            const double s = series.BinValue;
            series.BinCount = q + 1;
            series.BinValue = s + y;
            const double oldMean = q > 0 ? s / q : 0.0;
            chart->SetPoint(k, binX, chart->Y(k) - oldMean + (s + y) / (q + 1));
            break;
        }
        case 0:
            // Swaps the old maximum for the new one: on a carried total of 100, a rise from 5 to 8
            // moves the point from 105 to 108.
            if (y > series.BinValue) {
                chart->SetPoint(k, binX, chart->Y(k) - series.BinValue + y);
                series.BinValue = y;
            }
            break;
        default:
            break;
        }
        return;
    }
    // An older bin: channels in any order, or late hits.
    if (k < 0 || series.IsAdded) {
        // The bin state is left alone, as it still belongs to the newest bin.
        chart->AddPoint(binX, y);
        return;
    }
    // Style 1 leaves an older bin as it is: a new mean would need that bin's count, and counts are
    // held for the newest bin alone.
    if (series.StatStyle == 0) {
        if (y > chart->Y(k))
            chart->SetPoint(k, binX, y);
    } else if (series.StatStyle == 2) {
        chart->SetPoint(k, binX, chart->Y(k) + y);
    }
}

// Gives kHz per bin. 1000 kHz at decimation 2 is 1000 / 4 = 250, and 250 / 512 is about 0.488. The
// first division is in integers, so 1001 kHz gives the same; a decimation below 1 counts as 2.
float CRelGraphModel::FrequencyFactorOf(uint32_t sampleFreqKHz, int decimateRate)
{
    const uint32_t decimation = decimateRate < 1 ? 2u : static_cast<uint32_t>(decimateRate);
    return static_cast<float>(sampleFreqKHz / (2u * decimation)) * (1.0f / 512.0f);
}

// Prepares for binning from the start: the chart is emptied along with the bin state, since a
// LastBin without its points would send new hits to the wrong branch.
void CRelGraphModel::ResetBins(float frequencyFactor)
{
    for (int i = 0; i < SeriesCount && i < kSeriesMax; ++i) {
        Series[i].BinCount = 0;
        Series[i].BinValue = 0;
        Series[i].LastBin = -1;
    }
    SetFrequencyFactor(frequencyFactor);
    RebuildSeries();
}

// Unused series are set as well, because SetGraphConfig can bring them into use without touching
// the factor. Points already drawn are not recalculated.
void CRelGraphModel::SetFrequencyFactor(float frequencyFactor)
{
    for (GraphSeries& s : Series)
        s.FrequencyFactor = frequencyFactor;
}

// Gives every series the same X settings and its own Y settings. The rebuild at the end empties
// the chart, so the caller has to add the hits again.
int CRelGraphModel::SetGraphConfig(const GraphConfig& config)
{
    for (GraphSeries& s : Series) {
        s.XValueType = config.XValueType;
        s.XTypeIndex = config.XTypeIndex;
        s.MaxXRange = config.MaxXRange;
        s.MinXRange = config.MinXRange;
        s.DefXRange = config.DefXRange;
    }
    SeriesCount = 0;
    for (int i = 0; i < kSeriesMax; ++i) {
        const GraphSeriesConfig& c = config.Series[i];
        GraphSeries& s = Series[i];
        s.ChannelId = c.ChannelId;
        s.YValueType = c.YValueType;
        s.Color = c.Color;
        s.LineStyle = c.LineStyle;
        s.IsAdded = c.IsAdded;
        s.StatStyle = c.StatStyle;
        s.MaxYRange = c.MaxYRange;
        s.MinYRange = c.MinYRange;
        s.DefYRange = c.DefYRange;
        // The points binned so far go with the old axes.
        s.BinCount = 0;
        s.BinValue = 0;
        s.LastBin = -1;
        SetNames(s, config.XValueType, c.YValueType);
        // RebuildSeries draws the first SeriesCount records, so the enabled ones have to stand at
        // the front.
        if (c.Enabled)
            ++SeriesCount;
    }
    // Off the time axis a running total is switched off where it has no use: hit counts are summed
    // per bin anyway, and on a channel axis it would carry one channel's total into the next.
    if (config.XValueType != kTypeTime) {
        for (GraphSeries& s : Series) {
            if (s.YValueType == kTypeHitCount || config.XValueType == kTypeChannel)
                s.IsAdded = 0;
        }
    }
    RebuildSeries();
    return 1;
}

// Takes the X settings from the first series. Not const: SeriesCount itself is raised to at least
// 1, so after a failed load the first series is reported as enabled.
int CRelGraphModel::GetGraphConfig(GraphConfig& config, int& count)
{
    config = GraphConfig{};
    config.XValueType = Series[0].XValueType;
    config.MaxXRange = Series[0].MaxXRange;
    config.MinXRange = Series[0].MinXRange;
    config.DefXRange = Series[0].DefXRange;
    config.XTypeIndex = Series[0].XTypeIndex;
    SeriesCount = std::clamp(SeriesCount, 1, kSeriesMax);
    for (int i = 0; i < kSeriesMax; ++i) {
        const GraphSeries& s = Series[i];
        GraphSeriesConfig& c = config.Series[i];
        c.Enabled = i < SeriesCount ? 1 : 0;
        c.YValueType = s.YValueType;
        c.LineStyle = s.LineStyle;
        c.ChannelId = s.ChannelId;
        c.Color = s.Color;
        c.MaxYRange = s.MaxYRange;
        c.MinYRange = s.MinYRange;
        c.DefYRange = s.DefYRange;
        c.IsAdded = s.IsAdded;
        c.StatStyle = s.StatStyle;
    }
    count = SeriesCount;
    return 1;
}

// Writes the active series in order as Series0, Series1 and so on, names that LoadSettings
// rebuilds from the stored count. Returns 0 without an element to write to.
int CRelGraphModel::SaveSettings(TiXmlElement* viewElement, const HitEventFilter& filter) const
{
    if (viewElement == nullptr)
        return 0;
    TiXmlElement* param = settings_xml::AddChild(viewElement, "Param");
    SetAttr(param, "RelGraphCount", SeriesCount);
    for (int i = 0; i < SeriesCount && i < kSeriesMax; ++i) {
        const GraphSeries& s = Series[i];
        const std::string name = "Series" + std::to_string(i);
        TiXmlElement* e = settings_xml::AddChild(param, name.c_str());
        SetAttr(e, "ChannelId", s.ChannelId);
        SetAttr(e, "XValueType", s.XValueType);
        SetAttr(e, "YValueType", s.YValueType);
        e->SetAttribute("XName", s.XName.c_str());
        e->SetAttribute("YName", s.YName.c_str());
        e->SetAttribute("YUnit", s.YUnit.c_str());
        // Stored as a signed integer; LoadSettings casts it back, which restores the same bits.
        SetAttr(e, "Color", static_cast<int>(s.Color));
        SetAttr(e, "LineStyle", s.LineStyle);
        SetAttr(e, "StatInterval", s.StatInterval);
        SetAttr(e, "StatStyle", s.StatStyle);
        SetAttr(e, "IsAdded", s.IsAdded);
        // Rounded to seven decimals with a point in any locale, so 0.00000004 is saved as zero.
        e->SetAttribute("MaxXRange", Fixed7(s.MaxXRange).c_str());
        e->SetAttribute("MinXRange", Fixed7(s.MinXRange).c_str());
        // Reduced to 1 or 0 because ReadFlag takes a number other than 1 as 0: a flag of 2 would
        // come back reversed.
        SetAttr(e, "DefXRange", s.DefXRange ? 1 : 0);
        e->SetAttribute("MaxYRange", Fixed7(s.MaxYRange).c_str());
        e->SetAttribute("MinYRange", Fixed7(s.MinYRange).c_str());
        SetAttr(e, "DefYRange", s.DefYRange ? 1 : 0);
        SetAttr(e, "XTypeIndex", s.XTypeIndex);
    }
    filter.WriteXml(param, "ParamFilter");
    return 1;
}

// Returns 1 only after every record was read. On a failure the chart is not rebuilt and the filter
// not read, though series read before it already hold the new values. The bin state is not reset
// here; ResetBins does that.
int CRelGraphModel::LoadSettings(const TiXmlElement* viewElement, HitEventFilter& filter)
{
    const TiXmlElement* param = viewElement != nullptr ? viewElement->FirstChildElement("Param") : nullptr;
    if (param == nullptr)
        return 0;
    int32_t count = 0;
    if (!settings_xml::GetInt(param, "RelGraphCount", count) || count < 1) {
        SeriesCount = 0;
        return 0;
    }
    // Only four records exist, whatever the file says.
    count = std::min<int32_t>(count, kSeriesMax);
    int read = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = "Series" + std::to_string(i);
        const TiXmlElement* e = param->FirstChildElement(name.c_str());
        if (e == nullptr) {
            SeriesCount = std::max(0, read - 1);
            return 0;
        }
        GraphSeries& s = Series[i];
        ReadInt(e, "ChannelId", s.ChannelId);
        ReadInt(e, "XValueType", s.XValueType);
        ReadInt(e, "YValueType", s.YValueType);
        // Checked before the names are looked up and before the rest of the record is taken over.
        if (s.XValueType < 0 || s.XValueType > kMaxType || s.YValueType < 0 || s.YValueType > kMaxType) {
            SeriesCount = 1;
            return 0;
        }
        // Names come from the types and the current external aliases; the name attributes in the
        // file are not read.
        SetNames(s, s.XValueType, s.YValueType);
        int color = static_cast<int>(s.Color);
        ReadInt(e, "Color", color);
        s.Color = static_cast<uint32_t>(color);
        ReadInt(e, "LineStyle", s.LineStyle);
        ReadInt(e, "StatInterval", s.StatInterval);
        ReadInt(e, "StatStyle", s.StatStyle);
        ReadInt(e, "IsAdded", s.IsAdded);
        // Cleared first, so a record without this attribute gets unit 0 rather than the one in use
        // before.
        s.XTypeIndex = 0;
        ReadInt(e, "XTypeIndex", s.XTypeIndex);
        s.MaxXRange = ReadDoubleOrZero(e, "MaxXRange");
        s.MinXRange = ReadDoubleOrZero(e, "MinXRange");
        s.MaxYRange = ReadDoubleOrZero(e, "MaxYRange");
        s.MinYRange = ReadDoubleOrZero(e, "MinYRange");
        s.DefXRange = ReadFlag(e, "DefXRange");
        s.DefYRange = ReadFlag(e, "DefYRange");
        ++read;
    }
    SeriesCount = read;
    RebuildSeries();
    filter.ReadXml(param, "ParamFilter");
    return 1;
}
