// One million hits of located events (500,000 pairs from points along a 4000 mm line with five
// sensors) through the linear view's poll step: reading by sequence number, the view's filter,
// the package and the histogram the UI thread fills. The baseline is the location package alone
// on the same events, already grouped. Both print events per second. The memory benchmark
// prints the bytes the view holds per further located event; a paint of the linear view and of
// the legacy one is timed with 10,000 and 500,000 of the events located beside none.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <functional>
#include <random>
#include <vector>

#include <tinyxml.h>

#include "LocationView/LineViews.h"
#include "MemorySession.h"

namespace {

constexpr uint32_t kEvents = 500000;
constexpr int kSensors = 5;
constexpr double kSpacing = 1000.0;
constexpr double kVelocity = 3.2;

// Each event: the two sensors around a random point, the nearer first.
const std::vector<HitRecord>& Hits()
{
    static const std::vector<HitRecord> hits = [] {
        std::vector<HitRecord> out;
        out.reserve(size_t{kEvents} * 2);
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(10, 3990);
        for (uint32_t e = 0; e < kEvents; ++e) {
            const double x = u(rng);
            const int below = std::min(static_cast<int>(x / kSpacing), kSensors - 2);
            const double d0 = x - below * kSpacing, d1 = (below + 1) * kSpacing - x;
            const double start = 10000.0 * (e + 1);
            const bool lowerFirst = d0 <= d1;
            const auto seq = [&] { return static_cast<uint32_t>(out.size()); };
            out.push_back(locationview_bench::MakeHit(seq(), lowerFirst ? below + 1 : below + 2,
                                            start + (lowerFirst ? d0 : d1) / kVelocity));
            out.push_back(locationview_bench::MakeHit(seq(), lowerFirst ? below + 2 : below + 1,
                                            start + (lowerFirst ? d1 : d0) / kVelocity));
        }
        return out;
    }();
    return hits;
}

void PlaceSensors(CKEMLocationView_LineEx& view)
{
    TiXmlElement element("KEMView");
    auto* location = new TiXmlElement("Location");
    location->SetAttribute("XLen", 4000);
    location->SetAttribute("SensorCount", kSensors);
    element.LinkEndChild(location);
    for (int k = 0; k < kSensors; ++k) {
        auto* s = new TiXmlElement("Sensor");
        s->SetAttribute("SensorId", k + 1);
        s->SetAttribute("SensorX", static_cast<int>(k * kSpacing));
        location->LinkEndChild(s);
    }
    view.LoadSettings(&element);
}

void BM_LineViewPollPackageHistogram(benchmark::State& state)
{
    locationview_bench::MemorySession session(Hits());
    CKEMLocationView_LineEx view(session);
    view.resize(1000, 600);
    view.SetUpLocation();
    PlaceSensors(view);
    // The histogram's batches wait for the UI thread.
    locationview_bench::RunViewPolls(state, view, static_cast<uint32_t>(Hits().size()),
                                     [] { QApplication::sendPostedEvents(); });
}

// Memory: what the view holds for each further located event (histogram, event list, export
// rows and whatever the package keeps).
void BM_LineViewMemoryPerLocatedEvent(benchmark::State& state)
{
    locationview_bench::MemorySession session(Hits());
    CKEMLocationView_LineEx view(session);
    view.resize(1000, 600);
    view.SetUpLocation();
    PlaceSensors(view);
    locationview_bench::RunViewMemory(state, view, static_cast<uint32_t>(Hits().size()),
                                      [] { QApplication::sendPostedEvents(); });
}

void BM_BaselinePackageAlone(benchmark::State& state)
{
    LocationGeometry geometry;
    geometry.XLen = 4000;
    CLineLocatePackage package(&geometry);
    package.ApplyGeometry();
    for (int k = 0; k < kSensors; ++k) {
        LocateSensor s;
        s.index = static_cast<uint32_t>(k);
        s.id = k + 1;
        s.x = k * kSpacing;
        package.AddSensor(s);
    }
    package.GetLayout()->SetGroupOptions(true, 2, 2);
    package.GetLayout()->BuildGroups();
    package.GetSolver()->SetVelocity(kVelocity);
    // The same events, grouped once outside the timing, in the view's batch size.
    locationview_bench::RunPackage(state, package,
                                   locationview_bench::GroupedBatches(Hits(), package.GetLayout()->Groups(), 2));
}

// A paint of a linear view once the first events of Hits() are located, count from the
// benchmark's argument (a paint draws what the view shows: bins, or a line a pixel column).
template <class View>
void TimePaints(benchmark::State& state, View& view, uint32_t hits, const std::function<void()>& settle)
{
    while (view.NextHit() < hits)
        view.PollStep();
    settle();
    QImage image(view.size(), QImage::Format_RGB32);
    // The first paint with events sets the count scale.
    view.render(&image);
    for (auto _ : state)
        view.render(&image);
    state.counters["located"] = static_cast<double>(view.Clusters().size());
}

void BM_LineViewPaint(benchmark::State& state)
{
    const auto hits = static_cast<uint32_t>(state.range(0) * 2);
    locationview_bench::MemorySession session(hits, [](uint32_t n) { return Hits()[n]; });
    CKEMLocationView_LineEx view(session);
    view.resize(1000, 600);
    view.SetUpLocation();
    PlaceSensors(view);
    TimePaints(state, view, hits, [] { QApplication::sendPostedEvents(); });
}

void BM_LegacyLineViewPaint(benchmark::State& state)
{
    const auto hits = static_cast<uint32_t>(state.range(0) * 2);
    locationview_bench::MemorySession session(hits, [](uint32_t n) { return Hits()[n]; });
    CKEMLocationView_Line view(session);
    view.resize(1000, 600);
    const int32_t line[2] = {4000, kSensors};
    view.SetOptions(line, 2);
    TimePaints(state, view, hits, [] {});
}

} // namespace

BENCHMARK(BM_BaselinePackageAlone)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LineViewPollPackageHistogram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LineViewMemoryPerLocatedEvent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LineViewPaint)->Arg(0)->Arg(10000)->Arg(500000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_LegacyLineViewPaint)->Arg(0)->Arg(10000)->Arg(500000)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    return locationview_bench::RunBenchmarks(argc, argv, [] { Hits(); });
}
