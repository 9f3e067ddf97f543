// Replay of a recording in a temporary folder. BM_ReplayHits: hits and waveforms replayed
// together by the replay thread at the highest speed (100000 records a second, a hit every
// microsecond and a waveform every 100), as hits per second, beside plain copies of the same
// hits out of the mapped recording. BM_Recompute: waveform samples per second turned into a
// time-ordered hit file through Pulsor by the replay thread's recomputation steps at the
// highest waveform step (no pacing), beside Pulsor alone on the same samples; processor time
// beside wall time, as the machine may be shared. Each recording is read through once before
// it is replayed: a replay meets a recording at rest in the page cache, not pages this program
// has only just written, whose first reading costs a virtual machine many times a later one
// (the samples Pulsor gets alone are in memory already, too).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/USB30_16Bit/HardWare_USB30_16Bit.h"
#include "KEMCommon/SystemConfig.h"
#include "support/RecordingEnvironment.h"

using Clock = std::chrono::steady_clock;

namespace {

// Processor time of the calling thread, seconds: what the work costs where the wall clock
// also counts the other programs of a shared machine.
double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

constexpr uint32_t kHits = 400000;        // one a microsecond
constexpr uint32_t kSyncWaves = 4000;     // one every 100 us, 500 samples
constexpr uint32_t kRecomputeWaves = 6000;
constexpr uint32_t kSamples = 2000;       // 2 ms at 1 MHz, a burst in each

// A replay driver of USB 3.0 16-bit cards that stops by itself.
class BenchDrive : public CKEMDrive {
public:
    BenchDrive()
    {
        SetDriveKind(kKindReplay);
        for (int c = 0; c < 2; ++c)
            SetCardSlot(c, std::make_unique<CHardWare_USB30_16Bit>());
    }
    CKEM_HardWare* GetCardByChannel(int channel) override
    {
        return channel >= 1 && channel <= 8 ? CardSlot((channel - 1) / 4) : nullptr;
    }
    void StopSample() override { SetState(0); }
};

std::vector<unsigned char> MakeWave(uint32_t channel, uint64_t timeNs, uint32_t samples)
{
    std::vector<unsigned char> bytes(WaveRecordSize(samples));
    auto* r = reinterpret_cast<WaveRecord*>(bytes.data());
    r->sync = kWaveSync;
    r->channel = channel;
    r->sampleCount = samples;
    r->timeNs = timeNs;
    r->sampleRate = 1000;
    r->recordKind = kWaveKindTriggered;
    r->dataFormat = 7;
    int16_t* s = r->Samples();
    for (uint32_t j = 0; j < samples; ++j)
        s[j] = static_cast<int16_t>((j * 37) % 61 - 30);
    for (uint32_t j = samples / 4; j < samples / 4 + 200 && j < samples; ++j)
        s[j] = static_cast<int16_t>(j % 2 ? 3000 : -3000);
    return bytes;
}

// The recorder as the store sees it while the recording is made.
class Recorder : public IRecordingDriverState {
public:
    int DriveKind() const override { return CKEMDrive::kKindCard; }
    int SampleState() const override { return 1; }
    uint32_t SavedHitCount() const override { return 0; }
};

// A new recording of folder + label; the name of its first hit file, "" on failure.
std::string Write(CKEMDataFileManager& store, const std::string& folder, const char* label, uint32_t hits,
                  uint32_t waves, uint32_t samples, uint64_t wavePeriodNs)
{
    Recorder recorder;
    store.SetDriverState(&recorder);
    struct Replaying {
        CKEMDataFileManager& store;
        ~Replaying() { store.SetDriverState(nullptr); }
    } restore{store};
    if (!store.CreateDataFiles(folder, label, 0))
        return "";
    for (uint32_t done = 0; done < hits;) {
        uint32_t n = std::min<uint32_t>(hits - done, 100000);
        HitRecord* p = store.MapParamView(done, n, CKEMDataFileManager::kViewWrite);
        if (p == nullptr)
            return "";
        for (uint32_t i = 0; i < n; ++i) {
            p[i] = HitRecord{};
            p[i].sequence = done + i;
            p[i].arrivalNs = uint64_t{done + i} * 1000;
            p[i].channel = 1;
        }
        store.UnmapView(p);
        store.AddParamCount(n);
        done += n;
    }
    for (uint32_t w = 0; w < waves; ++w) {
        const std::vector<unsigned char> wave = MakeWave(1 + (w % 2) * 4, w * wavePeriodNs, samples);
        uint32_t bytes = static_cast<uint32_t>(wave.size());
        void* p = store.MapWaveView(w, bytes, CKEMDataFileManager::kViewWrite);
        if (p == nullptr)
            return "";
        std::memcpy(p, wave.data(), wave.size());
        store.CommitWaveRecords(p, static_cast<uint32_t>(wave.size()), 1);
        store.UnmapView(p);
    }
    const std::string name = store.GetCurrentFileName();
    store.CloseAll(1);
    return name;
}

// Every file under folder read once, as a recording at rest has been.
void ReadThrough(const std::filesystem::path& folder)
{
    std::vector<char> buffer(1 << 20);
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }
}

// The replay's state for the store from here on.
void ReplayWith(CKEMDataFileManager& store, IRecordingDriverState& state)
{
    store.SetDriverState(&state);
}

// The recording environment of one benchmark: folder, settings, store, driver.
struct Bench {
    Bench()
    {
        g_SystemConfig.SetViewLayoutHost(&layout);
        g_SystemConfig.SaveFileMaxSize = 400;
        g_SystemConfig.SaveFileMaxCount = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.Rows.assign(SystemConfig::kRowsAfterLoad, CChannelConfigGridRow{});
        for (int r = 0; r < SystemConfig::kRowsAfterLoad; ++r) {
            CChannelConfigGridRow& row = g_SystemConfig.Rows[size_t(r)];
            row.ChannelId = static_cast<int16_t>(r);
            row.Exsisted = r < 8 ? 1 : 0;
            row.SampleFreq = 1000;
            row.SampleLength = kSamples;
            row.PreSampleLength = 0;
            row.ParamInterval = 100;
            row.ParamPDT = 50;
            row.ParamLockOut = 200;
            row.DigFilterLow = 0;
            row.DigFilterHigh = 0;
        }
        g_SystemConfig.BuildXml();
        store.SetDriverState(&state);
        thread.SetDriver(&drive);
        thread.SetStore(&store);
    }
    ~Bench()
    {
        thread.Stop(false);
        thread.ReleasePulsor();
        store.CloseAll(1);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        g_SystemConfig.ReplayWaveToParam = 0;
    }

    tarq_test::TempFolder folder{"tarq_replay_bench"};
    std::string path = folder.Path().string() + "/";
    tarq_test::EmptyViewLayout layout;
    CKEMDataFileManager store;
    BenchDrive drive;
    tarq_test::DriveState state{drive};
    CKEMDriveReplayThread thread;
};

void BM_ReplayHits(benchmark::State& st)
{
    Bench b;
    const std::string name = Write(b.store, b.path, "Hits", kHits, kSyncWaves, 500, 100000);
    ReplayWith(b.store, b.state);
    ReadThrough(b.folder.Path());
    if (name.empty() || !b.store.CreateDataFiles(b.path, name, 1)) {
        st.SkipWithError("no recording");
        return;
    }
    g_SystemConfig.ReplayParam = 1;
    g_SystemConfig.ReplayWave = 1;
    b.thread.SetReplayRate(CKEMDriveReplayThread::kMaxRate);
    double seconds = 0;
    for (auto _ : st) {
        b.thread.SetRanges(0, kHits, 0, kSyncWaves);
        b.drive.SetSavedHitCount(0);
        b.drive.SetState(1);
        b.drive.ExchangeStartAnnouncement(-1);
        const auto start = Clock::now();
        b.thread.Start();
        while (b.drive.SavedHitCount() < kHits)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        b.thread.SetPaused(true);
        st.SetIterationTime(seconds);
    }

    // The same hits copied out of the mapped recording, a thousand at a time.
    std::vector<HitRecord> sink(1000);
    const auto start = Clock::now();
    for (uint32_t first = 0; first < kHits;) {
        uint32_t n = std::min<uint32_t>(1000, kHits - first);
        const HitRecord* p = b.store.MapParamView(first, n, CKEMDataFileManager::kViewRead);
        if (p == nullptr)
            break;
        std::memcpy(sink.data(), p, n * sizeof(HitRecord));
        benchmark::DoNotOptimize(sink.data());
        b.store.UnmapView(p);
        first += n;
    }
    const double baseline = std::chrono::duration<double>(Clock::now() - start).count();
    st.counters["hits_per_s"] = seconds > 0 ? kHits / seconds : 0;
    st.counters["baseline_hits_per_s"] = baseline > 0 ? kHits / baseline : 0;
}

// Pulsor alone: the same waveforms, converted beforehand, through one configured handle.
double PulsorAlone(const std::vector<std::vector<int32_t>>& blocks, const std::vector<uint64_t>& times,
                   const std::vector<int32_t>& channels, double& cpu)
{
    PulsorHandle* h = PulsorCreate();
    std::vector<PulsorChannelCfg> cfgs;
    std::vector<PulsorBand> bands(5 * 8);
    for (int r = 0; r < 8; ++r) {
        cfgs.push_back(CKEMDriveReplayThread::ChannelCfgOfRow(g_SystemConfig.Rows[size_t(r)], g_SystemConfig.ExParam));
        cfgs.back().Bands = &bands[size_t(r) * 5];
    }
    PulsorImportCfg(h, cfgs.data(), static_cast<int32_t>(cfgs.size()));
    const uint32_t ids[21] = {0, 1, 6, 2, 3, 4, 5, 9, 10, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    PulsorSelectParam(h, ids, 21, 64);
    int16_t ext[12] = {};
    PulsorStart(h, ext);
    std::vector<PulsorHitParams> out(1000);
    std::vector<int32_t> work(kSamples);
    const double cpuStart = ThreadCpuSeconds();
    const auto start = Clock::now();
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::memcpy(work.data(), blocks[i].data(), kSamples * sizeof(int32_t));
        const int32_t n = PulsorProc(h, channels[i], times[i], work.data(), 0);
        if (n > 0)
            PulsorGetParam(h, static_cast<uint32_t>(std::min<int32_t>(n, 1000)), out.data());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    cpu = ThreadCpuSeconds() - cpuStart;
    PulsorCleanup(h);
    return seconds;
}

void BM_Recompute(benchmark::State& st)
{
    Bench b;
    const uint64_t period = 5000000;
    const std::string name = Write(b.store, b.path, "Waves", 0, kRecomputeWaves, kSamples, period);
    ReplayWith(b.store, b.state);
    ReadThrough(b.folder.Path());
    if (name.empty()) {
        st.SkipWithError("no recording");
        return;
    }
    g_SystemConfig.ReplayParam = 1;
    g_SystemConfig.ReplayWave = 1;
    g_SystemConfig.ReplayWaveToParam = 1;
    double seconds = 0;
    double cpu = 0;
    uint32_t hits = 0;
    // One pass before the timed one: the thread's first reads into buffers it has never
    // filled cost this machine more than the steady state a long replay runs in.
    for (int pass = 0; pass < 2; ++pass) {
        if (!b.store.CreateDataFiles(b.path, name, 1)) {
            st.SkipWithError("cannot open the recording");
            return;
        }
        b.thread.SetRanges(0, 0, 0, kRecomputeWaves);
        b.thread.SetStep(1000); // the highest waveform replay speed
        b.thread.SetPauseMs(0);
        b.drive.SetSavedHitCount(0);
        b.drive.SetState(1);
        b.drive.ExchangeStartAnnouncement(0);
        b.thread.DoWork(); // sets Pulsor up and waits
        b.drive.ExchangeStartAnnouncement(-1);
        const double cpuStart = ThreadCpuSeconds();
        const auto start = Clock::now();
        while (b.thread.WaveCursor() < kRecomputeWaves)
            b.thread.DoWork();
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = ThreadCpuSeconds() - cpuStart;
        hits = b.drive.SavedHitCount();
        b.thread.ReleasePulsor();
        b.store.CloseAll(1);
    }
    for (auto _ : st)
        st.SetIterationTime(seconds);

    std::vector<std::vector<int32_t>> blocks;
    std::vector<uint64_t> times;
    std::vector<int32_t> channels;
    for (uint32_t w = 0; w < kRecomputeWaves; ++w) {
        const std::vector<unsigned char> bytes = MakeWave(1 + (w % 2) * 4, w * period, kSamples);
        const auto* r = reinterpret_cast<const WaveRecord*>(bytes.data());
        blocks.emplace_back(r->Samples(), r->Samples() + kSamples);
        times.push_back(r->timeNs);
        channels.push_back(static_cast<int32_t>(r->channel) - 1);
    }
    double aloneCpu = 0;
    const double alone = PulsorAlone(blocks, times, channels, aloneCpu);
    const double samples = double(kRecomputeWaves) * kSamples;
    st.counters["samples_per_s"] = seconds > 0 ? samples / seconds : 0;
    st.counters["pulsor_samples_per_s"] = alone > 0 ? samples / alone : 0;
    st.counters["samples_per_cpu_s"] = cpu > 0 ? samples / cpu : 0;
    st.counters["pulsor_samples_per_cpu_s"] = aloneCpu > 0 ? samples / aloneCpu : 0;
    st.counters["hits_written"] = hits;
}

} // namespace

BENCHMARK(BM_ReplayHits)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recompute)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
