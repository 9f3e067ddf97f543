#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "HardDrive/KEMDriveReplayThread.h"
#include "KEMCommon/ResString.h"
#include "ReplayFixture.h"
#include "Tools/MergeEngine.h"

using namespace replay_test;
using store_test::StoreTest;

namespace {

// The thread's passes are run on the test's own thread, one at a time.
class ReplayThreadTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplayWaveToParam = 0;
        ResetRows(SystemConfig::kRowsAfterLoad);
        thread.SetDriver(&drive);
        thread.SetStore(store.get());
    }
    void TearDown() override
    {
        g_SystemConfig.ReplayWaveToParam = 0;
        ResetRows(SystemConfig::kRowsAtStart);
        thread.ReleasePulsor();
        StoreTest::TearDown();
    }

    // Opens a recording written to order and lets the driver replay it freely.
    void Open(const std::vector<HitRecord>& hits, const std::vector<std::vector<unsigned char>>& waves,
              const std::string& label = "Replay")
    {
        const std::string name = WriteRecording(*store, folder, label, hits, waves);
        ASSERT_FALSE(name.empty());
        // Opened to be written when its hits are recomputed, as the replay driver opens it.
        ASSERT_EQ(store->CreateDataFiles(folder, name, 1, g_SystemConfig.ReplayWaveToParam != 0), 1);
        drive.SetState(1);
        drive.ExchangeStartAnnouncement(-1);
    }

    // Hit-file counters of the first pair cleared, as the driver does before recomputing.
    void ClearRecordedHits()
    {
        std::lock_guard lock(store->GetTableLock());
        store->Pair(0).ParamCount = 0;
    }

    // Passes until the replay has stopped the driver.
    void RunToCompletion()
    {
        for (int pass = 0; pass < 200 && drive.stops == 0; ++pass)
            thread.DoWork();
        ASSERT_EQ(drive.stops, 1);
    }

    std::vector<HitRecord> SavedHits()
    {
        std::vector<HitRecord> hits;
        uint32_t n = drive.SavedHitCount();
        if (n == 0)
            return hits;
        const HitRecord* p = store->MapParamView(0, n, CKEMDataFileManager::kViewRead);
        if (p != nullptr) {
            hits.assign(p, p + n);
            store->UnmapView(p);
        }
        return hits;
    }

    ReplayTestDrive drive;
    CKEMDriveReplayThread thread;
};

} // namespace

TEST(ReplayRate, GivesWholeStepsAndThePauseBetweenThem)
{
    struct Case {
        int rate;
        int clamped;
        uint32_t step;
        uint32_t pauseMs;
    };
    for (const Case& c : {Case{200, 200, 1, 5}, Case{1000, 1000, 1, 1}, Case{2500, 2500, 3, 1}, Case{999, 999, 1, 1},
                          Case{100000, 100000, 100, 1}, Case{0, 1, 1, 1000}, Case{-7, 1, 1, 1000},
                          Case{250000, 100000, 100, 1}}) {
        CKEMDriveReplayThread thread;
        thread.SetReplayRate(c.rate);
        EXPECT_EQ(thread.ReplayRate(), c.clamped) << c.rate;
        EXPECT_EQ(thread.Step(), c.step) << c.rate;
        EXPECT_EQ(thread.PauseMs(), c.pauseMs) << c.rate;
    }
}

TEST(ReplayStepCounter, OnlySingleStepsAreCountedDown)
{
    struct Case {
        int32_t before;
        int32_t after;
    };
    for (const Case& c : {Case{-1, -1}, Case{0, 0}, Case{1, 0}, Case{3, 2}}) {
        ReplayTestDrive drive;
        drive.ExchangeStartAnnouncement(c.before);
        EXPECT_EQ(drive.CountDownReplayStep(), c.before);
        EXPECT_EQ(drive.StartAnnouncement(), c.after) << c.before;
    }
}

TEST_F(ReplayThreadTest, HitsStepBySingleStepsAndRunsToCompletion)
{
    g_SystemConfig.ReplayWave = 0;
    std::vector<HitRecord> hits;
    for (uint64_t i = 0; i < 1000; ++i)
        hits.push_back(Hit(i * 1000));
    Open(hits, {});
    thread.SetRanges(0, 1000, 0, 0);
    ShownMessages messages;

    drive.ExchangeStartAnnouncement(1); // one step
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 400u);
    EXPECT_EQ(drive.StartAnnouncement(), 0);
    thread.DoWork(); // waits for the next command
    EXPECT_EQ(drive.SavedHitCount(), 400u);

    drive.ExchangeStartAnnouncement(-1); // run freely
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 800u);
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 1000u);
    EXPECT_EQ(drive.StartAnnouncement(), -1);
    EXPECT_EQ(drive.stops, 0);
    thread.DoWork();
    EXPECT_EQ(drive.stops, 1);
    EXPECT_EQ(drive.State(), 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{LoadResString(CKEMDriveReplayThread::kStrReplayDone)});
}

// Hits replayed alone go at the chosen rate, whatever waveform step the sheet gave: 20000
// records a second are 20 hits every millisecond step.
TEST_F(ReplayThreadTest, HitsAloneStepAtTheChosenRateWhateverTheWaveformStep)
{
    g_SystemConfig.ReplayWave = 0;
    std::vector<HitRecord> hits;
    for (uint64_t i = 0; i < 1000; ++i)
        hits.push_back(Hit(i * 1000));
    Open(hits, {});
    thread.SetRanges(0, 1000, 0, 0);
    thread.SetReplayRate(20000);
    thread.SetStep(1);
    EXPECT_EQ(thread.PauseMs(), 1u);
    thread.SetPauseMs(0);
    drive.ExchangeStartAnnouncement(-1);
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 20u);
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 40u);
}

TEST_F(ReplayThreadTest, HitsAreReleasedUpTo10msAfterTheWaveformShown)
{
    const uint64_t ms = 1000000;
    Open({Hit(45 * ms), Hit(55 * ms), Hit(61 * ms), Hit(105 * ms)}, {Wave(1, 50 * ms, 100), Wave(1, 100 * ms, 100)});
    thread.SetRanges(0, 4, 0, 2);
    thread.SetStep(1);
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 2u);
    EXPECT_EQ(drive.SavedWaveCount(), 1u);
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 4u);
    EXPECT_EQ(drive.SavedWaveCount(), 2u);
}

// Two recordings 16.8 s apart merged into one pair replay in step: each step shows one more
// waveform and the hits up to 10 ms after it, across the join. A's hits go on after its
// last waveform; B's times continue A's, so they wait for B's waveforms.
TEST_F(ReplayThreadTest, AMergedPairOfTwoRecordingsReplaysInStepAcrossTheJoin)
{
    const uint64_t ms = 1000000;
    auto record = [&](const std::string& label, const SYSTEMTIME& start, const std::vector<uint64_t>& hitMs,
                      const std::vector<uint64_t>& waveMs) {
        std::vector<HitRecord> hits;
        for (uint64_t t : hitMs) {
            hits.push_back(Hit(t * ms));
            AddNanosecondsToSystemTime(&hits.back().wallClock, &start, t * ms);
        }
        std::vector<std::vector<unsigned char>> waves;
        for (uint64_t t : waveMs) {
            waves.push_back(Wave(1, t * ms, 100));
            AddNanosecondsToSystemTime(&reinterpret_cast<WaveRecord*>(waves.back().data())->wallClock, &start, t * ms);
        }
        const std::string name = WriteRecording(*store, folder, label, hits, waves);
        // Each recording its own tick: the next one starts in another millisecond.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return folder + name.substr(0, name.rfind('.'));
    };
    const std::string a = record("A", SYSTEMTIME{2026, 12, 1, 14, 8, 0, 0, 0}, {11, 501, 900, 1500}, {10, 500});
    const std::string b = record("B", SYSTEMTIME{2026, 12, 1, 14, 8, 0, 16, 800}, {11, 501}, {10, 500});
    std::atomic<int> cancel{0};
    tools::IMergeObserver quiet;
    ASSERT_EQ(tools::CMergeEngine(cancel).Run({a + ".aed", b + ".aed"}, quiet).Outcome, tools::MergeOutcome::Completed);
    const tools::MergeResult merged = tools::CMergeEngine(cancel).Run({a + ".pra", b + ".pra"}, quiet);
    ASSERT_EQ(merged.Outcome, tools::MergeOutcome::Completed);
    const std::string name = merged.OutputPath.substr(folder.size());
    ASSERT_EQ(store->CreateDataFiles(folder, name, 1), 1);
    drive.SetState(1);
    drive.ExchangeStartAnnouncement(-1);
    thread.SetRanges(0, 6, 0, 4);
    thread.SetStep(1);
    // Waveforms at 10, 500, 16810 and 17300 ms; hits at 11, 501, 900, 1500, 16811, 17301 ms.
    const std::vector<std::pair<uint32_t, uint32_t>> steps{{1, 1}, {2, 2}, {5, 3}, {6, 4}};
    for (const auto& [hits, waves] : steps) {
        thread.DoWork();
        EXPECT_EQ(drive.SavedHitCount(), hits) << "at " << waves << " waveforms";
        EXPECT_EQ(drive.SavedWaveCount(), waves);
    }
}

TEST_F(ReplayThreadTest, AWindowOfMoreHitsThanABufferGoesInOneStep)
{
    const uint64_t ms = 1000000;
    std::vector<HitRecord> hits;
    for (uint64_t i = 0; i < 2500; ++i)
        hits.push_back(Hit(5 * ms + i * 1000));
    hits.push_back(Hit(30 * ms));
    Open(hits, {Wave(1, 5 * ms, 100), Wave(1, 40 * ms, 100)});
    thread.SetRanges(0, 2501, 0, 2);
    thread.SetStep(1);
    thread.DoWork();
    EXPECT_EQ(drive.SavedHitCount(), 2500u);
    EXPECT_EQ(drive.SavedWaveCount(), 1u);
}

TEST_F(ReplayThreadTest, SeekMovesBothCursorsBetweenPasses)
{
    const uint64_t ms = 1000000;
    std::vector<HitRecord> hits;
    std::vector<std::vector<unsigned char>> waves;
    for (uint64_t i = 0; i < 20; ++i) {
        hits.push_back(Hit(i * 10 * ms));
        waves.push_back(Wave(1, i * 10 * ms, 100));
    }
    Open(hits, waves);
    thread.SetRanges(0, 20, 0, 20);
    thread.SetStep(1);
    thread.DoWork();
    thread.MoveTo(15, 15); // a tag at hit 15 and waveform 15
    thread.DoWork();
    EXPECT_EQ(drive.SavedWaveCount(), 16u);
    EXPECT_EQ(drive.SavedHitCount(), 17u); // up to 10 ms after waveform 15
}

TEST_F(ReplayThreadTest, RecomputedHitsReachTheHitFileInTimeOrderNumberedFromZero)
{
    const uint64_t ms = 1000000;
    SetRecomputeRows(8, 1000);
    g_SystemConfig.ReplayWaveToParam = 1;
    // Two channels, each in its own time order, interleaved out of order between them.
    std::vector<std::vector<unsigned char>> waves;
    for (uint64_t i = 0; i < 30; ++i) {
        waves.push_back(Wave(1, (10 + 40 * i) * ms, 1000, 300));
        waves.push_back(Wave(6, (5 + 40 * i) * ms, 1000, 300));
    }
    Open({}, waves);
    ClearRecordedHits();
    thread.SetRanges(0, 0, 0, static_cast<uint32_t>(waves.size()));
    thread.SetStep(7);
    RunToCompletion();

    const std::vector<HitRecord> hits = SavedHits();
    ASSERT_EQ(hits.size(), waves.size());
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].sequence, i);
        if (i > 0) {
            EXPECT_LT(hits[i - 1].arrivalNs, hits[i].arrivalNs);
        }
    }
    EXPECT_EQ(hits.front().channel, 6);
    EXPECT_EQ(hits.front().arrivalNs, 5 * ms + 300 * 1000);
    EXPECT_EQ(store->Pair(0).ParamCount, hits.size());
    EXPECT_FALSE(thread.HasPulsor());
}

// A first pair whose hit file already holds more than 4,000,000,000 bytes of recomputed hits:
// the recomputation stops before the file reaches 4 GiB, and the stop names that, not a full
// disk, as its reason.
TEST_F(ReplayThreadTest, ARecomputationWhoseHitFileWouldReach4GiBStopsAndSaysWhy)
{
    tarq_test::FakeUiDispatcher ui;
    SetRecomputeRows(8, 1000);
    g_SystemConfig.ReplayWaveToParam = 1;
    std::vector<std::vector<unsigned char>> waves;
    for (uint64_t i = 0; i < 4; ++i)
        waves.push_back(Wave(1, (10 + 40 * i) * 1000000, 1000, 300));
    Open({}, waves);
    {
        std::lock_guard lock(store->GetTableLock());
        store->Pair(0).ParamCount = 15625000;
    }
    thread.SetRanges(0, 0, 0, static_cast<uint32_t>(waves.size()));
    for (int pass = 0; pass < 200 && drive.stops == 0 && events.Posted().empty(); ++pass) {
        thread.DoWork();
        ui.Send([] {}, std::chrono::milliseconds(5000));
    }
    EXPECT_EQ(events.Posted(), (std::vector<std::pair<int, int>>{{kEventStorageStopped, kStrHitFileLimit}}));
    std::lock_guard lock(store->GetTableLock());
    store->Pair(0).ParamCount = 0;
}

TEST_F(ReplayThreadTest, PulsorGetsExactlyItsConfiguredLength)
{
    const uint64_t ms = 1000000;
    SetRecomputeRows(4, 1000);
    g_SystemConfig.ReplayWaveToParam = 1;
    struct Case {
        uint32_t samples;
        uint32_t burstAt;
        size_t hits;
    };
    // Shorter records are padded, longer ones cut: a burst behind the configured length is
    // never seen.
    for (const Case& c : {Case{600, 300, 1}, Case{1500, 500, 1}, Case{1500, 1200, 0}}) {
        SCOPED_TRACE(c.samples * 10000 + c.burstAt);
        Open({}, {Wave(1, 10 * ms, c.samples, c.burstAt), Wave(1, 100 * ms, 1000)},
             "Length" + std::to_string(c.samples) + "x" + std::to_string(c.burstAt));
        ClearRecordedHits();
        drive.SetSavedHitCount(0);
        drive.stops = 0;
        thread.SetRanges(0, 0, 0, 2);
        RunToCompletion();
        EXPECT_EQ(SavedHits().size(), c.hits);
        store->CloseAll(1);
    }
}

// 200 waveforms of 1000 samples (2048 bytes) with one burst each; damage passes over the
// damaged ones alone, and every other waveform gives its hit.
TEST_F(ReplayThreadTest, DamagedWaveformIsPassedOver)
{
    const uint64_t ms = 1000000;
    SetRecomputeRows(4, 1000);
    g_SystemConfig.ReplayWaveToParam = 1;
    std::vector<std::vector<unsigned char>> waves;
    for (uint64_t i = 0; i < 200; ++i)
        waves.push_back(Wave(1, (10 + 40 * i) * ms, 1000, 300));
    struct Case {
        const char* name;
        uint64_t offset; // into the records
        std::vector<char> bytes;
        std::vector<uint64_t> refused;
    };
    const uint32_t huge = CKEMDriveReplayThread::kMaxWaveSamples + 1000;
    std::vector<char> hugeCount(4);
    std::memcpy(hugeCount.data(), &huge, 4);
    const uint32_t longer = 1000 + 52;
    std::vector<char> longCount(4);
    std::memcpy(longCount.data(), &longer, 4);
    const std::vector<Case> cases = {
        // Waveform 1 claims more samples than any record can hold, though its bytes would
        // still lie within the file.
        {"huge count", waves[0].size() + offsetof(WaveRecord, sampleCount), hugeCount, {1}},
        // A page of zeros holding the headers of waveforms 100 and 101, before the counted end.
        {"zeroed page", 100 * waves[0].size(), std::vector<char>(4096, 0), {100, 101}},
        // Waveform 1 reads 52 samples too many, over the start of waveform 2.
        {"long count", waves[0].size() + offsetof(WaveRecord, sampleCount), longCount, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = WriteRecording(*store, folder, std::string("Replay") + std::to_string(&c - cases.data()), {}, waves);
        ASSERT_FALSE(name.empty());
        const std::string aed = folder + name.substr(0, name.size() - 3) + "aed";
        const int fd = ::open(aed.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, c.bytes.data(), c.bytes.size(), static_cast<off_t>(0x20000 + c.offset)),
                  static_cast<ssize_t>(c.bytes.size()));
        ::close(fd);
        // The check of the rows before a recomputation reads the records that check out.
        EXPECT_EQ(CKEMDriveReplayThread::WavesFitRows(aed), CKEMDriveReplayThread::RowsFit::Whole);

        ASSERT_EQ(store->CreateDataFiles(folder, name, 1, true), 1);
        EXPECT_EQ(store->Pair(0).WaveCount, 200u);
        ClearRecordedHits();
        drive.SetState(1);
        drive.SetSavedHitCount(0);
        drive.stops = 0;
        drive.ExchangeStartAnnouncement(-1);
        thread.SetRanges(0, 0, 0, std::max<uint32_t>(2, store->Pair(0).WaveCount));
        thread.SetStep(100);
        RunToCompletion();
        const std::vector<HitRecord> hits = SavedHits();
        std::vector<uint64_t> expected;
        for (uint64_t i = 0; i < 200; ++i)
            if (std::find(c.refused.begin(), c.refused.end(), i) == c.refused.end())
                expected.push_back((10 + 40 * i) * ms + 300 * 1000);
        std::vector<uint64_t> got;
        for (const HitRecord& h : hits)
            got.push_back(h.arrivalNs);
        EXPECT_EQ(got, expected);
        store->CloseAll(1);
    }
}

// A recording whose program was killed: three pairs of 4, 5 and 3 waveforms, each waveform
// file ending in zeros behind its records. Every waveform gives its burst's hit, the first
// of each later pair too: 12 hits, whatever the step.
TEST_F(ReplayThreadTest, AKilledRecordingOfSeveralPairsRecomputesEveryWaveform)
{
    const uint64_t ms = 1000000;
    SetRecomputeRows(4, 1000);
    g_SystemConfig.ReplayWaveToParam = 1;
    const std::vector<uint32_t> perPair = {4, 5, 3};
    ASSERT_EQ(store->CreateDataFiles(folder, "Killed", 0), 1);
    const std::string first = store->GetCurrentFileName();
    std::vector<std::string> waveFiles;
    uint32_t k = 0;
    for (size_t pair = 0; pair < perPair.size(); ++pair) {
        if (pair > 0) {
            // Both writers find the pair full by its hits, as the store counts them.
            driver.savedHits = 4000;
            ASSERT_TRUE(store->IsCurrentFileFull());
            ASSERT_TRUE(store->IsCurrentFileFull());
            ASSERT_EQ(store->SwitchToNextFilePair(), 1);
            driver.savedHits = 0;
        }
        const std::string hitFile = store->GetCurrentFileName();
        waveFiles.push_back(folder + hitFile.substr(0, hitFile.size() - 3) + "aed");
        for (uint32_t j = 0; j < perPair[pair]; ++j, ++k) {
            std::vector<unsigned char> wave = Wave(1, (10 + 40 * uint64_t{k}) * ms, 1000, 300);
            uint32_t bytes = static_cast<uint32_t>(wave.size());
            void* p = store->MapWaveView(k, bytes, CKEMDataFileManager::kViewWrite);
            ASSERT_NE(p, nullptr);
            std::memcpy(p, wave.data(), wave.size());
            static_cast<WaveRecord*>(p)->index = k;
            store->CommitWaveRecords(p, static_cast<uint32_t>(wave.size()), 1);
            store->UnmapView(p);
        }
    }
    ASSERT_EQ(store->GetPairCount(), 3);
    store->CloseAll(1);
    for (const std::string& aed : waveFiles)
        std::filesystem::resize_file(aed, std::filesystem::file_size(aed) + (1u << 20));

    for (const uint32_t step : {1u, 100u}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(store->CreateDataFiles(folder, first, 1, true), 1);
        ASSERT_EQ(store->GetPairCount(), 3);
        ClearRecordedHits();
        drive.SetState(1);
        drive.SetSavedHitCount(0);
        drive.stops = 0;
        drive.ExchangeStartAnnouncement(-1);
        thread.SetRanges(0, 0, 0, k);
        thread.SetStep(step);
        RunToCompletion();
        // Read from the first pair's hit file, where the recomputation writes them: the pairs
        // made here hold no hits of their own to number on from.
        ASSERT_EQ(drive.SavedHitCount(), 12u);
        std::vector<HitRecord> hits(12);
        ASSERT_EQ(::pread(store->Pair(0).ParamFile, hits.data(), hits.size() * sizeof(HitRecord), recording_file::kDataOffset),
                  static_cast<ssize_t>(hits.size() * sizeof(HitRecord)));
        for (size_t i = 0; i < hits.size(); ++i)
            EXPECT_EQ(hits[i].arrivalNs, (10 + 40 * i) * ms + 300 * 1000) << i;
        store->CloseAll(1);
    }
}

// Hit k and waveform k at k x 10 ms; the first waveform does not check out. Before any
// waveform was shown, at the start or after a seek, the hits have nothing to be timed by:
// they wait for the first waveform that reads, while the damaged one is passed over at the
// step's pace.
TEST_F(ReplayThreadTest, AReplayStartingOnADamagedWaveformKeepsItsHitsWithTheWaveforms)
{
    const uint64_t ms = 1000000;
    struct Case {
        const char* damage;
        uint32_t offset; // into the first record
        uint32_t value;
    };
    for (const Case& c : {Case{"Sync", offsetof(WaveRecord, sync), 0x12345678u},
                          Case{"Samples", offsetof(WaveRecord, sampleCount), CKEMDriveReplayThread::kMaxWaveSamples + 1}}) {
        SCOPED_TRACE(c.damage);
        std::vector<HitRecord> hits;
        std::vector<std::vector<unsigned char>> waves;
        for (uint64_t i = 0; i < 20; ++i) {
            hits.push_back(Hit(i * 10 * ms));
            waves.push_back(Wave(1, i * 10 * ms, 100));
        }
        const std::string name = WriteRecording(*store, folder, std::string("Damaged") + c.damage, hits, waves);
        ASSERT_FALSE(name.empty());
        const std::string aed = folder + name.substr(0, name.size() - 3) + "aed";
        const int fd = ::open(aed.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, &c.value, 4, 0x20000 + c.offset), 4);
        ::close(fd);
        ASSERT_EQ(store->CreateDataFiles(folder, name, 1), 1);
        ASSERT_EQ(store->Pair(0).WaveCount, 20u);
        drive.SetState(1);
        drive.SetSavedHitCount(0);
        drive.SetSavedWaveCount(0);
        drive.ExchangeStartAnnouncement(-1);
        thread.SetRanges(0, 20, 0, 20);
        thread.SetStep(1);

        // The damaged waveform 0 is passed over; no hit goes yet.
        thread.DoWork();
        EXPECT_EQ(drive.SavedWaveCount(), 1u);
        EXPECT_EQ(drive.SavedHitCount(), 0u);
        // Waveform 1 at 10 ms is shown with the hits up to 20 ms: those at 0, 10 and 20 ms.
        thread.DoWork();
        EXPECT_EQ(drive.SavedWaveCount(), 2u);
        EXPECT_EQ(drive.SavedHitCount(), 3u);
        // Then one waveform and one hit a step: waveform 2 at 20 ms, the hit at 30 ms.
        thread.DoWork();
        EXPECT_EQ(drive.SavedWaveCount(), 3u);
        EXPECT_EQ(drive.SavedHitCount(), 4u);
        // A seek (a tag) back onto the damaged waveform starts the same way again.
        thread.MoveTo(0, 0);
        thread.DoWork();
        EXPECT_EQ(drive.SavedWaveCount(), 1u);
        thread.DoWork();
        EXPECT_EQ(drive.SavedWaveCount(), 2u);
        EXPECT_EQ(drive.SavedHitCount(), 3u);
        store->CloseAll(1);
    }
}

TEST(ReplayPulsorConfig, ChannelConfigurationFollowsTheSettingsRow)
{
    ExParamConfig ex;
    struct FilterCase {
        uint32_t lowPass, highPass, freq;
        uint32_t on, type, upper, lower;
    };
    for (const FilterCase& c : {FilterCase{400, 100, 10000, 1, 3, 400, 100}, FilterCase{400, 100, 500, 1, 3, 225, 100},
                                FilterCase{100, 400, 10000, 1, 4, 400, 100}, FilterCase{0, 0, 10000, 0, 0, 0, 0},
                                FilterCase{0, 300, 10000, 1, 4, 300, 1}, FilterCase{300, 0, 10000, 1, 3, 300, 1}}) {
        CChannelConfigGridRow row;
        row.DigFilterLow = c.lowPass;
        row.DigFilterHigh = c.highPass;
        row.SampleFreq = c.freq;
        const PulsorChannelCfg cfg = CKEMDriveReplayThread::ChannelCfgOfRow(row, ex);
        EXPECT_EQ(cfg.FilterOn, c.on) << c.lowPass << "/" << c.highPass;
        EXPECT_EQ(cfg.FilterType, c.type) << c.lowPass << "/" << c.highPass;
        EXPECT_EQ(cfg.FilterUpper, c.upper) << c.lowPass << "/" << c.highPass << "@" << c.freq;
        EXPECT_EQ(cfg.FilterLower, c.lower) << c.lowPass << "/" << c.highPass;
    }

    struct CodeCase {
        uint32_t high, low, analog;
    };
    for (const CodeCase& c : {CodeCase{0, 0, 1}, CodeCase{0, 3, 4}, CodeCase{1, 1, 5}, CodeCase{1, 3, 7}, CodeCase{2, 2, 8},
                              CodeCase{2, 3, 9}, CodeCase{3, 0, 10}, CodeCase{1, 0, 0}, CodeCase{0, 4, 0}}) {
        CChannelConfigGridRow row;
        row.FilterHigh = c.high;
        row.FilterLow = c.low;
        EXPECT_EQ(CKEMDriveReplayThread::ChannelCfgOfRow(row, ex).AnalogFilter, c.analog) << c.high << "," << c.low;
    }
    for (auto [gain, code] : {std::pair{1u, 4u}, {2u, 3u}, {3u, 1u}, {0u, 5u}, {4u, 5u}}) {
        CChannelConfigGridRow row;
        row.Gain = gain;
        EXPECT_EQ(CKEMDriveReplayThread::ChannelCfgOfRow(row, ex).GainCode, code) << gain;
    }

    struct ModeCase {
        uint32_t workMode, on, setting0, setting1;
    };
    for (const ModeCase& c : {ModeCase{48, 0, 3, 0}, ModeCase{1 | 4, 1, 1, 45}, ModeCase{2 | 4 | 16, 1, 3, 0}, ModeCase{1, 1, 3, 0}}) {
        CChannelConfigGridRow row;
        row.ParamThreashold = 45;
        ex.Spectrum.WorkMode = c.workMode;
        const PulsorChannelCfg cfg = CKEMDriveReplayThread::ChannelCfgOfRow(row, ex);
        EXPECT_EQ(cfg.BandPowerOn, c.on) << c.workMode;
        EXPECT_EQ(cfg.SpectrumSetting[0], c.setting0) << c.workMode;
        EXPECT_EQ(cfg.SpectrumSetting[1], c.setting1) << c.workMode;
    }

    CChannelConfigGridRow row;
    row.ChannelId = 17;
    row.PreSampleLength = 0;
    row.IsStreaming = 1;
    row.Spectrum.WinType = 3;
    const PulsorChannelCfg cfg = CKEMDriveReplayThread::ChannelCfgOfRow(row, ex);
    EXPECT_EQ(cfg.Channel, 17u);
    EXPECT_EQ(cfg.SamplingMode, 1u);
    EXPECT_EQ(cfg.SpectrumSetting[2], 4u);
    EXPECT_EQ(cfg.Reserved112 + cfg.Reserved116, 2u);
    EXPECT_EQ(cfg.BandCount, 5u);
}
