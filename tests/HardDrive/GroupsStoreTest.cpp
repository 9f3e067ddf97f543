/*
 * Writes recordings through the store under test, closes them and reads them back as groups, so
 * writer and reader are checked against each other. TimedWriter puts numbered records straight
 * into the store's newest pair and keeps the pair's counters in step; a record's number fixes its
 * times, so expected values follow from counting alone. Its numbering runs on across pairs, so one
 * writer has to serve a whole recording. A group is read only after CloseAll, and any damage to a
 * file is done between those two steps.
 */
#include "StoreFixture.h"

#include "HardDrive/FileGroupManager.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

using namespace store_test;

namespace {

constexpr uint32_t kHitsToFill = 3687; // 3687 x 256 >= 0.9 MiB: the pair is full

// Turns a count of seconds after 10:00:00 into a time of day, with milliseconds left at 0: 7378
// gives 12:02:58. Nothing carries into the day, so n must stay below 50400, where the hour would
// reach 24.
SYSTEMTIME Second(int n)
{
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = static_cast<uint16_t>(10 + n / 3600);
    t.wMinute = static_cast<uint16_t>(n / 60 % 60);
    t.wSecond = static_cast<uint16_t>(n % 60);
    return t;
}

// Hit g arrives at second g and at g ms; waveform w starts at second 10 x w.
struct TimedWriter {
    CKEMDataFileManager& store;
    FakeDriverState& driver;
    uint32_t nextHit = 0;
    uint32_t nextWave = 0;

    void Add(uint32_t hits, uint32_t waves)
    {
        // Held over the whole batch, since the pair's file and its counters change together.
        std::lock_guard lock(store.GetTableLock());
        DataFilePair& e = store.Pair(store.GetPairCount() - 1);
        for (uint32_t i = 0; i < hits; ++i, ++nextHit) {
            HitRecord h{};
            h.sequence = nextHit;
            h.channel = 1;
            h.counts = 1;
            h.wallClock = Second(static_cast<int>(nextHit));
            h.arrivalNs = uint64_t{nextHit} * 1000000;
            // ParamCount places the record and goes up only after the write, so the next hit lands
            // 256 bytes further on.
            ASSERT_EQ(::pwrite(e.ParamFile, &h, sizeof h, e.DataOffset + off_t{256} * e.ParamCount), 256);
            e.ParamCount += 1;
        }
        for (uint32_t i = 0; i < waves; ++i)
            AddWave(e, 100);
        // The running total over all pairs of this writer, not the count of the current pair.
        driver.savedHits = nextHit;
    }
    // One waveform of each sample count, as cards of other sample lengths give them.
    void AddWaves(const std::vector<uint32_t>& samples)
    {
        std::lock_guard lock(store.GetTableLock());
        for (uint32_t n : samples)
            AddWave(store.Pair(store.GetPairCount() - 1), n);
    }
    // Takes no lock of its own: Add and AddWaves call it with the table lock held.
    void AddWave(DataFilePair& e, uint32_t samples)
    {
        // The buffer starts as zeros, so the samples and the header fields not set below are 0.
        std::vector<char> buf(WaveRecordSize(samples));
        auto* w = reinterpret_cast<WaveRecord*>(buf.data());
        w->sync = kWaveSync;
        w->index = nextWave;
        w->sampleCount = samples;
        w->wallClock = Second(static_cast<int>(10 * nextWave));
        w->timeNs = uint64_t{nextWave} * 10000000000;
        // WaveDataSize serves as the file offset itself, with no data offset added as for hits.
        ASSERT_EQ(::pwrite(e.WaveFile, buf.data(), buf.size(), e.WaveDataSize), static_cast<ssize_t>(buf.size()));
        // The index needs the record's start, so this comes before WaveDataSize grows; afterwards
        // it would store the record's end.
        e.WaveIndex->Append(e.WaveDataSize);
        e.WaveDataSize += static_cast<uint32_t>(buf.size());
        e.WaveCount += 1;
        ++nextWave;
    }
};

TEST_F(StoreTest, GroupOfARecordingListsItsPairsWithTheirFirstAndLastTimes)
{
    g_SystemConfig.SaveFileMaxCount = 5;
    {
        // The clock is held only while the recording is created, yet all three pairs are expected
        // to carry 0x5EED: a pair made by a later switch keeps the recording's tick count.
        tarq_test::HeldTickClock clock(0x5EED);
        ASSERT_EQ(store->CreateDataFiles(folder, "VornData", 0), 1);
    }
    TimedWriter w{*store, driver};
    w.Add(kHitsToFill, 3);
    ASSERT_TRUE(store->IsCurrentFileFull());
    ASSERT_EQ(store->SwitchToNextFilePair(), 1);
    w.Add(kHitsToFill, 2);
    ASSERT_TRUE(store->IsCurrentFileFull());
    ASSERT_EQ(store->SwitchToNextFilePair(), 1);
    w.Add(5, 1);
    ASSERT_EQ(store->CloseAll(1), 1);

    const auto hits = FilesWithExtension(".pra");
    ASSERT_EQ(hits.size(), 3u);
    std::vector<GroupFilePair> pairs;
    // Asked with the last file, so the group has to reach back to the first pair.
    ASSERT_EQ(CFileGroupManager::GetGroupFilePairs(folder + hits[2], pairs), 1);
    ASSERT_EQ(pairs.size(), 3u);
    // Numbers run on across the pairs: hits 0 to 3686, 3687 to 7373 and 7374 to 7378, waveforms 0
    // to 2, 3 to 4, and 5 alone, which is both first and last of its pair.
    const uint32_t firstHit[] = {0, kHitsToFill, 2 * kHitsToFill};
    const uint32_t lastHit[] = {kHitsToFill - 1, 2 * kHitsToFill - 1, 2 * kHitsToFill + 4};
    const uint32_t firstWave[] = {0, 3, 5};
    const uint32_t lastWave[] = {2, 4, 5};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const GroupFilePair& p = pairs[i];
        EXPECT_EQ(p.HitPath, folder + hits[i]);
        EXPECT_EQ(p.WavePath, folder + hits[i].substr(0, hits[i].size() - 4) + ".aed");
        EXPECT_EQ(p.Info.FirstHitNs, uint64_t{firstHit[i]} * 1000000);
        EXPECT_EQ(p.Info.LastHitNs, uint64_t{lastHit[i]} * 1000000);
        EXPECT_EQ(CompareSystemTime(p.Info.FirstHitTime, Second(static_cast<int>(firstHit[i]))), 0);
        EXPECT_EQ(CompareSystemTime(p.Info.LastHitTime, Second(static_cast<int>(lastHit[i]))), 0);
        EXPECT_EQ(p.Info.FirstWaveNs, uint64_t{firstWave[i]} * 10000000000);
        EXPECT_EQ(p.Info.LastWaveNs, uint64_t{lastWave[i]} * 10000000000);
        EXPECT_EQ(CompareSystemTime(p.Info.LastWaveTime, Second(static_cast<int>(10 * lastWave[i]))), 0);
        EXPECT_EQ(p.Info.TickCount, 0x5EED);
        EXPECT_EQ(p.Info.ParamCount, static_cast<int32_t>(lastHit[i] - firstHit[i] + 1));
    }
}

TEST_F(StoreTest, GroupOfWaveformsOfDifferentLengthsEndsAtItsLastRecord)
{
    // Records of 16, 20 and 16 samples end with one as long as the first; 16 and 20 do
    // not, and are walked. A second record that lost its sync word, or its whole header to
    // zeros before the counted end, is passed over to the records behind it; so is one that
    // reads 20 samples too many, over the start of the last.
    struct Case {
        const char* label;
        std::vector<uint32_t> samples;
        size_t damaged; // bytes zeroed at the second record
        uint32_t longer = 0; // samples its count reads too many
    } cases[] = {
        {"Mixed", {16, 20, 16}, 0},
        {"Longer", {16, 20}, 0},
        {"Damaged", {16, 20, 20}, 4},
        {"Blank", {16, 20, 20, 20}, sizeof(WaveRecord)},
        {"Overlong", {16, 20, 20}, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(store->CreateDataFiles(folder, c.label, 0), 1);
        // Cuts the four characters of the extension, leaving the title both files of the pair
        // share.
        const std::string title = store->GetCurrentFileName().substr(0, store->GetCurrentFileName().size() - 4);
        TimedWriter w{*store, driver};
        w.Add(2, 0);
        w.AddWaves(c.samples);
        ASSERT_EQ(store->CloseAll(1), 1);
        const std::string wavePath = folder + title + ".aed";
        if (c.damaged > 0) {
            std::fstream f(wavePath, std::ios::in | std::ios::out | std::ios::binary);
            // Each case begins with a 16-sample record, so the second starts one such record into
            // the data. Opening for reading as well as writing keeps the rest of the file; writing
            // alone would empty it.
            f.seekp(recording_file::kDataOffset + WaveRecordSize(16));
            const std::vector<char> zeros(c.damaged, 0);
            f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        }
        if (c.longer > 0) {
            std::fstream f(wavePath, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(recording_file::kDataOffset + WaveRecordSize(16) + offsetof(WaveRecord, sampleCount));
            // "Overlong" states 20 + 20 = 40 samples where 20 are stored, which reaches into the
            // third record.
            const uint32_t count = c.samples[1] + c.longer;
            f.write(reinterpret_cast<const char*>(&count), sizeof count);
        }

        std::vector<std::string> files;
        std::vector<GroupFilePair> pairs;
        ASSERT_EQ(CFileGroupManager::GetGroupFiles(wavePath, files), 1);
        ASSERT_EQ(CFileGroupManager::GetGroupFilePairs(wavePath, pairs), 1);
        EXPECT_EQ(files, std::vector<std::string>{wavePath});
        ASSERT_EQ(pairs.size(), 1u);
        // The last record is intact in each case, so its number gives the expected time: for
        // "Blank" 3, hence 30 s and 10:00:30.
        const uint32_t last = static_cast<uint32_t>(c.samples.size()) - 1;
        EXPECT_EQ(pairs[0].Info.FirstWaveNs, 0u);
        EXPECT_EQ(pairs[0].Info.LastWaveNs, uint64_t{last} * 10000000000);
        EXPECT_EQ(CompareSystemTime(pairs[0].Info.LastWaveTime, Second(static_cast<int>(10 * last))), 0);
    }
}

} // namespace
