// The whole recording path: generator driver -> FIFOs -> time-ordered merge -> save threads
// -> mapped recording files in a temporary folder. Prints the sustained hits per second and
// waveform megabytes per second, each beside plain write() calls of the same bytes to a
// file in the same folder, measured in the same run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/KEMDataFileManager.h"
#include "KEMCommon/SystemConfig.h"
#include "support/GeneratorDrive.h"
#include "support/RecordingEnvironment.h"

namespace fs = std::filesystem;
using tarq_test::GeneratorDrive;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRun = std::chrono::milliseconds(2000);

// Seconds that plain write() calls of 256 KiB take for bytes bytes of the given content.
double WriteBaseline(const std::string& path, const std::vector<unsigned char>& block, uint64_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    const auto start = Clock::now();
    uint64_t done = 0;
    while (done < bytes) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), bytes - done));
        const ssize_t w = ::write(fd, block.data(), n);
        if (w <= 0)
            break;
        done += static_cast<uint64_t>(w);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    ::unlink(path.c_str());
    return seconds;
}

struct RunResult {
    uint64_t Generated = 0;
    uint64_t Saved = 0;
    double GenerateSeconds = 0; // from the start until the generator stopped
    double Seconds = 0;         // from the start until everything generated was saved
};

// Records for kRun from the generator with the given plan; the pairs cycle so the disk use
// stays bounded.
RunResult Record(const GeneratorDrive::Plan& plan, const std::string& folder, bool hits)
{
    static tarq_test::EmptyViewLayout layout;
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.BuildXml();
    g_SystemConfig.SaveFileMaxSize = 200;
    g_SystemConfig.SaveFileMaxCount = 50;
    g_SystemConfig.SaveFileCycle = 0;
    g_SystemConfig.bSaveFile = 1;

    auto store = std::make_unique<CKEMDataFileManager>();
    GeneratorDrive drive(plan, store.get());
    drive.Open(1);
    store->SetDriverState(&drive.StoreState());
    RunResult r;
    if (!store->CreateDataFiles(folder, "Bench", 0))
        return r;
    const auto start = Clock::now();
    drive.StartSample();
    std::this_thread::sleep_for(kRun);
    drive.StopGenerator();
    r.GenerateSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    drive.WaitUntilSaved(std::chrono::milliseconds(3000));
    r.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.Generated = hits ? drive.GeneratedHits() : drive.GeneratedWaves();
    r.Saved = hits ? drive.SavedHitCount() : drive.SavedWaveCount();
    drive.StopSample();
    store->CloseAll(1);
    store->SetDriverState(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
    return r;
}

// Hits from 16 channels at 1 / period, paced by the clock; arg: the period in ns. The rate
// is sustained when no hit is lost and the last ones are stored within the merge's
// hold-back (a few hundred milliseconds) after the generator stops.
void BM_RecordHits(benchmark::State& state)
{
    GeneratorDrive::Plan plan;
    plan.Cards = 4;
    plan.HitPeriodNs = static_cast<uint64_t>(state.range(0));
    plan.WavePeriodNs = 0;
    RunResult r;
    double baseline = 0;
    for (auto _ : state) {
        const tarq_test::TempFolder run("tarq_recording_bench");
        const std::string folder = run.Path().string() + "/";
        r = Record(plan, folder, true);
        std::vector<unsigned char> block(256 * 1024);
        for (size_t i = 0; i * sizeof(HitRecord) < block.size(); ++i) {
            const HitRecord h = GeneratorDrive::MakeHit(i, plan);
            std::memcpy(block.data() + i * sizeof h, &h, sizeof h);
        }
        baseline = WriteBaseline(folder + "baseline.bin", block, r.Saved * sizeof(HitRecord));
        state.SetIterationTime(r.Seconds);
    }
    state.counters["hits_per_s"] = r.GenerateSeconds > 0 ? static_cast<double>(r.Saved) / r.GenerateSeconds : 0;
    state.counters["hits_lost"] = static_cast<double>(r.Generated - r.Saved);
    state.counters["drain_ms"] = (r.Seconds - r.GenerateSeconds) * 1000.0;
    state.counters["baseline_hits_per_s"] = baseline > 0 ? static_cast<double>(r.Saved) / baseline : 0;
}

// Waveforms of 2000 samples round 4 cards, as fast as the path takes them (the generator
// holds back while a FIFO is 90 % full, as a card's buffer would).
void BM_RecordWaves(benchmark::State& state)
{
    GeneratorDrive::Plan plan;
    plan.Cards = 4;
    plan.HitPeriodNs = 0;
    plan.WavePeriodNs = 1000;
    plan.WaveSamples = 2000;
    plan.ThrottledWaves = true;
    RunResult r;
    double baseline = 0;
    const double recordBytes = static_cast<double>(WaveRecordSize(plan.WaveSamples));
    for (auto _ : state) {
        const tarq_test::TempFolder run("tarq_recording_bench");
        const std::string folder = run.Path().string() + "/";
        r = Record(plan, folder, false);
        std::vector<unsigned char> block(64 * WaveRecordSize(plan.WaveSamples));
        for (size_t i = 0; i < 64; ++i)
            GeneratorDrive::MakeWave(i, plan, block.data() + i * WaveRecordSize(plan.WaveSamples));
        baseline = WriteBaseline(folder + "baseline.bin", block,
                                 static_cast<uint64_t>(static_cast<double>(r.Saved) * recordBytes));
        state.SetIterationTime(r.Seconds);
    }
    const double megabytes = static_cast<double>(r.Saved) * recordBytes / 1e6;
    state.counters["wave_MB_per_s"] = r.Seconds > 0 ? megabytes / r.Seconds : 0;
    state.counters["waves_lost"] = static_cast<double>(r.Generated - r.Saved);
    state.counters["baseline_MB_per_s"] = baseline > 0 ? megabytes / baseline : 0;
}

} // namespace

BENCHMARK(BM_RecordHits)->Arg(1000)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWaves)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
