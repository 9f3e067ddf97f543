// A recording whose hit and waveform numbers pass the 32-bit wrap: made by the generator
// driver through the merge and the real save threads into small pairs, read beside the
// recording and after it was reopened, and replayed to its end.
#include "StoreFixture.h"

#include <atomic>
#include <thread>

#include "HardDrive/KEMDriveReplayThread.h"
#include "KEMCommon/SequenceNumber.h"
#include "RecordChecker.h"
#include "ReplayFixture.h"
#include "support/FirstNumbers.h"
#include "support/GeneratorDrive.h"

using namespace store_test;
using tarq_test::GeneratorDrive;

namespace {

// Hits and waveforms numbered from just below the wrap pass it a few pairs in.
constexpr uint32_t kFirstHit = 0xFFFFFFFFu - 14999;
constexpr uint32_t kFirstWave = 0xFFFFFFFFu - 149;
constexpr uint64_t kHits = 40000;
constexpr uint64_t kWaves = 400;

GeneratorDrive::Plan WrapPlan()
{
    GeneratorDrive::Plan plan;
    plan.Cards = 4;
    plan.HitPeriodNs = 50000;    // 20000 hits a second
    plan.WavePeriodNs = 5000000; // 200 waveforms of 2000 samples a second
    plan.WaveSamples = 2000;
    plan.HitLimit = kHits;
    plan.WaveLimit = kWaves;
    return plan;
}

class SequenceWrapTest : public StoreTest {
protected:
    // Records kHits hits and kWaves waveforms numbered from kFirstHit and kFirstWave in pairs
    // of 1 MiB, checked while they are written; the name of the first hit file.
    std::string Record(const GeneratorDrive::Plan& plan)
    {
        g_SystemConfig.SaveFileMaxSize = 1;
        g_SystemConfig.SaveFileMaxCount = 100;
        g_SystemConfig.SaveFileCycle = 0;
        tarq_test::FirstNumbersScope numbers(kFirstHit, kFirstWave);
        GeneratorDrive drive(plan, store.get());
        EXPECT_EQ(drive.Open(1), plan.Cards);
        store->SetDriverState(&drive.StoreState());
        EXPECT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
        const std::string first = store->GetCurrentFileName();

        // The reader follows once the saved counts stand at the first numbers.
        EXPECT_EQ(drive.StartSample(), 1);
        RecordChecker live(*store, plan, kFirstHit, kFirstWave);
        std::atomic<bool> recording{true};
        std::thread reader([&] {
            while (recording.load()) {
                live.Poll(drive.SavedHitCount(), drive.SavedWaveCount());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // A loaded machine generates more slowly: wait for the volume, not for a time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((drive.GeneratedHits() < kHits || drive.GeneratedWaves() < kWaves) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(drive.WaitUntilSaved(std::chrono::seconds(60)));
        recording = false;
        reader.join();
        // A pair switch the last records set off may still be under way: read on until every
        // saved record is read.
        const auto readBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            live.Poll(drive.SavedHitCount(), drive.SavedWaveCount());
            const bool all = live.Hits() == uint32_t(drive.SavedHitCount() - kFirstHit) &&
                             live.Waves() == uint32_t(drive.SavedWaveCount() - kFirstWave);
            if (all || std::chrono::steady_clock::now() > readBy)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        drive.StopSample();
        pairs = store->GetPairCount();
        store->SetDriverState(nullptr);
        store->CloseAll(1);

        // Every number was saved once: none lost at the wrap, none written over.
        EXPECT_EQ(drive.GeneratedHits(), kHits);
        EXPECT_EQ(drive.GeneratedWaves(), kWaves);
        EXPECT_EQ(drive.SavedHitCount(), static_cast<uint32_t>(kFirstHit + kHits));
        EXPECT_EQ(drive.SavedWaveCount(), static_cast<uint32_t>(kFirstWave + kWaves));
        // In 64 bits the saved count went on past the wrap: 4294952296 + 40000.
        EXPECT_EQ(drive.SavedHitTotal(), 4294992296ull);
        EXPECT_EQ(live.Hits(), kHits);
        EXPECT_EQ(live.Waves(), kWaves);
        EXPECT_EQ(live.Mismatches(), 0);
        return first;
    }

    int pairs = 0;
};

} // namespace

TEST_F(SequenceWrapTest, ARecordingAcrossTheWrapIsSavedSwitchedAndReadWhole)
{
    const GeneratorDrive::Plan plan = WrapPlan();
    const std::string first = Record(plan);
    ASSERT_FALSE(first.empty());

    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    ASSERT_EQ(store->GetPairCount(), pairs);
    EXPECT_EQ(store->Pair(0).ParamStartIndex, kFirstHit);
    EXPECT_EQ(store->Pair(0).WaveStartIndex, kFirstWave);
    int startedAfterWrap = 0;
    for (int i = 1; i < store->GetPairCount(); ++i) {
        const DataFilePair& p = store->Pair(i);
        EXPECT_EQ(p.ParamStartIndex, store->Pair(i - 1).ParamStartIndex + store->Pair(i - 1).ParamCount) << i;
        EXPECT_EQ(p.WaveStartIndex, store->Pair(i - 1).WaveStartIndex + store->Pair(i - 1).WaveCount) << i;
        startedAfterWrap += p.ParamStartIndex < kFirstHit ? 1 : 0;
    }
    // The pairs go on switching after the wrap. A pair is full at 90 % of 1 MiB (3687 hits)
    // and takes at most one more batch of 8192 however late the writer runs: of the 25000
    // hits after the wrap, those beyond the pair that holds it start two pairs at least.
    EXPECT_GE(startedAfterWrap, 2);

    // The readers of a reopened recording, by number from its first.
    RecordChecker after(*store, plan, kFirstHit, kFirstWave);
    after.Poll(static_cast<uint32_t>(kFirstHit + kHits), static_cast<uint32_t>(kFirstWave + kWaves));
    EXPECT_EQ(after.Hits(), kHits);
    EXPECT_EQ(after.Waves(), kWaves);
    EXPECT_EQ(after.Mismatches(), 0);
    EXPECT_TRUE(after.AllWavesOnce(kWaves));

    const CKEMDataFileManager::HeldRecords hits = store->HeldHits();
    const CKEMDataFileManager::HeldRecords waves = store->HeldWaves();
    EXPECT_EQ(hits.First, kFirstHit);
    EXPECT_EQ(hits.End, static_cast<uint32_t>(kFirstHit + kHits));
    EXPECT_EQ(hits.Count, kHits);
    EXPECT_EQ(waves.First, kFirstWave);
    EXPECT_EQ(waves.End, static_cast<uint32_t>(kFirstWave + kWaves));
    EXPECT_EQ(waves.Count, kWaves);
    struct Number {
        uint32_t Asked;
        uint32_t Next;
        uint32_t HeldBelow;
    };
    // 15000 numbers before the wrap, 25000 after it.
    for (const Number& n : {Number{kFirstHit, kFirstHit, 0}, Number{0xFFFFFFFFu, 0xFFFFFFFFu, 14999},
                            Number{0, 0, 15000}, Number{20000, 20000, 35000}, Number{kFirstHit - 5, kFirstHit - 5, 0},
                            Number{30000, 30000, 40000}}) {
        EXPECT_EQ(store->NextHeldHit(n.Asked), n.Next) << n.Asked;
        EXPECT_EQ(store->HeldHitsBelow(n.Asked), n.HeldBelow) << n.Asked;
    }
    store->CloseAll(1);
}

TEST_F(SequenceWrapTest, ARecordingAcrossTheWrapReplaysToItsLastRecords)
{
    const GeneratorDrive::Plan plan = WrapPlan();
    const std::string first = Record(plan);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);

    g_SystemConfig.ReplayParam = 1;
    g_SystemConfig.ReplayWave = 1;
    g_SystemConfig.ReplayWaveToParam = 0;
    replay_test::ReplayTestDrive drive;
    CKEMDriveReplayThread thread;
    thread.SetDriver(&drive);
    thread.SetStore(store.get());
    thread.SetReplayRate(100000);
    const CKEMDataFileManager::HeldRecords hits = store->HeldHits();
    const CKEMDataFileManager::HeldRecords waves = store->HeldWaves();
    thread.SetRanges(hits.First, hits.End, waves.First, waves.End);
    drive.SetState(1);
    drive.ExchangeStartAnnouncement(-1);
    // Every hit reaches the views in order, the ones after the wrap too.
    drive.SetSavedHitCount(kFirstHit);
    uint32_t seen = kFirstHit;
    bool backwards = false;
    for (int pass = 0; pass < 20000 && drive.stops == 0; ++pass) {
        thread.DoWork();
        const uint32_t saved = drive.SavedHitCount();
        backwards = backwards || SeqBefore(saved, seen);
        seen = saved;
    }
    EXPECT_EQ(drive.stops, 1);
    EXPECT_FALSE(backwards);
    EXPECT_EQ(drive.SavedHitCount(), static_cast<uint32_t>(kFirstHit + kHits));
    EXPECT_EQ(drive.SavedWaveCount(), static_cast<uint32_t>(kFirstWave + kWaves));
    EXPECT_EQ(drive.SavedHitTotal(), 4294992296ull);
    thread.ReleasePulsor();
    store->CloseAll(1);
}
