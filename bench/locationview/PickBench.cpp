// The plate view's circle pick over a long test, into the hit list open beside it: a million
// located events of four hits from sources spread over a 1000 mm plate with a sensor on each
// corner, and a pick far from every event, so that the pick offers the list every event. Timed:
// the pick from the scan for events near the point to the last event the list takes, the
// notice of those left out answered at once; with lists of 2000 hits (the default) and 80,000
// (the most). The baseline is the scan alone. All print picks per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KEMCommon/EventCodes.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "LocationView/PlaneViews.h"
#include "MemorySession.h"
#include "UiKit/Host.h"

namespace {

using namespace locationview_bench;

constexpr uint32_t kEvents = 1000000;
constexpr int kSensors = 4;
constexpr double kVelocity = 3.2;

// Sensor k on corner k of the plate, channel k + 1.
double SensorX(int k) { return k == 1 || k == 2 ? 1000.0 : 0.0; }
double SensorY(int k) { return k >= 2 ? 1000.0 : 0.0; }

// A number in [100, 900) drawn from key.
double Spread(uint64_t key)
{
    key = (key ^ (key >> 30)) * 0xbf58476d1ce4e5b9ULL;
    key = (key ^ (key >> 27)) * 0x94d049bb133111ebULL;
    key ^= key >> 31;
    return 100.0 + 800.0 * static_cast<double>(key >> 11) / 9007199254740992.0;
}

// Hit n of the recording: event n / 4 from a source of its own, 10 ms after the one before;
// its hits in order of arrival.
HitRecord MakeEventHit(uint32_t n)
{
    const uint32_t e = n / kSensors;
    const double x = Spread(2 * uint64_t{e} + 1), y = Spread(2 * uint64_t{e} + 2);
    struct Arrival {
        int32_t id;
        double us;
    } arrivals[kSensors];
    for (int k = 0; k < kSensors; ++k)
        arrivals[k] = {k + 1, 10000.0 * (e + 1) + std::hypot(x - SensorX(k), y - SensorY(k)) / kVelocity};
    std::sort(std::begin(arrivals), std::end(arrivals), [](const Arrival& a, const Arrival& b) { return a.us < b.us; });
    const Arrival& a = arrivals[n % kSensors];
    return MakeHit(n, a.id, a.us);
}

// The recording of MemorySession whose bus events reach the views that listen, as the
// program's session delivers them on the UI thread, and whose lists say what they show.
class ListeningSession : public MemorySession {
public:
    ListeningSession() : MemorySession(kEvents * kSensors, MakeEventHit) {}

    int Subscribe(Listener listener) override
    {
        m_listeners[++m_lastId] = std::move(listener);
        return m_lastId;
    }
    void Unsubscribe(int id) override { m_listeners.erase(id); }
    void RaiseEvent(int code, const char* text, const void* value, int line) override
    {
        SessionNotification n;
        n.Code = code;
        n.Text = text;
        n.Line = line;
        if (code == kEventLocationParams && value != nullptr)
            n.LocatedEvents = *static_cast<const LocatedClusterEvents*>(value);
        const std::map<int, Listener> listeners = m_listeners;
        for (const auto& [id, listener] : listeners)
            listener(n);
    }
    void SetLocatedHitsShown(const void* list, size_t most) override
    {
        if (most == 0)
            m_lists.erase(list);
        else
            m_lists[list] = most;
    }
    size_t LocatedHitsShown() const override
    {
        size_t most = 0;
        for (const auto& [list, shown] : m_lists)
            most = std::max(most, shown);
        return most;
    }
    std::string ProgramSetting(const std::string& key) const override
    {
        return key == "ParamViewCount" ? m_listLength : std::string();
    }
    void SetListLength(const std::string& length) { m_listLength = length; }

private:
    std::map<int, Listener> m_listeners;
    int m_lastId = 0;
    std::map<const void*, size_t> m_lists;
    std::string m_listLength;
};

ListeningSession& Session()
{
    static ListeningSession session;
    return session;
}

// The plate view with every event of the recording located.
CKEMLocationView_Plane& LocatedPlate()
{
    static CKEMLocationView_Plane* view = [] {
        auto* v = new CKEMLocationView_Plane(Session());
        v->resize(640, 480);
        v->SetUpLocation();
        const int32_t plate[5] = {1000, 1000, 2, 2, 1};
        v->SetOptions(plate, 5);
        while (v->NextHit() < kEvents * kSensors)
            v->PollStep();
        // The last event is located once the view has waited for more hits.
        for (int idle = 0; idle < 3; ++idle) {
            std::this_thread::sleep_for(CKEMLocationView_Cube::kIdleFlush);
            v->PollStep();
        }
        return v;
    }();
    return *view;
}

void BM_PickBaselineScanAlone(benchmark::State& state)
{
    CKEMLocationView_Plane& view = LocatedPlate();
    size_t offered = 0;
    for (auto _ : state)
        offered = view.ClustersNear(-5000.0, -5000.0).size();
    state.counters["events"] = static_cast<double>(offered);
    state.counters["picks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// range(0): the hits the list shows.
void BM_PickFarFromEveryEventIntoTheList(benchmark::State& state)
{
    CKEMLocationView_Plane& view = LocatedPlate();
    Session().SetListLength(std::to_string(state.range(0)));
    CKEMParamView list(Session());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    int listed = 0;
    for (auto _ : state)
        listed = view.RaiseLocatedClusters(view.ClustersNear(-5000.0, -5000.0));
    state.counters["events"] = static_cast<double>(view.Clusters().size());
    state.counters["listed"] = listed;
    state.counters["rows"] = static_cast<double>(list.RowCount());
    state.counters["picks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PickBaselineScanAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PickFarFromEveryEventIntoTheList)->Arg(2000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv)
{
    return locationview_bench::RunBenchmarks(argc, argv, [] { LocatedPlate(); });
}
