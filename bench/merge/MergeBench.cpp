// The acquisition hot path: hits of 4 cards x 4 channels pushed into their FIFOs and drained
// in time order through the merge, in windows as the hit-save thread asks for them. The
// baseline copies the same records from the same 16 sources into the same window without
// merging, so the ratio shows what ordering, numbering and the locks cost.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "HardDrive/KEMDrive.h"
#include "KEMCommon/Log.h"

extern std::atomic<uint64_t> g_mergeBenchAllocations;

namespace {

constexpr int kCards = 4;
constexpr int kChannels = 4;
constexpr int kFifos = kCards * kChannels;
constexpr uint32_t kPerChannel = 2000;
constexpr uint32_t kHits = kFifos * kPerChannel;
constexpr uint32_t kWindow = 65536;

const SYSTEMTIME kStart{2026, 3, 0, 2, 8, 0, 0, 0};

class BenchCard : public CKEM_HardWare {
public:
    BenchCard() : CKEM_HardWare(kChannels) {}
};

// A live card driver whose clock stands a day after the start: nothing is held back.
class BenchDrive : public CKEMDrive {
public:
    BenchDrive()
    {
        for (int c = 0; c < kCards; ++c)
            SetCardSlot(c, std::make_unique<BenchCard>());
        SetRunClock([this] { return m_runMs; });
        SetStartTime(kStart);
        m_runMs = 24 * 3600 * 1000;
        SetState(1);
    }
    const char* GetRuntimeClassName() const override { return driver_class::kUsb30_16Bit; }

private:
    int64_t m_runMs = 0;
};

// The records of one round, per FIFO, with times interleaved across all 16 channels.
std::vector<std::vector<HitRecord>> MakeRound(uint32_t round)
{
    std::vector<std::vector<HitRecord>> sources(kFifos, std::vector<HitRecord>(kPerChannel));
    for (int f = 0; f < kFifos; ++f) {
        for (uint32_t i = 0; i < kPerChannel; ++i) {
            HitRecord& hit = sources[static_cast<size_t>(f)][i];
            std::memset(&hit, 0, sizeof hit);
            hit.channel = f + 1;
            hit.counts = 3;
            hit.amplitudeDb = 60.0;
            hit.arrivalNs = ((uint64_t(round) * kPerChannel + i) * kFifos + uint64_t(f)) * 1000 + 1;
        }
    }
    return sources;
}

void PushRound(BenchDrive& drive, const std::vector<std::vector<HitRecord>>& sources)
{
    // Each card's parser pushes its channels' hits as they come off the wire.
    for (uint32_t i = 0; i < kPerChannel; ++i) {
        for (int f = 0; f < kFifos; ++f)
            drive.CardSlot(f / kChannels)->ParamFIFO[f % kChannels].Push(sources[static_cast<size_t>(f)][i], 1);
    }
}

void BM_Merge(benchmark::State& state)
{
    LogSetProgramFolder(std::filesystem::temp_directory_path() / "tarq_merge_bench");
    auto drive = std::make_unique<BenchDrive>();
    std::vector<HitRecord> window(kWindow);
    std::vector<HitRecord> copyWindow(kWindow);
    double mergeSeconds = 0;
    double baselineSeconds = 0;
    double pushSeconds = 0;
    uint64_t merged = 0;
    uint64_t allocations = 0;
    uint64_t pushAllocations = 0;
    uint32_t round = 0;
    const auto sources = MakeRound(0);
    std::vector<std::vector<HitRecord>> shifted = sources;

    for (auto _ : state) {
        // New times each round, so the FIFOs see an ever-rising clock.
        for (int f = 0; f < kFifos; ++f)
            for (uint32_t i = 0; i < kPerChannel; ++i)
                shifted[static_cast<size_t>(f)][i].arrivalNs =
                    sources[static_cast<size_t>(f)][i].arrivalNs + uint64_t(round) * kHits * 1000;
        ++round;

        const uint64_t pushAllocationsBefore = g_mergeBenchAllocations.load();
        const auto t0 = std::chrono::steady_clock::now();
        PushRound(*drive, shifted);
        const auto t1 = std::chrono::steady_clock::now();
        // The first round allocates each FIFO's ring once; later rounds must not allocate.
        if (round > 1)
            pushAllocations += g_mergeBenchAllocations.load() - pushAllocationsBefore;

        const uint64_t allocationsBefore = g_mergeBenchAllocations.load();
        uint32_t got = 0;
        int n;
        while ((n = drive->GetParamData(window.data(), kWindow)) > 0)
            got += static_cast<uint32_t>(n);
        const auto t2 = std::chrono::steady_clock::now();
        allocations += g_mergeBenchAllocations.load() - allocationsBefore;

        // Baseline: the same records copied source by source into a window.
        uint32_t copied = 0;
        for (int f = 0; f < kFifos; ++f) {
            std::memcpy(copyWindow.data() + copied, shifted[static_cast<size_t>(f)].data(), kPerChannel * sizeof(HitRecord));
            copied += kPerChannel;
        }
        benchmark::DoNotOptimize(copyWindow.data());
        benchmark::ClobberMemory();
        const auto t3 = std::chrono::steady_clock::now();

        if (got != kHits) {
            state.SkipWithError("the merge lost hits");
            break;
        }
        merged += got;
        pushSeconds += std::chrono::duration<double>(t1 - t0).count();
        mergeSeconds += std::chrono::duration<double>(t2 - t1).count();
        baselineSeconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }

    const double hits = static_cast<double>(merged);
    state.counters["merged_hits_per_s"] = hits / mergeSeconds;
    state.counters["baseline_copy_hits_per_s"] = hits / baselineSeconds;
    state.counters["merge_vs_copy"] = (hits / mergeSeconds) / (hits / baselineSeconds);
    state.counters["push_hits_per_s"] = hits / pushSeconds;
    state.counters["push_and_merge_hits_per_s"] = hits / (pushSeconds + mergeSeconds);
    state.counters["allocs_per_hit"] = static_cast<double>(allocations) / hits;
    state.counters["push_allocs_per_hit"] = static_cast<double>(pushAllocations) / hits;
    state.SetItemsProcessed(static_cast<int64_t>(merged));
}
BENCHMARK(BM_Merge)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
