#pragma once
// What the location view benchmarks share: hits as the card parsers make them, and a finished
// recording held in memory as the views' session.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "LocationView/LocationView.h"
#include "Session/AcquisitionSession.h"

namespace locationview_bench {

inline HitRecord MakeHit(uint32_t sequence, int32_t channel, double us)
{
    HitRecord h;
    std::memset(&h, 0, sizeof h);
    h.sequence = sequence;
    h.channel = channel;
    h.amplitudeDb = 60.0;
    h.counts = 5;
    h.arrivalNs = static_cast<uint64_t>(std::llround(us * 1000.0));
    h.arrivalUs = h.arrivalNs / 1000;
    h.arrivalUsLow = static_cast<uint32_t>(h.arrivalUs);
    h.arrivalSubMsNs = static_cast<uint32_t>(h.arrivalNs % 1000000);
    h.peakNs = h.arrivalNs + 20000;
    h.peakUs = h.peakNs / 1000;
    h.endNs = h.arrivalNs + 500000;
    h.endUs = h.endNs / 1000;
    return h;
}

// A finished recording held in memory, or one too long to hold whose hit n is made when it
// is read.
class MemorySession : public IAcquisitionSession {
public:
    explicit MemorySession(const std::vector<HitRecord>& hits) : m_hits(&hits), m_count(uint32_t(hits.size())) {}
    MemorySession(uint32_t count, std::function<HitRecord(uint32_t n)> make) : m_count(count), m_make(std::move(make)) {}

    SessionDriverStatus Driver() const override
    {
        SessionDriverStatus s;
        s.Present = true;
        s.State = 0;
        s.Kind = 1;
        s.SavedHits = m_count;
        return s;
    }
    bool DriverProperty(int, int, int64_t&) const override { return false; }
    uint32_t ReadHits(uint32_t first, uint32_t count, HitRecord* out) override
    {
        if (first >= m_count)
            return 0;
        count = std::min<uint32_t>(count, m_count - first);
        if (m_hits != nullptr)
            std::memcpy(out, m_hits->data() + first, size_t{count} * sizeof(HitRecord));
        else
            for (uint32_t i = 0; i < count; ++i)
                out[i] = m_make(first + i);
        return count;
    }
    bool StoredHitRange(uint32_t& first, uint32_t& end) const override
    {
        first = 0;
        end = m_count;
        return true;
    }
    bool ReadWave(uint32_t, std::vector<unsigned char>&) override { return false; }
    std::string SettingsHeader() const override { return {}; }
    SessionSettings Settings() const override { return {}; }
    int Subscribe(Listener) override { return 1; }
    void Unsubscribe(int) override {}
    void StopAcquisition() override {}
    void RequestStatusRefresh() override {}
    void SetSampleMode(int) override {}
    void AttachMainWindow(IViewLayoutHost*) override {}
    void DetachMainWindow(IViewLayoutHost*) override {}
    int Shutdown(int) override { return 1; }

private:
    const std::vector<HitRecord>* m_hits = nullptr;
    uint32_t m_count = 0;
    std::function<HitRecord(uint32_t)> m_make;
};

// The hits grouped into events by a filter that knows the layout's groups, in the view's
// batches: what a view hands its package.
inline std::vector<std::vector<HitRecord>> GroupedBatches(const std::vector<HitRecord>& hits,
                                                          const std::vector<std::vector<int32_t>>& groups,
                                                          int32_t minSensors = 3)
{
    HitEventFilter filter;
    filter.SensorGroups = groups;
    filter.MinSensorCount = minSensors;
    std::vector<std::vector<HitRecord>> batches;
    std::vector<HitRecord> buffer(CKEMLocationView_Cube::kHitBufferRecords);
    for (size_t at = 0; at < hits.size(); at += CKEMLocationView_Cube::kBatchHits) {
        const int n = static_cast<int>(std::min<size_t>(CKEMLocationView_Cube::kBatchHits, hits.size() - at));
        std::copy(hits.begin() + static_cast<long>(at), hits.begin() + static_cast<long>(at) + n, buffer.begin());
        int count = n;
        filter.GroupEvents(buffer.data(), count, CKEMLocationView_Cube::kHitBufferRecords);
        batches.emplace_back(buffer.begin(), buffer.begin() + count);
    }
    return batches;
}

// Every hit through the view's poll steps, from a reset each round, then settle (timed: work
// the view leaves to the UI thread); counts events per second.
inline void RunViewPolls(benchmark::State& state, CKEMLocationView_Cube& view, uint32_t total,
                         const std::function<void()>& settle = {})
{
    size_t located = 0;
    for (auto _ : state) {
        state.PauseTiming();
        view.Reset(1);
        state.ResumeTiming();
        while (view.NextHit() < total)
            view.PollStep();
        if (settle)
            settle();
        state.PauseTiming();
        located += view.Clusters().size();
        state.ResumeTiming();
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(located), benchmark::Counter::kIsRate);
    state.counters["hits"] = total;
}

// Heap bytes in use now.
inline double HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

// What each further located event costs in memory: the heap in use after a tenth of the hits
// and after all of them, over the events located between (counter "bytes/event"). The view
// starts from a reset each round.
inline void RunViewMemory(benchmark::State& state, CKEMLocationView_Cube& view, uint32_t total,
                          const std::function<void()>& settle = {})
{
    double bytes = 0.0, events = 0.0;
    const auto pollTo = [&](uint32_t end) {
        while (view.NextHit() < end)
            view.PollStep();
        if (settle)
            settle();
    };
    for (auto _ : state) {
        view.Reset(1);
        if (settle)
            settle();
        pollTo(total / 10);
        malloc_trim(0);
        const double heapBefore = HeapInUse();
        const double locatedBefore = static_cast<double>(view.Clusters().size());
        pollTo(total);
        malloc_trim(0);
        bytes += HeapInUse() - heapBefore;
        events += static_cast<double>(view.Clusters().size()) - locatedBefore;
    }
    state.counters["bytes/event"] = events > 0.0 ? bytes / events : 0.0;
    state.counters["events"] = events / static_cast<double>(state.iterations());
}

// The grouped batches through the package alone, cleared each round.
inline void RunPackage(benchmark::State& state, CMultiSensorLocatePackage& package,
                       const std::vector<std::vector<HitRecord>>& batches)
{
    size_t located = 0;
    for (auto _ : state) {
        state.PauseTiming();
        package.Clear();
        state.ResumeTiming();
        for (const auto& batch : batches)
            package.Process(batch.data(), static_cast<int>(batch.size()));
        state.PauseTiming();
        located += package.ClusterCount();
        state.ResumeTiming();
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(located), benchmark::Counter::kIsRate);
}

// The benchmark program's main: an offscreen application, prepare() (the hits), then the
// registered benchmarks.
inline int RunBenchmarks(int argc, char** argv, void (*prepare)())
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    prepare();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace locationview_bench
