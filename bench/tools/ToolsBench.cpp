// The recording tools on files in the page cache: records per second merged and extracted,
// beside a plain block copy of the same files (the baseline), and hits per second
// converted to CSV. The hit recomputation has its own file, WaveToParamBench.cpp.
#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "Tools/ConvertEngine.h"
#include "Tools/ExtractEngine.h"
#include "Tools/MergeEngine.h"
#include "Tools/RecordIo.h"
#include "support/TempFolder.h"
#include "Tools/ToolRecordings.h"

namespace {

using namespace tarq_test;

// These sizes hold for each of the two files Files() writes, so the benchmarks pass twice the
// constant as the records of one iteration. A third file would need that factor changed too.
constexpr uint32_t kHitsPerFile = 100000;
constexpr uint32_t kWavesPerFile = 1000;
constexpr uint32_t kSamples = 2048;

struct Files {
    Files()
    {
        for (int f = 0; f < 2; ++f) {
            std::vector<HitRecord> hits;
            std::vector<std::vector<unsigned char>> waves;
            for (uint32_t k = 0; k < kHitsPerFile; ++k) {
                // Channels run 1 to 16. The seconds step once per 2000 hits, so 100000 hits cover
                // 0 to 49 and the modulo does not wrap yet.
                HitRecord h = Hit(k, static_cast<int>(k % 16 + 1), At(10 + f, 0, static_cast<int>(k / 2000 % 60)), k * 1000ull);
                h.amplitudeDb = 40.0 + k % 50;
                h.counts = static_cast<int32_t>(k % 300);
                // 90 divides 900, so the peak offset cannot exceed the end offset: k = 100 gives
                // an end 100 after arrival and a peak 10 after it.
                h.endUs = h.arrivalUs + k % 900;
                h.peakUs = h.arrivalUs + k % 90;
                h.energy = 0.0001 * (k % 777);
                h.rmsMv = 1.0 + 0.01 * (k % 13);
                h.aslDb = 25.0 + 0.1 * (k % 17);
                for (int p = 0; p < 12; ++p)
                    h.params[p] = 0.001 * (k % 1000) * (p + 1);
                hits.push_back(h);
            }
            // Waves go round channels 1 to 4 only, and 20 of them share a second.
            for (uint32_t k = 0; k < kWavesPerFile; ++k)
                waves.push_back(Wave(k, k % 4 + 1, kSamples, At(10 + f, 0, static_cast<int>(k / 20 % 60))));
            const std::string stem = (folder.Path() / ("B_" + std::to_string(f + 1))).string();
            WriteHitFile(stem + ".pra", {}, hits);
            WriteWaveFile(stem + ".aed", {}, waves);
            hitFiles.push_back(stem + ".pra");
            waveFiles.push_back(stem + ".aed");
        }
        // The outputs get a folder of their own beside the inputs, so copy.pra and copy.aed never
        // land among the files being read.
        out = folder.Path() / "out";
        std::filesystem::create_directory(out);
    }
    // Declared first, so it exists before the constructor body writes into it and is destroyed
    // after the other members.
    TempFolder folder{"toolsbench"};
    std::vector<std::string> hitFiles;
    std::vector<std::string> waveFiles;
    std::filesystem::path out;
};

// The files are made on the first call and shared by every benchmark. Each benchmark calls this
// once before its loop, so that making them is not timed when it runs first or alone.
Files& Data()
{
    static Files files;
    return files;
}

// The baseline: the same bytes copied block by block.
void PlainCopy(const std::vector<std::string>& files, const std::string& target)
{
    // One writer takes all sources in turn and commits once after the last, so the target holds
    // them joined end to end.
    tools::CRecordWriter writer;
    writer.Create(target);
    for (const std::string& path : files) {
        tools::CRecordReader reader;
        reader.Open(path);
        for (uint64_t at = 0; at < reader.Size();) {
            // Blocks are 256 KiB and the last one is cut to what remains, so Peek is not asked for
            // bytes past the end: 600000 bytes go as 262144, 262144 and 75712. An empty file never
            // enters the loop.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(262144, reader.Size() - at));
            reader.Seek(at);
            writer.Write(reader.Peek(n), n);
            at += n;
        }
    }
    writer.Commit();
}

// Takes the records of one iteration, not of the whole run: the counter kind multiplies by the
// iterations itself. 200000 records in 100 ms per iteration show as 2 million records/s.
void Rate(benchmark::State& state, uint64_t records)
{
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CopyHits(benchmark::State& state)
{
    Data();
    for (auto _ : state)
        PlainCopy(Data().hitFiles, (Data().out / "copy.pra").string());
    Rate(state, 2ull * kHitsPerFile);
}

void BM_MergeHits(benchmark::State& state)
{
    // Stays 0 for the whole benchmark, so no merge is cancelled. The engine is built anew inside
    // the loop, and its construction is part of the measured time.
    std::atomic<int> cancel{0};
    tools::IMergeObserver quiet;
    Data();
    for (auto _ : state) {
        tools::CMergeEngine engine(cancel);
        benchmark::DoNotOptimize(engine.Run(Data().hitFiles, quiet).Records);
    }
    Rate(state, 2ull * kHitsPerFile);
}

void BM_ExtractHits(benchmark::State& state)
{
    tools::ExtractSettings s;
    s.Sources = Data().hitFiles;
    s.OutputFolder = Data().out.string();
    s.Channels.fill(1);
    // Starts at 1 and is not changed here, the reverse of the merge's cancel flag, which starts at
    // 0.
    std::atomic<int> running{1};
    tools::IExtractObserver quiet;
    Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(tools::RunExtraction(s, running, quiet).Records);
    Rate(state, 2ull * kHitsPerFile);
}

void BM_CopyWaves(benchmark::State& state)
{
    Data();
    for (auto _ : state)
        PlainCopy(Data().waveFiles, (Data().out / "copy.aed").string());
    Rate(state, 2ull * kWavesPerFile);
}

void BM_MergeWaves(benchmark::State& state)
{
    std::atomic<int> cancel{0};
    tools::IMergeObserver quiet;
    Data();
    for (auto _ : state) {
        tools::CMergeEngine engine(cancel);
        benchmark::DoNotOptimize(engine.Run(Data().waveFiles, quiet).Records);
    }
    Rate(state, 2ull * kWavesPerFile);
}

void BM_ExtractWaves(benchmark::State& state)
{
    tools::ExtractSettings s;
    s.Sources = Data().waveFiles;
    // Apart from the sources, the one setting that differs from BM_ExtractHits.
    s.Waves = true;
    s.OutputFolder = Data().out.string();
    s.Channels.fill(1);
    std::atomic<int> running{1};
    tools::IExtractObserver quiet;
    Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(tools::RunExtraction(s, running, quiet).Records);
    Rate(state, 2ull * kWavesPerFile);
}

// Every column the dialog ticks at the start.
void BM_ConvertHitsCsv(benchmark::State& state)
{
    tools::ConvertSettings s;
    s.Inputs = Data().hitFiles;
    s.Folder = Data().out.string();
    s.Csv = true;
    // Sets 30 of the 32 column ids; 23 and 24 stay off. Ticking more columns would change the work
    // per hit and make earlier rates incomparable.
    for (int id = 0; id < 32; ++id)
        s.Hits.Ticked[static_cast<size_t>(id)] = id == 23 || id == 24 ? 0 : 1;
    s.SizeLimitMb = 1000;
    std::atomic<int> running{1};
    std::atomic<uint32_t> progress{0};
    tools::IConvertObserver quiet;
    Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(tools::CConvertEngine(s, running, progress, quiet).Run().Outputs.size());
    state.counters["hits/s"] =
        benchmark::Counter(2.0 * kHitsPerFile, benchmark::Counter::kIsIterationInvariantRate);
}

// Real time makes the rates count waiting and work on other threads, which the CPU time of the
// main thread would miss. Each copy is registered ahead of the merge and extraction it is the
// baseline for.
BENCHMARK(BM_CopyHits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeHits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractHits)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyWaves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MergeWaves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExtractWaves)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertHitsCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Stands outside the unnamed namespace because main must be a global function.
BENCHMARK_MAIN();
