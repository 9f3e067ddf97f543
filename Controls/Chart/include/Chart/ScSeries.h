#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace SIMPLE_CHART {

using COLORREF = uint32_t; // 0x00BBGGRR

// The "not set" values of the axis limits.
constexpr double kLimitMaxNotSet = 2147483647.0;
constexpr double kLimitMinNotSet = -2147483648.0;
// A series holds at most this many points; the chart's line buffer has the same size.
constexpr int kMaxPoints = 2000000;

// One x/y series of the chart. Points are kept in ascending x order. Points that arrive out of
// x order wait in a side buffer and are merged in one pass at the next read by index, so
// filling a series in any order costs O(n log n), not O(n^2).
class CScSeries {
public:
    CScSeries();
    virtual ~CScSeries() = default;
    CScSeries(const CScSeries&) = delete;
    CScSeries& operator=(const CScSeries&) = delete;

    int XIsReal = 0;
    int YIsReal = 0;
    int Style = 0; // 0 bars, 1 line, 2 square markers; other values are never plotted
    double YMaxSeen = 0;
    double YMinSeen = 0;
    double XLimitMax = kLimitMaxNotSet;
    double XLimitMin = kLimitMinNotSet;
    double YLimitMax = kLimitMaxNotSet;
    double YLimitMin = kLimitMinNotSet;
    std::map<double, std::wstring> XLabels;
    std::wstring Name;
    COLORREF Color = 0;
    int ShowValues = 0;

    // Removes every point and x label; the seen y range becomes 0 to 0.
    void Clear();
    // Refuses NaN and infinite values and any point past kMaxPoints. A point with an x below
    // the last x goes before the first point whose x is not less than it.
    void AddPoint(double x, double y);
    // Overwrites point index (x order is not restored) and widens the seen y range.
    void SetPoint(int index, double x, double y);
    // The highest index whose x lies within 1e-7 of x; -1 when none.
    int FindX(double x) const;
    void SetXLabel(double x, const std::wstring& label);

    int Count() const;
    // The points in x order (0 out of range).
    const std::vector<double>& XValues() const;
    const std::vector<double>& YValues() const;
    double X(int index) const;
    double Y(int index) const;
    bool HasLimitXMin() const;
    bool HasLimitXMax() const;
    bool HasLimitYMin() const;
    bool HasLimitYMax() const;

private:
    void MergePending() const;

    // Both kept together so x and y stay the same length and order.
    mutable std::vector<double> m_x;
    mutable std::vector<double> m_y;
    // Points that came in below the last x, in arrival order.
    mutable std::vector<std::pair<double, double>> m_pending;
    // False once SetPoint broke the x order; then inserts search the points one by one.
    bool m_sorted = true;
};

} // namespace SIMPLE_CHART
