/*
 * Sums one parameter of each accepted hit into bins spaced along another, and turns the bins into
 * pixel segments. AddHits picks the hits and converts them with HitValue, and AddSample finds the
 * bin, building or extending the table when needed. DataLines first widens the Y range to hold the
 * sums and only then places them. The table is shared between adding and drawing, so the methods
 * that touch it take m_lock, except ExtendXRange, which relies on its caller holding it.
 */
#include "KEMView/KEMRelGraphDraw.h"

#include <algorithm>
#include <cmath>
#include <mutex>

float CKEMRelGraphDraw::HitValue(const HitRecord& hit, int type)
{
    switch (type) {
    case 1:
        // Microseconds become seconds: 2500000 gives 2.5.
        return static_cast<float>(hit.arrivalUs) / 1000000.0f;
    case 2:
        return static_cast<float>(hit.channel);
    case 3:
        return static_cast<float>(hit.amplitudeDb);
    case 4:
        return static_cast<float>(hit.counts);
    case 5:
        return static_cast<float>(hit.endUs - hit.arrivalUs);
    case 6:
        return static_cast<float>(hit.energy * 1000.0);
    case 7:
        return static_cast<float>(hit.riseCounts);
    case 8:
        return static_cast<float>(hit.peakUs - hit.arrivalUs);
    case 9:
        return static_cast<float>(hit.rmsMv);
    case 10:
        return static_cast<float>(hit.aslDb);
    case 23:
    case 24:
        // A constant 1 makes the sum in a bin the number of hits.
        return 1.0f;
    case 25:
        return static_cast<float>(hit.params[6]);
    case 26:
        return static_cast<float>(hit.params[5]);
    default:
        // Types 11 to 22 read params 0 to 11. Types 27 to 31 read params 7 to 11, the same values
        // as types 18 to 22.
        if (type >= 11 && type <= 22)
            return static_cast<float>(hit.params[type - 11]);
        if (type >= 27 && type <= 31)
            return static_cast<float>(hit.params[7 + (type - 27)]);
        return 0.0f;
    }
}

int CKEMRelGraphDraw::TickCount(int span)
{
    // Counting down favours more ticks: 40 gives 10, 42 gives 7, and 41 falls through to 10.
    for (int n = 10; n >= 2; --n)
        if (span % n == 0)
            return n;
    return 10;
}

CKEMRelGraphDraw::Frame CKEMRelGraphDraw::FrameOf(int left, int top, int right, int bottom)
{
    // Leaves 50 pixels at the left, 30 at the right, 40 above and 60 below. An 800 by 600
    // rectangle gives origin (50, 540), width 720 and height 500. Small rectangles give sizes of
    // zero or less, which callers must check.
    return Frame{left + 50, bottom - 60, right - left - 80, bottom - top - 100};
}

void CKEMRelGraphDraw::AddHits(const HitRecord* hits, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const HitRecord& hit = hits[i];
        // Hits with channel 0 are passed over even when all channels are chosen.
        if (hit.channel == 0 || (Channel != 0 && hit.channel != Channel))
            continue;
        AddSample(HitValue(hit, XType), HitValue(hit, YType));
    }
}

void CKEMRelGraphDraw::AddSample(float x, float y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    std::lock_guard lock(m_lock);
    if (m_bins.empty()) {
        // The default range 0 to 40 gives 401 bins, one at each end included.
        m_bins.resize(BinCount(XMax));
        for (size_t i = 0; i < m_bins.size(); ++i)
            m_bins[i].X = XMin + static_cast<float>(i) * kBinWidth;
    }
    // The cap keeps the conversion to int in range for very large values.
    if (x > static_cast<float>(XMax))
        ExtendXRange(static_cast<int>(std::min(x, 2.0e9f)) + 1);
    // Bins sit 0.1 apart from XMin: the one within half a bin lies next to the rounded index.
    const double at = std::round((static_cast<double>(x) - XMin) / kBinWidth);
    // Tested while still a double, before the conversion to an integer index.
    if (at < -1 || at > static_cast<double>(m_bins.size()))
        return;
    const auto near = static_cast<int64_t>(at);
    // Neighbours are checked because single precision can shift the rounding. For x = 2.34 the
    // index is 23, and bin 2.3 lies 0.04 away, so it takes the sample. For x = -0.06 only bin 0 is
    // tried, and at 0.06 away it is too far, so the sample is dropped.
    for (int64_t i = std::max<int64_t>(near - 1, 0); i <= near + 1 && i < static_cast<int64_t>(m_bins.size()); ++i) {
        if (std::fabs(m_bins[static_cast<size_t>(i)].X - x) <= kBinWidth / 2.0) {
            m_bins[static_cast<size_t>(i)].Y += y;
            return;
        }
    }
}

void CKEMRelGraphDraw::ExtendXRange(int target)
{
    const double span = XMax - XMin;
    // Picks the smallest multiple of 1.5 spans beyond the target. From 0 to 40, target 42 gives k
    // = 1 and a maximum of 60, while target 101 gives k = 2 and 120.
    const int k = std::max(static_cast<int>((target - XMin) / (1.5 * span)), 0) + 1;
    const double wanted = std::trunc(k * span * 1.5 + XMin);
    if (wanted >= static_cast<double>(kMaxBins) / 10.0 + XMin)
        return; // the table is as large as it gets; the sample finds no bin
    const int newMax = static_cast<int>(wanted);
    const size_t old = m_bins.size();
    m_bins.resize(BinCount(newMax));
    // The sums already collected stay in place, and the added bins start at zero and need only
    // their X.
    for (size_t i = old == 0 ? 0 : old - 1; i < m_bins.size(); ++i)
        m_bins[i].X = XMin + static_cast<float>(i) * kBinWidth;
    XMax = newMax;
}

void CKEMRelGraphDraw::FreeBins()
{
    std::lock_guard lock(m_lock);
    m_bins.clear();
    // Clearing alone keeps the capacity, which for a full table is about 32 MB.
    m_bins.shrink_to_fit();
}

bool CKEMRelGraphDraw::HasBins() const
{
    std::lock_guard lock(m_lock);
    return !m_bins.empty();
}

std::vector<CKEMRelGraphDraw::Bin> CKEMRelGraphDraw::Bins() const
{
    std::lock_guard lock(m_lock);
    return m_bins;
}

int CKEMRelGraphDraw::FitYRange(uint32_t v)
{
    if (v <= YMax)
        return 1;
    // Adds a fifth of headroom, then rounds up to the next step of the leading digit: 150 gives
    // 180, then 200. Truncation would leave values from 1 to 4 without headroom, hence the
    // doubling.
    uint64_t m = static_cast<uint64_t>(static_cast<float>(v) * 1.2f);
    if (v >= m)
        m *= 2;
    if (m > 20) {
        const auto e = static_cast<int>(std::log10(static_cast<double>(m)));
        uint64_t p = 1;
        for (int i = 0; i < e; ++i)
            p *= 10;
        const uint64_t lowered = m / 10 * 10;
        m = (lowered + p) / p * p;
    }
    const uint64_t span = static_cast<uint64_t>(YMax) - static_cast<uint64_t>(YMin);
    if (m <= span)
        return 1;
    if (m > 0xFFFFFFFFull) {
        // The range cannot grow further, so 1 is returned and DataLines does not start its pass
        // again.
        YMax = 0xFFFFFFFFu - static_cast<uint32_t>(YMin);
        return 1;
    }
    YMax = static_cast<uint32_t>(m - static_cast<uint64_t>(YMin));
    return 0;
}

int CKEMRelGraphDraw::YExponent() const
{
    const double span = static_cast<double>(YMax) - YMin;
    // One less than the span's power of ten, so labels keep two digits: a span of 40000 gives 3
    // and labels up to 40.
    return span > 1000 ? static_cast<int>(std::log10(span) - 1) : 0;
}

std::vector<CKEMRelGraphDraw::Segment> CKEMRelGraphDraw::DataLines(const Frame& frame)
{
    std::vector<Segment> lines;
    std::lock_guard lock(m_lock);
    if (m_bins.empty() || frame.Width <= 0 || frame.Height <= 0 || (LineStyle != 1 && LineStyle != 2))
        return lines;
    // Each bin is fitted in drawing order; a widened range starts the pass again on the new
    // scale. The range only grows and tops out at the whole-number limit, so the restarts end.
    // The line is fitted from bin 1, the first it draws to.
    const size_t first = LineStyle == 1 ? 1 : 0;
    for (bool widened = true; widened;) {
        widened = false;
        for (size_t i = first; i < m_bins.size() && !widened; ++i) {
            // Negative values stay at the axis, huge ones are held to the whole-number scale.
            const double v = std::clamp(m_bins[i].Y, 0.0, 4294967295.0);
            widened = FitYRange(static_cast<uint32_t>(v)) == 0;
        }
    }

    // Computed after the fitting, since YMax may have changed. With a range of 0 to 1000 over 500
    // pixels, a sum of 300 rises 150 pixels above the axis.
    const double xper = static_cast<double>(XMax - XMin) / frame.Width;
    const double yper = (static_cast<double>(YMax) - YMin) / frame.Height;
    auto px = [&](const Bin& b) { return static_cast<int>((b.X - XMin) / xper) + frame.X0; };
    auto py = [&](const Bin& b) {
        return frame.Y0 - static_cast<int>(std::clamp(b.Y, -1.0e9, 4294967295.0) / yper);
    };
    if (LineStyle == 1) {
        for (size_t i = 1; i < m_bins.size(); ++i)
            lines.push_back({px(m_bins[i]), py(m_bins[i]), px(m_bins[i - 1]), py(m_bins[i - 1])});
    } else {
        for (const Bin& b : m_bins) {
            const int top = py(b);
            // Empty bins and sums under one pixel get no stem.
            if (top != frame.Y0)
                lines.push_back({px(b), frame.Y0, px(b), top});
        }
    }
    return lines;
}
