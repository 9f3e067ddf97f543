#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "Platform/CriticalSection.h"

// The older correlation graph's histogram: for hits of one channel (or all), one parameter
// as X into 0.1-wide bins, another summed as Y. The X range grows in steps of half its
// span, the Y range is refitted when drawn. Plain data; the geometry of a drawing is
// computed here and painted by the view.
class CKEMRelGraphDraw {
public:
    // Past this many bins the X range stops growing and larger X values are dropped.
    static constexpr uint32_t kMaxBins = 1000001;
    static constexpr float kBinWidth = 0.1f;
    static constexpr uint32_t kBinStep = 100;

    struct Bin {
        double X = 0;
        double Y = 0;
        double Unused = 0;
        double Base = 0;
    };
    // The plot's frame in pixels for a drawing rectangle.
    struct Frame {
        int X0 = 0;
        int Y0 = 0;
        int Width = 0;
        int Height = 0;
    };
    struct Segment {
        int X1, Y1, X2, Y2;
    };

    int XMin = 0;
    int XMax = 40;
    int YMin = 0;
    uint32_t YMax = 100;
    int Channel = 0;
    int XType = 2;
    int YType = 24;
    int LineStyle = 2;
    int StatStyle = 0;

    // The value of a parameter index for a hit, in single precision; 0 for unknown indices.
    static float HitValue(const HitRecord& hit, int type);
    // The first of 10, 9, ... 2 that divides the span; 10 when none does.
    static int TickCount(int span);
    static Frame FrameOf(int left, int top, int right, int bottom);

    // Hits of the chosen channel (any non-zero one for 0) as samples.
    void AddHits(const HitRecord* hits, size_t count);
    void AddSample(float x, float y);
    // The bin table is dropped; the next sample builds a fresh one. The ranges stay.
    void FreeBins();
    bool HasBins() const;
    std::vector<Bin> Bins() const;
    uint32_t BinCount(int xMax) const { return static_cast<uint32_t>(xMax - XMin) * 1000u / kBinStep + 1; }

    // 1 when v fits the Y range; 0 when the range was widened.
    int FitYRange(uint32_t v);
    // The lines of the data for a plot frame: stems (style 2) or the polyline (style 1).
    // The bins are fitted to the Y range in drawing order, the pass starting again whenever
    // the range widened; then everything is placed on the final range.
    std::vector<Segment> DataLines(const Frame& frame);
    // The exponent the Y labels are divided by, 0 up to a span of 1000.
    int YExponent() const;

private:
    void ExtendXRange(int target);

    mutable CMyCriticalSection m_lock;
    std::vector<Bin> m_bins; // empty: no table
};
