// Events per second of the location solvers on synthetic events: arrival times from the exact
// distance model plus a little noise. The baseline evaluates the distance model once per event
// (what any solver must at least do); "allocs/event" counts heap allocations in the timed loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "Location/Layout.h"
#include "Location/Locate.h"
#include "Location/LocatePackage.h"

#include "AllocationCount.h"

namespace {

// Scenario builders pair a sensor layout with a batch of 1024 synthetic events, and the Run
// functions push that batch repeatedly through a solver, the cube package or the bare distance
// model. A builder must add its sensors and set dimensions before MakeBatch, which asks the layout
// for distances to derive arrival times. The solver and package runs make one untimed pass first,
// then read the shared allocation counter before and after the timed loop. Rates count events fed
// in, whether or not they were located.
constexpr double kPi = 3.14159265358979323846;
// Distance units per microsecond. The generator and the solvers must use the same value, or the
// arrival times no longer fit the model being solved.
constexpr double kVelocity = 3.2;
constexpr int kEvents = 1024;

HitRecord MakeHit(uint32_t sequence, int32_t channel, double timeUs)
{
    HitRecord h;
    // Clears the fields not set below, so the solvers never read indeterminate values.
    std::memset(&h, 0, sizeof h);
    h.sequence = sequence;
    h.channel = channel;
    h.amplitudeDb = 60.0;
    h.counts = 5;
    // Nanoseconds are rounded while the microsecond field truncates: 1000.5 µs gives arrivalNs
    // 1000500, arrivalUs 1000 and peakUs 1020.
    h.arrivalNs = static_cast<uint64_t>(std::llround(timeUs * 1000.0));
    h.arrivalUs = h.arrivalNs / 1000;
    h.peakUs = h.arrivalUs + 20;
    return h;
}

// The layout is held by pointer, so moving a Scenario leaves the layout at its address and the raw
// pointer inside its solver stays valid.
struct Scenario {
    std::unique_ptr<LayoutImp> layout;
    std::vector<HitRecord> batch;
};

// kEvents events from sources drawn by `source`, each followed by a separator.
template <typename SourceFn>
void MakeBatch(Scenario& sc, SourceFn source)
{
    // The fixed seed gives a scenario the same events each time it is built, which keeps runs
    // comparable.
    std::mt19937 rng(17);
    // 0.02 µs at velocity 3.2 is a distance error of about 0.064.
    std::normal_distribution<double> noise(0.0, 0.02); // µs
    uint32_t seq = 0;
    double t0 = 1000.0;
    struct Arrival {
        int32_t id;
        double t;
    };
    std::vector<Arrival> arrivals;
    for (int e = 0; e < kEvents; ++e) {
        // Zeroed for each event because a source sets only the coordinates it needs; the line
        // source leaves the second and third at 0.
        double p[3] = {0, 0, 0};
        source(rng, p);
        arrivals.clear();
        // For the line, a source at 500 in the first event reaches sensor 1 at 1000 + 500 / 3.2 =
        // 1156.25 µs and sensor 2 at 1468.75 µs, before noise.
        for (const LocateSensor& s : sc.layout->Sensors())
            arrivals.push_back({s.id, t0 + sc.layout->Distance(s.Position(), p) / kVelocity + noise(rng)});
        // Sorted by time so that sequence numbers rise with arrival within an event, noise
        // included.
        std::sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.t < b.t; });
        for (const Arrival& a : arrivals)
            sc.batch.push_back(MakeHit(seq++, a.id, a.t));
        // Separators take no sequence number but do count as records: with 4 sensors the batch
        // holds 1024 x 5 = 5120.
        sc.batch.push_back(MakeSeparatorRecord());
        // The 10 ms step is far longer than the travel time across these layouts, so events do not
        // overlap.
        t0 += 10000.0;
    }
}

void AddSensor(LayoutImp& layout, int32_t id, double x, double y, double z = 0.0)
{
    LocateSensor s;
    // Taken before the sensor is added, so indices run from 0 while the ids passed by the builders
    // start at 1.
    s.index = static_cast<uint32_t>(layout.Sensors().size());
    s.id = id;
    s.x = x;
    s.y = y;
    s.z = z;
    layout.AddSensor(s);
}

Scenario Line()
{
    Scenario sc;
    sc.layout = std::make_unique<LineLayout>();
    AddSensor(*sc.layout, 1, 0, 0);
    AddSensor(*sc.layout, 2, 2000, 0);
    MakeBatch(sc, [](std::mt19937& rng, double* p) { p[0] = std::uniform_real_distribution<double>(100, 1900)(rng); });
    return sc;
}

Scenario Plane(int sensors)
{
    Scenario sc;
    auto layout = std::make_unique<PlaneLayout>();
    // The solver gets the raw pointer while the concrete type is still at hand; the move below
    // transfers ownership without moving the layout itself.
    layout->SetSolver(std::make_unique<Locate2D>(layout.get()));
    sc.layout = std::move(layout);
    if (sensors == 4) {
        AddSensor(*sc.layout, 1, 0, 0);
        AddSensor(*sc.layout, 2, 1000, 0);
        AddSensor(*sc.layout, 3, 1000, 1000);
        AddSensor(*sc.layout, 4, 0, 1000);
        MakeBatch(sc, [](std::mt19937& rng, double* p) {
            std::uniform_real_distribution<double> u(50, 950);
            p[0] = u(rng);
            p[1] = u(rng);
        });
    } else {
        // Three columns by two rows, relying on integer division for the row: i = 4 lands at
        // (1500, 2000). Any argument other than 4 selects this grid.
        for (int i = 0; i < 6; ++i)
            AddSensor(*sc.layout, i + 1, 1500.0 * (i % 3), 2000.0 * (i / 3));
        MakeBatch(sc, [](std::mt19937& rng, double* p) {
            p[0] = std::uniform_real_distribution<double>(100, 2900)(rng);
            p[1] = std::uniform_real_distribution<double>(100, 1900)(rng);
        });
    }
    return sc;
}

Scenario Sphere()
{
    Scenario sc;
    auto layout = std::make_unique<SphereLayout>();
    // Set before MakeBatch, whose arrival times come from this layout's distances.
    layout->SetDimensions(2000.0, 0, 0);
    layout->SetSolver(std::make_unique<Locate2D_Sphere>(layout.get()));
    sc.layout = std::move(layout);
    AddSensor(*sc.layout, 1, -0.4, -0.3);
    AddSensor(*sc.layout, 2, 0.4, -0.3);
    AddSensor(*sc.layout, 3, 0.4, 0.3);
    AddSensor(*sc.layout, 4, -0.4, 0.3);
    MakeBatch(sc, [](std::mt19937& rng, double* p) {
        p[0] = std::uniform_real_distribution<double>(-0.35, 0.35)(rng);
        p[1] = std::uniform_real_distribution<double>(-0.25, 0.25)(rng);
    });
    return sc;
}

Scenario Cube()
{
    Scenario sc;
    sc.layout = std::make_unique<CubeLayout>();
    // The bits of i choose the corner: i = 5 (binary 101) gives (1000, 0, 1000).
    for (int i = 0; i < 8; ++i)
        AddSensor(*sc.layout, i + 1, 1000.0 * (i & 1), 1000.0 * ((i >> 1) & 1), 1000.0 * ((i >> 2) & 1));
    MakeBatch(sc, [](std::mt19937& rng, double* p) {
        std::uniform_real_distribution<double> u(150, 850);
        p[0] = u(rng);
        p[1] = u(rng);
        p[2] = u(rng);
    });
    return sc;
}

Scenario SolidCylinder()
{
    Scenario sc;
    sc.layout = std::make_unique<CylinderLayout>();
    for (int i = 0; i < 8; ++i) {
        // Two rings of four, the upper one turned by 45 degrees: i = 1 sits at 90 degrees and
        // height 100, i = 5 at 135 degrees and height 1400.
        const double angle = kPi / 2 * (i % 4) + (i < 4 ? 0.0 : kPi / 4);
        AddSensor(*sc.layout, i + 1, 500 * std::cos(angle), 500 * std::sin(angle), i < 4 ? 100.0 : 1400.0);
    }
    MakeBatch(sc, [](std::mt19937& rng, double* p) {
        // The farthest corner of this square is about 354 from the axis, so every source lies
        // inside the radius of 500.
        std::uniform_real_distribution<double> u(-250, 250);
        p[0] = u(rng);
        p[1] = u(rng);
        p[2] = std::uniform_real_distribution<double>(300, 1200)(rng);
    });
    return sc;
}

// One triangle of a cylinder surface (radius 500): the events its groups give.
Scenario CylinderSurface()
{
    Scenario sc;
    auto layout = std::make_unique<CylindricalSurfLayout>();
    layout->SetSolver(std::make_unique<Locate2D_Cylinder>(layout.get()));
    sc.layout = std::move(layout);
    AddSensor(*sc.layout, 1, 0, 1000, 1000);
    AddSensor(*sc.layout, 2, 520, 1000, 1000);
    AddSensor(*sc.layout, 3, 260, 400, 1000);
    // This box lies inside the sensor triangle: at its narrowest, y = 650, the triangle spans
    // about 152 to 368 in x.
    MakeBatch(sc, [](std::mt19937& rng, double* p) {
        p[0] = std::uniform_real_distribution<double>(180, 340)(rng);
        p[1] = std::uniform_real_distribution<double>(650, 850)(rng);
    });
    return sc;
}

void RunSolver(benchmark::State& state, Scenario sc)
{
    Locate& solver = *sc.layout->Solver();
    solver.SetVelocity(kVelocity);
    std::vector<LocationResult> results;
    // Room for one result per event, so that filling the vector does not add allocations to the
    // count up to that size.
    results.reserve(kEvents);
    const auto count = static_cast<int32_t>(sc.batch.size());
    // One warm-up pass lets the working buffers reach their size.
    solver.SetInput(sc.batch.data(), count);
    solver.Run(results);
    // Taken from the warm-up pass; the same batch is solved in every round.
    const uint64_t located = results.size();
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        // Clearing keeps the capacity, so later rounds reuse the storage.
        results.clear();
        solver.SetInput(sc.batch.data(), count);
        solver.Run(results);
        benchmark::DoNotOptimize(results.data());
    }
    const double events = static_cast<double>(state.iterations()) * kEvents;
    state.SetItemsProcessed(static_cast<int64_t>(events));
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
    state.counters["allocs/event"] = static_cast<double>(g_allocations.load() - before) / events;
    state.counters["located"] = static_cast<double>(located) / kEvents;
}

// The cube package as a view drives it: solve, accept, clamp and keep clusters with copies of
// their records; cleared between rounds as a view reset would.
void RunCubePackage(benchmark::State& state)
{
    // Static, so it outlives the package that is given its address.
    static LocationGeometry geometry;
    geometry.XLen = geometry.YLen = geometry.ZLen = 1000;
    CCubeLocatePackage package(&geometry);
    Scenario sc = Cube();
    for (const LocateSensor& s : sc.layout->Sensors())
        package.AddSensor(s);
    package.GetSolver()->SetVelocity(kVelocity);
    const auto count = static_cast<int>(sc.batch.size());
    package.Process(sc.batch.data(), count);
    // Must be read before Clear, which empties the clusters of the warm-up round.
    const double accepted = static_cast<double>(package.ClusterCount()) / kEvents;
    package.Clear();
    const uint64_t before = g_allocations.load();
    for (auto _ : state) {
        package.Process(sc.batch.data(), count);
        package.Clear();
    }
    const double events = static_cast<double>(state.iterations()) * kEvents;
    state.SetItemsProcessed(static_cast<int64_t>(events));
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
    state.counters["allocs/event"] = static_cast<double>(g_allocations.load() - before) / events;
    state.counters["located"] = accepted;
}

// Baseline: turn the records into times and evaluate the distance model once per hit.
void RunForwardModel(benchmark::State& state, Scenario sc)
{
    const LayoutImp& layout = *sc.layout;
    const double p[3] = {300.0, 400.0, 0.0};
    for (auto _ : state) {
        double sum = 0.0;
        for (const HitRecord& r : sc.batch) {
            // Separators are no sensor's record. The lookup below is dereferenced unchecked, so
            // every other record must carry the id of a sensor in the layout, as MakeBatch
            // ensures.
            if (r.channel >= kSeparatorChannel)
                continue;
            const LocateSensor* s = layout.FindSensor(r.channel);
            // The arrival becomes a length, 1000000 ns to 1000 µs to 3200, and is subtracted so
            // that both the conversion and the distance feed the sum.
            sum += layout.Distance(s->Position(), p) - static_cast<double>(r.arrivalNs) / 1000.0 * kVelocity;
        }
        benchmark::DoNotOptimize(sum);
    }
    // An event here costs one distance per sensor: 4 for the plane baseline and 8 for the cube.
    const double events = static_cast<double>(state.iterations()) * kEvents;
    state.SetItemsProcessed(static_cast<int64_t>(events));
    state.counters["events/s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}

// The scenario expression is evaluated whenever the benchmark function is called, ahead of its
// timed loop, so building the batch is not measured.
BENCHMARK_CAPTURE(RunForwardModel, Baseline_Plane4, Plane(4));
BENCHMARK_CAPTURE(RunSolver, Line, Line());
BENCHMARK_CAPTURE(RunSolver, Plane4, Plane(4));
BENCHMARK_CAPTURE(RunSolver, Plane6, Plane(6));
BENCHMARK_CAPTURE(RunSolver, Sphere, Sphere());
BENCHMARK_CAPTURE(RunForwardModel, Baseline_Cube8, Cube());
BENCHMARK_CAPTURE(RunSolver, Cube8, Cube());
BENCHMARK_CAPTURE(RunSolver, SolidCylinder, SolidCylinder());
BENCHMARK_CAPTURE(RunSolver, CylinderSurface, CylinderSurface());
BENCHMARK(RunCubePackage);

} // namespace

BENCHMARK_MAIN();
