#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "WaveView/WaveCache.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A waveform in plain signed words (value = sample / 32768), sample j given by fill.
struct Wave {
    Wave(uint32_t channel, uint32_t index, uint32_t samples, uint64_t timeNs, uint32_t rateKHz = 1000,
         const std::function<int16_t(uint32_t)>& fill = {})
        : bytes(WaveRecordSize(samples))
    {
        auto* r = reinterpret_cast<WaveRecord*>(bytes.data());
        r->sync = kWaveSync;
        r->index = index;
        r->channel = channel;
        r->sampleCount = samples;
        r->timeNs = timeNs;
        r->sampleRate = rateKHz;
        r->dataFormat = 7;
        for (uint32_t j = 0; j < samples; ++j)
            r->Samples()[j] = fill ? fill(j) : int16_t(j);
    }
    const WaveRecord* operator&() const { return reinterpret_cast<const WaveRecord*>(bytes.data()); }
    std::vector<unsigned char> bytes;
};

// 2048 samples at 1000 kHz last 2,048,000 ns.
constexpr int64_t kD = 2048000;

struct CacheTest : ::testing::Test {
    CacheTest() { cache.SetFolderRoot(root.Path()); }
    void Add(uint32_t channel, uint32_t index, uint64_t time, uint32_t samples = 2048)
    {
        const Wave w(channel, index, samples, time);
        cache.AddWave(&w);
    }
    tarq_test::TempFolder root{"wavecache"};
    WaveCache cache;
};

} // namespace

TEST_F(CacheTest, KeepsEveryTenthSampleAndEachWavesOwnDuration)
{
    Add(1, 0, 0);
    const WaveCacheChannel* c = cache.Channel(1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cache.samplesPerWave, 204);
    EXPECT_EQ(c->storedSamples, 205);
    EXPECT_EQ(cache.waveDuration, kD);
    ASSERT_EQ(c->index.size(), 1u);
    EXPECT_FLOAT_EQ(c->Samples()[1], 10.0f / 32768.0f);
    EXPECT_FLOAT_EQ(c->Samples()[204], 2040.0f / 32768.0f);
    EXPECT_FLOAT_EQ(c->index[0].maximum, 2040.0f / 32768.0f);
    EXPECT_FLOAT_EQ(c->index[0].minimum, 0.0f);

    // Twice the samples at the same rate: twice the duration of its own; it is written after
    // the first.
    Add(1, 1, 5000000, 4096);
    EXPECT_EQ(cache.waveDuration, kD);
    EXPECT_EQ(c->index[1].firstSample, 205u);
    EXPECT_EQ(c->storedSamples, 205 + 410);
    EXPECT_EQ(cache.Extent(), 5000000 + 2 * kD);

    // Same start as the newest is taken; one nanosecond earlier is not.
    Add(2, 2, 5000000);
    Add(2, 3, 4999999);
    EXPECT_EQ(cache.Channel(2)->index.size(), 1u);
    EXPECT_EQ(cache.highestChannel, 2);
}

TEST_F(CacheTest, ShortFirstWaveNeverFixesTheTimeLine)
{
    Add(1, 0, 1000, 5);
    EXPECT_EQ(cache.waveDuration, -1);
    EXPECT_EQ(cache.samplesPerWave, 0);
    EXPECT_EQ(cache.Extent(), 0);
    Add(1, 1, 2000);
    EXPECT_EQ(cache.waveDuration, kD);
    EXPECT_EQ(cache.firstStart, 2000u);
    ASSERT_EQ(cache.Channel(1)->index.size(), 1u);
    EXPECT_EQ(cache.Channel(1)->index[0].time, 0);
    // Once the duration is fixed, short waves are stored like any other.
    Add(1, 2, 3000, 5);
    EXPECT_EQ(cache.Channel(1)->index.size(), 2u);
}

TEST_F(CacheTest, LongGapsShrinkToTwentyDurationsWithAMarkerInEveryChannel)
{
    Add(1, 0, 0);
    Add(2, 1, 0);
    Add(1, 2, 100 * kD); // exactly 100 durations: kept
    EXPECT_EQ(cache.Channel(1)->index[1].time, 100 * kD);
    EXPECT_TRUE(cache.gaps.empty());

    const uint64_t late = 200 * kD + 1; // 100 durations and 1 ns after the newest
    Add(2, 3, late);
    ASSERT_EQ(cache.gaps.size(), 1u);
    const WaveIndexRecord& m = cache.gaps[0];
    EXPECT_TRUE(m.IsGapMarker());
    EXPECT_EQ(m.sequence, 0xFFFFFFFFu);
    EXPECT_EQ(m.time, 110 * kD);
    EXPECT_EQ(m.RemovedLength(), 80 * kD + 1);
    EXPECT_EQ(cache.removedTime, 80 * kD + 1);
    ASSERT_EQ(cache.Channel(1)->index.size(), 3u);
    EXPECT_TRUE(cache.Channel(1)->index[2].IsGapMarker());
    ASSERT_EQ(cache.Channel(2)->index.size(), 3u);
    EXPECT_TRUE(cache.Channel(2)->index[1].IsGapMarker());
    EXPECT_EQ(cache.Channel(2)->index[2].time, 120 * kD);
    EXPECT_EQ(cache.Extent(), 121 * kD);
}

// Cards of other lengths: a wave longer than the time line's duration (the first wave's) is
// kept whole before a gap, which counts from where it ends as a wave of that duration would.
// D = 100 samples at 1000 kHz, 100 us; channel 2's wave at 0 has 4000 samples, 40 D: the
// extent reaches its end, also after a shorter wave that starts later. A wave 200 D after the
// start: the stretch counts from 40 D - D = 39 D, the marker stands 10 D on, at 49 D, and the
// wave 20 D on, at 59 D, after the long one's end; the extent ends with it.
TEST_F(CacheTest, AWaveLongerThanTheTimeLinesDurationEndsBeforeTheGapAfterIt)
{
    constexpr int64_t d = 100000;
    Add(1, 0, 0, 100);
    Add(2, 1, 0, 4000);
    Add(1, 2, 10 * d, 100);
    EXPECT_EQ(cache.Extent(), 40 * d);
    Add(1, 3, 200 * d, 100);
    ASSERT_EQ(cache.waveDuration, d);
    ASSERT_EQ(cache.gaps.size(), 1u);
    EXPECT_EQ(cache.gaps[0].time, 49 * d);
    EXPECT_EQ(cache.Channel(1)->index.back().time, 59 * d);
    EXPECT_EQ(cache.Extent(), 60 * d);
}

TEST_F(CacheTest, WithoutCompressionTheTimeLineIsAbsoluteMinusTheFirstStart)
{
    cache.compress = 0;
    Add(1, 0, 7000);
    Add(1, 1, 7000 + 1000 * kD);
    EXPECT_TRUE(cache.gaps.empty());
    EXPECT_EQ(cache.Channel(1)->index[1].time, 1000 * kD);
    EXPECT_EQ(cache.Channel(1)->index.size(), 2u);
}

TEST_F(CacheTest, WindowFollowsTheNewestWavesOfTheChannel)
{
    for (uint32_t k = 0; k <= 330; ++k)
        Add(1, k, uint64_t(k) * kD);
    EXPECT_EQ(cache.windowEnd, 331 * kD);
    EXPECT_EQ(cache.windowStart, 1 * kD);
}

TEST_F(CacheTest, ChannelsOutsideTheCardsCreateNothing)
{
    const uint32_t before = WaveCache::FileCounter();
    Add(0, 0, 0);
    Add(129, 1, 0);
    EXPECT_EQ(WaveCache::FileCounter(), before);
    EXPECT_EQ(cache.GetChannel(0), nullptr);
    EXPECT_EQ(cache.GetChannel(129), nullptr);
    EXPECT_EQ(cache.highestChannel, 0);
    EXPECT_TRUE(fs::is_empty(root.Path()));
}

TEST_F(CacheTest, ScrollToKeepsTheWidthWithinTheExtent)
{
    Add(1, 0, 0);
    Add(1, 1, 1000000); // extent 3,048,000
    const int64_t extent = 1000000 + kD;
    ASSERT_EQ(cache.Extent(), extent);
    struct Case {
        int64_t start, end, to, wantStart, wantEnd;
    };
    const Case cases[] = {
        {100, 150, -5, 0, 50},
        {100, 150, extent, extent - 50, extent},
        {100, 150, 1000, 1000, 1050},
        {0, 2 * extent, -5, 0, extent},
        {0, 2 * extent, 77, 0, extent},
    };
    for (const Case& c : cases) {
        cache.windowStart = c.start;
        cache.windowEnd = c.end;
        EXPECT_EQ(cache.ScrollTo(c.to), 1);
        EXPECT_EQ(cache.windowStart, c.wantStart) << c.to;
        EXPECT_EQ(cache.windowEnd, c.wantEnd) << c.to;
    }
}

TEST_F(CacheTest, GoToWaveCentresAWaveOutOfView)
{
    EXPECT_FALSE(cache.GoToWave(0));
    for (uint32_t k = 0; k < 100; ++k)
        Add(1 + k % 2, k, uint64_t(k) * 10000000);
    const int64_t extent = 99 * 10000000 + kD;
    cache.windowStart = 0;
    cache.windowEnd = 100000000;
    EXPECT_FALSE(cache.GoToWave(500));
    EXPECT_EQ(cache.windowStart, 0);
    EXPECT_TRUE(cache.GoToWave(5));
    EXPECT_EQ(cache.windowEnd, 100000000);
    EXPECT_TRUE(cache.GoToWave(60)); // at 600 ms
    EXPECT_EQ(cache.windowStart, 550000000);
    EXPECT_EQ(cache.windowEnd, 650000000);
    EXPECT_TRUE(cache.GoToWave(99)); // near the end: clamped
    EXPECT_EQ(cache.windowEnd, extent);
    EXPECT_EQ(cache.windowStart, extent - 100000000);
}

TEST_F(CacheTest, VisibleRangesAndSequences)
{
    for (uint32_t k = 0; k < 10; ++k)
        Add(1 + k % 2, k, uint64_t(k) * 10000000);
    int first = -1;
    int last = -1;
    const auto& ch1 = cache.Channel(1)->index; // waves 0, 2, 4, 6, 8 at 0, 20, 40, 60, 80 ms
    cache.windowStart = 15000000;
    cache.windowEnd = 45000000;
    ASSERT_TRUE(cache.GetVisibleRange(ch1, first, last));
    EXPECT_EQ(first, 1); // a wave starting before the window is left out
    EXPECT_EQ(last, 3);  // the first one at or after the window's end
    uint32_t lo = 0;
    uint32_t hi = 0;
    int count = 0;
    ASSERT_TRUE(cache.GetVisibleSequenceRange(lo, hi, count));
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 6u); // channel 1 ends on 60 ms, the first at or after the window end
    EXPECT_EQ(count, 3);
    cache.windowStart = 200000000;
    cache.windowEnd = 300000000;
    EXPECT_FALSE(cache.GetVisibleRange(ch1, first, last));
    EXPECT_FALSE(cache.GetVisibleSequenceRange(lo, hi, count));
}

TEST_F(CacheTest, ClearReusesTheFilesFromTheStart)
{
    Add(3, 0, 0);
    const std::string name = cache.Channel(3)->name;
    const uint32_t counter = WaveCache::FileCounter();
    cache.Clear();
    EXPECT_EQ(cache.waveDuration, -1);
    EXPECT_EQ(cache.Extent(), 0);
    EXPECT_EQ(cache.compress, 1);
    Add(3, 0, 123456);
    EXPECT_EQ(WaveCache::FileCounter(), counter);
    EXPECT_EQ(cache.Channel(3)->name, name);
    EXPECT_EQ(cache.Channel(3)->index[0].firstSample, 0u);
    EXPECT_EQ(cache.Channel(3)->index[0].time, 0);
}

TEST_F(CacheTest, FilesLiveInAPrivateFolderAndGoWithTheCache)
{
    fs::path folder;
    {
        WaveCache local;
        local.SetFolderRoot(root.Path());
        const Wave w(5, 0, 2048, 0);
        local.AddWave(&w);
        folder = local.Folder();
        ASSERT_FALSE(folder.empty());
        EXPECT_EQ(folder.parent_path(), root.Path());
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        const fs::path file = folder / local.Channel(5)->name;
        EXPECT_EQ(fs::file_size(file), CMemoryMapFile::kCreateSize);
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        char expected[32];
        std::snprintf(expected, sizeof expected, "TARQ_Temp_%03u005.Wave", WaveCache::FileCounter() - 1);
        EXPECT_EQ(local.Channel(5)->name, expected);
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::is_empty(root.Path()));
}

TEST_F(CacheTest, FullChannelStopsStoringWithoutWritingPastItsMap)
{
    cache.channelCapacity = 300;
    Add(1, 0, 0);
    Add(1, 1, 1000000); // 205 more would pass 300
    Add(1, 2, 2000000);
    Add(2, 3, 3000000); // other channels go on
    EXPECT_EQ(cache.Channel(1)->index.size(), 1u);
    EXPECT_EQ(cache.Channel(1)->storedSamples, 205);
    EXPECT_TRUE(cache.Channel(1)->full);
    EXPECT_EQ(cache.Channel(2)->index.size(), 1u);
    cache.Clear();
    Add(1, 4, 0);
    EXPECT_EQ(cache.Channel(1)->index.size(), 1u);
}

TEST_F(CacheTest, NoFolderDropsEveryWaveAndCountsEachAttempt)
{
    WaveCache blocked;
    blocked.SetFolderRoot(root.Write("not_a_folder"));
    const uint32_t before = WaveCache::FileCounter();
    for (uint32_t k = 0; k < 3; ++k) {
        const Wave w(1, k, 2048, k);
        blocked.AddWave(&w);
    }
    EXPECT_EQ(WaveCache::FileCounter(), before + 3);
    EXPECT_EQ(blocked.Channel(1), nullptr);
    EXPECT_EQ(blocked.Extent(), 0);
}

TEST(WaveCacheCleanUp, StartUpRemovesTheFoldersOfEndedRunsOnly)
{
    tarq_test::ProgramFolder home("wavecache_home");
    WaveCache live;
    const Wave w(1, 0, 2048, 0);
    live.AddWave(&w);
    ASSERT_EQ(live.Folder().parent_path(), home.Path() / "tmp");
    // A run that crashed left its folder with the lock no longer held.
    const fs::path dead = home.Path() / "tmp" / "TARQ_Wave_zz9zz9";
    fs::create_directory(dead);
    home.Write("tmp/TARQ_Wave_zz9zz9/" + std::string(platform::CPrivateTempFolder::kLockName), "");
    home.Write("tmp/TARQ_Wave_zz9zz9/TARQ_Temp_000001.Wave");
    EXPECT_GE(WaveCache::RemoveAbandonedFolders(), 1);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live.Folder() / live.Channel(1)->name));
}
