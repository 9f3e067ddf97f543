/*
 * Fits the sensors and candidates into a window and maps their mm to pixels. Rescale must run
 * before ToWindow, which uses its bounds and factors.
 */
#include "LocationGeometry.h"

#include <algorithm>

namespace bresko {

void LocationScale::Rescale(int clientWidth, int clientHeight, const std::vector<COORDINATE>& sensors,
                            const std::vector<COORDINATE>& candidates)
{
    plot = {kMargin, kMargin, clientWidth - kMargin, clientHeight - kMargin};
    inner = {plot.left + kInset, plot.top + kInset, plot.right - kInset, plot.bottom - kInset};
    inner.right = std::max(inner.right, inner.left + 1);
    inner.bottom = std::max(inner.bottom, inner.top + 1);
    const COORDINATE* first = !candidates.empty() ? &candidates.front() : !sensors.empty() ? &sensors.front() : nullptr;
    valid = first != nullptr;
    if (!valid) {
        xMin = yMin = 0;
        xMax = yMax = 1;
    } else {
        xMin = xMax = first->x;
        yMin = yMax = first->y;
        for (const auto* set : {&sensors, &candidates}) {
            for (const COORDINATE& c : *set) {
                xMin = std::min(xMin, c.x);
                xMax = std::max(xMax, c.x);
                yMin = std::min(yMin, c.y);
                yMax = std::max(yMax, c.y);
            }
        }
    }
    // One point, or points on one line, still get 1 mm across.
    if (xMax - xMin < 1.0)
        xMax = xMin + 1.0;
    if (yMax - yMin < 1.0)
        yMax = yMin + 1.0;
    // Each axis gets its own factor, so the picture fills the window and shapes may look
    // stretched.
    kx = (xMax - xMin) / inner.width();
    ky = (yMax - yMin) / inner.height();
    edges.right = xMax + kInset * kx;
    edges.left = xMin - kInset * kx;
    edges.bottom = yMin - kInset * ky;
    edges.top = yMax + kInset * ky;
}

// The y axis is flipped: in a 680 by 480 window the inner rectangle is 340 high and starts at 70,
// so yMin lands at 340 + 70 = 410 and yMax at 70.
PointD LocationScale::ToWindow(double x, double y) const
{
    return {(x - xMin) / kx + kMargin + kInset, inner.height() - (y - yMin) / ky + kMargin + kInset};
}

} // namespace bresko
