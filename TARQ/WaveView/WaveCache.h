#pragma once
// The all-channel view's store of every waveform it has seen: per channel a sparse scratch
// file, mapped, that takes every tenth sample as a float, and an index in memory with one
// record per waveform. It also owns the view's time window and can cut long stretches
// without data out of the time line, leaving gap markers in their place.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "Platform/MemoryMapFile.h"
#include "Platform/PrivateTempFolder.h"

// One stored waveform, or a gap marker (first two words all ones, the removed length in the
// place of the extremes).
struct WaveIndexRecord {
    static constexpr uint32_t kMarker = 0xFFFFFFFFu;

    uint32_t firstSample = 0; // position in the channel file
    uint32_t sequence = 0;
    int64_t time = 0;         // start on the cache's time line, ns
    float maximum = 0.0f;
    float minimum = 0.0f;
    // The wave's own length and rate (kHz, 0 taken as 10000): cards of other lengths and
    // rates share the time line, each wave drawn over its own duration.
    uint32_t sampleCount = 0;
    uint32_t sampleRate = 0;

    bool IsGapMarker() const { return firstSample == kMarker; }
    int64_t RemovedLength() const;
    static WaveIndexRecord GapMarker(int64_t position, int64_t removed);
    // The wave's duration (ns), at least 1.
    int64_t Duration() const;
};
static_assert(sizeof(WaveIndexRecord) == 32);

struct WaveCacheChannel {
    // Floats the 1 GiB map holds.
    static constexpr int64_t kCapacity = int64_t(CMemoryMapFile::kCreateSize / sizeof(float));

    WaveCacheChannel() { file.m_keepSize = 0; }
    float* Samples() const { return reinterpret_cast<float*>(file.View()); }

    std::string name;
    int64_t storedSamples = 0;
    std::vector<WaveIndexRecord> index;
    CMemoryMapFile file;
    // The map or the disk is full: the channel takes no more waves until the next clear.
    bool full = false;
};

class WaveCache {
public:
    static constexpr int kChannels = 128;
    static constexpr int kFollowRecords = 330;
    static constexpr int64_t kGapDurations = 100;
    // A first wave shorter than this many samples cannot set the time line's duration.
    static constexpr uint32_t kMinSamples = 10;
    static constexpr uint32_t kMaxSamples = 131056;
    static constexpr const char* kFolderPrefix = "TARQ_Wave_";

    WaveCache();
    ~WaveCache();
    WaveCache(const WaveCache&) = delete;
    WaveCache& operator=(const WaveCache&) = delete;

    // Where the private folder of the channel files is made (the program's scratch root
    // unless set); before the first channel store only.
    void SetFolderRoot(std::filesystem::path root) { m_root = std::move(root); }
    // The private folder, empty until the first channel store was made.
    std::filesystem::path Folder() const { return m_folder.Path(); }

    void Clear();
    void AddWave(const WaveRecord* record);
    WaveCacheChannel* GetChannel(int channel);
    void CompressTime(uint64_t newStart);
    static int FindByTime(const std::vector<WaveIndexRecord>& index, int64_t time);
    bool GetVisibleRange(const std::vector<WaveIndexRecord>& index, int& first, int& last) const;
    int ScrollTo(int64_t start);
    bool GoToWave(uint32_t sequence);
    // The oldest and newest sequence numbers the cache holds, across the wrap; false for none.
    bool HeldSequences(uint32_t& oldest, uint32_t& newest) const;
    bool GetVisibleSequenceRange(uint32_t& minSeq, uint32_t& maxSeq, int& maxCount) const;
    // The relative time at which the newest wave ends.
    int64_t Extent() const;
    const WaveCacheChannel* Channel(int channel) const
    {
        return channel >= 1 && channel <= kChannels ? m_channels[size_t(channel - 1)].get() : nullptr;
    }

    // The start-up clean-up: the private folders that runs which ended without closing
    // their views left under the scratch roots. Returns how many were deleted.
    static int RemoveAbandonedFolders();
    // Attempts to make a channel store so far in this process.
    static uint32_t FileCounter() { return s_fileCounter.load(); }

    // The view reads and sets these directly, under its lock.
    int64_t windowStart = 0;
    int64_t windowEnd = 0;
    int64_t waveDuration = -1;
    int64_t removedTime = 0;
    int compress = 1;
    int step = 10;
    int highestChannel = 0;
    int samplesPerWave = 0;
    uint64_t latestStart = 0;
    uint64_t latestEnd = 0; // where the wave that ends last ends (a long one may start earlier)
    uint64_t firstStart = ~uint64_t(0);
    int64_t longestIndex = 0;
    std::vector<WaveIndexRecord> gaps;
    // Floats a channel takes before it counts as full (tests make it small).
    int64_t channelCapacity = WaveCacheChannel::kCapacity;

private:
    void ResetTimeLine();
    // Where a stretch without waves starts, as the time line's duration measures it: the newest
    // wave's start, or later where a longer wave still runs.
    uint64_t GapStart() const;
    bool Store(WaveCacheChannel& c, const WaveRecord& r, WaveIndexRecord& entry);
    void ClampWindow(int64_t start, int64_t end);

    std::array<std::unique_ptr<WaveCacheChannel>, kChannels> m_channels;
    std::filesystem::path m_root;
    platform::CPrivateTempFolder m_folder;

    static std::atomic<uint32_t> s_fileCounter;
};
