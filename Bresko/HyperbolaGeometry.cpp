/*
 * Turns sensor pairs and their time differences into hyperbola points in mm, and maps mm to window
 * pixels and back under zoom and pan. Tracing needs no scale. A scale is built by Rescale from the
 * window size, the zoom factors and the points; SetPan then moves just the shown axis values, so
 * it has to come after Rescale. ToWindow leaves the pan to its caller, while DataAt reads the
 * shown values and so includes it. ZoomInto works out the next factors and pan from the scale as
 * it stands.
 */
#include "HyperbolaGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "PairGeometry.h"

namespace bresko {

void TraceHyperbolas(const std::vector<COORDINATE>& sensors, const std::vector<HYPERBOLA>& records,
                     double velocity, int width, std::vector<std::vector<PointD>>& curves)
{
    const std::vector<SensorPair> pairs = PairsOf(static_cast<int>(sensors.size()));
    const int w = std::max(width, 0);
    curves.resize(pairs.size());
    for (size_t k = 0; k < pairs.size(); ++k) {
        std::vector<PointD>& curve = curves[k];
        const COORDINATE& si = sensors[static_cast<size_t>(pairs[k].i)];
        const COORDINATE& sj = sensors[static_cast<size_t>(pairs[k].j)];
        const int found = FindRecord(records, si.id, sj.id);
        if (found < 0) {
            curve.clear();
            continue;
        }
        const HYPERBOLA& record = records[static_cast<size_t>(found)];
        const double dx = si.x - sj.x;
        const double dy = si.y - sj.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        // Two sensors on one spot have no axis; any direction will do.
        double ux = d > 0 ? (sj.x - si.x) / d : 1.0;
        double uy = d > 0 ? (sj.y - si.y) / d : 0.0;
        // Local x has to run from the record's channel A to its channel B, because the sign of
        // deltaT picks the side; a record stored the other way round than the pair turns the axis.
        if (record.channelA == sj.id && record.channelB == si.id && record.channelA != record.channelB) {
            ux = -ux;
            uy = -uy;
        }
        double e = d / 2;
        if (e == 0)
            e = 1.0;
        // Half the path difference, which is the distance from the pair's middle to the vertex: a
        // deltaT of 100 at a velocity of 5000 gives 100 * 5000 * 0.5 / 1000 = 250. Zero becomes 1
        // because h below divides by a.
        double a = std::fabs(record.deltaT * velocity * 0.5 / 1000.0);
        if (a == 0)
            a = 1.0;
        // A difference longer than the pair's distance allows has no real branch.
        if (a > e) {
            curve.clear();
            continue;
        }
        // Sensors 1000 apart with a = 250 give sqrt(500 * 500 - 250 * 250) = 433. At a = e the
        // root is 0 and both arms would lie on the axis, hence the 1.
        double b = std::sqrt(e * e - a * a);
        if (b == 0)
            b = 1.0;
        const double cx = (si.x + sj.x) / 2;
        const double cy = (si.y + sj.y) / 2;
        const double side = record.deltaT > 0 ? 1.0 : -1.0;
        curve.resize(static_cast<size_t>(2 * w + 1));
        auto place = [&](size_t index, double lx, double ly) {
            curve[index] = {lx * ux - ly * uy + cx, lx * uy + ly * ux + cy};
        };
        // The vertex sits at index w and the arms fill the array outwards from it, so the points
        // run from one end of the branch to the other and can be drawn as one line.
        place(static_cast<size_t>(w), side * a, 0);
        for (int m = 0; m < w; ++m) {
            const double t = side * (a + 1 + m);
            const double h = b / a * std::sqrt(t * t - a * a);
            place(static_cast<size_t>(w - 1 - m), t, h);
            place(static_cast<size_t>(w + 1 + m), t, -h);
        }
    }
}

void HyperbolaScale::Rescale(int width, int height, double sx, double sy, const std::vector<PointD>& data)
{
    clientWidth = width;
    clientHeight = height;
    // ZoomInto passes the scale its own points, which need no copy.
    if (&data != &points)
        points = data;
    xMax = 0;
    xMin = 10000.0;
    yMax = 0;
    yMin = 10000.0;
    for (const PointD& p : points) {
        xMax = std::max(xMax, p.x);
        xMin = std::min(xMin, p.x);
        yMax = std::max(yMax, p.y);
        yMin = std::min(yMin, p.y);
    }
    // A line of points has no extent across it: give it 1 mm so that the axis has a scale.
    if (xMax - xMin < 1.0)
        xMax = xMin + 1.0;
    if (yMax - yMin < 1.0)
        yMax = yMin + 1.0;

    plot = {kMargin, kMargin, width - kMargin, height - kMargin};
    // The zoomed rectangle keeps the plot's top-left corner and grows to the right and down; the
    // insets grow by the same factors.
    zoom = {plot.left, plot.top, plot.left + static_cast<int64_t>(plot.width() * sx),
            plot.top + static_cast<int64_t>(plot.height() * sy)};
    insetLeft = insetRight = static_cast<int64_t>(kInset * sx);
    insetTop = insetBottom = static_cast<int64_t>(kInset * sy);
    inner = {zoom.left + insetLeft, zoom.top + insetTop, zoom.right - insetRight, zoom.bottom - insetBottom};
    // Tiny windows still get one pixel to divide by.
    inner.right = std::max(inner.right, inner.left + 1);
    inner.bottom = std::max(inner.bottom, inner.top + 1);

    const double dx = xMax - xMin;
    const double dy = yMax - yMin;
    // The longer data axis keeps its pixels and the other is cut to match, so that kx and ky
    // agree: 1000 by 500 mm in 540 by 340 pixels makes the height 540 * 500 / 1000 = 270.
    if (std::fabs(dx) > std::fabs(dy))
        inner.bottom = inner.top + std::max<int64_t>(1, static_cast<int64_t>(inner.width() * std::fabs(dy) / std::fabs(dx)));
    else if (std::fabs(dy) > std::fabs(dx))
        inner.right = inner.left + std::max<int64_t>(1, static_cast<int64_t>(inner.height() * std::fabs(dx) / std::fabs(dy)));
    kx = dx / static_cast<double>(inner.width());
    ky = dy / static_cast<double>(inner.height());

    full.left = xMin - insetLeft * kx;
    full.right = xMax + (zoom.right - inner.right) * kx;
    full.bottom = yMin - insetTop * ky;
    full.top = yMax + (zoom.bottom - inner.bottom) * ky;
    // Any earlier pan is gone from the shown values now; a caller that keeps one calls SetPan
    // again.
    shown = full;
}

void HyperbolaScale::SetPan(int64_t px, int64_t py)
{
    const int64_t w = plot.width();
    const int64_t h = plot.height();
    shown.left = full.left - static_cast<double>(px) * kx;
    shown.right = static_cast<double>(w - px) * kx + full.left;
    // With no pan the zoomed rectangle's top lies on the plot's top, so the bottom value is
    // zoom.height() - h pixels above full.bottom.
    shown.top = static_cast<double>(py + zoom.height()) * ky + full.bottom;
    shown.bottom = static_cast<double>(py + zoom.height() - h) * ky + full.bottom;
}

PointD HyperbolaScale::ToWindow(PointD data) const
{
    const double height = static_cast<double>(zoom.height() + kMargin + kMargin);
    return {(data.x - xMin) / kx + kMargin + insetLeft, height - ((data.y - yMin) / ky + kMargin + insetTop)};
}

PointD HyperbolaScale::DataAt(double mouseX, double mouseY) const
{
    return {shown.left + (mouseX - static_cast<double>(plot.left)) * kx,
            shown.bottom + (static_cast<double>(plot.bottom) - mouseY) * ky};
}

bool HyperbolaView::ZoomInto(const HyperbolaScale& scale, IRect band)
{
    if (band.left > band.right)
        std::swap(band.left, band.right);
    if (band.top > band.bottom)
        std::swap(band.top, band.bottom);
    const IRect& plot = scale.plot;
    if (plot.width() <= 0 || plot.height() <= 0)
        return false;
    if (scale.zoom.height() / plot.height() > 100000 || scale.zoom.width() / plot.width() > 100000)
        return false;
    if (band.width() < 20 || band.height() < 20)
        return false;
    // Measured against the zoomed rectangle, so successive zooms multiply: a 600 pixel plot at
    // factor 4 is 2400 wide, and a 300 pixel band in it gives 8.
    sx = static_cast<double>(scale.zoom.width()) / static_cast<double>(band.width());
    sy = static_cast<double>(scale.zoom.height()) / static_cast<double>(band.height());
    // The scale is one for both axes, so a band of other proportions than the plot is not
    // magnified by both factors, and a pan worked out from them would show another place.
    // The band's middle goes to the plot's middle instead; for a band of the plot's
    // proportions that is where its corner at the plot's corner puts it.
    const PointD middle = scale.DataAt(static_cast<double>(band.left + band.right) / 2,
                                       static_cast<double>(band.top + band.bottom) / 2);
    HyperbolaScale zoomed = scale;
    zoomed.Rescale(scale.clientWidth, scale.clientHeight, sx, sy, zoomed.points);
    const PointD drawn = zoomed.ToWindow(middle);
    // ToWindow knows no pan, so the distance left to the plot's middle is the pan itself.
    panX = std::llround(static_cast<double>(plot.left + plot.right) / 2 - drawn.x);
    panY = std::llround(static_cast<double>(plot.top + plot.bottom) / 2 - drawn.y);
    return true;
}

void HyperbolaView::Reset()
{
    mode = Normal;
    sx = 1.0;
    sy = 1.0;
    panX = 0;
    panY = 0;
}

} // namespace bresko
