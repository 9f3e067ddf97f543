// Located events of the flat views through their poll step: reading by sequence number, the
// view's filter, the package, the columns of the 3D graph and the count scale once per batch.
// The plate: 30,000 events of twelve hits from sources inside a 1000 mm plate with the default
// grid; the tank floor: 60,000 events of five hits on a 1000 mm floor. The baseline of each
// is its location package alone on the same events, already grouped. All print events per
// second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "LocationView/PlaneViews.h"
#include "MemorySession.h"

namespace {

using namespace locationview_bench;

constexpr double kVelocity = 3.2;

struct Layout {
    LocationGeometry geometry;
    int sensors = 0;
};

Layout PlateLayout()
{
    Layout l;
    l.geometry.XLen = l.geometry.YLen = 1000;
    l.sensors = 12;
    PlacePlaneSensors(l.geometry, 4, 3, 1, [](int k) { return k; });
    return l;
}

Layout TankLayout()
{
    Layout l;
    l.geometry.XYValueSum = 1500;
    l.geometry.FDiameter = 1000.0;
    l.sensors = 5;
    PlaceTankFloorSensors(l.geometry, 5, [](int k) { return k; }, nullptr);
    return l;
}

// Events 10 ms apart from random sources; each sensor hears every event.
std::vector<HitRecord> MakeHits(const Layout& layout, uint32_t events, bool disc)
{
    std::vector<HitRecord> out;
    out.reserve(size_t{events} * static_cast<size_t>(layout.sensors));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    struct Arrival {
        int32_t id;
        double us;
    };
    std::vector<Arrival> arrivals;
    for (uint32_t e = 0; e < events; ++e) {
        double x, y;
        if (disc) {
            const double r = 400.0 * std::sqrt(u(rng)), a = 2 * std::numbers::pi * u(rng);
            x = r * std::cos(a);
            y = r * std::sin(a);
        } else {
            x = 100.0 + 800.0 * u(rng);
            y = 100.0 + 800.0 * u(rng);
        }
        arrivals.clear();
        for (int k = 0; k < layout.sensors; ++k) {
            const SensorPlacement& s = layout.geometry.Placements[k];
            arrivals.push_back({s.id, 10000.0 * (e + 1) + std::hypot(x - s.x, y - s.y) / kVelocity});
        }
        std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.us < b.us; });
        for (const Arrival& a : arrivals)
            out.push_back(MakeHit(static_cast<uint32_t>(out.size()), a.id, a.us));
    }
    return out;
}

const std::vector<HitRecord>& PlateHits()
{
    static const std::vector<HitRecord> hits = MakeHits(PlateLayout(), 30000, false);
    return hits;
}

const std::vector<HitRecord>& TankHits()
{
    static const std::vector<HitRecord> hits = MakeHits(TankLayout(), 60000, true);
    return hits;
}

template <class View>
void ViewPollPackageGraph(benchmark::State& state, const std::vector<HitRecord>& hits)
{
    MemorySession session(hits);
    View view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    RunViewPolls(state, view, static_cast<uint32_t>(hits.size()));
}

template <class View>
void ViewMemory(benchmark::State& state, const std::vector<HitRecord>& hits)
{
    MemorySession session(hits);
    View view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    RunViewMemory(state, view, static_cast<uint32_t>(hits.size()));
}

template <class Package>
void PackageAlone(benchmark::State& state, Layout layout, const std::vector<HitRecord>& hits, double window)
{
    Package package(&layout.geometry);
    package.ApplyGeometry();
    for (int k = 0; k < layout.sensors; ++k) {
        const SensorPlacement& p = layout.geometry.Placements[k];
        LocateSensor s;
        s.index = static_cast<uint32_t>(k);
        s.id = p.id;
        s.x = p.x;
        s.y = p.y;
        s.z = p.z;
        package.AddSensor(s);
    }
    package.GetLayout()->SetGroupOptions(true, 3, 8);
    package.GetLayout()->BuildGroups();
    package.GetSolver()->SetVelocity(kVelocity);
    package.GetSolver()->SetTimeWindow(window);
    RunPackage(state, package, GroupedBatches(hits, package.GetLayout()->Groups()));
}

void BM_PlateBaselinePackageAlone(benchmark::State& state)
{
    // The view's window after its set-up: EDT.
    PackageAlone<CPlanarLocatePackage>(state, PlateLayout(), PlateHits(), 1000.0);
}

void BM_PlateViewPollPackageGraph(benchmark::State& state)
{
    ViewPollPackageGraph<CKEMLocationView_Plane>(state, PlateHits());
}

void BM_TankBaselinePackageAlone(benchmark::State& state)
{
    // 1000 mm / 3.2 mm/µs x 1.2.
    PackageAlone<CTankBotLocatePackage>(state, TankLayout(), TankHits(), 375.0);
}

void BM_TankViewPollPackageGraph(benchmark::State& state)
{
    ViewPollPackageGraph<CKEMLocationView_TankFloor>(state, TankHits());
}

// Memory per further located event (counter "bytes/event").
void BM_PlateViewMemoryPerLocatedEvent(benchmark::State& state)
{
    ViewMemory<CKEMLocationView_Plane>(state, PlateHits());
}

void BM_TankViewMemoryPerLocatedEvent(benchmark::State& state)
{
    ViewMemory<CKEMLocationView_TankFloor>(state, TankHits());
}

} // namespace

BENCHMARK(BM_PlateBaselinePackageAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlateViewPollPackageGraph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TankBaselinePackageAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TankViewPollPackageGraph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlateViewMemoryPerLocatedEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TankViewMemoryPerLocatedEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return locationview_bench::RunBenchmarks(argc, argv, [] {
        PlateHits();
        TankHits();
    });
}
