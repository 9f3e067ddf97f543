/*
 * Splits a line of sensors into rows, files located events under them and works out where the rows
 * are drawn. The index ranges from ComputeLineRows go to both LineHistogram::Add and
 * LineDrawLayout, which look up the x of a row's end sensors in the placements, so ranges and
 * placements must be set before either runs. Events are kept by whole millimetre and gathered into
 * columns only in Bins, so another column width needs no refiling. An event stays in the row it
 * was added to until Clear, even if the ranges change. LegacyLineScales shares none of this state.
 */
#include "LocationView/LinearLayout.h"

#include <algorithm>
#include <cmath>

// Deals n sensors out evenly, the first n % rowCount rows taking one more. Ten sensors in three
// rows give 0-3, 4-6 and 7-9; in continuous mode a row ends on the next one's first sensor, giving
// 0-4, 4-7 and 7-9.
void ComputeLineRows(int32_t n, int32_t rowsMinus1, bool continuous, LineRowRanges& rows)
{
    rows.first[0] = 0;
    rows.last[0] = n - 1;
    // Unused rows become the single sensor 0, whose span of 0 mm leaves them without a scale in
    // LineDrawLayout.
    for (int r = 1; r < kLineRows; ++r)
        rows.first[r] = rows.last[r] = 0;
    const int32_t rowCount = std::clamp(rowsMinus1, 0, kLineRows - 1) + 1;
    if (static_cast<double>(n) / rowCount < 2.0)
        return;
    const int32_t p = n / rowCount;
    int32_t extra = n % rowCount;
    int32_t index = 0;
    for (int r = 0; r < rowCount; ++r) {
        rows.first[r] = index;
        if (extra > 0) {
            ++index;
            --extra;
        }
        index += p - 1;
        if (continuous && r < rowCount - 1) {
            ++index;
            rows.last[r] = index;
        } else {
            rows.last[r] = index;
            ++index;
        }
    }
}

// The spacing is cut to whole millimetres, so the last sensor can stand short of the line's end: a
// length of 1000 with 4 sensors gives 333 and puts the last at 999.
int PlaceLineSensors(LocationGeometry& g, int32_t count, const std::function<int32_t(int k)>& ids)
{
    if (count < 2 || count > kMaxSensorPlacements || g.XLen < 10)
        return 0;
    const int32_t spacing = g.XLen / (count - 1);
    for (int j = 0; j < kMaxSensorPlacements; ++j) {
        SensorPlacement& p = g.Placements[j];
        if (j < count) {
            p.x = static_cast<double>(j) * spacing;
            p.id = ids(j + 1);
        } else {
            p.x = 0.0;
            p.id = 0;
        }
        p.y = 0.0;
    }
    return 1;
}

int LineHistogram::Add(const std::vector<LocatedLineEvent>& batch, const LineRowRanges& rows,
                       const LocationGeometry& g)
{
    int added = 0;
    for (const LocatedLineEvent& event : batch) {
        int row = -1;
        // The lowest matching row wins, so an event exactly at a shared boundary sensor is counted
        // once. One in the gap between two rows that share no sensor matches none.
        for (int r = 0; r < kLineRows && row < 0; ++r) {
            const int32_t a = rows.first[r], b = rows.last[r];
            if (a < 0 || b < a || b >= kMaxSensorPlacements)
                continue;
            if (g.Placements[a].x <= event.x && event.x <= g.Placements[b].x)
                row = r;
        }
        if (row < 0)
            continue;
        const auto index = static_cast<uint32_t>(m_events.size());
        m_events.push_back(event);
        Entry& entry = m_rows[row][LineHistogramKey(event.x)];
        entry.events.push_back(index);
        // Peak for a single millimetre key, not for a bin, which may total more.
        m_maxima[row] = std::max(m_maxima[row], static_cast<int>(entry.events.size()));
        ++m_eventsCount;
        ++added;
    }
    return added;
}

void LineHistogram::Clear()
{
    // Entries hold indices into m_events, so rows and events have to be emptied together.
    for (int r = 0; r < kLineRows; ++r) {
        m_rows[r].clear();
        m_maxima[r] = 0;
    }
    m_eventsCount = 0;
    m_events.clear();
}

std::vector<LineBin> LineHistogram::Bins(int r, double w) const
{
    std::vector<LineBin> bins;
    // Written this way round so that a NaN width is turned away too.
    if (!(w > 0.0))
        return bins;
    for (const auto& [key, entry] : m_rows[r]) {
        // With w 2.5, key 5 falls in bin 2 and key 6 in bin 3, whose centre is 6.25 cut to 6. Keys
        // of 0 or below join bin 1. The map's key order keeps a bin's keys adjacent, so comparing
        // with the last bin is enough.
        const int64_t index = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(key / w)));
        if (bins.empty() || bins.back().index != index) {
            LineBin bin;
            bin.index = index;
            bin.centre = static_cast<int32_t>((static_cast<double>(index) - 0.5) * w);
            bins.push_back(bin);
        }
        bins.back().total += static_cast<int>(entry.events.size());
        bins.back().marked = bins.back().marked || entry.marked;
    }
    return bins;
}

bool LineHistogram::Unmark()
{
    bool had = false;
    for (Row& row : m_rows)
        for (auto& [key, entry] : row) {
            had = had || entry.marked;
            entry.marked = false;
        }
    return had;
}

// Adds to the marks already set; call Unmark first for a fresh selection.
std::vector<uint32_t> LineHistogram::Mark(int r, double lo, double hi)
{
    std::vector<uint32_t> events;
    for (auto& [key, entry] : m_rows[r]) {
        if (key < lo || key >= hi)
            continue;
        entry.marked = true;
        events.insert(events.end(), entry.events.begin(), entry.events.end());
    }
    return events;
}

// Uses the bin numbering of Bins: pos 7 with w 2.5 gives index 3, so 5 to 7.5. w must be above 0.
void LineBinAround(double pos, double w, double& lo, double& hi)
{
    const double index = std::max(1.0, std::ceil(pos / w));
    lo = (index - 1.0) * w;
    hi = index * w;
}

void LineRangeAround(double pos, int32_t width, double rowStart, double rowEnd, double& start, double& end)
{
    const int32_t half = width / 2;
    start = static_cast<int32_t>(pos - half);
    end = static_cast<int32_t>(pos + half);
    // At a row end the range is shifted, not shortened: width 200 at pos 50 in a row from 0 gives
    // -50 to 150, then 0 to 200.
    if (start < rowStart) {
        end += rowStart - start;
        start = rowStart;
    }
    if (end > rowEnd) {
        start -= end - rowEnd;
        end = rowEnd;
    }
}

// For 1080 x 430 pixels, a maximum of 600 and a last sensor at 2000 mm, both scales are 2: X(500)
// is 290 and TickY(300) is 180.
LegacyLineScales::LegacyLineScales(int w, int h, int countMaximum, double lastSensorX)
    : width(w), axisY(h - 100), plotHeight(h - 130), axisEnd(static_cast<int>(lastSensorX))
{
    // A client too small for the plot draws no counts and no positions rather than dividing by
    // zero or scaling by a negative size.
    if (plotHeight > 0)
        countScale = static_cast<float>(countMaximum) / static_cast<float>(plotHeight);
    const int span = w - 2 * kLeftMargin;
    if (span > 0)
        xScale = static_cast<float>(axisEnd) / static_cast<float>(span);
}

int LegacyLineScales::X(double mm) const
{
    if (!(xScale > 0.0f))
        return kLeftMargin;
    return static_cast<int>(mm / static_cast<double>(xScale) + kLeftMargin);
}

int LegacyLineScales::Height(int count) const
{
    if (!(countScale > 0.0f))
        return 0;
    return static_cast<int>(static_cast<float>(count) / countScale);
}

int LegacyLineScales::TickY(int value) const
{
    if (!(countScale > 0.0f))
        return axisY;
    return static_cast<int>(static_cast<float>(axisY) - static_cast<float>(value) / countScale);
}

LineDrawLayout::LineDrawLayout(int w, int h, int cxIn, int cyIn, int rowCountIn, const LineRowRanges& rows,
                               const LocationGeometry& g)
    : cx(cxIn), cy(cyIn), left(3 * cxIn), top(cxIn), right(3 * cxIn), bottom(cxIn), width(w), height(h),
      rowCount(std::clamp(rowCountIn, 1, kLineRows))
{
    // With h 500, cy 10 and two rows, usable is 408, the pitch 204, the column height 179 and the
    // baselines 470 and 266.
    base = h - 2 * cy;
    const int usable = static_cast<int>((base - 5 * cy) * 0.95);
    rowPitch = usable / rowCount;
    if (rowCount == 1) {
        base = h - 4 * cy;
        rowPitch = static_cast<int>(usable * 0.75);
    }
    columnHeight = static_cast<int>(rowPitch - 2.5 * cy);
    int y = base - cy;
    for (int r = 0; r < rowCount; ++r) {
        // In a very low client rowPitch turns negative and y would grow; the two limits keep
        // baselines at 3 cy or more and no row below the one before it.
        y = std::max(y, 3 * cy);
        if (r > 0)
            y = std::min(y, baseline[r - 1]);
        baseline[r] = y;
        const int32_t a = rows.first[r], b = rows.last[r];
        if (a >= 0 && b >= a && b < kMaxSensorPlacements) {
            start[r] = g.Placements[a].x;
            end[r] = g.Placements[b].x;
            const double span = end[r] - start[r];
            if (span >= 5.0)
                scale[r] = (w - left - right) / span;
        }
        y -= rowPitch;
    }
}

// Rows without a positive scale are passed over, so a row found here can go to Position, which
// divides by the scale.
int LineDrawLayout::RowAt(int y) const
{
    for (int r = 0; r < rowCount; ++r)
        if (scale[r] > 0.0 && baseline[r] - columnHeight < y && y < baseline[r] + cy)
            return r;
    return -1;
}

// An event is cx pixels tall until the peak no longer fits. With cx 8, cy 16 and columnHeight 200,
// a peak of 20 keeps 1.0, while 41 needs 328 pixels and gives 164 / 328 = 0.5.
double LineDrawLayout::ColumnScale(int peak) const
{
    if (peak > 0 && cx * peak > 0.9 * columnHeight - cx)
        return (0.9 * columnHeight - cy) / (static_cast<double>(cx) * peak);
    return 1.0;
}
