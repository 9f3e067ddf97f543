#pragma once
#include <vector>

#include "Bresko.h"
#include "HyperbolaGeometry.h"

// Arithmetic of the location graph: each axis scaled by itself over the sensors and the
// candidate points.
namespace bresko {

class LocationScale {
public:
    // Bounds start at the first candidate (at the first sensor when there is none) and
    // widen over all sensors and candidates.
    void Rescale(int clientWidth, int clientHeight, const std::vector<COORDINATE>& sensors,
                 const std::vector<COORDINATE>& candidates);
    PointD ToWindow(double x, double y) const;

    IRect plot;
    IRect inner;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double kx = 1, ky = 1;
    AxisValues edges;
    bool valid = false; // false with neither sensors nor candidates
};

} // namespace bresko
