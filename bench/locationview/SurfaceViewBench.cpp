// Located events through the sphere and cylinder-surface views' poll steps (reading by
// sequence number, the view's filter, the package and the 3D graph), each beside its location
// package alone on the same events, already grouped. All print events per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "LocationView/CylinderSurfView.h"
#include "LocationView/SphereView.h"
#include "MemorySession.h"
#include "SurfaceObjects.h"

namespace {

using namespace locationview_bench;

// Builds two repeatable streams of hits, one for the sphere and one for the vessel, and runs them
// through the views and through the bare location packages. EventHits turns a function giving
// source-to-sensor distances into hit records; SphereHits and VesselHits each call it once and
// keep the result for the benchmarks of their object. The view benchmarks wrap those hits in a
// MemorySession and leave the work to RunViewPolls or RunViewMemory. The package benchmarks set up
// sensors, groups and velocity by hand, then pass ready batches to RunPackage.
constexpr uint32_t kEvents = 20000;
// EventHits reads this many arrivals per event, so an object needs at least six sensors; the
// sphere has 22 and the vessel 12.
constexpr size_t kHitsPerEvent = 6;
// In mm per microsecond, since events 10 ms apart are 10000 apart in hit time. It both makes the
// hit times and sets the package solvers, so the two agree.
constexpr double kVelocity = 3.2;
constexpr double kPi = std::numbers::pi;

// Events 10 ms apart, each the hits of the nearest sensors at distance / velocity.
template <class Distances>
std::vector<HitRecord> EventHits(const Distances& distancesOfEvent)
{
    std::vector<HitRecord> out;
    out.reserve(size_t{kEvents} * kHitsPerEvent);
    // The fixed seed repeats the same sources on each run, which keeps rates comparable between
    // runs.
    std::mt19937 rng(11);
    std::vector<Arrival> arrivals;
    for (uint32_t e = 0; e < kEvents; ++e) {
        arrivals = distancesOfEvent(rng);
        // Nearest first, so the six kept are the earliest and come out in time order. The order
        // also holds between events: the farthest point on the sphere is about 3142 mm away, or
        // 982 microseconds, well inside the 10000 gap.
        std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.mm < b.mm; });
        // The first event starts at 10000, so a sensor 320 mm from its source is hit at 10100.
        // Record numbers run on across events: event e holds 6e to 6e + 5.
        for (size_t k = 0; k < kHitsPerEvent; ++k)
            out.push_back(MakeHit(static_cast<uint32_t>(out.size()), arrivals[k].id,
                                  10000.0 * (e + 1) + arrivals[k].mm / kVelocity));
    }
    return out;
}

// ---- sphere: radius 1000 mm, three layers (22 sensors) ----

const std::vector<HitRecord>& SphereHits()
{
    static const std::vector<HitRecord> hits = EventHits([](std::mt19937& rng) {
        const double lon = std::uniform_real_distribution<double>(0, 2 * kPi)(rng);
        // Radians from the pole; the range keeps sources clear of both poles, at 0 and about 3.14.
        const double colat = std::uniform_real_distribution<double>(0.4, 2.7)(rng);
        return SphereArrivals(lon, colat);
    });
    return hits;
}

void BM_SphereViewPollPackageGraph(benchmark::State& state)
{
    MemorySession session(SphereHits());
    CKEMLocationView_Sphere view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    view.SetSphereOptions(kSphereOptions, 5);
    RunViewPolls(state, view, static_cast<uint32_t>(SphereHits().size()));
}

void BM_SphereViewMemoryPerLocatedEvent(benchmark::State& state)
{
    MemorySession session(SphereHits());
    CKEMLocationView_Sphere view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    view.SetSphereOptions(kSphereOptions, 5);
    RunViewMemory(state, view, static_cast<uint32_t>(SphereHits().size()));
}

void BM_SpherePackageAlone(benchmark::State& state)
{
    // Declared before the package that takes its address, so it is destroyed after it.
    LocationGeometry geometry;
    geometry.Radius = Sphere().Radius;
    CSphereLocatePackage package(&geometry);
    package.ApplyGeometry();
    // Advances only for real sensors, so indexes run from 0 without gaps while slots with an id
    // below 1 are passed over.
    uint32_t index = 0;
    for (const SphereSensor& s : Sphere().Sensors) {
        if (s.id < 1)
            continue;
        LocateSensor sensor;
        sensor.index = index++;
        sensor.id = s.id;
        // x and y carry angles in radians here, not millimetres; the radius reaches the package
        // through the geometry.
        sensor.x = s.longitude;
        sensor.y = s.colatitude;
        package.AddSensor(sensor);
    }
    package.GetLayout()->SetGroupOptions(true, 3, 8);
    package.GetLayout()->BuildGroups();
    package.GetSolver()->SetVelocity(kVelocity);
    // Needs the finished groups, so it comes after the last AddSensor and BuildGroups. Batching
    // here keeps that work out of RunPackage.
    const auto batches = GroupedBatches(SphereHits(), package.GetLayout()->Groups());
    RunPackage(state, package, batches);
}

// ---- cylinder surface: 1000 mm by 2000 mm, no heads, three rings of four ----

const std::vector<HitRecord>& VesselHits()
{
    static const std::vector<HitRecord> hits = EventHits([](std::mt19937& rng) {
        const double angle = std::uniform_real_distribution<double>(0, 2 * kPi)(rng);
        // Keeps sources 100 mm clear of both ends, so from 100 to 1900 on this shell.
        const double z = std::uniform_real_distribution<double>(100, Vessel().Length - 100)(rng);
        return VesselArrivals(angle, z);
    });
    return hits;
}

void BM_CylinderViewPollPackageGraph(benchmark::State& state)
{
    MemorySession session(VesselHits());
    CKEMLocationView_Cylinder view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    view.SetOptions(kVesselOptions, 9);
    RunViewPolls(state, view, static_cast<uint32_t>(VesselHits().size()));
}

void BM_CylinderViewMemoryPerLocatedEvent(benchmark::State& state)
{
    MemorySession session(VesselHits());
    CKEMLocationView_Cylinder view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    view.SetOptions(kVesselOptions, 9);
    RunViewMemory(state, view, static_cast<uint32_t>(VesselHits().size()));
}

void BM_CylinderPackageAlone(benchmark::State& state)
{
    const CylinderSurfGeometry& g = Vessel();
    LocationGeometry geometry;
    // The diameter, not the unrolled circumference, which would be about 3142 mm.
    geometry.XLen = g.Diameter;
    geometry.YLen = g.Length;
    geometry.RowCount = g.RowCount;
    geometry.Model = g.Model;
    CCylinderSurfLocatePackage package(&geometry);
    package.ApplyGeometry();
    uint32_t index = 0;
    for (const SensorPlacement& s : g.Sensors) {
        if (s.id < 1)
            continue;
        const UnrolledPoint p = UnrollSensor(g, s, false);
        LocateSensor sensor;
        sensor.index = index++;
        sensor.id = s.id;
        sensor.x = p.u;
        sensor.y = p.v;
        // The same diameter for each sensor, not its height; the position is wholly in u and v.
        sensor.z = g.Diameter;
        sensor.extra = s.extra;
        package.AddSensor(sensor);
    }
    package.GetLayout()->SetGroupOptions(true, 3, 8);
    package.GetLayout()->BuildGroups();
    package.GetSolver()->SetVelocity(kVelocity);
    const auto batches = GroupedBatches(VesselHits(), package.GetLayout()->Groups());
    RunPackage(state, package, batches);
}

} // namespace

// The fixed iteration count replaces the library's own search for one, and rates are taken from
// wall-clock time.
BENCHMARK(BM_SpherePackageAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SphereViewPollPackageGraph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CylinderPackageAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CylinderViewPollPackageGraph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SphereViewMemoryPerLocatedEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CylinderViewMemoryPerLocatedEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
