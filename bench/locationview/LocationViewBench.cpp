// One million hits of located events (125,000 events of eight hits from sources inside a
// 1000 mm cube) through the cube view's poll step: reading by sequence number, the view's
// filter, the package and the 3D graph. The baseline is the location package alone on the
// same events, already grouped. Both print events per second. The memory per located event is
// measured for the cube and for the solid cylinder (sources inside a column 1000 mm across and
// high, four sensors on each end's rim).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <tinyxml.h>

#include "LocationView/LocationView.h"
#include "MemorySession.h"

namespace {

using namespace locationview_bench;

constexpr uint32_t kEvents = 125000;
constexpr int kSensors = 8;
constexpr double kVelocity = 3.2;

double CornerX(int k) { return (k == 1 || k == 2 || k == 5 || k == 6) ? 1000.0 : 0.0; }
double CornerY(int k) { return (k == 2 || k == 3 || k == 6 || k == 7) ? 1000.0 : 0.0; }
double CornerZ(int k) { return k >= 4 ? 1000.0 : 0.0; }

struct Point {
    double x, y, z;
};

Point Corner(int k) { return {CornerX(k), CornerY(k), CornerZ(k)}; }

// Four on each end's rim of the column, a quarter turn apart.
Point RimSensor(int k)
{
    constexpr double kQuarter[4][2] = {{500, 0}, {0, 500}, {-500, 0}, {0, -500}};
    return {kQuarter[k % 4][0], kQuarter[k % 4][1], k < 4 ? 0.0 : 1000.0};
}

// Events of kSensors hits from the sources, 10 ms apart; sensor k (by where) is channel k + 1.
std::vector<HitRecord> EventHits(Point (*where)(int), const std::function<Point(std::mt19937&)>& source)
{
    std::vector<HitRecord> out;
    out.reserve(size_t{kEvents} * kSensors);
    std::mt19937 rng(7);
    struct Arrival {
        int32_t id;
        double us;
    };
    std::vector<Arrival> arrivals;
    for (uint32_t e = 0; e < kEvents; ++e) {
        const Point p = source(rng);
        arrivals.clear();
        for (int k = 0; k < kSensors; ++k) {
            const Point s = where(k);
            const double d = std::sqrt((p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y) + (p.z - s.z) * (p.z - s.z));
            arrivals.push_back({k + 1, 10000.0 * (e + 1) + d / kVelocity});
        }
        std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.us < b.us; });
        for (const Arrival& a : arrivals)
            out.push_back(MakeHit(static_cast<uint32_t>(out.size()), a.id, a.us));
    }
    return out;
}

const std::vector<HitRecord>& Hits()
{
    static const std::vector<HitRecord> hits = EventHits(Corner, [](std::mt19937& rng) {
        std::uniform_real_distribution<double> u(150, 850);
        const double x = u(rng), y = u(rng), z = u(rng);
        return Point{x, y, z};
    });
    return hits;
}

const std::vector<HitRecord>& ColumnHits()
{
    static const std::vector<HitRecord> hits = EventHits(RimSensor, [](std::mt19937& rng) {
        const double r = 400.0 * std::sqrt(std::uniform_real_distribution<double>(0, 1)(rng));
        const double a = std::uniform_real_distribution<double>(0, 2 * 3.141592653589793)(rng);
        return Point{r * std::cos(a), r * std::sin(a), std::uniform_real_distribution<double>(100, 900)(rng)};
    });
    return hits;
}

void PlaceSensors(CKEMLocationView_Cube& view, Point (*where)(int))
{
    TiXmlElement element("KEMView");
    auto* location = new TiXmlElement("Location");
    location->SetAttribute("XLen", 1000);
    location->SetAttribute("YLen", 1000);
    location->SetAttribute("ZLen", 1000);
    location->SetAttribute("SensorCount", 8);
    element.LinkEndChild(location);
    for (int k = 0; k < kSensors; ++k) {
        const Point p = where(k);
        auto* s = new TiXmlElement("Sensor");
        s->SetAttribute("SensorId", k + 1);
        s->SetAttribute("SensorX", static_cast<int>(p.x));
        s->SetAttribute("SensorY", static_cast<int>(p.y));
        s->SetAttribute("SensorZ", static_cast<int>(p.z));
        location->LinkEndChild(s);
    }
    view.LoadSettings(&element);
}

void CornerSensors(CKEMLocationView_Cube& view) { PlaceSensors(view, Corner); }

void BM_CubeViewPollPackageGraph(benchmark::State& state)
{
    MemorySession session(Hits());
    CKEMLocationView_Cube view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    CornerSensors(view);
    RunViewPolls(state, view, static_cast<uint32_t>(Hits().size()));
}

// Memory per further located event (counter "bytes/event").
void BM_CubeViewMemoryPerLocatedEvent(benchmark::State& state)
{
    MemorySession session(Hits());
    CKEMLocationView_Cube view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    CornerSensors(view);
    RunViewMemory(state, view, static_cast<uint32_t>(Hits().size()));
}

void BM_SolidCylinderViewMemoryPerLocatedEvent(benchmark::State& state)
{
    MemorySession session(ColumnHits());
    CKEMLocationView_SolidCylinder view(session);
    view.resize(640, 480);
    view.SetUpLocation();
    PlaceSensors(view, RimSensor);
    RunViewMemory(state, view, static_cast<uint32_t>(ColumnHits().size()));
}

void BM_BaselinePackageAlone(benchmark::State& state)
{
    LocationGeometry geometry;
    SetDefaultGeometry(geometry);
    CCubeLocatePackage package(&geometry);
    for (int k = 0; k < kSensors; ++k) {
        LocateSensor s;
        s.index = static_cast<uint32_t>(k);
        s.id = k + 1;
        s.x = CornerX(k);
        s.y = CornerY(k);
        s.z = CornerZ(k);
        package.AddSensor(s);
    }
    package.GetLayout()->SetGroupOptions(true, 3, 8);
    package.GetLayout()->BuildGroups();
    package.GetSolver()->SetVelocity(kVelocity);
    // The same events, grouped once outside the timing, in the view's batch size.
    const std::vector<std::vector<HitRecord>> batches = GroupedBatches(Hits(), package.GetLayout()->Groups());
    RunPackage(state, package, batches);
}

} // namespace

BENCHMARK(BM_BaselinePackageAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CubeViewPollPackageGraph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CubeViewMemoryPerLocatedEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_SolidCylinderViewMemoryPerLocatedEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    return locationview_bench::RunBenchmarks(argc, argv, [] { Hits(); });
}
