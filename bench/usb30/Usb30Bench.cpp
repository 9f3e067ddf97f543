// Hits per second recorded end to end by the USB 3.0 16-bit driver from 4 simulated cards
// (16 channels): reads through the USB backend, data thread, card parsers, FIFOs, merge and
// save threads into a recording in a temporary folder. Printed beside the parser-only rate
// of the same hit blocks measured in the same run, and with the number of hits lost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/USB16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/USB16Bit/Usb30Io.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "Thread/ThreadManager.h"
#include "support/RecordingEnvironment.h"
#include "usbsim/SimUsb30Card.h"
#include "usbsim/Usb30Packets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCards = 4;
constexpr auto kWarmUp = std::chrono::milliseconds(4000);
constexpr auto kRun = std::chrono::milliseconds(3000);

// Hits per second the card parser alone takes from 64 KiB transfers of hit blocks.
double ParserOnlyRate()
{
    CKEMDrive drive;
    drive.SetStartTime(LocalSystemTimeNow());
    CHardWare_USB30_16Bit card;
    card.Drive = &drive;
    card.CardNo = 1;
    card.CardState = CKEM_HardWare::kStateSampling;
    std::vector<uint8_t> transfer;
    for (uint32_t b = 0; b < 128; ++b) {
        usbsim::usb30::HitPacket hits[8];
        for (uint32_t k = 0; k < 8; ++k) {
            hits[k].cardNo = 1;
            hits[k].channel = k % 4;
            hits[k].arrival = (b * 8 + k + 1) * 10;
            hits[k].amplitude = 1000;
            hits[k].end = hits[k].arrival + 50;
            hits[k].counts = 12;
            hits[k].sumAbs = 400000;
            hits[k].sumSquares = 900000000ull;
        }
        usbsim::usb30::AppendHitBlock(transfer, hits, 8);
    }
    constexpr int kTransfers = 2000;
    const auto start = Clock::now();
    for (int i = 0; i < kTransfers; ++i)
        card.ParseData(transfer.data(), static_cast<uint32_t>(transfer.size()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return 1024.0 * kTransfers / seconds;
}

void BM_RecordedHitsFrom4Cards(benchmark::State& state)
{
    const double perCard = static_cast<double>(state.range(0));
    const tarq_test::ProgramFolder program("tarq_usb30_bench");
    const std::filesystem::path& home = program.Path();
    std::filesystem::create_directories(home / "Data");
    LogSetProgramFolder(home);
    IniCache::Load((home / "Config.Ini").string());

    tarq_test::EmptyViewLayout layout;
    g_SystemConfig.SetViewLayoutHost(&layout);
    g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
    g_SystemConfig.DataFileName = "Bench";
    g_SystemConfig.SaveFileMaxSize = 200;
    g_SystemConfig.SaveFileMaxCount = 50;
    g_SystemConfig.SaveFileCycle = 1;
    g_SystemConfig.bSaveFile = 0; // the recording is deleted when closed
    g_SystemConfig.SetRecordingCounters(&g_DataFileManager);

    double parserRate = 0;
    double recordedSeconds = 0;
    uint64_t recorded = 0;
    int64_t lost = 0;
    for (auto _ : state) {
        parserRate += ParserOnlyRate();

        Usb30Io::ResetTables();
        auto backend = std::make_shared<usbsim::SimBackend>();
        std::vector<std::shared_ptr<usbsim::SimUsb30Card>> cards;
        for (int n = 0; n < kCards; ++n) {
            usbsim::Usb30CardOptions options;
            options.cardNo = n;
            auto card = std::make_shared<usbsim::SimUsb30Card>(options, nullptr);
            usbsim::Usb30Generator generator;
            generator.hitsPerSecond = perCard;
            card->SetGenerator(generator);
            backend->AddDevice(card);
            cards.push_back(card);
        }
        platform::usb::InstallBackend(backend);
        {
            CKEMDrive_USB30_16Bit drive;
            tarq_test::DriveState driverState(drive);
            g_DataFileManager.SetDriverState(&driverState);
            drive.Open(0);
            for (int n = 0; n < kCards; ++n) {
                if (CKEM_HardWare* card = drive.GetCard(n)) {
                    CopyChannelRowsToCard(*card, g_SystemConfig.Rows);
                    for (uint32_t ch = 0; ch < card->ChannelCount(); ++ch)
                        card->ChannelRecords()[ch].WaveEnable = 0;
                }
            }
            if (drive.StartSample() != 1) {
                state.SkipWithError("driver did not start");
                break;
            }
            // The hit rings fill for the first time while warming up (their pages are
            // touched as hits arrive); the rate is measured on what follows.
            std::this_thread::sleep_for(kWarmUp);
            const uint32_t savedBefore = drive.SavedHitCount();
            const auto start = Clock::now();
            std::this_thread::sleep_for(kRun);
            const uint32_t savedAfter = drive.SavedHitCount();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            drive.StopSample(); // every hit the cards sent is saved before it returns
            uint64_t sent = 0;
            for (const auto& card : cards)
                sent += card->HitsSent();
            state.SetIterationTime(seconds);
            recordedSeconds += seconds;
            recorded += savedAfter - savedBefore;
            lost += static_cast<int64_t>(sent) - static_cast<int64_t>(drive.SavedHitCount());
            g_DataFileManager.CloseAll(1);
            g_DataFileManager.SetDriverState(nullptr);
        }
        Usb30Io::ResetTables();
        platform::usb::InstallBackend(nullptr);
    }
    state.counters["hits_per_second"] = benchmark::Counter(recordedSeconds > 0 ? double(recorded) / recordedSeconds : 0);
    state.counters["parser_only_hits_per_second"] = benchmark::Counter(parserRate / double(state.iterations()));
    state.counters["hits_lost"] = benchmark::Counter(double(lost));

    g_SystemConfig.SetRecordingCounters(nullptr);
    g_SystemConfig.SetViewLayoutHost(nullptr);
}

// Hits per second per card offered by the simulated cards: 1 million in all, and a rate the
// shared save path of this machine takes without loss.
BENCHMARK(BM_RecordedHitsFrom4Cards)->Arg(250000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    CThreadManager::Instance().Start();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CThreadManager::Instance().Stop();
    return 0;
}
