#pragma once
#include <cstdint>
#include <string>

#include "Chart/ScChart.h"
#include "KEMCommon/HitRecord.h"

class HitEventFilter;
class TiXmlElement;

// One y axis of the correlation graph as the frame and the more-Y-axes dialog exchange it.
struct GraphSeriesConfig {
    int Enabled = 0;
    int YValueType = 0;
    int LineStyle = 0;
    int ChannelId = 0;
    uint32_t Color = 0;
    double MaxYRange = 0;
    double MinYRange = 0;
    int DefYRange = 0;
    int IsAdded = 0;
    int StatStyle = 0;
};

// The whole graph: the shared x parameter and four y axes.
struct GraphConfig {
    int XValueType = 0;
    double MaxXRange = 0;
    double MinXRange = 0;
    int DefXRange = 0;
    int XTypeIndex = 0;
    GraphSeriesConfig Series[4];
};

// Settings and accumulation state of one series of the graph.
struct GraphSeries {
    GraphSeries();

    int ChannelId = 0;    // 0 all channels
    int XValueType = 2;
    int YValueType = 24;
    std::string XName;
    std::string YName;
    uint32_t Color = 255; // COLORREF
    int LineStyle = 2;    // 0 "Dot", 1 "Line", 2 "Bar", 3 "FastLine"
    int StatInterval = 100;
    int StatStyle = 2;    // 0 maximum, 1 average, 2 sum of a time or channel bin
    int IsAdded = 0;
    double MaxXRange = 0;
    double MinXRange = 0;
    int DefXRange = 1;
    double MaxYRange = 0;
    double MinYRange = 0;
    int DefYRange = 1;
    int XTypeIndex = 0;
    std::string YUnit;
    double BinWidth = 1.0;
    float FrequencyFactor = 1.0f;
    SIMPLE_CHART::CScSeries* ChartSeries = nullptr;
    int ChartIndex = -1;
    int BinCount = 0;
    double BinValue = 0;
    int LastBin = 0;
};

// Alias, unit and scaling of the external parameters 1..12 (parameter types 11..22).
struct GraphExternalParam {
    std::string Alias;
    std::string Unit;
    float Factor = 1.0f;
    float Offset = 0.0f;
};

// The data side of the correlation and distribution graph view: four series configurations,
// the binning and statistics of hits into chart points, the x caption and the settings XML.
// No lock and no window: the view holds its own lock around every call.
class CRelGraphModel {
public:
    static constexpr int kSeriesMax = 4;
    static constexpr int kExternalCount = 12;
    static constexpr int kFirstExternal = 11;
    static constexpr int kLastExternal = 22;
    static constexpr int kMaxType = 32;

    CRelGraphModel();

    GraphSeries Series[kSeriesMax];
    int SeriesCount = 1;
    double BinWidth = 1.0;
    SIMPLE_CHART::CScChart Chart;

    // Aliases, units and scaling of the external parameters. The records that show one of
    // them are renamed with it, so the legend and the caption name what the values are
    // scaled by; true when a name changed.
    bool SetExternalParams(const GraphExternalParam (&params)[kExternalCount]);

    // Empties the chart and makes one chart series per shown record.
    void RebuildSeries();
    // Bin width and chart caption from the first record's x type and unit index.
    void UpdateXCaption();
    // Bin width and unit text of an x type and unit index; false (width 1, "(Unknown)") for a
    // type without units.
    static bool GetXUnit(int xType, int unitIndex, const std::string& externalUnit, double& width, std::string& text);

    // Bins the hits into one record's chart series.
    void AddHits(GraphSeries& series, const HitRecord* hits, int count);
    // A zero point one second after the newest time bin, so the time axis keeps moving.
    void AddKeepAlive(GraphSeries& series);
    void AddBinnedPoint(GraphSeries& series, double x, double y);
    double GetParamValue(const GraphSeries& series, const HitRecord& hit, int type) const;

    // The start of an acquisition or replay: bins forgotten, frequency factor set, points gone.
    void ResetBins(float frequencyFactor);
    // Every record's frequency factor, shown or not: a series enabled later scales as the rest.
    void SetFrequencyFactor(float frequencyFactor);
    // kHz per frequency unit of the hit record; a decimation below 1 counts as 2.
    static float FrequencyFactorOf(uint32_t sampleFreqKHz, int decimateRate);

    int SetGraphConfig(const GraphConfig& config);
    int GetGraphConfig(GraphConfig& config, int& count);

    // The child "Param" of the view's layout element. Load: 1 read, 0 missing or broken.
    int SaveSettings(TiXmlElement* viewElement, const HitEventFilter& filter) const;
    int LoadSettings(const TiXmlElement* viewElement, HitEventFilter& filter);

    static bool IsXInteger(int xType);
    static bool IsYInteger(int yType);

private:
    void SetNames(GraphSeries& series, int xType, int yType) const;
    static std::string SeriesName(const GraphSeries& series);

    GraphExternalParam m_external[kExternalCount];
};
