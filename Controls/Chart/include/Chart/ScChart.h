#pragma once
#include "Chart/ChartCanvas.h"
#include "Chart/ScSeries.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace SIMPLE_CHART {

// Geometry of a series' last drawing; the value read-out works from it.
struct SeriesDrawRecord {
    ChartRect PlotBox;
    double YScale = 0; // y units per pixel
    double YMax = 0;
    double YMin = 0;
    double XScale = 0; // x units per pixel
    double XMax = 0;
    double XMin = 0;
};

// The chart: x/y series as bars, lines or square markers, one y axis per series side by side on
// the left, a shared x axis, a legend, a caption under the plot, value labels on bars, a read-out
// of the y values at a mouse height and a text or CSV export. Not a window: its owner fills it and
// calls Draw from its own paint code. No lock: the owner serialises every call.
class CScChart {
public:
    CScChart();
    virtual ~CScChart();
    CScChart(const CScChart&) = delete;
    CScChart& operator=(const CScChart&) = delete;

    // Appends a series and returns its index (count - 1). A null name is an empty one.
    int AddSeries(int style, COLORREF color, const wchar_t* name, int xIsReal, int yIsReal);
    void RemoveAllSeries();
    int SeriesCount() const { return static_cast<int>(m_series.size()); }
    // The series of an index from AddSeries; null out of range.
    CScSeries* Series(int index);
    const CScSeries* Series(int index) const;
    const SeriesDrawRecord* DrawRecord(int index) const;

    // A null title leaves the title unchanged.
    void SetTitle(const wchar_t* title);
    const std::wstring& Title() const { return m_title; }

    // Draws everything into area (works on its own copy of it).
    void Draw(IChartCanvas& canvas, const ChartRect& area);
    // One line per plotted series with its y value at the mouse height.
    void DrawValueReadout(IChartCanvas& canvas, ChartPoint mouse);
    // Writes every point, one row per point index: format 0 text (" \t" between fields),
    // 1 CSV (","). The file is replaced whole or not at all: false, with why, leaves an old
    // file of that name as it was.
    bool ExportText(const std::string& path, int format, std::string* why = nullptr) const;

    // Tick values from minimum to the first multiple of the step at or above maximum, for about
    // intervals intervals (0 counts as 1).
    static void MakeRealTicks(double minimum, double maximum, int intervals, std::vector<double>& ticks);
    static void MakeIntTicks(long long minimum, long long maximum, int intervals, std::vector<long long>& ticks);

    // Axis and bar-value labels.
    static std::wstring RealLabel(double value);
    static std::wstring IntLabel(double value);
    // Export numbers: never in exponent form.
    static std::string RealExportText(double value);
    static std::string IntExportText(double value);

    // Whole-number part of a value, held to the int range.
    static int TruncToInt(double value)
    {
        // NaN and values beyond the int range would be undefined to convert.
        if (!(value > -2147483648.0))
            return value != value ? 0 : -2147483647 - 1;
        if (value >= 2147483647.0)
            return 2147483647;
        return static_cast<int>(value);
    }

    // When set, line series are drawn with every point instead of min/max strokes per pixel
    // column. Only the benchmark's baseline uses it.
    void SetUndecimatedLines(bool on) { m_undecimatedLines = on; }

private:
    struct Entry {
        std::unique_ptr<CScSeries> series;
        SeriesDrawRecord record;
    };

    // An axis or value label, moved sideways where it would leave the drawing's frame. It is
    // left out when it would start left of notBefore; returns the right edge of the text
    // drawn, or notBefore when nothing was.
    int Label(IChartCanvas& canvas, const std::wstring& text, const ChartRect& box, int align, COLORREF color,
              int notBefore = std::numeric_limits<int>::min());
    void DrawLegend(IChartCanvas& canvas, ChartRect& area, int plotBottom);
    void PlotSeries(IChartCanvas& canvas, Entry& entry, const ChartRect& plot, int plotBottom);
    void PlotBars(IChartCanvas& canvas, Entry& entry, const ChartRect& plot, int plotBottom);
    void PlotMarkers(IChartCanvas& canvas, Entry& entry, int plotBottom);
    void PlotLine(IChartCanvas& canvas, Entry& entry, int plotBottom);

    std::vector<Entry> m_series;
    std::wstring m_title;
    // Measured at the first drawing and kept.
    int m_charW = 0;
    int m_charH = 0;
    // The rectangle of the drawing under way: its labels stay inside it.
    ChartRect m_frame;
    // The polyline buffer, allocated once with the chart.
    std::vector<ChartPoint> m_lineBuffer;
    bool m_undecimatedLines = false;
};

} // namespace SIMPLE_CHART
