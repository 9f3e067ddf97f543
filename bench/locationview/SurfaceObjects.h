#pragma once
// The objects the surface view benchmarks locate on: a sphere of radius 1000 mm with three
// layers (22 sensors) and a vessel of 1000 mm by 2000 mm without heads (three rings of four),
// with each sensor's distance along the surface from a source.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "LocationView/CylinderSurfView.h"
#include "LocationView/SphereView.h"

namespace locationview_bench {

struct Arrival {
    int32_t id;
    double mm;
};

// As SetSphereOptions takes them: radius, layers, volume.
inline const double kSphereOptions[3] = {1000, 3, 4.19};

inline const SphereGeometry& Sphere()
{
    static const SphereGeometry g = [] {
        SphereGeometry s;
        ResetSphereGeometry(s);
        s.Radius = kSphereOptions[0];
        s.RowCount = static_cast<int32_t>(kSphereOptions[1]) + 1;
        PlaceSphereSensors(s);
        return s;
    }();
    return g;
}

// Every sensor of the sphere with its great-circle distance from (longitude, colatitude).
inline std::vector<Arrival> SphereArrivals(double lon, double colat)
{
    std::vector<Arrival> arrivals;
    const SphereGeometry& g = Sphere();
    for (int i = 0; i < g.SensorTotal; ++i) {
        const SphereSensor& s = g.Sensors[i];
        const double c = std::sin(colat) * std::sin(s.colatitude) * std::cos(lon - s.longitude) +
                         std::cos(colat) * std::cos(s.colatitude);
        arrivals.push_back({s.id, g.Radius * std::acos(std::clamp(c, -1.0, 1.0))});
    }
    return arrivals;
}

// As SetOptions takes them: D, L, rows, columns, head model, map height, ring step, vertical,
// head arc.
inline const int32_t kVesselOptions[9] = {1000, 2000, 3, 4, 0, 0, 0, 1, 0};

inline const CylinderSurfGeometry& Vessel()
{
    static const CylinderSurfGeometry g = [] {
        CylinderSurfGeometry v;
        SetDefaultCylinderGeometry(v);
        v.Diameter = kVesselOptions[0];
        v.Length = kVesselOptions[1];
        v.RowCount = kVesselOptions[2];
        v.ColCount = kVesselOptions[3];
        v.Model = kVesselOptions[4];
        PlaceCylinderSensors(v, [](int k) { return k; });
        return v;
    }();
    return g;
}

// Every sensor of the vessel with its distance along the shell from the source at angle
// (radians round the axis) and height z.
inline std::vector<Arrival> VesselArrivals(double angle, double z)
{
    constexpr double kPi = std::numbers::pi;
    const CylinderSurfGeometry& g = Vessel();
    const double r = g.Diameter / 2.0;
    std::vector<Arrival> arrivals;
    for (const SensorPlacement& s : g.Sensors) {
        if (s.id < 1)
            continue;
        double du = std::abs(std::fmod(std::atan2(s.y, s.x) - angle + 4 * kPi, 2 * kPi)) * r;
        du = std::min(du, 2 * kPi * r - du);
        arrivals.push_back({s.id, std::hypot(du, s.z - z)});
    }
    return arrivals;
}

} // namespace locationview_bench
