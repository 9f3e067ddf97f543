// A mouse move over the sphere's and the cylinder surface's flat maps (selection circle
// following, tooltip looked up) and a paint of them, with 10,000 and 1,000,000 located events
// beside the baseline of none: a move and a paint should cost what the map shows, not what the
// view holds (goal: 1,000,000 within twice 10,000). A paint after a resize, which places every
// event anew, is given apart. The events are located by a solver that puts each where its
// number says, with no solve, and their hits are made as they are read, so that a million are
// located in seconds. Time per move or paint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "Location/Layout.h"
#include "Location/Locate.h"
#include "MemorySession.h"
#include "SurfaceObjects.h"

namespace {

using namespace locationview_bench;

constexpr uint32_t kHitsPerEvent = 4;
constexpr uint32_t kSources = 64;
constexpr double kVelocity = 3.2;
constexpr double kPi = std::numbers::pi;
const QSize kMap(640, 480);

// A share of a side for event e: the events spread evenly over the map.
double Share(uint32_t e, double step)
{
    double whole = 0.0;
    return std::modf(e * step, &whole);
}

// Puts each event where its number says (its first hit's number over kHitsPerEvent), with no
// solve.
class PlacingSolver : public Locate {
public:
    using Place = std::function<void(uint32_t event, double* point)>;
    PlacingSolver(LayoutImp* owner, Place place) : Locate(owner), m_place(std::move(place)) {}
    bool SolveEvent(std::span<const LocateHit> hits, double* point) override
    {
        m_place(hits.front().sequence / kHitsPerEvent, point);
        return true;
    }

private:
    Place m_place;
};

// A surface view without a 3D graph whose package places its events.
template <class View, class Package>
class PlacingView : public View {
public:
    PlacingView(IAcquisitionSession& session, PlacingSolver::Place place) : View(session), m_place(std::move(place)) {}

protected:
    std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const override { return nullptr; }
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override
    {
        auto package = std::make_unique<Package>(geometry);
        if (LayoutImp* layout = package->GetLayout())
            layout->SetSolver(std::make_unique<PlacingSolver>(layout, m_place));
        return package;
    }

private:
    PlacingSolver::Place m_place;
};

enum class Surface { Sphere, Vessel };

// The hits of kSources sources spread over the object, each heard by its kHitsPerEvent nearest
// sensors: event e comes from source e mod kSources, 10 ms after the event before it.
std::vector<std::vector<Arrival>> SourceArrivals(Surface surface)
{
    std::vector<std::vector<Arrival>> sources;
    for (uint32_t t = 1; t <= kSources; ++t) {
        std::vector<Arrival> a = surface == Surface::Sphere
                                     ? SphereArrivals(2 * kPi * Share(t, 0.618034), 0.4 + 2.3 * Share(t, 0.754878))
                                     : VesselArrivals(2 * kPi * Share(t, 0.618034), 100 + 1800 * Share(t, 0.754878));
        std::sort(a.begin(), a.end(), [](const Arrival& x, const Arrival& y) { return x.mm < y.mm; });
        a.resize(kHitsPerEvent);
        sources.push_back(a);
    }
    return sources;
}

// One view of a surface with its events located and its map shown and painted once.
struct MapUnderTest {
    Surface surface;
    uint32_t events;
    std::unique_ptr<MemorySession> session;
    std::unique_ptr<CLocationMapView> view;
};

// The view the benchmarks of one surface and count share; the one before goes first.
CLocationMapView& MapWith(Surface surface, uint32_t events)
{
    static std::unique_ptr<MapUnderTest> held;
    if (held != nullptr && held->surface == surface && held->events == events)
        return *held->view;
    held.reset();
    auto map = std::make_unique<MapUnderTest>();
    map->surface = surface;
    map->events = events;
    const std::vector<std::vector<Arrival>> sources = SourceArrivals(surface);
    map->session = std::make_unique<MemorySession>(events * kHitsPerEvent, [sources](uint32_t n) {
        const uint32_t e = n / kHitsPerEvent;
        const Arrival& a = sources[e % kSources][n % kHitsPerEvent];
        return MakeHit(n, a.id, 10000.0 * (e + 1) + a.mm / kVelocity);
    });
    if (surface == Surface::Sphere) {
        // The package's own frame: longitude - pi and pi/2 - colatitude.
        auto view = std::make_unique<PlacingView<CKEMLocationView_Sphere, CSphereLocatePackage>>(
            *map->session, [](uint32_t e, double* p) {
                p[0] = 2 * kPi * Share(e, 0.618034) - kPi;
                p[1] = kPi / 2 - kPi * Share(e, 0.754878);
            });
        view->resize(kMap);
        view->SetUpLocation();
        view->SetSphereOptions(kSphereOptions, 5);
        map->view = std::move(view);
    } else {
        auto view = std::make_unique<PlacingView<CKEMLocationView_Cylinder, CCylinderSurfLocatePackage>>(
            *map->session, [](uint32_t e, double* p) {
                const CylinderSurfGeometry& g = Vessel();
                p[0] = kPi * g.Diameter * (0.001 + 0.998 * Share(e, 0.618034));
                p[1] = g.Length * Share(e, 0.754878);
            });
        view->resize(kMap);
        view->SetUpLocation();
        view->SetOptions(kVesselOptions, 9);
        map->view = std::move(view);
    }
    CLocationMapView& view = *map->view;
    while (view.NextHit() < events * kHitsPerEvent)
        view.PollStep();
    view.ShowMap(true);
    view.SetCircle(true, QPoint(kMap.width() / 2, kMap.height() / 2));
    QImage image(kMap, QImage::Format_RGB32);
    QPainter painter(&image);
    view.PaintMap(painter, kMap);
    held = std::move(map);
    return *held->view;
}

void Located(benchmark::State& state, CLocationMapView& view)
{
    state.counters["located"] = static_cast<double>(view.Clusters().size());
}

void BM_MapMove(benchmark::State& state, Surface surface)
{
    CLocationMapView& view = MapWith(surface, static_cast<uint32_t>(state.range(0)));
    int k = 0;
    for (auto _ : state) {
        // Round the map, over points and between them.
        const QPointF at(60 + (k * 37) % (kMap.width() - 120), 40 + (k * 23) % (kMap.height() - 80));
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        ++k;
    }
    Located(state, view);
}

void BM_MapPaint(benchmark::State& state, Surface surface)
{
    CLocationMapView& view = MapWith(surface, static_cast<uint32_t>(state.range(0)));
    QImage image(kMap, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        view.PaintMap(painter, kMap);
    }
    Located(state, view);
}

// Each paint at a size one pixel other than the one before.
void BM_MapPaintAfterResize(benchmark::State& state, Surface surface)
{
    CLocationMapView& view = MapWith(surface, static_cast<uint32_t>(state.range(0)));
    QImage image(kMap + QSize(1, 0), QImage::Format_RGB32);
    int k = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        view.PaintMap(painter, kMap + QSize(++k % 2, 0));
    }
    Located(state, view);
}

} // namespace

int main(int argc, char** argv)
{
    return locationview_bench::RunBenchmarks(argc, argv, [] {
        for (const auto& [name, surface] : {std::pair{"Sphere", Surface::Sphere}, std::pair{"Cylinder", Surface::Vessel}})
            for (const int64_t events : {int64_t{0}, int64_t{10000}, int64_t{1000000}}) {
                const std::string kind(name);
                benchmark::RegisterBenchmark((kind + "MapMove").c_str(), BM_MapMove, surface)
                    ->Arg(events)->Unit(benchmark::kMicrosecond)->UseRealTime();
                benchmark::RegisterBenchmark((kind + "MapPaint").c_str(), BM_MapPaint, surface)
                    ->Arg(events)->Unit(benchmark::kMicrosecond)->UseRealTime();
                benchmark::RegisterBenchmark((kind + "MapPaintAfterResize").c_str(), BM_MapPaintAfterResize, surface)
                    ->Arg(events)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
            }
    });
}
