// Hits per second recorded end to end by the USB 3.0 16-bit driver from 4 simulated cards
// (16 channels): reads through the USB backend, data thread, card parsers, FIFOs, merge and
// save threads into a recording in a temporary folder. Printed beside the parser-only rate
// of the same hit blocks measured in the same run, with the number of hits lost, and with
// where a hit's time goes: made by the simulated card, parsed, merged, saved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/UsbCommon/Usb30Io.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "support/BenchRecording.h"
#include "support/RecordingEnvironment.h"
#include "support/SimUsb30Cards.h"
#include "support/ThreadedBenchMain.h"
#include "usbsim/SimUsb30Card.h"
#include "usbsim/Usb30Packets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCards = 4;
constexpr auto kWarmUp = std::chrono::milliseconds(4000);
constexpr auto kRun = std::chrono::milliseconds(3000);

// One card's transfer of 128 hit blocks of 8 hits, its channels in turn, 1 µs apart from
// hit number first on.
std::vector<uint8_t> HitTransfer(uint32_t cardNo, uint32_t first)
{
    std::vector<uint8_t> transfer;
    for (uint32_t b = 0; b < 128; ++b) {
        usbsim::usb30::HitPacket hits[8];
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t n = first + b * 8 + k;
            hits[k].cardNo = cardNo;
            hits[k].channel = n % 4;
            hits[k].arrival = (n + 1) * 10;
            hits[k].amplitude = 1000;
            hits[k].end = hits[k].arrival + 50;
            hits[k].counts = 12;
            hits[k].sumAbs = 400000;
            hits[k].sumSquares = 900000000ull;
        }
        usbsim::usb30::AppendHitBlock(transfer, hits, 8);
    }
    return transfer;
}

constexpr uint32_t kHitsPerTransfer = 1024;

// A driver whose cards the stage measurements fill themselves.
class StageDrive : public CKEMDrive {
public:
    CHardWare_USB30_16Bit* AddCard(int cardNo)
    {
        auto card = std::make_unique<CHardWare_USB30_16Bit>();
        card->Drive = this;
        card->CardNo = cardNo;
        card->CardState = CKEM_HardWare::kStateSampling;
        CHardWare_USB30_16Bit* p = card.get();
        SetCardSlot(cardNo, std::move(card));
        return p;
    }
};

// Hits per second the card parser alone takes (pushes into its FIFOs included) from 64 KiB
// transfers of hit blocks.
double ParserOnlyRate()
{
    StageDrive drive;
    drive.SetStartTime(LocalSystemTimeNow());
    CHardWare_USB30_16Bit* card = drive.AddCard(1);
    const std::vector<uint8_t> transfer = HitTransfer(1, 0);
    constexpr int kTransfers = 2000;
    const auto start = Clock::now();
    for (int i = 0; i < kTransfers; ++i)
        card->ParseData(transfer.data(), static_cast<uint32_t>(transfer.size()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return double(kHitsPerTransfer) * kTransfers / seconds;
}

// Where a hit's time goes, per hit, each stage on its own and on the thread that runs it
// live: the simulated card making its blocks (the bus), the card parser with its FIFO
// pushes (the data thread), the merge and the write into the recording (both the hit saver).
struct StageCost {
    double SimNs = 0;
    double ParseNs = 0;
    double MergeNs = 0;
    double SaveNs = 0;
};

double SimulatorNsPerHit()
{
    usbsim::Usb30CardOptions options;
    options.cardNo = 1;
    usbsim::SimUsb30Card card(options, nullptr);
    usbsim::Usb30Generator generator;
    generator.hitsPerSecond = -1;
    card.SetGenerator(generator);
    const uint8_t arm[8] = {'W', 0, 0, 0, 0, 0, 0, 1};
    card.BulkOut(0x01, arm, sizeof arm);
    std::vector<uint8_t> buffer(CHardWare_USB30_16Bit::kShortReadBytes);
    const auto start = Clock::now();
    for (int i = 0; i < 2000; ++i)
        card.FillStream(0x82, buffer.data(), static_cast<uint32_t>(buffer.size()));
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return card.HitsSent() > 0 ? ns / double(card.HitsSent()) : 0;
}

// The merge and the save of hits from 4 cards parsed as the data thread parses them, their
// times long past (nothing is held back): merged into memory, then written into a window of
// a recording a stage at a time, as the hit saver does.
void MeasureMergeAndSave(const std::string& folder, StageCost& cost)
{
    constexpr uint32_t kTransfers = 46; // per card: below a FIFO's capacity per channel
    constexpr uint32_t kCount = kCards * kTransfers * kHitsPerTransfer;
    StageDrive drive;
    drive.SetStartTime(LocalSystemTimeNow());
    drive.SetState(1);
    CHardWare_USB30_16Bit* cards[kCards] = {};
    for (int n = 0; n < kCards; ++n) {
        cards[n] = drive.AddCard(n);
        cards[n]->BeginHandOver();
    }
    for (uint32_t t = 0; t < kTransfers; ++t) {
        for (int n = 0; n < kCards; ++n) {
            const std::vector<uint8_t> transfer = HitTransfer(static_cast<uint32_t>(n), t * kHitsPerTransfer);
            cards[n]->ParseData(transfer.data(), static_cast<uint32_t>(transfer.size()));
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    std::vector<HitRecord> memory(kCount + CKEMDrive::kOutputReserve);
    auto start = Clock::now();
    uint32_t taken = 0;
    while (taken < kCount) {
        const int n = drive.GetParamData(memory.data() + taken, kCount + CKEMDrive::kOutputReserve - taken);
        if (n <= 0)
            return;
        taken += static_cast<uint32_t>(n);
    }
    cost.MergeNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCount;

    auto stageStore = std::make_unique<CKEMDataFileManager>();
    CKEMDataFileManager& store = *stageStore;
    tarq_test::DriveState driverState(drive);
    store.SetDriverState(&driverState);
    if (!store.CreateDataFiles(folder, "Stage", 0)) {
        store.SetDriverState(nullptr);
        return;
    }
    uint32_t room = static_cast<uint32_t>(memory.size());
    HitRecord* window = store.MapParamView(0, room, CKEMDataFileManager::kViewWrite);
    if (window != nullptr && room >= memory.size()) {
        constexpr uint32_t kStage = CKEMDriveSaveParamThread::kStageRecords;
        start = Clock::now();
        bool ok = true;
        for (uint32_t done = 0; done < kCount && ok; done += kStage) {
            const uint32_t k = std::min(kStage, kCount - done);
            ok = store.WriteIntoView(window, uint64_t{done} * sizeof(HitRecord), memory.data() + done,
                                     size_t{k} * sizeof(HitRecord)) != 0;
        }
        if (ok)
            cost.SaveNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kCount;
        store.AddParamCount(kCount);
    }
    store.UnmapView(window);
    drive.SetState(0);
    store.CloseAll(1);
    store.SetDriverState(nullptr);
}

void BM_RecordedHitsFrom4Cards(benchmark::State& state)
{
    const double perCard = static_cast<double>(state.range(0));
    const bench_support::BenchRecording recording("tarq_usb30_bench", "Bench", 200, 50, false);

    double parserRate = 0;
    StageCost stages;
    double recordedSeconds = 0;
    uint64_t recorded = 0;
    uint64_t offered = 0;
    int64_t lost = 0;
    for (auto _ : state) {
        const double rate = ParserOnlyRate();
        parserRate += rate;
        stages.ParseNs += 1e9 / rate;
        stages.SimNs += SimulatorNsPerHit();
        MeasureMergeAndSave(recording.Data().string() + "/", stages);

        const bench_support::SimUsb30Cards sim = bench_support::InstallSimUsb30Cards(kCards, perCard);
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
            const uint64_t sentBefore = sim.HitsSent();
            const uint32_t savedBefore = drive.SavedHitCount();
            const auto start = Clock::now();
            std::this_thread::sleep_for(kRun);
            const uint32_t savedAfter = drive.SavedHitCount();
            offered += sim.HitsSent() - sentBefore;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            drive.StopSample(); // every hit the cards sent is saved before it returns
            const uint64_t sent = sim.HitsSent();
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
    // A saver behind at the start of the window records more than is offered in it.
    state.counters["offered_hits_per_second"] =
        benchmark::Counter(recordedSeconds > 0 ? double(offered) / recordedSeconds : 0);
    state.counters["parser_only_hits_per_second"] = benchmark::Counter(parserRate / double(state.iterations()));
    state.counters["hits_lost"] = benchmark::Counter(double(lost));
    // Per hit; at 1 M/s each thread has 1000 ns: the bus (sim), the data thread (parse) and
    // the hit saver (merge + save).
    const double iterations = double(state.iterations());
    state.counters["ns_sim"] = benchmark::Counter(stages.SimNs / iterations);
    state.counters["ns_parse"] = benchmark::Counter(stages.ParseNs / iterations);
    state.counters["ns_merge"] = benchmark::Counter(stages.MergeNs / iterations);
    state.counters["ns_save"] = benchmark::Counter(stages.SaveNs / iterations);
}

// Hits per second per card offered by the simulated cards: 1 million in all, and a rate the
// shared save path of this machine takes without loss.
BENCHMARK(BM_RecordedHitsFrom4Cards)->Arg(250000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace

int main(int argc, char** argv)
{
    return bench_support::RunWithThreadManager(argc, argv);
}
