#pragma once
#include <cstdint>
#include <vector>

#include "Bresko.h"

// Traces of the pair hyperbolas and the arithmetic of the hyperbola graph: scales, zoom,
// pan and the axis values. Pure: window sizes come in, pixel positions go out.
namespace bresko {

struct PointD {
    double x = 0;
    double y = 0;
};

// Pixels in 64 bits: at a zoom factor of 100000 the zoomed rectangle and the pan reach far
// beyond the 32-bit range.
struct IRect {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;
    int64_t width() const { return right - left; }
    int64_t height() const { return bottom - top; }
};

constexpr int kMargin = 40;
constexpr int kInset = 30;

// One branch per pair in pair order: 2W + 1 points, 1 mm apart along the pair's axis, on
// sensor B's side of the record when deltaT > 0, else on A's side. A pair without a record,
// or whose path difference exceeds the sensor distance, gets no points. The arrays are
// reused while their sizes stay.
void TraceHyperbolas(const std::vector<COORDINATE>& sensors, const std::vector<HYPERBOLA>& records,
                     double velocity, int width, std::vector<std::vector<PointD>>& curves);

struct AxisValues {
    double left = 0;
    double right = 0;
    double bottom = 0;
    double top = 0;
};

// One scale for both axes over the sensors and the target; bounds always reach into
// 0 ... 10000 mm.
class HyperbolaScale {
public:
    // points: the sensors and the target, in mm.
    void Rescale(int clientWidth, int clientHeight, double sx, double sy, const std::vector<PointD>& points);
    // Shown axis values for a pan offset in pixels.
    void SetPan(int64_t px, int64_t py);

    PointD ToWindow(PointD data) const;
    // The data point under a mouse position (client pixels, pan included in the shown values).
    PointD DataAt(double mouseX, double mouseY) const;

    IRect plot;
    IRect zoom;
    IRect inner;
    int64_t insetLeft = kInset, insetRight = kInset, insetTop = kInset, insetBottom = kInset;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double kx = 1, ky = 1;
    AxisValues full;
    AxisValues shown;
    // What the last rescale was given, so that a zoom can work out the scale it leads to.
    int clientWidth = 0;
    int clientHeight = 0;
    std::vector<PointD> points;
};

// Mode, zoom factors and pan of the hyperbola graph.
class HyperbolaView {
public:
    enum Mode { Dragging = 1, Zoom = 2, Move = 3, Normal = 4 };

    // Zoom into a rubber band (client pixels, any corner order). False, and nothing
    // changes, when the band is under 20 pixels either way or the zoom is already beyond
    // 100000. On success the pan puts the band's middle at the plot's middle; the caller
    // rescales with the new factors and then applies the pan.
    bool ZoomInto(const HyperbolaScale& scale, IRect band);
    void Reset();

    int mode = Normal;
    double sx = 1.0;
    double sy = 1.0;
    int64_t panX = 0;
    int64_t panY = 0;
};

} // namespace bresko
