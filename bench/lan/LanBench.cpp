// Hits per second recorded end to end by the wired-LAN driver from 4 simulated devices on
// loopback (blocks received, parsed into the card FIFOs, merged and written into the
// recording), beside the raw receive rate of the same bytes through the driver's data
// thread alone (no card: the blocks are read and dropped) in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/LAN/KEMDrive_Lan.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "landevice/LanDevice.h"
#include "support/FakeUiDispatcher.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"
#include "support/ThreadedBenchMain.h"

namespace {

// Each iteration runs two passes over the same cached device streams. The first times a driver
// that has only its data thread, and the second opens a new driver, connects the devices as cards
// and times a full recording. Setup order matters: endpoints and configuration come before the
// drivers, command connections before sampling, and data connections after it. SendAll returns
// once the bytes are sent, so both passes then poll driver counters to learn when the receiving
// side is done. Raw time and lost hits add up over the iterations for the final counters.
constexpr int kDevices = 4;
constexpr int kBlocksPerDevice = 12500; // 100000 hits each
// 4 devices x 12500 blocks x 8 hits = 400000 hits per iteration. The 8 must match the number of
// entries DeviceStreams puts in a block, or the saved-hit wait has the wrong target.
constexpr int64_t kHits = int64_t(kDevices) * kBlocksPerDevice * 8;

using Clock = std::chrono::steady_clock;

std::string Address(int d)
{
    return "127.0.0." + std::to_string(d + 1);
}

// Device d's hit blocks: 1 µs apart per device, the devices interleaved, round the channels.
const std::vector<landevice::Bytes>& DeviceStreams()
{
    // Built by the first caller. Sender threads arriving meanwhile wait for the static
    // initialisation, then read the shared vectors without a lock, so nothing may modify them
    // afterwards.
    static const std::vector<landevice::Bytes> streams = [] {
        std::vector<landevice::Bytes> s(kDevices);
        for (int d = 0; d < kDevices; ++d) {
            s[size_t(d)].reserve(size_t(kBlocksPerDevice) * landevice::kBlock);
            for (int b = 0; b < kBlocksPerDevice; ++b) {
                std::vector<landevice::HitEntry> entries(8);
                for (int i = 0; i < 8; ++i) {
                    // The hit's running number within its device: block 2, entry 3 gives n = 19,
                    // hence channel 19 % 4 = 3.
                    const uint64_t n = uint64_t(b) * 8 + uint64_t(i);
                    landevice::HitEntry& e = entries[size_t(i)];
                    e.code = landevice::EntryCode(landevice::kHitKind, uint32_t(d), uint32_t(n % 4));
                    // Hits of one device are 10 ticks apart and the device offset is 1 to 4, so no
                    // two hits share an arrival. For n = 19, device 1 gets 192 and device 2 gets
                    // 193, which makes the merge alternate between devices at every step.
                    e.arrival = 10 * n + uint64_t(d) + 1;
                    e.end = e.arrival + 400;
                    e.peak = e.arrival + 30;
                    // The modulo keeps the amplitude within 1000 to 20999, which fits 16 bits
                    // however long the stream grows.
                    e.amplitude = uint16_t(1000 + n % 20000);
                    e.counts = uint16_t(1 + n % 100);
                    e.riseCounts = 3;
                    e.energySum = 100000 + n;
                    e.aslSum = 5000;
                }
                const landevice::Bytes block = landevice::HitBlock(entries);
                s[size_t(d)].insert(s[size_t(d)].end(), block.begin(), block.end());
            }
        }
        return s;
    }();
    return streams;
}

// Every device writes its whole stream at once, each from its own thread.
void SendAll(std::vector<std::unique_ptr<landevice::LanDevice>>& devices)
{
    std::vector<std::thread> senders;
    // The device number is captured by value because the loop changes it while earlier threads are
    // still starting.
    for (int d = 0; d < kDevices; ++d)
        senders.emplace_back([&, d] { devices[size_t(d)]->SendData(DeviceStreams()[size_t(d)]); });
    for (auto& t : senders)
        t.join();
}

template <class Pred>
bool WaitFor(Pred pred, std::chrono::seconds timeout)
{
    // The condition is tested before the deadline, so one that already holds succeeds without
    // sleeping. Completion is noticed in steps of about 200 µs, which is also the resolution of
    // the times measured with it.
    const auto until = Clock::now() + timeout;
    while (!pred()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The same bytes read by the data thread with no card to hand them to.
double RawReceiveSeconds()
{
    CKEMDrive_Lan drive;
    if (!drive.StartThread(CKEMDrive::kThreadData))
        return -1;
    std::vector<std::unique_ptr<landevice::LanDevice>> devices;
    for (int d = 0; d < kDevices; ++d) {
        devices.push_back(std::make_unique<landevice::LanDevice>());
        if (!devices.back()->ConnectData("127.0.0.1", drive.DataPort(), Address(d)))
            return -1;
    }
    // All connections must be counted before the clock starts, so that connecting is not part of
    // the raw time.
    if (!WaitFor([&] { return drive.DataConnectionCount() == kDevices; }, std::chrono::seconds(10)))
        return -1;
    const uint64_t total = uint64_t(kDevices) * kBlocksPerDevice * landevice::kBlock;
    auto& bytes = drive.TransportCounter(CKEMDrive_Lan::kCounterBytes);
    // Reset before sending, because the wait below compares the counter with this pass's total
    // alone.
    bytes = 0;
    const auto start = Clock::now();
    SendAll(devices);
    const bool complete = WaitFor([&] { return bytes.load() >= total; }, std::chrono::seconds(60));
    const auto end = Clock::now();
    return complete ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_RecordedHitsFrom4Devices(benchmark::State& state)
{
    const tarq_test::ProgramFolder program("tarq_lan_bench");
    const std::filesystem::path& home = program.Path();
    std::filesystem::create_directories(home / "Data");
    LogSetProgramFolder(home);
    IniCache::Load((home / "Config.Ini").string());
    // Both ports are 0, so the system picks free ones; the devices ask the driver for the actual
    // numbers through CommandPort and DataPort.
    CKEMDrive_Lan::SetTestEndpoints(CKEMDrive_Lan::Endpoints{"127.0.0.1", 0, 0});

    tarq_test::EmptyViewLayout layout;
    // The configuration keeps using this local object until the host is set back to null at the
    // end of the function.
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
    g_SystemConfig.DataFileName = "Bench";
    g_SystemConfig.SaveFileMaxSize = 200;
    g_SystemConfig.SaveFileMaxCount = 50;
    g_SystemConfig.SaveFileCycle = 1;
    g_SystemConfig.bSaveFile = 0; // the recording is deleted when closed
    g_SystemConfig.SetRecordingCounters(&g_DataFileManager);

    double rawSeconds = 0;
    int64_t lost = 0;
    for (auto _ : state) {
        const double raw = RawReceiveSeconds();
        if (raw < 0) {
            state.SkipWithError("raw receive incomplete");
            break;
        }
        rawSeconds += raw;

        CKEMDrive_Lan drive;
        tarq_test::DriveState driverState(drive);
        g_DataFileManager.SetDriverState(&driverState);
        drive.Open(0);
        std::vector<std::unique_ptr<landevice::LanDevice>> devices;
        bool ready = drive.CommandPort() != 0;
        // Devices connect one at a time, each waiting until the card count reaches d + 1, so the
        // cards appear in device order.
        for (int d = 0; d < kDevices && ready; ++d) {
            devices.push_back(std::make_unique<landevice::LanDevice>());
            ready = devices.back()->ConnectCommand("127.0.0.1", drive.CommandPort(), Address(d)) &&
                    WaitFor([&] { return drive.CardCount() == d + 1; }, std::chrono::seconds(10));
        }
        // From here each step runs only if the previous ones succeeded; the first failure falls
        // through to the single error report below.
        ready = ready && drive.StartSample() == 1;
        for (int d = 0; d < kDevices && ready; ++d)
            ready = devices[size_t(d)]->ConnectData("127.0.0.1", drive.DataPort(), Address(d));
        ready = ready && WaitFor([&] { return drive.DataConnectionCount() == kDevices; }, std::chrono::seconds(10));
        // The first block after the listener starts is dropped: let it be a spare one.
        ready = ready && devices[0]->SendData(landevice::Bytes(landevice::kBlock, 0)) &&
                WaitFor([&] { return !drive.DataDiscardPending(); }, std::chrono::seconds(10));
        if (!ready) {
            state.SkipWithError("driver or devices did not start");
            break;
        }
        const auto start = Clock::now();
        SendAll(devices);
        // Done when every hit is saved, or when the count stops moving (hits lost).
        uint32_t last = 0;
        // Restarted whenever the saved count changes. The first hit therefore also has 2 seconds
        // to appear before the run is given up as stalled.
        auto moved = Clock::now();
        while (drive.SavedHitCount() < uint32_t(kHits)) {
            const uint32_t now = drive.SavedHitCount();
            if (now != last) {
                last = now;
                moved = Clock::now();
            } else if (Clock::now() - moved > std::chrono::seconds(2)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Read before sampling stops: 399990 saved hits would add 10 to the loss.
        lost += kHits - int64_t(drive.SavedHitCount());
        // The recording is closed and the driver state detached while the drive and its state
        // object still exist, since both end with this iteration.
        drive.StopSample();
        g_DataFileManager.CloseAll(1);
        g_DataFileManager.SetDriverState(nullptr);
    }
    // The value is the hits of one iteration; the flag multiplies it by the iteration count and
    // divides by the manually set time.
    state.counters["hits_per_second"] = benchmark::Counter(double(kHits), benchmark::Counter::kIsIterationInvariantRate);
    // The raw pass is not part of the manual time, so its rate is worked out by hand from its own
    // summed seconds.
    state.counters["raw_hits_per_second"] =
        benchmark::Counter(rawSeconds > 0 ? double(kHits) * double(state.iterations()) / rawSeconds : 0);
    state.counters["hits_lost"] = benchmark::Counter(double(lost));

    CKEMDrive_Lan::SetTestEndpoints(std::nullopt);
    g_SystemConfig.SetRecordingCounters(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
}

BENCHMARK(BM_RecordedHitsFrom4Devices)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Created before the benchmarks run and destroyed after they return, so it exists throughout.
    tarq_test::FakeUiDispatcher ui;
    return bench_support::RunWithThreadManager(argc, argv);
}
