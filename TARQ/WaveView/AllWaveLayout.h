#pragma once
// The arithmetic of the all-channel view's strips, apart from painting so it is tested to
// the pixel without a display: where a time lands, which points and zero lines a strip's
// waveforms become, what the time axis reads, and where the scroll bar and its thumb go.
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "WaveView/WaveCache.h"
#include "WaveView/WaveLayout.h"

namespace allwave {

// One strip's plot rectangle against the cache's time window.
struct StripGeometry {
    wave::StripBox box;
    int64_t windowStart = 0;
    int64_t windowEnd = 0;
    float scale = 1.0f;

    // A window of no width shows nothing.
    bool HasWidth() const { return windowEnd > windowStart && box.right - box.left > 4; }
    int Mid() const { return box.top + (box.bottom - box.top) / 2; }
    int XOf(int64_t time) const;
    int YOf(float value) const;
};

// The full-resolution waveforms in view, in increasing sequence order (none when empty).
struct DetailWaves {
    std::vector<const WaveRecord*> records;
    bool Empty() const { return records.empty(); }
    // The record of that sequence number; null when the buffer does not hold it.
    const WaveRecord* Find(uint32_t sequence) const;
};

// What one strip's waveforms become: polylines (points[starts[i] .. starts[i + 1])) and
// zero-line runs at mid height from x to x.
struct StripPlan {
    std::vector<QPoint> points;
    std::vector<int> starts;
    std::vector<std::pair<int, int>> baselines;
    void Clear()
    {
        points.clear();
        starts.clear();
        baselines.clear();
    }
    int Polylines() const { return int(starts.size()); }
};

// Plans the visible waves of one channel; ratio divides cached values and goes to the
// sample conversion of detail waves.
void PlanStrip(const StripGeometry& g, const WaveCache& cache, int channel, const DetailWaves& detail, float ratio,
               StripPlan& out);

// The texts of the time axis: the unit and the labels at 0, 4, 8, 12, 16 and 20 twentieths
// of the strip's width, with the time cut out by compression given back when it is on.
struct TimeAxis {
    QString unit;
    int64_t factorMs = 1;
    std::array<QString, 6> labels;
};
TimeAxis CacheTimeAxis(int64_t windowStart, int64_t windowEnd, bool compressed,
                       const std::vector<WaveIndexRecord>& gaps);
// "Unit: ( x10e-3 ) V", or "Unit:V" at a scale below 10.
QString CacheAmplitudeCaption(const QString& unitWord, float scale);

// The scroll bar below the last strip; charWidth is the main window's character width.
struct ScrollBar {
    bool shown = false;
    wave::StripBox bar;
    wave::StripBox thumb;
};
ScrollBar LayoutScrollBar(const wave::StripBox& lastStrip, const wave::TextMetrics& m, int charWidth,
                          int64_t windowStart, int64_t windowEnd, int64_t extent);
// The window start a click at x on the bar asks for: centred there.
int64_t BarClickStart(const ScrollBar& b, int x, int64_t windowWidth, int64_t extent);
// The window start for a thumb whose left edge was dragged to thumbLeft.
int64_t ThumbStart(const ScrollBar& b, int thumbLeft, int64_t extent);

// The window a rubber band from start to corner asks for: a zoom onto the strip it lies
// in, the whole extent when drawn right to left, or nothing.
struct BandResult {
    bool changed = false;
    int64_t start = 0;
    int64_t end = 0;
};
BandResult RubberBand(QPoint start, QPoint corner, const std::vector<wave::StripBox>& strips, int charWidth,
                      int64_t windowStart, int64_t windowEnd, int64_t duration, int64_t extent);

// The window after the arrow keys while the driver is stopped: Left/Right move by a
// hundredth of the width, with Ctrl they widen or narrow it by 5 %.
struct Window {
    int64_t start = 0;
    int64_t end = 0;
};
Window ArrowKey(bool right, bool ctrl, Window w, int64_t duration, int64_t extent);
// Page Up / Page Down: a whole width back or forward, within [0, extent].
Window PageKey(bool down, Window w, int64_t extent);

} // namespace allwave
