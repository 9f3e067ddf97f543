// What the live path of the USB 3.0 16-bit driver keeps and loses at a high rate: 4
// simulated cards of 80,000 hits and 2,000 waveforms a second each, recorded through the
// real data thread, merge and save threads for a while, the data thread held up just
// before the stop as a loaded machine holds it. Printed: what the cards sent, what the
// recording holds, what the run counted as lost, what is left unaccounted, and the hits
// stored behind a later one. Run it beside busy loops, at a low priority, to see the
// machine's load at work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "HardDrive/UsbCommon/UsbMemPool.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/WaveRecord.h"
#include "support/BenchRecording.h"
#include "support/RecordingEnvironment.h"
#include "support/SimUsb30Cards.h"
#include "support/ThreadedBenchMain.h"

namespace {

constexpr int kCards = 4;
constexpr auto kRecord = std::chrono::seconds(20);
constexpr auto kHold = std::chrono::milliseconds(1500);

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::filesystem::path> Files(const std::filesystem::path& folder, const char* extension)
{
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == extension)
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

struct Stored {
    uint64_t hits = 0;
    uint64_t behind = 0;
    uint64_t waves = 0;
};

Stored ReadRecording(const std::filesystem::path& folder)
{
    Stored stored;
    uint64_t latest = 0;
    for (const auto& path : Files(folder, ".pra")) {
        const std::string bytes = ReadFile(path);
        for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
            HitRecord h;
            std::memcpy(&h, bytes.data() + at, sizeof h);
            if (!IsValidHit(h))
                continue;
            ++stored.hits;
            stored.behind += h.arrivalNs < latest ? 1 : 0;
            latest = std::max(latest, h.arrivalNs);
        }
    }
    for (const auto& path : Files(folder, ".aed")) {
        const std::string bytes = ReadFile(path);
        size_t at = 0x20000;
        while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                  bytes.size() - std::min(at, bytes.size()))) {
            ++stored.waves;
            at += WaveRecordSize(w->sampleCount);
        }
    }
    return stored;
}

void BM_LivePathOf4Cards(benchmark::State& state)
{
    const double hitsPerCard = static_cast<double>(state.range(0));
    const double wavesPerCard = static_cast<double>(state.range(1));
    const bench_support::BenchRecording recording("tarq_livepath_probe", "Probe", 500, 200, true);

    uint64_t hitsSent = 0, hitsStored = 0, hitsLost = 0, behind = 0;
    uint64_t wavesSent = 0, wavesStored = 0, wavesLost = 0;
    for (auto _ : state) {
        for (const char* ext : {".pra", ".aed"})
            for (const auto& f : Files(recording.Data(), ext))
                std::filesystem::remove(f);
        Usb30Io::SetSettings(Usb30Io::Settings{});
        UsbMemPool::Init();
        const bench_support::SimUsb30Cards sim = bench_support::InstallSimUsb30Cards(kCards, hitsPerCard, wavesPerCard);
        {
            CKEMDrive_USB30_16Bit drive;
            tarq_test::DriveState driverState(drive);
            g_DataFileManager.SetDriverState(&driverState);
            drive.Open(0);
            for (auto& row : g_SystemConfig.Rows)
                row.SampleLength = 1024;
            for (int n = 0; n < kCards; ++n) {
                if (CKEM_HardWare* card = drive.GetCard(n))
                    CopyChannelRowsToCard(*card, g_SystemConfig.Rows);
            }
            if (drive.StartSample() != 1) {
                state.SkipWithError("driver did not start");
                break;
            }
            std::this_thread::sleep_for(kRecord);
            {
                // Held up as a loaded machine holds the data thread, just before the stop.
                std::lock_guard held(g_SystemConfig.ParamFilterLock);
                std::this_thread::sleep_for(kHold);
            }
            drive.StopSample();
            hitsSent += sim.HitsSent();
            wavesSent += sim.WavesSent();
            hitsLost += drive.DroppedHitCount();
            wavesLost += drive.DroppedWaveCount();
            g_DataFileManager.CloseAll(1);
            g_DataFileManager.SetDriverState(nullptr);
        }
        const Stored stored = ReadRecording(recording.Data());
        hitsStored += stored.hits;
        wavesStored += stored.waves;
        behind += stored.behind;
        Usb30Io::ResetTables();
        platform::usb::InstallBackend(nullptr);
    }
    state.counters["hits_sent"] = benchmark::Counter(double(hitsSent));
    state.counters["hits_stored"] = benchmark::Counter(double(hitsStored));
    state.counters["hits_lost"] = benchmark::Counter(double(hitsLost));
    state.counters["hits_unaccounted"] = benchmark::Counter(double(hitsSent) - double(hitsStored + hitsLost));
    state.counters["hits_behind"] = benchmark::Counter(double(behind));
    state.counters["waves_sent"] = benchmark::Counter(double(wavesSent));
    state.counters["waves_stored"] = benchmark::Counter(double(wavesStored));
    state.counters["waves_lost"] = benchmark::Counter(double(wavesLost));
    state.counters["waves_unaccounted"] = benchmark::Counter(double(wavesSent) - double(wavesStored + wavesLost));
}

// 80,000 hits a second a card, with 2,000 waveforms a second or none.
BENCHMARK(BM_LivePathOf4Cards)->Args({80000, 2000})->Args({80000, 0})->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::RunWithThreadManager(argc, argv);
}
