#pragma once
// Recordings of hits from known sources on the surface views' objects: a sphere of radius
// 1000 mm with three layers of sensors, and a vessel shell without heads.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "LocationView/CylinderSurfView.h"
#include "LocationView/SphereView.h"
#include "LocationViewSupport.h"

namespace locview_test {

constexpr double kPi = std::numbers::pi;

// Great-circle distance on a sphere of radius r.
inline double Arc(double r, double lon1, double colat1, double lon2, double colat2)
{
    const double c = std::sin(colat1) * std::sin(colat2) * std::cos(lon1 - lon2) + std::cos(colat1) * std::cos(colat2);
    return r * std::acos(std::clamp(c, -1.0, 1.0));
}

// The sphere of these recordings as SetSphereOptions takes it.
inline constexpr double kSphere[3] = {1000, 3, 4.19};

struct SphereSource {
    double lon, colat;
};

// Hits on the six sensors nearest each source of a sphere of radius 1000 with 3 layers.
inline tarq_test::RecordingBuilder::Shape SphereShape(uint32_t events, const std::vector<SphereSource>& sources)
{
    SphereGeometry g;
    g.Radius = 1000;
    g.RowCount = 4;
    PlaceSphereSensors(g);
    std::vector<std::vector<Arrival>> orders;
    for (const SphereSource& s : sources) {
        std::vector<std::pair<int32_t, double>> distances;
        for (int i = 0; i < g.SensorTotal; ++i)
            distances.emplace_back(g.Sensors[i].id,
                                   Arc(1000, s.lon, s.colat, g.Sensors[i].longitude, g.Sensors[i].colatitude));
        orders.push_back(NearestArrivals(distances, 6));
    }
    return ArrivalsShape(events, orders);
}

constexpr double kShellRadius = 500;

// A vessel of 1000 mm by 2000 mm without heads: three rings of four sensors at z = 0, 1000
// and 2000, each ring turned by half a step against the one before.
inline constexpr int32_t kVessel[9] = {1000, 2000, 3, 4, 0, 0, 0, 1, 0};

struct ShellSource {
    double angle, z;
};

// Each event is heard by the given number of sensors nearest its source.
inline tarq_test::RecordingBuilder::Shape ShellShape(uint32_t events, const std::vector<ShellSource>& sources,
                                                     size_t hits = 6)
{
    std::vector<std::vector<Arrival>> orders;
    for (const ShellSource& s : sources) {
        std::vector<std::pair<int32_t, double>> distances;
        int id = 1;
        for (int ring = 0; ring < 3; ++ring)
            for (int j = 0; j < 4; ++j) {
                const double angle = (j + (ring % 2) / 2.0) * kPi / 2;
                double du = std::abs(angle - s.angle) * kShellRadius;
                du = std::min(du, 2 * kPi * kShellRadius - du);
                distances.emplace_back(id++, std::hypot(du, s.z - 1000.0 * ring));
            }
        orders.push_back(NearestArrivals(distances, hits));
    }
    return ArrivalsShape(events, orders);
}

} // namespace locview_test
