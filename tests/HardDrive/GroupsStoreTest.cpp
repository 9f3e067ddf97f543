#include "StoreFixture.h"

#include "HardDrive/FileGroupManager.h"
#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

using namespace store_test;

namespace {

constexpr uint32_t kHitsToFill = 3687; // 3687 x 256 >= 0.9 MiB: the pair is full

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
        std::lock_guard lock(store.GetTableLock());
        DataFilePair& e = store.Pair(store.GetPairCount() - 1);
        for (uint32_t i = 0; i < hits; ++i, ++nextHit) {
            HitRecord h{};
            h.sequence = nextHit;
            h.channel = 1;
            h.counts = 1;
            h.wallClock = Second(static_cast<int>(nextHit));
            h.arrivalNs = uint64_t{nextHit} * 1000000;
            ASSERT_EQ(::pwrite(e.ParamFile, &h, sizeof h, e.DataOffset + off_t{256} * e.ParamCount), 256);
            e.ParamCount += 1;
        }
        std::vector<char> buf(WaveRecordSize(100));
        for (uint32_t i = 0; i < waves; ++i, ++nextWave) {
            auto* w = reinterpret_cast<WaveRecord*>(buf.data());
            *w = WaveRecord{};
            w->sync = kWaveSync;
            w->index = nextWave;
            w->sampleCount = 100;
            w->wallClock = Second(static_cast<int>(10 * nextWave));
            w->timeNs = uint64_t{nextWave} * 10000000000;
            ASSERT_EQ(::pwrite(e.WaveFile, buf.data(), buf.size(), e.WaveDataSize), static_cast<ssize_t>(buf.size()));
            e.WaveIndex->Append(e.WaveDataSize);
            e.WaveDataSize += static_cast<uint32_t>(buf.size());
            e.WaveCount += 1;
        }
        driver.savedHits = nextHit;
    }
};

TEST_F(StoreTest, GroupOfARecordingListsItsPairsWithTheirFirstAndLastTimes)
{
    g_SystemConfig.SaveFileMaxCount = 5;
    {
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
    ASSERT_EQ(CFileGroupManager::GetGroupFilePairs(folder + hits[2], pairs), 1);
    ASSERT_EQ(pairs.size(), 3u);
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

} // namespace
