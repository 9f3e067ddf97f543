#pragma once
// What the plate and tank-floor view tests share: recordings of events from known points on a
// floor, the plate's default grid and a tank's rim.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "LocationViewSupport.h"

namespace floorview_test {

using locview_test::kVelocity;
using locview_test::Source;

struct FloorSensor {
    double x, y;
};

// Events from the sources in turn, 10 ms apart; sensor k (0-based) is channel k + 1 and hears
// the event distance / 3.2 µs after its start.
inline tarq_test::RecordingBuilder::Shape FloorSourcesShape(uint32_t events, const std::vector<FloorSensor>& sensors,
                                                            const std::vector<Source>& sources)
{
    std::vector<std::vector<locview_test::Arrival>> orders;
    for (const Source& s : sources) {
        std::vector<std::pair<int32_t, double>> distances;
        for (size_t k = 0; k < sensors.size(); ++k)
            distances.emplace_back(static_cast<int32_t>(k + 1), std::hypot(s.x - sensors[k].x, s.y - sensors[k].y));
        orders.push_back(locview_test::NearestArrivals(distances, sensors.size()));
    }
    return locview_test::ArrivalsShape(events, orders);
}

// The plate's default grid: 4 rows of 3, every other row shifted by half a column.
inline const std::vector<FloorSensor> kPlateGrid = {{0, 0},     {333, 0},    {666, 0},    {166, 333},
                                            {500, 333}, {833, 333},  {0, 666},    {333, 666},
                                            {666, 666}, {166, 1000}, {500, 1000}, {833, 1000}};

inline std::vector<FloorSensor> TankRim(int n, double diameter)
{
    std::vector<FloorSensor> rim;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        rim.push_back({std::cos(a) * diameter / 2, std::sin(a) * diameter / 2});
    }
    return rim;
}

} // namespace floorview_test
