// Offline rating of a hit file of ten million hits in a temporary folder. BM_Scan: a plain
// walk over the same mapping that reads every record's amplitude (the baseline).
// BM_Rate: the rating engine's walk with its log line per hit into a temporary log folder,
// gathered in blocks as the analyzer writes them. BM_RateQuiet: the same without the log,
// the engine alone. Each runs three walks, like the scan, averaged.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "KEMCommon/Log.h"
#include "Platform/MemoryMapFile.h"
#include "RatingEngine.h"
#include "support/TempFolder.h"

namespace {

constexpr uint64_t kHits = 10000000;

struct BenchFile {
    tarq_test::TempFolder folder{"gradmoor_bench"};
    std::string path;

    BenchFile()
    {
        path = (folder.Path() / "bench.pra").string();
        std::ofstream out(path, std::ios::binary);
        const std::string header(kHitFileHeaderBytes, '\0');
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::vector<HitRecord> chunk(65536);
        for (uint64_t i = 0; i < kHits;) {
            const uint64_t n = std::min<uint64_t>(chunk.size(), kHits - i);
            for (uint64_t k = 0; k < n; ++k, ++i) {
                HitRecord& h = chunk[k];
                std::memset(&h, 0, sizeof(h));
                h.sequence = static_cast<uint32_t>(i);
                h.arrivalNs = i * 100000; // one every 100 us
                h.arrivalUs = h.arrivalNs / 1000;
                h.endUs = h.arrivalUs + (i * 37) % 400;
                h.peakUs = h.arrivalUs + (i * 11) % 60;
                h.amplitudeDb = 35.0 + static_cast<double>((i * 7919) % 60);
                h.counts = static_cast<int32_t>((i * 13) % 200);
                h.riseCounts = h.counts / 4;
                h.energy = 0.001 * static_cast<double>(i % 5000);
                h.rmsMv = 0.01 * static_cast<double>(i % 300);
                h.aslDb = 20.0 + static_cast<double>(i % 30);
                h.wallClock = SYSTEMTIME{2026, 12, 1, 14, 10, 0, 0, 0};
            }
            out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n * sizeof(HitRecord)));
        }
        LogSetProgramFolder(folder.Path());
    }
};

BenchFile& File()
{
    static BenchFile file;
    return file;
}

GradmoorDataFile ThreeLevels()
{
    GradmoorDataFile data;
    LoadDefaultRatingData(data);
    data.StrengthLevelCount = 3;
    for (int l = 0; l < 3; ++l) {
        data.StrengthLevels[l].RuleCount = 2;
        data.StrengthLevels[l].Rules[0] = StrengthRule{2, {0, 3, -1, -1, -1, -1, -1, -1}, 0, {60.0 + 10 * l, 100.0 + 100 * l}};
        data.StrengthLevels[l].Rules[1] = StrengthRule{2, {2, 4, -1, -1, -1, -1, -1, -1}, 0, {1000.0 * (l + 1), 50.0 * (l + 1)}};
    }
    data.Activity = ActivityBlock{4, {100, 1000, 5000, 20000}};
    data.StatisticsTime = 20;
    return data;
}

void BM_Scan(benchmark::State& state)
{
    const std::string& path = File().path;
    for (auto _ : state) {
        CMemoryMapFile file;
        if (file.OpenForRead(path) != 1) {
            state.SkipWithError("cannot map");
            return;
        }
        const auto* hits = reinterpret_cast<const HitRecord*>(file.View() + kHitFileHeaderBytes);
        double sum = 0;
        for (uint64_t i = 0; i < kHits; ++i)
            sum += hits[i].amplitudeDb;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["hits/s"] = benchmark::Counter(double(kHits) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void Rate(benchmark::State& state, bool withLog)
{
    const std::string& path = File().path;
    size_t periods = 0;
    CLogBlock lines("DialogStrengthActivityAnalyzer");
    CRatingEngine::LogSink sink;
    if (withLog)
        sink = [&lines](std::string_view line, int source) { lines.Add(line, source); };
    // One engine for walk after walk, as the analyzer keeps it: the first walk takes fresh
    // memory for its results, the later ones reuse it.
    CRatingEngine engine(ThreeLevels(), sink);
    for (auto _ : state) {
        engine.Reset(ThreeLevels());
        RatingWalk walk;
        RateHitFile(path, engine, walk);
        lines.Write();
        periods = engine.PeriodCount();
    }
    state.counters["hits/s"] = benchmark::Counter(double(kHits) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["periods"] = double(periods);
}

void BM_Rate(benchmark::State& state)
{
    Rate(state, true);
}

void BM_RateQuiet(benchmark::State& state)
{
    Rate(state, false);
}

} // namespace

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Rate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RateQuiet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
