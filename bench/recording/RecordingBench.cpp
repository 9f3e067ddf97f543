// The whole recording path: generator driver -> FIFOs -> time-ordered merge -> save threads
// -> recording files in a temporary folder. Prints the sustained hits per second and
// waveform megabytes per second, each beside write() + fdatasync() of the same bytes to a
// file in the same folder (the rate the disk sustains), measured in the same run, and where
// a hit's time goes: making it, pushing it into its FIFO, merging it, saving it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "KEMCommon/SystemConfig.h"
#include "support/GeneratorDrive.h"
#include "support/RecordingEnvironment.h"
#include "support/SettleFileSystem.h"

namespace fs = std::filesystem;
using tarq_test::GeneratorDrive;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRun = std::chrono::milliseconds(2000);

// Seconds that write() calls of a block at a time plus one fdatasync() take for bytes bytes
// of the given content.
double WriteBaseline(const std::string& path, const std::vector<unsigned char>& block, uint64_t bytes)
{
    SettleFileSystem(fs::path(path).parent_path().string());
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
    ::fdatasync(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    ::unlink(path.c_str());
    return seconds;
}

struct RunResult {
    uint64_t Generated = 0;
    uint64_t Saved = 0;
    uint64_t GenerateNs = 0; // generator time making hits
    uint64_t PushNs = 0;     // generator time pushing them into the FIFOs
    double GenerateSeconds = 0; // from the start until the generator stopped
    double Seconds = 0;         // from the start until everything generated was saved
};

// Touches every page of the hit FIFOs once, as a recording that has run for a while has:
// their first touch is a cost of the start only, and a short run would count it in full.
void TouchFifos(GeneratorDrive& drive)
{
    std::vector<HitRecord> hits(KEMParamFIFO::kCapacity, GeneratorDrive::MakeHit(0, drive.GetPlan()));
    const auto all = [](uint64_t, uint32_t, uint64_t) { return true; };
    const uint32_t n = static_cast<uint32_t>(hits.size());
    const int perCard = static_cast<int>(CKEM_HardWare::kMaxChannels);
    for (int c = 0; c < drive.ChannelCount(); ++c) {
        KEMParamFIFO& fifo = drive.CardSlot(c / perCard)->ParamFIFO[c % perCard];
        fifo.PushBatch(hits.data(), n, 0);
        while (fifo.PopWhile(hits.data(), n, all) != 0) {
        }
    }
}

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
    if (hits)
        TouchFifos(drive);
    store->SetDriverState(&drive.StoreState());
    RunResult r;
    SettleFileSystem(folder);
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
    r.GenerateNs = drive.HitGenerateNs();
    r.PushNs = drive.HitPushNs();
    drive.StopSample();
    store->CloseAll(1);
    store->SetDriverState(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
    return r;
}

// Pushes hits [from, to) of the plan into the FIFOs, a run per channel.
void PushHits(GeneratorDrive& drive, const GeneratorDrive::Plan& plan, uint64_t from, uint64_t to)
{
    std::vector<std::vector<HitRecord>> runs(static_cast<size_t>(drive.ChannelCount()));
    for (uint64_t g = from; g < to; ++g) {
        const HitRecord h = GeneratorDrive::MakeHit(g, plan);
        runs[static_cast<size_t>(h.channel - 1)].push_back(h);
    }
    const int perCard = static_cast<int>(CKEM_HardWare::kMaxChannels);
    for (int c = 0; c < drive.ChannelCount(); ++c)
        drive.CardSlot(c / perCard)->ParamFIFO[c % perCard].PushBatch(
            runs[static_cast<size_t>(c)].data(), static_cast<uint32_t>(runs[static_cast<size_t>(c)].size()), 1);
}

// Merges everything in the FIFOs into out; the nanoseconds it took, 0 when not all came.
double MergeAll(GeneratorDrive& drive, HitRecord* out, uint32_t count)
{
    const auto start = Clock::now();
    uint32_t taken = 0;
    while (taken < count) {
        const int n = drive.GetParamData(out + taken, count + CKEMDrive::kOutputReserve - taken);
        if (n <= 0)
            return 0;
        taken += static_cast<uint32_t>(n);
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

struct StageCost {
    double MergeNs = 0; // per hit, into memory already touched (the save thread's stage)
    double SaveNs = 0;  // per hit, writing the merged hits into fresh blocks of the recording
};

// The merge and save stages alone: a burst of hits whose times are long past (nothing is
// held back) merged into memory, then written into a window of the recording as the hit
// saver does, a stage at a time.
StageCost MeasureMergeAndSave(const GeneratorDrive::Plan& recorded, const std::string& folder)
{
    GeneratorDrive::Plan plan = recorded;
    plan.HitPeriodNs = 100;
    constexpr uint32_t kPerChannel = 12000;
    StageCost cost;
    static tarq_test::EmptyViewLayout layout;
    g_SystemConfig.SetViewLayoutHost(&layout);
    auto store = std::make_unique<CKEMDataFileManager>();
    GeneratorDrive drive(plan, store.get());
    drive.Open(1);
    store->SetDriverState(&drive.StoreState());
    if (!store->CreateDataFiles(folder, "Stage", 0)) {
        g_SystemConfig.SetViewLayoutHost(nullptr);
        return cost;
    }
    const uint32_t count = kPerChannel * static_cast<uint32_t>(drive.ChannelCount());
    const uint32_t room = count + CKEMDrive::kOutputReserve;
    drive.SetStartTime(LocalSystemTimeNow());
    drive.SetState(1);
    std::vector<HitRecord> memory(room);
    PushHits(drive, plan, 0, count);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double merged = MergeAll(drive, memory.data(), count);

    uint32_t n = room;
    HitRecord* window = store->MapParamView(0, n, CKEMDataFileManager::kViewWrite);
    double saved = 0;
    if (window != nullptr && n >= room) {
        constexpr uint32_t kStage = CKEMDriveSaveParamThread::kStageRecords;
        const auto start = Clock::now();
        bool ok = true;
        for (uint32_t done = 0; done < count && ok; done += kStage) {
            const uint32_t k = std::min(kStage, count - done);
            ok = store->WriteIntoView(window, uint64_t{done} * sizeof(HitRecord), memory.data() + done,
                                      size_t{k} * sizeof(HitRecord)) != 0;
        }
        if (ok)
            saved = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        store->AddParamCount(count);
    }
    store->UnmapView(window);
    if (merged > 0 && saved > 0) {
        cost.MergeNs = merged / count;
        cost.SaveNs = saved / count;
    }
    drive.SetState(0);
    store->CloseAll(1);
    store->SetDriverState(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
    return cost;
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
    StageCost stages;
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
        stages = MeasureMergeAndSave(plan, folder);
        state.SetIterationTime(r.Seconds);
    }
    const double generated = r.Generated > 0 ? static_cast<double>(r.Generated) : 1;
    state.counters["hits_per_s"] = r.GenerateSeconds > 0 ? static_cast<double>(r.Saved) / r.GenerateSeconds : 0;
    // Below the plan's rate when the generator fell behind the clock (it then waits for the
    // merge, see GeneratorDrive).
    state.counters["generated_per_s"] = r.GenerateSeconds > 0 ? static_cast<double>(r.Generated) / r.GenerateSeconds : 0;
    state.counters["hits_lost"] = static_cast<double>(r.Generated - r.Saved);
    state.counters["drain_ms"] = (r.Seconds - r.GenerateSeconds) * 1000.0;
    state.counters["baseline_hits_per_s"] = baseline > 0 ? static_cast<double>(r.Saved) / baseline : 0;
    // Where a hit's time goes, in nanoseconds.
    state.counters["ns_generate"] = static_cast<double>(r.GenerateNs) / generated;
    state.counters["ns_push"] = static_cast<double>(r.PushNs) / generated;
    state.counters["ns_merge"] = stages.MergeNs;
    state.counters["ns_save"] = stages.SaveNs;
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
    state.counters["of_baseline"] = r.Seconds > 0 && megabytes > 0 ? baseline / r.Seconds : 0;
}

} // namespace

BENCHMARK(BM_RecordHits)->Arg(1000)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordWaves)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
