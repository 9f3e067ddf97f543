// Offline rating of a hit file of ten million hits in a temporary folder. BM_Scan: a plain
// walk over the same mapping that reads every record's amplitude (the baseline).
// BM_Rate: the rating engine's walk with its log line per hit into a temporary log folder,
// as the analyzer writes it (the lines made on the log's threads). BM_RateQuiet: the same
// without the log, the engine alone. BM_RateTextOnly: the engine making every line's message
// on the rating thread, which then goes nowhere (what the log's text costs). The rating
// walks also print their rate as a share of a plain walk's ("of scan") timed just before
// each. BM_WriteLogBytes: what the log's file system takes for the bytes of a walk's log,
// written as whole blocks into the same temporary folder and rolled over at the same size,
// as hits per second of the walk it stands for. Each runs three walks, averaged.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/Log.h"
#include "Platform/MemoryMapFile.h"
#include "RatingEngine.h"
#include "support/SettleFileSystem.h"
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

// One plain walk; false when the file cannot be mapped.
bool ScanOnce(const std::string& path)
{
    CMemoryMapFile file;
    if (file.OpenForRead(path) != 1)
        return false;
    const auto* hits = reinterpret_cast<const HitRecord*>(file.View() + kHitFileHeaderBytes);
    double sum = 0;
    for (uint64_t i = 0; i < kHits; ++i)
        sum += hits[i].amplitudeDb;
    benchmark::DoNotOptimize(sum);
    return true;
}

void BM_Scan(benchmark::State& state)
{
    SettleFileSystem(File().folder.Path().string());
    // The first walk over a freshly written file runs at about half the pace of the next.
    ScanOnce(File().path);
    for (auto _ : state) {
        if (!ScanOnce(File().path)) {
            state.SkipWithError("cannot map");
            return;
        }
    }
    state.counters["hits/s"] = benchmark::Counter(double(kHits) * double(state.iterations()), benchmark::Counter::kIsRate);
}

enum class LogUse { None, TextOnly, Block };

void Rate(benchmark::State& state, LogUse use)
{
    const std::string& path = File().path;
    size_t periods = 0;
    CRatingEngine::LogSink sink;
    if (use == LogUse::TextOnly)
        sink = [](std::string_view line, int) { benchmark::DoNotOptimize(line.data()); };
    // One engine for walk after walk, as the analyzer keeps it: the first walk takes fresh
    // memory for its results, the later ones reuse it.
    auto engine = use == LogUse::Block
                      ? std::make_unique<CRatingEngine>(ThreeLevels(),
                                                        CRatingEngine::ProgramLog{"DialogStrengthActivityAnalyzer"})
                      : std::make_unique<CRatingEngine>(ThreeLevels(), sink);
    // The machine's pace changes from one second to the next: a plain walk just before each
    // rating walk gives the rate as a share of the scan's under the same conditions.
    using Clock = std::chrono::steady_clock;
    Clock::duration scanning{};
    Clock::duration rating{};
    for (auto _ : state) {
        state.PauseTiming();
        // The file's own write-back and the previous walk's log are not this walk's work.
        SettleFileSystem(File().folder.Path().string());
        const auto scanStart = Clock::now();
        ScanOnce(path);
        scanning += Clock::now() - scanStart;
        engine->Reset(ThreeLevels());
        state.ResumeTiming();
        const auto start = Clock::now();
        RatingWalk walk;
        RateHitFile(path, *engine, walk);
        rating += Clock::now() - start;
        periods = engine->PeriodCount();
    }
    state.counters["hits/s"] = benchmark::Counter(double(kHits) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["periods"] = double(periods);
    state.counters["of scan"] = std::chrono::duration<double>(scanning).count() / std::chrono::duration<double>(rating).count();
}

void BM_Rate(benchmark::State& state)
{
    Rate(state, LogUse::Block);
}

void BM_RateTextOnly(benchmark::State& state)
{
    Rate(state, LogUse::TextOnly);
}

void BM_RateQuiet(benchmark::State& state)
{
    Rate(state, LogUse::None);
}

// The bytes a walk puts in the log: each line as the block writes it (stamp, thread, message,
// source and line, CR LF), counted on a quiet walk.
uint64_t LogBytesPerWalk()
{
    static const uint64_t bytes = [] {
        const std::string threadTag = " [" + std::to_string(gettid()) + "] ";
        const std::string source = " [DialogStrengthActivityAnalyzer ";
        uint64_t total = 0;
        CRatingEngine engine(ThreeLevels(), [&](std::string_view line, int sourceLine) {
            total += 23 + threadTag.size() + line.size() + source.size() + std::to_string(sourceLine).size() + 3;
        });
        RatingWalk walk;
        RateHitFile(File().path, engine, walk);
        return total;
    }();
    return bytes;
}

void BM_WriteLogBytes(benchmark::State& state)
{
    const uint64_t total = LogBytesPerWalk();
    const std::filesystem::path folder = File().folder.Path() / "Plain";
    std::filesystem::create_directories(folder);
    const std::string current = (folder / "plain.txt").string();
    const auto generation = [&](int g) { return (folder / (std::to_string(g) + "_plain.txt")).string(); };
    std::vector<char> block(256 * 1024);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = i % 100 == 99 ? '\n' : static_cast<char>('0' + i % 10);
    const auto open = [&] { return ::open(current.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644); };
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SettleFileSystem(folder.string());
        state.ResumeTiming();
        int fd = open();
        uint64_t left = total;
        uint64_t size = 0;
        while (left > 0 && fd >= 0) {
            // The log's roll-over: the oldest generation goes, the others move down.
            if (size > CLogFile::kRotateSize) {
                if (next >= CLogFile::kGenerations) {
                    std::remove(generation(0).c_str());
                    for (int g = 1; g < CLogFile::kGenerations; ++g)
                        std::rename(generation(g).c_str(), generation(g - 1).c_str());
                    next = CLogFile::kGenerations - 1;
                }
                ::close(fd);
                std::rename(current.c_str(), generation(next++).c_str());
                fd = open();
                size = 0;
            }
            const uint64_t bytes = std::min<uint64_t>({block.size(), left, CLogFile::kRotateSize + 1 - size});
            const ssize_t n = ::write(fd, block.data(), bytes);
            if (n <= 0) {
                state.SkipWithError("cannot write");
                break;
            }
            size += static_cast<uint64_t>(n);
            left -= static_cast<uint64_t>(n);
        }
        if (fd >= 0)
            ::close(fd);
    }
    state.counters["hits/s"] = benchmark::Counter(double(kHits) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/s"] = benchmark::Counter(double(total) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = double(total);
}

} // namespace

BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Rate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RateTextOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_RateQuiet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WriteLogBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_MAIN();
