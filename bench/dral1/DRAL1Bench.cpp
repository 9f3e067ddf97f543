// Hits per second recorded end to end by the networked-device driver from 8 simulated
// devices on loopback (frames cut, records built, sorted and written into the recording),
// beside the raw frame rate of the same bytes through the bare server in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/TOLM/DRAL1DataServer.h"
#include "HardDrive/TOLM/KEMDrive_DRAL1.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "netdevice/NetDevice.h"
#include "support/LoopbackDevices.h"
#include "support/RecordingEnvironment.h"
#include "support/ThreadedBenchMain.h"

namespace {

constexpr int kDevices = 8;
constexpr int kHitsPerDevice = 50000;
constexpr int64_t kEpochNs = 1797228000LL * 1000000000LL;

// Each device's hits, marked form; the devices' times interleave.
const std::vector<netdevice::Bytes>& DeviceStreams()
{
    // Built once, on the first call, and handed out by reference, so both measurements send the
    // same bytes.
    static const std::vector<netdevice::Bytes> streams = [] {
        std::vector<netdevice::Bytes> s(kDevices);
        netdevice::HitValues values;
        for (int d = 0; d < kDevices; ++d) {
            // These ids must match the TOLM0 to TOLM7 settings made for the driver below.
            const std::string id = "DV0" + std::to_string(d);
            for (int i = 0; i < kHitsPerDevice; ++i) {
                values.counts = i;
                // Hits of one device are 1000 ns apart and the devices are shifted by 100 ns each,
                // so hit 2 of device 3 lies 2300 ns after the epoch. The largest shift, 700 ns,
                // stays below the spacing, so sorting by time has to take one hit from each device
                // in turn.
                const netdevice::Bytes frame = netdevice::MakeFrame(
                    id.c_str(), 0, netdevice::MarkedHitPayload(kEpochNs + int64_t(i) * 1000 + d * 100, values));
                s[size_t(d)].insert(s[size_t(d)].end(), frame.begin(), frame.end());
            }
        }
        return s;
    }();
    return streams;
}

using Clock = std::chrono::steady_clock;

// Frames through the bare server: the rate the transport gives.
double RawFrameSeconds()
{
    // Declared before the server, which holds a pointer to it, so that it is destroyed after the
    // server.
    bench_support::CountingConsumer consumer;
    DRAL1_SERVER::CDRAL1DataServer server;
    server.SetCallback(&consumer);
    if (!server.Start("127.0.0.1", 0))
        return -1;
    // The target of 8 x 50,000 = 400,000 frames is set before the first byte is sent.
    consumer.Expect(int64_t(kDevices) * kHitsPerDevice);
    const auto start = Clock::now();
    bench_support::SendAll(server.ListenPort(), DeviceStreams());
    const bool complete = consumer.Wait(std::chrono::seconds(60));
    const auto end = Clock::now();
    server.Stop();
    // A run that is still incomplete after 60 seconds gives -1, which no real duration can be; the
    // caller tests for a negative value.
    return complete ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_RecordedHitsFrom8Devices(benchmark::State& state)
{
    const tarq_test::ProgramFolder program("tarq_dral1_bench");
    const std::filesystem::path& home = program.Path();
    std::filesystem::create_directories(home / "Data");
    LogSetProgramFolder(home);
    IniCache::Load((home / "Config.Ini").string());
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    IniCache::SetInt("TOLMSSampleFreq", 10000);
    IniCache::SetInt("TOLMSSampleLength", 1000);
    IniCache::SetInt("TOLMCount", kDevices);
    for (int d = 0; d < kDevices; ++d) {
        IniCache::SetString("TOLM" + std::to_string(d), "DV0" + std::to_string(d));
        IniCache::SetInt("Channel" + std::to_string(d), d + 1);
    }
    // The driver starts its own server, so port 0 is requested through this static setting and the
    // actual port is read back with ListenPort(). It outlives the function and is therefore set to
    // -1 at the end.
    DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(0);

    tarq_test::EmptyViewLayout layout;
    // The global keeps a pointer to a local object, so it has to be cleared before this function
    // returns.
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
    g_SystemConfig.DataFileName = "Bench";
    g_SystemConfig.SaveFileMaxSize = 200;
    g_SystemConfig.SaveFileMaxCount = 50;
    g_SystemConfig.SaveFileCycle = 1;
    g_SystemConfig.bSaveFile = 0; // the recording is deleted when closed
    g_SystemConfig.SetRecordingCounters(&g_DataFileManager);

    const int64_t expected = int64_t(kDevices) * kHitsPerDevice;
    double rawSeconds = 0;
    int64_t lost = 0;
    for (auto _ : state) {
        // The raw run comes just before each driver run. Its time goes only into rawSeconds, never
        // into the iteration time.
        const double raw = RawFrameSeconds();
        if (raw < 0) {
            state.SkipWithError("raw frames missing");
            break;
        }
        rawSeconds += raw;

        CKEMDrive_DRAL1 drive;
        tarq_test::DriveState driverState(drive);
        g_DataFileManager.SetDriverState(&driverState);
        if (drive.StartSample() != 1) {
            state.SkipWithError("driver did not start");
            break;
        }
        const auto start = Clock::now();
        bench_support::SendAll(drive.Server().ListenPort(), DeviceStreams());
        // The end of the input is recognised by the connections falling to zero; this wait is part
        // of the measured time.
        while (drive.Server().ConnectionCount() > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        drive.StopSample(); // the final flush runs behind every frame received
        // Taken after StopSample() so the final flush counts, and before CloseAll() so closing the
        // recording does not.
        const auto end = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Read after the flush, when the sequence has reached its final value: 399,990 would add
        // 10 lost hits. The sum runs over all iterations.
        lost += expected - int64_t(drive.NextHitSequence());
        g_DataFileManager.CloseAll(1);
        g_DataFileManager.SetDriverState(nullptr);
    }
    // The library multiplies by the iterations and divides by the manual time: 400,000 hits in 0.2
    // s per iteration show as 2,000,000 per second.
    state.counters["hits_per_second"] = benchmark::Counter(double(expected), benchmark::Counter::kIsIterationInvariantRate);
    // Computed by hand because the library's rate flags would divide by the driver's time instead
    // of rawSeconds.
    state.counters["raw_frames_per_second"] =
        benchmark::Counter(rawSeconds > 0 ? double(expected) * double(state.iterations()) / rawSeconds : 0);
    state.counters["hits_lost"] = benchmark::Counter(double(lost));

    DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(-1);
    g_SystemConfig.SetRecordingCounters(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
}

// Manual time is needed because the loop body also holds the raw run, the driver's start and the
// closing of files.
BENCHMARK(BM_RecordedHitsFrom8Devices)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    g_LanguageIndex = 1;
    return bench_support::RunWithThreadManager(argc, argv);
}
