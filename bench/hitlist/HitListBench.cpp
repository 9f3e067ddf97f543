// The hit list's hot paths, each beside a baseline in the same run:
// - cell texts formatted per second (the nine default columns) beside a plain copy of the
//   same records;
// - hits per second the live path absorbs (read, filter newest first, keep the newest
//   capacity rows) beside a plain read of the same records: the list keeps up with live
//   acquisition when this stays well above 1,000,000 hits/s;
// - paging to the middle of a 10-million-hit recording with a filter that keeps 1 hit in
//   1000, beside a plain chunked read of the same stretch (goal: at most twice as long).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "KEMView/ParamView/ParamViewFormat.h"
#include "KEMView/ParamView/ParamViewRows.h"
#include "KEMView/ParamView/ParamViewScan.h"
#include "support/SyntheticHitSession.h"

namespace {

constexpr uint32_t kTotal = 10'000'000;
constexpr uint32_t kMiddle = kTotal / 2;
constexpr size_t kCapacity = 2000;
constexpr uint32_t kLiveBatch = 65536;

std::vector<HitRecord> Records(uint32_t n)
{
    std::vector<HitRecord> hits(n);
    tarq_test::SyntheticHitSession session(n, 1000);
    session.ReadHits(0, n, hits.data());
    return hits;
}

param_view::PageFilters OneInThousand()
{
    param_view::PageFilters filters;
    filters.Own.IsActiveFilter = 1;
    filters.Own.FilterCount = 1;
    filters.Own.Conditions[0] = {HitEventFilter::kParamChannel, 1.0, 1.0};
    return filters;
}

void BM_FormatRows(benchmark::State& state)
{
    const std::vector<HitRecord> hits = Records(kCapacity);
    param_view::FormatContext context;
    context.Columns.SetDefaults();
    const std::vector<int> formats = param_view::ShownFormats(context.Columns);
    size_t bytes = 0;
    for (auto _ : state) {
        for (const HitRecord& h : hits)
            for (int f : formats)
                bytes += param_view::FormatCell(f, h, context).size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * hits.size()));
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * hits.size()),
                                                  benchmark::Counter::kIsRate);
}

void BM_BaselineCopyRows(benchmark::State& state)
{
    const std::vector<HitRecord> hits = Records(kCapacity);
    std::vector<HitRecord> copy(hits.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), hits.data(), hits.size() * sizeof(HitRecord));
        benchmark::ClobberMemory();
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * hits.size()),
                                                  benchmark::Counter::kIsRate);
}

void BM_LiveFetch(benchmark::State& state)
{
    tarq_test::SyntheticHitSession session(kTotal, 1);
    const param_view::PageFilters filters; // nothing rejected: the heaviest case
    CParamViewRows rows(static_cast<int>(kCapacity));
    std::vector<HitRecord> batch(kLiveBatch);
    std::vector<const HitRecord*> kept;
    uint32_t at = 0;
    for (auto _ : state) {
        const uint32_t got = session.ReadHits(at, kLiveBatch, batch.data());
        at = at + got >= kTotal ? 0 : at + got;
        kept.clear();
        for (uint32_t i = got; i-- > 0 && kept.size() < kCapacity;)
            if (filters.Pass(batch[i]))
                kept.push_back(&batch[i]);
        std::reverse(kept.begin(), kept.end());
        rows.AppendNewest(kept);
    }
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kLiveBatch),
                                                  benchmark::Counter::kIsRate);
}

void BM_BaselineReadLive(benchmark::State& state)
{
    tarq_test::SyntheticHitSession session(kTotal, 1);
    std::vector<HitRecord> batch(kLiveBatch);
    uint32_t at = 0;
    for (auto _ : state) {
        const uint32_t got = session.ReadHits(at, kLiveBatch, batch.data());
        at = at + got >= kTotal ? 0 : at + got;
        benchmark::ClobberMemory();
    }
    state.counters["hits/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kLiveBatch),
                                                  benchmark::Counter::kIsRate);
}

void BM_FilteredPageToMiddle(benchmark::State& state)
{
    tarq_test::SyntheticHitSession session(kTotal, 1000);
    const param_view::PageFilters filters = OneInThousand();
    for (auto _ : state) {
        const param_view::PageScan page = param_view::ScanForward(session, kMiddle, kCapacity, filters);
        if (page.Rows.size() != kCapacity)
            state.SkipWithError("short page");
    }
}

// The same stretch the filtered page has to read (capacity x 1000 hits), read plainly.
void BM_BaselinePlainScan(benchmark::State& state)
{
    tarq_test::SyntheticHitSession session(kTotal, 1000);
    std::vector<HitRecord> chunk(param_view::kScanChunk);
    const uint32_t end = kMiddle + static_cast<uint32_t>(kCapacity) * 1000;
    for (auto _ : state) {
        for (uint32_t at = kMiddle; at < end; at += param_view::kScanChunk)
            session.ReadHits(at, std::min(param_view::kScanChunk, end - at), chunk.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_FormatRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineCopyRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveFetch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BaselineReadLive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilteredPageToMiddle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselinePlainScan)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
