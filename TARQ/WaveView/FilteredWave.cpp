/*
 * Checks filter settings, filters one record through the Vexcalc library, and works out the gain,
 * position, zoom and caption of the filtered strips. CheckFilterSettings and DesignEdges each
 * arrange the same four edges by type, one for the order check and one for the design call in
 * FilterRecord. The zoom functions take a view by reference and return a changed copy, so the
 * caller decides whether to keep it. FilteredSampleX and FilteredDrag share one pixel step per
 * sample, which lets a press be traced back to the sample drawn there.
 */
#include "WaveView/FilteredWave.h"

#include <Vexcalc/Vexcalc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "KEMCommon/SampleConversion.h"
#include "UiKit/Res.h"

namespace wave {

namespace {

constexpr int kStrOrderRange = 343;
constexpr int kStrSelectFilter = 341;
constexpr int kStrLowPassRange = 593;
constexpr int kStrHighPassRange = 594;
constexpr int kStrBandPassRange = 596;
constexpr int kStrBandStopRange = 344;

// True when each value is strictly below the next. Equal neighbours fail, and so does a NaN,
// because the test is the negated a < b.
bool Ascending(std::initializer_list<double> v)
{
    return std::adjacent_find(v.begin(), v.end(), [](double a, double b) { return !(a < b); }) == v.end();
}

} // namespace

int CheckFilterSettings(int32_t type, int32_t order, double lp, double hp, double ls, double hs, double half)
{
    if (order < 10 || order > 1000)
        return kStrOrderRange;
    // Edges in order are told apart from a highest edge at or above half the sample rate, so
    // that the message names the rule that was broken.
    const auto check = [half](std::initializer_list<double> edges, int message) {
        if (!Ascending(edges))
            return message;
        // The last edge is the highest one only because the order check has passed. Low-pass edges
        // 525 and 725 pass with half 1000 but not with half 725, since the edge must lie strictly
        // below.
        return *(edges.end() - 1) < half ? 0 : kStrBelowHalfRate;
    };
    switch (type) {
    case 1:
        // The leading 0.0 makes the lowest edge positive. Low and high pass ignore hp and hs, so
        // leftover values there do no harm.
        return check({0.0, lp, ls}, kStrLowPassRange);
    case 2:
        return check({0.0, ls, lp}, kStrHighPassRange);
    case 3:
        return check({0.0, ls, lp, hp, hs}, kStrBandPassRange);
    case 4:
        return check({0.0, lp, ls, hs, hp}, kStrBandStopRange);
    default:
        return kStrSelectFilter;
    }
}

int CheckFilterSettings(const DigitalFilterSettings& s, double half)
{
    return CheckFilterSettings(s.type, s.order, s.lp, s.hp, s.ls, s.hs, half);
}

// The braces fill FilterEdges in its own order, lp, ls, hp, hs, unlike the parameters of
// CheckFilterSettings. Band-pass around 1000 gives 600 < 700 < 1300 < 1400; with m at 400 or below
// the lowest band edge is no longer positive and the check refuses it.
FilterEdges DefaultFilterEdges(int32_t type, double m)
{
    switch (type) {
    case 1:
        return {m - 100, m + 100, 0.0, 0.0};
    case 2:
        return {m + 100, m - 100, 0.0, 0.0};
    case 3:
        return {m - 300, m - 400, m + 300, m + 400};
    case 4:
        return {m - 400, m - 300, m + 400, m + 300};
    default:
        return {};
    }
}

int HalfRate(const WaveRecord* held) { return held != nullptr ? int(held->sampleRate >> 1) : 2000; }

// Low and high pass give the pass edge first, whichever is higher; the band types give all four
// edges ascending.
std::optional<std::array<double, 4>> DesignEdges(int32_t type, double lp, double hp, double ls, double hs)
{
    switch (type) {
    case 1:
    case 2:
        return std::array<double, 4>{lp, ls, 0.0, 0.0};
    case 3:
        return std::array<double, 4>{ls, lp, hp, hs};
    case 4:
        return std::array<double, 4>{lp, ls, hs, hp};
    default:
        return std::nullopt;
    }
}

int ResponseTransformSize(int taps)
{
    // Doubling from 4: 101 taps give 128, and 128 taps stay at 128.
    int n = 4;
    while (n < taps)
        n *= 2;
    return n;
}

void FilterRecord(const WaveRecord& w, const DigitalFilterSettings& s, double ratio, std::vector<double>& out)
{
    // A record longer than kMaxWaveSamples is cut here, and out gets this shortened length.
    const int n = int(std::min(w.sampleCount, kMaxWaveSamples));
    const double rate = w.sampleRate >= 1 ? double(w.sampleRate) : 10000.0;
    std::vector<double> x(static_cast<size_t>(n));
    const int16_t* samples = w.Samples();
    for (int i = 0; i < n; ++i)
        x[size_t(i)] = SampleToValue(samples[i], int16_t(w.dataFormat), ratio);
    const double* h = nullptr;
    int taps = 0;
    if (const auto e = DesignEdges(s.type, s.lp, s.hp, s.ls, s.hs))
        h = firls_Calculate(s.order, s.type, (*e)[0], (*e)[1], (*e)[2], (*e)[3], rate, nullptr, &taps);
    const double* y = firls_filter(x.data(), h, n, taps);
    // When the filter returns null, out still holds n values, all zero.
    out.assign(size_t(n), 0.0);
    if (y != nullptr) {
        // With 101 taps the delay is 50, so y[50] becomes out[0]. The full convolution has n +
        // taps - 1 values, which keeps the copy inside it.
        const int delay = taps > 0 ? (taps - 1) / 2 : 0;
        std::copy(y + delay, y + delay + n, out.begin());
    }
    // Both calls come after the copy, as y points to memory this function did not allocate.
    firls_Terminated();
    firls_DeleteWave();
}

std::optional<float> AutoGainFactor(const WaveRecord& w, double ratio)
{
    const uint32_t n = std::min(w.sampleCount, kMaxWaveSamples);
    if (n == 0)
        return std::nullopt;
    float peak = 0.0f;
    for (uint32_t i = 0; i < n; ++i)
        peak = std::max(peak, std::fabs(SampleToValue(w.Samples()[i], int16_t(w.dataFormat), ratio)));
    // Keeps a silent record from giving a huge or infinite factor. A peak of 0.3 gives 2.
    if (peak < 1e-7f)
        return std::nullopt;
    return 0.6f / peak;
}

int FilteredSampleX(const StripBox& box, int i, const StripSpan& span, uint32_t count)
{
    // count must not be 0. A box 1002 wide with 500 samples at horizontal 1 gives 2 pixels per
    // sample.
    const double step = double(box.right - box.left - 2) / double(count) * span.horizontal;
    const int x = int((double(i) - double(span.first)) * step + box.left);
    return std::max(x, box.left + 2);
}

FilteredZoom FilteredZoomOn(const FilteredZoom& z, uint32_t count, uint32_t rate)
{
    const Zoom on = ZoomOn(AsZoom(z), count, rate);
    // Starting from z keeps its amplitude; only the time span is converted.
    FilteredZoom out = z;
    out.xZoom = on.horizontal;
    out.xStart = on.first;
    out.count = on.count;
    out.rate = on.rate;
    return out;
}

std::optional<FilteredZoom> FilteredDrag(QPoint s, QPoint t, const std::vector<StripBox>& strips,
                                         const std::vector<FilteredZoom>& zooms, const std::vector<uint32_t>& counts)
{
    if (!IsDrag(s, t))
        return std::nullopt;
    for (size_t i = 0; i < strips.size() && i < zooms.size() && i < counts.size(); ++i) {
        const StripBox& plot = strips[i];
        // The labels' margin and the right edge do not start a zoom.
        const StripBox area{plot.left + 25, plot.top, plot.right - 20, plot.bottom};
        if (!area.Contains(s.x(), s.y()))
            continue;
        int x2 = t.x();
        // A band released outside the area is stretched to the edge on the side it was drawn
        // towards.
        if (!area.Contains(t.x(), t.y()))
            x2 = t.x() > s.x() ? area.right : area.left;
        // Tested before the height, so a band drawn left or exactly upright resets the zoom.
        if (x2 <= s.x())
            return FilteredZoom{1.0f, 0, 1.0f};
        const int dx = std::abs(x2 - s.x());
        const int dy = std::abs(t.y() - s.y());
        FilteredZoom z = zooms[i];
        if (dy > dx) {
            // A 50 pixel band in a 200 pixel area turns amplitude 40 into 160.
            z.amplitude = std::min(float(area.bottom - area.top) / float(dy) * z.amplitude, kMaxAmplitude);
            return z;
        }
        if (dy < dx) {
            const float zoom = float(area.right - area.left) / float(dx) * z.xZoom;
            // Too deep a zoom is refused, not capped, so the view stays as it was.
            if (zoom > kMaxFilteredXZoom)
                return std::nullopt;
            // The sample under the band's start becomes the first one shown.
            const uint32_t n = std::max(counts[i], 1u);
            // Needs the old xZoom, the one on screen during the press, so z.xZoom is replaced only
            // afterwards.
            const double step = double(plot.right - plot.left - 2) / double(n) * z.xZoom;
            const int under = z.xStart + int(double(s.x() - plot.left) / step);
            z.xStart = std::clamp(under, 0, int(n) - 1);
            z.xZoom = zoom;
            return z;
        }
    }
    // Also reached when the band is exactly as wide as high, which favours neither axis.
    return std::nullopt;
}

QString FilteredUnitCaption(const QString& unitWord, float amplitude)
{
    // The cast cuts towards zero, so factors between 0.1 and 10 get the plain caption. The
    // amplitude must be above 0 for the logarithm.
    if (int(std::log10(amplitude)) != 0)
        return UnitCaption(unitWord, amplitude, false);
    return ui::fmt("%s:V", unitWord.toUtf8().constData());
}

} // namespace wave
