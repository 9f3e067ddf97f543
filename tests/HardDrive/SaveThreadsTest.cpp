/*
 * Checks the two writers that take hits and waveforms from the driver's queues into the file pairs
 * of a recording. Except in the last test, DoWork is called directly, one pass at a time, so the
 * passes that a window, a back-off or a switch takes can be counted. A writer needs its store and
 * driver set first, and saves through a window in the current pair. Both writers share the store's
 * pairs, so a switch made by one moves the other too. Stop events are compared after the fake UI
 * dispatcher has been drained. The last test records from the running generator while another
 * thread reads along.
 */
#include "StoreFixture.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "HardDrive/KEMDriveSaveParamThread.h"
#include "HardDrive/KEMDriveSaveWaveThread.h"
#include "KEMCommon/Log.h"
#include "RecordChecker.h"
#include "support/GeneratorDrive.h"
#include "support/TempFolder.h"

using namespace store_test;
using namespace recording_file;
using tarq_test::GeneratorDrive;
using store_test::RecordChecker;

namespace {

GeneratorDrive::Plan QuietPlan()
{
    GeneratorDrive::Plan plan;
    plan.HitPeriodNs = 0;
    plan.WavePeriodNs = 0;
    return plan;
}

// Sends an empty task and waits up to 5 s for it, so that notices a writer's pass left with the
// dispatcher are handled before a test looks at the posted events.
void Drain(tarq_test::FakeUiDispatcher& ui)
{
    ui.Send([] {}, std::chrono::milliseconds(5000));
}

// Calls made to FailFromThird so far. The count outlives a test, so a test sets it to 0 before
// installing the function.
std::atomic<int> g_preallocations{0};

int FailFromThird(int fd, uint64_t length)
{
    // fetch_add gives the count before this call: the first two calls see 0 and 1 and allocate,
    // the third sees 2 and fails. The error is the return value, as with posix_fallocate, not
    // errno.
    if (g_preallocations.fetch_add(1) >= 2)
        return ENOSPC;
    return ::posix_fallocate(fd, 0, static_cast<off_t>(length));
}

} // namespace

TEST_F(StoreTest, SaveThreadsIdleWhileTheDriverIsNotSampling)
{
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    GeneratorDrive drive(QuietPlan(), store.get());
    drive.Open(1);
    CKEMDriveSaveParamThread hits;
    CKEMDriveSaveWaveThread waves;
    EXPECT_EQ(hits.Start(), 0); // no driver
    for (CKEMDriveSaveThread* t : {static_cast<CKEMDriveSaveThread*>(&hits), static_cast<CKEMDriveSaveThread*>(&waves)}) {
        t->SetStore(store.get());
        t->SetDriver(&drive);
        // A pass with nothing to do has to sleep, here at least 50 ms, or an idle writer would
        // spin on its loop.
        const auto before = std::chrono::steady_clock::now();
        t->DoWork();
        EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
        EXPECT_FALSE(t->HasWindow());
    }
}

TEST_F(StoreTest, HitWindowHalvesUntilTheStoreCanGiveIt)
{
    // A pair of 1 MiB nominal size has room for about 413000 hits.
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    GeneratorDrive drive(QuietPlan(), store.get());
    drive.Open(1);
    drive.SetState(1);
    store->SetDriverState(&drive.StoreState());
    CKEMDriveSaveParamThread hits;
    hits.SetStore(store.get());
    hits.SetDriver(&drive);
    hits.DoWork();
    EXPECT_EQ(hits.WindowSize(), 500000u);
    EXPECT_FALSE(hits.HasWindow());
    // A pass that gets no window leaves half the size for the next one. 500000 hits are more than
    // the 413000 there is room for, so this pass leaves 250000, which the third pass gets and
    // keeps.
    hits.DoWork();
    EXPECT_EQ(hits.WindowSize(), 250000u);
    hits.DoWork();
    EXPECT_TRUE(hits.HasWindow());
    EXPECT_EQ(hits.WindowSize(), 250000u);
    hits.Detach();
    EXPECT_FALSE(hits.HasWindow());
    drive.SetState(0);
}

TEST_F(StoreTest, SaveThreadBacksOffAndStopsAcquisitionWhenNoWindowComes)
{
    tarq_test::FakeUiDispatcher ui;
    // No recording is open: no window can be had.
    GeneratorDrive drive(QuietPlan(), store.get());
    drive.Open(1);
    drive.SetState(1);
    CKEMDriveSaveWaveThread waves;
    waves.SetStore(store.get());
    waves.SetDriver(&drive);
    waves.SetBackOff(std::chrono::milliseconds(2), 5);
    for (int pass = 0; pass < 3; ++pass) // halving passes go on at once
        waves.DoWork();
    // Three refused passes halve the size three times, hence an eighth of the full window.
    EXPECT_EQ(waves.WindowSize(), CKEMDriveSaveWaveThread::kWindowBytes / 8);
    const auto before = std::chrono::steady_clock::now();
    // The window is now small enough that refused passes wait instead of halving: 12 passes of at
    // least 2 ms make the 24 ms below. They run on past the limit of 5 given to SetBackOff, yet a
    // single stop event may be posted.
    for (int pass = 0; pass < 12; ++pass)
        waves.DoWork();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(24));
    Drain(ui);
    EXPECT_EQ(events.Posted(), (std::vector<std::pair<int, int>>{{kEventStorageStopped, kStrStorageFull}}));
    drive.SetState(0);
    // Under the waveform thread's name, not that of the code it shares with the hit thread.
    LogChannel0().Flush();
    EXPECT_NE(tarq_test::ReadFile(LogChannel0().CurrentPath())
                  .find("acquisition is stopped [HardDrive/KEMDriveSaveWaveThread "),
              std::string::npos);
}

// A writer that gets no window because no descriptor is left for its view stops the
// recording with that reason, as a pair that cannot be created does: storage is not it.
TEST_F(StoreTest, AWriterLeftWithoutADescriptorStopsWithTheReason)
{
    tarq_test::FakeUiDispatcher ui;
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    GeneratorDrive drive(QuietPlan(), store.get());
    drive.Open(1);
    drive.SetState(1);
    store->SetDriverState(&drive.StoreState());
    CKEMDriveSaveWaveThread waves;
    waves.SetStore(store.get());
    waves.SetDriver(&drive);
    waves.SetBackOff(std::chrono::milliseconds(2), 5);
    struct rlimit kept {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
    {
        // Every descriptor number the limit allows is taken.
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lowestFree, 0);
        ::close(lowestFree);
        struct rlimit none = kept;
        // open returns the lowest free number, and the limit is one above the highest number
        // allowed. If 12 is free, a limit of 12 allows 0 to 11, all in use, so the next descriptor
        // fails with EMFILE while those already open keep working. Just the soft limit is lowered,
        // so it can be raised again without privileges.
        none.rlim_cur = static_cast<rlim_t>(lowestFree);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        for (int pass = 0; pass < 15; ++pass)
            waves.DoWork();
        // Put back before anything else runs, since the log, the store and the test itself need
        // descriptors again.
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &kept), 0);
    }
    EXPECT_FALSE(waves.HasWindow());
    Drain(ui);
    EXPECT_EQ(events.Posted(), (std::vector<std::pair<int, int>>{{kEventStorageStopped, kStrStorageFull}}));
    // The message is the same as for a full disk; the error number passed along with the event
    // tells the two apart.
    EXPECT_EQ(events.Values(), (std::vector<intptr_t>{EMFILE}));
    drive.SetState(0);
}

TEST_F(StoreTest, FailingSwitchPostsStorageFull)
{
    tarq_test::FakeUiDispatcher ui;
    g_preallocations = 0;
    // Has to be in place before the recording is created: the first pair uses up the calls that
    // succeed, so the failure falls on the switch to the second pair.
    CKEMDataFileManager::SetPreallocateFunction(FailFromThird);
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    GeneratorDrive drive(QuietPlan(), store.get());
    drive.Open(1);
    drive.SetState(1);
    store->SetDriverState(&drive.StoreState());
    {
        std::lock_guard lock(store->GetTableLock());
        store->Pair(0).ParamCount = 5000; // past 90 % of 1 MiB
    }
    // Keeps the driver's count of saved hits in line with the 5000 entered in the pair. At 256
    // bytes a hit that is 1280000 bytes, against a threshold of about 943718.
    drive.SetSavedHitCount(5000);
    CKEMDriveSaveParamThread hits;
    hits.SetStore(store.get());
    hits.SetDriver(&drive);
    // Taken now because the failed switch closes the recording, and the file is looked up by this
    // name afterwards.
    const std::string first = store->GetCurrentFileName();
    const int layoutSaves = layout.saves.load();
    for (int pass = 0; pass < 3; ++pass)
        hits.DoWork();
    EXPECT_FALSE(hits.HasWindow());
    // A failed switch closes the whole recording; the full pair does not stay open for more hits.
    EXPECT_EQ(store->GetPairCount(), 0);
    // The recording was closed on the writer's thread: final counters, no layout read there.
    EXPECT_EQ(layout.saves.load(), layoutSaves);
    DataFilePair h;
    ASSERT_TRUE(CountersOf(folder + first, h));
    EXPECT_EQ(h.ParamCount, 5000u);
    Drain(ui);
    EXPECT_EQ(events.Posted(), (std::vector<std::pair<int, int>>{{kEventStorageStopped, kStrStorageFull}}));
    drive.SetState(0);
}

// The wave-save thread holds its window in the full pair while the hit-save thread switches
// without it; its next passes leave that window and go on in the new pair.
TEST_F(StoreTest, SaveThreadLateForASwitchGoesOnInTheNewPair)
{
    // The smallest count that fills a pair: 3687 hits are 943872 bytes, just over the 943718 of
    // 0.9 MiB, while 3686 would be 943616 and fall short.
    constexpr uint32_t kHitsToFill = 3687; // 3687 x 256 >= 0.9 MiB
    g_SystemConfig.SaveFileMaxCount = 10;
    // With no wait, the hit writer switches even though the waveform writer still holds its
    // window, which is the case under test.
    store->SetSwitchWait(std::chrono::milliseconds(0));
    GeneratorDrive::Plan plan = QuietPlan();
    plan.Cards = 1;
    plan.HitPeriodNs = 1000;
    plan.WavePeriodNs = 1000;
    GeneratorDrive drive(plan, store.get());
    drive.Open(1);
    // An hour into the acquisition: the merge holds no hit back.
    const SYSTEMTIME start{2026, 3, 0, 2, 8, 0, 0, 0};
    int64_t runMs = 0;
    // The clock reads runMs by reference, so setting the variable later moves the driver's time.
    // It stands at 0 when the start time is set and jumps an hour afterwards.
    drive.SetRunClock([&runMs] { return runMs; });
    drive.SetStartTime(start);
    runMs = 3600 * 1000;
    drive.SetState(1);
    store->SetDriverState(&drive.StoreState());
    ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    CKEMDriveSaveParamThread hits;
    CKEMDriveSaveWaveThread waves;
    for (CKEMDriveSaveThread* t : {static_cast<CKEMDriveSaveThread*>(&hits), static_cast<CKEMDriveSaveThread*>(&waves)}) {
        t->SetStore(store.get());
        t->SetDriver(&drive);
    }
    CKEM_HardWare* card = drive.CardSlot(0);
    uint64_t pushedHits = 0;
    uint64_t pushedWaves = 0;
    std::vector<unsigned char> wave(WaveRecordSize(plan.WaveSamples));
    // Queues n hits and runs passes until all are saved, 20 at most, as a pass may go to getting a
    // window instead of saving. pushedHits runs on over all calls, so it is compared with the
    // driver's total and not with n. Channels count from 1, the queues from 0.
    auto saveHits = [&](uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
            const HitRecord h = GeneratorDrive::MakeHit(pushedHits++, plan);
            card->ParamFIFO[h.channel - 1].Push(h, 0);
        }
        for (int pass = 0; pass < 20 && drive.SavedHitCount() < pushedHits; ++pass)
            hits.DoWork();
        return drive.SavedHitCount() == pushedHits;
    };
    auto saveWaves = [&](uint32_t n) {
        for (uint32_t k = 0; k < n; ++k) {
            GeneratorDrive::MakeWave(pushedWaves++, plan, wave.data());
            card->WaveFIFO.Push(*reinterpret_cast<const WaveRecord*>(wave.data()));
        }
        for (int pass = 0; pass < 20 && drive.SavedWaveCount() < pushedWaves; ++pass)
            waves.DoWork();
        return drive.SavedWaveCount() == pushedWaves;
    };

    // The waveforms go first so that their writer already has a window in the first pair when the
    // hits fill it.
    ASSERT_TRUE(saveWaves(3));
    ASSERT_TRUE(saveHits(kHitsToFill));
    ASSERT_TRUE(waves.HasWindow());
    hits.DoWork(); // finds the pair full and switches without waiting
    ASSERT_EQ(store->GetPairCount(), 2);
    // The waveform writer still holds its old window here; the 20 passes allowed leave room for
    // giving it up and getting one in the second pair.
    ASSERT_TRUE(saveWaves(4));
    ASSERT_TRUE(saveHits(10));
    EXPECT_EQ(store->Pair(0).WaveCount, 3u);
    EXPECT_EQ(store->Pair(1).WaveCount, 4u);

    drive.SetState(0);
    // Both windows are given up before the store closes the files they lie in.
    hits.Detach();
    waves.Detach();
    ASSERT_EQ(store->CloseAll(1), 1);
    ExpectHeadersCountTheRecords("VornData", kHitsToFill + 10, 7);
}


// About two and a half seconds of acquisition stand for the ten of a real run: the pairs
// are 1 MiB, so the recording still runs over many of them.
TEST_F(StoreTest, RecordingEndToEndFromTheGeneratorDriver)
{
    g_SystemConfig.SaveFileMaxCount = 100;
    g_SystemConfig.SaveFileCycle = 0;
    GeneratorDrive::Plan plan;
    plan.Cards = 4;
    plan.HitPeriodNs = 50000;    // 20000 hits a second over 16 channels
    plan.WavePeriodNs = 5000000; // 200 waveforms of 2000 samples a second
    plan.WaveSamples = 2000;
    GeneratorDrive drive(plan, store.get());
    ASSERT_EQ(drive.Open(1), 4);
    store->SetDriverState(&drive.StoreState());
    {
        // The tick is held at 4242 just while the first pair is made. The later pairs are made
        // under the running clock, so finding 4242 in them shows that they take the tick over from
        // the first.
        tarq_test::HeldTickClock clock(4242);
        ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    }
    const std::string first = store->GetCurrentFileName();

    RecordChecker live(*store, plan);
    std::atomic<bool> recording{true};
    std::thread reader([&] {
        while (recording.load()) {
            // Polls no further than the driver's saved counts, so a record still being written is
            // not taken for a mismatch.
            live.Poll(drive.SavedHitCount(), drive.SavedWaveCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    ASSERT_EQ(drive.StartSample(), 1);
    // A loaded machine generates more slowly: wait for the volume, not for a time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // 50000 hits at 20000 a second and 500 waveforms at 200 a second both take 2.5 s at full
    // speed; the deadline keeps a stalled generator from hanging the test.
    while ((drive.GeneratedHits() < 50000u || drive.GeneratedWaves() < 500u) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The generator stops first so that the totals stand still, then the writers get time to empty
    // the queues, and sampling ends last. Writers idle once sampling is off, so stopping it
    // earlier would leave records unsaved.
    drive.StopGenerator();
    EXPECT_TRUE(drive.WaitUntilSaved(std::chrono::milliseconds(5000)));
    recording = false;
    // The reader uses the store, so it has to be finished before CloseAll.
    reader.join();
    drive.StopSample();
    const int pairs = store->GetPairCount();
    store->CloseAll(1);

    const uint64_t hits = drive.GeneratedHits();
    const uint64_t waves = drive.GeneratedWaves();
    // These floors lie below the volume waited for, because the loop can also end at its deadline.
    EXPECT_GT(hits, 30000u);
    EXPECT_GT(waves, 300u);
    EXPECT_EQ(drive.SavedHitCount(), hits);
    EXPECT_EQ(drive.SavedWaveCount(), waves);
    // Even 30000 hits are 7680000 bytes, about eight times the 943718 at which a pair counts as
    // full, so five pairs leave a margin for pairs filled beyond that mark.
    EXPECT_GE(pairs, 5);
    EXPECT_EQ(live.Mismatches(), 0);
    EXPECT_GT(live.Hits(), 0u);
    EXPECT_GT(live.Waves(), 0u);

    // Opening the first file again has to find the whole chain of pairs, and the second checker
    // then reads every record from the closed files.
    ASSERT_EQ(store->CreateDataFiles(folder, first, 1), 1);
    EXPECT_EQ(store->GetPairCount(), pairs);
    RecordChecker after(*store, plan);
    after.Poll(static_cast<uint32_t>(hits), static_cast<uint32_t>(waves));
    EXPECT_EQ(after.Hits(), hits);
    EXPECT_EQ(after.Waves(), waves);
    EXPECT_EQ(after.Mismatches(), 0);
    EXPECT_TRUE(after.AllWavesOnce(waves));
    for (int i = 0; i < store->GetPairCount(); ++i) {
        EXPECT_EQ(store->Pair(i).TickCount, 4242u);
        if (i > 0) {
            // Numbering runs on over the pairs without gap or overlap: if a pair starts at hit 0
            // and holds 3700, the next starts at 3700.
            EXPECT_EQ(store->Pair(i).ParamStartIndex, store->Pair(i - 1).ParamStartIndex + store->Pair(i - 1).ParamCount);
            EXPECT_EQ(store->Pair(i).WaveStartIndex, store->Pair(i - 1).WaveStartIndex + store->Pair(i - 1).WaveCount);
        }
    }
}
