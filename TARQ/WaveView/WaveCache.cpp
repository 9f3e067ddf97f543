/*
 * Keeps a thinned copy of incoming waves per channel, places them on one shared time line and
 * answers which of them the view's window covers. AddWave drives the filling: it finds or makes
 * the channel, cuts a long gap if there is one, has Store write the samples, then appends the
 * index entry and moves the window along. The lookups rely on each index being in time order,
 * which AddWave keeps by refusing waves that start before the newest one. Nothing here locks, so
 * callers must serialise access.
 */
#include "WaveView/WaveCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "KEMCommon/Log.h"
#include "KEMCommon/SampleConversion.h"
#include "KEMCommon/SequenceNumber.h"

namespace {

constexpr const char* kSource = "KEMView/WaveCache";
constexpr uint32_t kDefaultRateKHz = 10000;

void LogLine(const char* text, int line) { LogWrite(text, int(std::strlen(text)), kSource, line); }

} // namespace

std::atomic<uint32_t> WaveCache::s_fileCounter{0};

int64_t WaveIndexRecord::RemovedLength() const
{
    // The removed length lies over maximum and minimum, two adjacent floats that make up its eight
    // bytes. The result means something only for a gap marker.
    int64_t removed = 0;
    std::memcpy(&removed, &maximum, sizeof removed);
    return removed;
}

int64_t WaveIndexRecord::Duration() const
{
    const uint32_t rate = sampleRate != 0 ? sampleRate : kDefaultRateKHz;
    // Samples over kHz give milliseconds, and the factor turns them into ns: 1000 samples at 10000
    // kHz last 100000 ns.
    return std::max<int64_t>(int64_t(double(sampleCount) * 1000000.0 / double(rate)), 1);
}

WaveIndexRecord WaveIndexRecord::GapMarker(int64_t position, int64_t removed)
{
    WaveIndexRecord r;
    r.firstSample = kMarker;
    r.sequence = kMarker;
    // A marker carries a time like a wave does, so the index stays sorted for FindByTime.
    r.time = position;
    std::memcpy(&r.maximum, &removed, sizeof removed);
    return r;
}

int WaveCache::RemoveAbandonedFolders()
{
    return platform::RemoveAbandonedScratchFolders(kFolderPrefix);
}

WaveCache::WaveCache() = default;

WaveCache::~WaveCache()
{
    for (auto& c : m_channels) {
        if (!c)
            continue;
        // Each file is closed before its name is removed from the folder, and the folder is
        // released after all of them.
        c->file.Close();
        m_folder.Remove(c->name);
        c.reset();
    }
    // The folder goes with the last of its files.
    m_folder.Release();
}

void WaveCache::ResetTimeLine()
{
    windowStart = 0;
    windowEnd = 0;
    waveDuration = -1;
    removedTime = 0;
    highestChannel = 0;
    samplesPerWave = 0;
    latestStart = 0;
    latestEnd = 0;
    firstStart = ~uint64_t(0);
    longestIndex = 0;
    gaps.clear();
}

void WaveCache::Clear()
{
    // The files stay made and mapped; later waves overwrite them from the start.
    for (auto& c : m_channels) {
        if (!c)
            continue;
        // Resetting the fill position is what makes later waves overwrite the file; dropping the
        // full flag lets the channel try again.
        c->storedSamples = 0;
        c->index.clear();
        c->full = false;
    }
    ResetTimeLine();
}

WaveCacheChannel* WaveCache::GetChannel(int channel)
{
    if (channel < 1 || channel > kChannels)
        return nullptr;
    auto& place = m_channels[size_t(channel - 1)];
    if (place)
        return place.get();
    // The counter is shared by all caches of the process and moves on even if the making fails, so
    // a retry gets a new name. Number 0 for channel 5 gives TARQ_Temp_000005.Wave.
    const uint32_t number = s_fileCounter.fetch_add(1);
    if (!m_folder.Ready() && !m_folder.Create(m_root.empty() ? platform::ScratchRoot() : m_root, kFolderPrefix))
        return nullptr;
    char name[64];
    std::snprintf(name, sizeof name, "TARQ_Temp_%03u%03d.Wave", number, channel);
    auto store = std::make_unique<WaveCacheChannel>();
    if (store->file.Create(m_folder.FilePath(name)) != 1)
        return nullptr;
    store->name = name;
    // The channel is entered only once its file exists; after a failure the place stays empty and
    // the next call tries again.
    place = std::move(store);
    return place.get();
}

void WaveCache::AddWave(const WaveRecord* record)
{
    if (record == nullptr || record->sampleCount > kMaxSamples)
        return;
    const WaveRecord& r = *record;
    WaveCacheChannel* c = GetChannel(int(r.channel));
    if (c == nullptr)
        return;
    // Measured against the newest start of all channels, not just this one. Equal starts pass, so
    // channels that recorded at the same moment are all taken.
    if (latestStart > r.timeNs)
        return;
    // A wave too short to give the time line its duration waits for one that can.
    if (samplesPerWave == 0 && r.sampleCount < kMinSamples)
        return;
    highestChannel = std::max(highestChannel, int(r.channel));
    WaveIndexRecord entry;
    entry.sampleCount = r.sampleCount;
    entry.sampleRate = r.sampleRate;
    // The first accepted wave sets the origin and the duration that gaps are measured in.
    // samplesPerWave also marks the time line as begun: at step 10, the minimum of 10 samples
    // gives 1, not 0.
    if (samplesPerWave == 0) {
        samplesPerWave = int(r.sampleCount / uint32_t(step));
        firstStart = r.timeNs;
        waveDuration = entry.Duration();
    }
    // With a duration of 100000 ns, a gap must exceed 10 ms to be cut. If a longer wave still runs
    // past the new start, the unsigned difference wraps and reads as negative, so nothing is cut.
    // This has to come before entry.time is worked out, which subtracts the new removedTime.
    if (compress != 0 && longestIndex > 0 && int64_t(r.timeNs - GapStart()) > kGapDurations * waveDuration)
        CompressTime(r.timeNs);
    latestStart = std::max(latestStart, r.timeNs);
    latestEnd = std::max(latestEnd, r.timeNs + uint64_t(entry.Duration()));

    entry.firstSample = uint32_t(c->storedSamples);
    entry.sequence = r.index;
    entry.time = int64_t(r.timeNs - firstStart) - removedTime;
    // A refused wave gets no index entry, but it has already moved latestStart and latestEnd, so
    // the time line goes on.
    if (!Store(*c, r, entry))
        return;
    c->index.push_back(entry);
    const int64_t length = int64_t(c->index.size());
    longestIndex = std::max(longestIndex, length);

    const int64_t waveEnd = entry.time + entry.Duration();
    if (windowEnd < waveEnd) {
        windowEnd = waveEnd;
        // Once a channel has more than 330 entries, the window start follows the 330th from the
        // end, and only ever forward: with 331 entries that is entry 1.
        if (length > kFollowRecords)
            windowStart = std::max(windowStart, c->index[size_t(length - kFollowRecords)].time);
    }
}

bool WaveCache::Store(WaveCacheChannel& c, const WaveRecord& r, WaveIndexRecord& entry)
{
    if (c.full)
        return false;
    // Rounded up to match the loop below: 25 samples at step 10 keep samples 0, 10 and 20, which
    // is 3.
    const int64_t count = (int64_t(r.sampleCount) + step - 1) / step;
    // The map is never written past, and no block is written that the disk has not given.
    if (c.storedSamples + count > std::min(channelCapacity, WaveCacheChannel::kCapacity) ||
        !c.file.Reserve(uint64_t(c.storedSamples + count) * sizeof(float))) {
        // The flag turns later waves away at the top, so the log line appears once until the next
        // clear.
        c.full = true;
        char text[160];
        std::snprintf(text, sizeof text, "全通道波形缓存已满，通道 %u 不再保存波形 (%s)", r.channel, c.name.c_str());
        LogLine(text, __LINE__);
        return false;
    }
    // The extremes cover the kept samples only; a peak between two of them does not show here.
    entry.maximum = -999999.0f;
    entry.minimum = 999999.0f;
    float* out = c.Samples() + c.storedSamples;
    const int16_t* samples = r.Samples();
    const auto format = static_cast<int16_t>(r.dataFormat);
    for (uint32_t i = 0; i < r.sampleCount; i += uint32_t(step)) {
        const float v = SampleToValue(samples[i], format, 1.0);
        if (v > entry.maximum)
            entry.maximum = v;
        if (v < entry.minimum)
            entry.minimum = v;
        *out++ = v;
    }
    c.storedSamples += count;
    return true;
}

uint64_t WaveCache::GapStart() const
{
    // Waves longer than the time line's duration end within the time kept before a gap too.
    const auto d = uint64_t(std::max<int64_t>(waveDuration, 0));
    // With a duration of 100, a wave that starts at 1000 and runs for 500 moves the gap start to
    // 1400. The comparison keeps the unsigned subtraction from going below zero.
    return std::max(latestStart, latestEnd > d ? latestEnd - d : 0);
}

void WaveCache::CompressTime(uint64_t newStart)
{
    const uint64_t from = GapStart();
    // Must be worked out before removedTime grows, as the marker belongs to the time line so far.
    // Twenty durations of the gap remain, with the marker in the middle: at duration 100, a gap of
    // 50000 loses 48000, the marker stands 1000 after the gap start and the new wave 2000 after
    // it.
    const int64_t position = int64_t(from + uint64_t(10 * waveDuration) - firstStart) - removedTime;
    const int64_t removed = int64_t(newStart - from) - 20 * waveDuration;
    removedTime += removed;
    const WaveIndexRecord marker = WaveIndexRecord::GapMarker(position, removed);
    for (int ch = highestChannel; ch >= 1; --ch) {
        if (m_channels[size_t(ch - 1)])
            m_channels[size_t(ch - 1)]->index.push_back(marker);
    }
    gaps.push_back(marker);
}

int WaveCache::FindByTime(const std::vector<WaveIndexRecord>& index, int64_t time)
{
    // Finds the first entry that starts at or after time; -1 means all entries start earlier.
    const auto it = std::lower_bound(index.begin(), index.end(), time,
                                     [](const WaveIndexRecord& r, int64_t t) { return r.time < t; });
    return it == index.end() ? -1 : int(it - index.begin());
}

bool WaveCache::GetVisibleRange(const std::vector<WaveIndexRecord>& index, int& first, int& last) const
{
    const int n = int(index.size());
    if (n == 0)
        return false;
    if (windowEnd < index.front().time || windowStart > index.back().time + waveDuration)
        return false;
    if (windowStart <= index.front().time && windowEnd >= index.back().time) {
        first = 0;
        last = n - 1;
        return true;
    }
    first = FindByTime(index, windowStart);
    // last is the first entry starting at or after the window's end, so it can lie beyond it: with
    // starts 0, 100, 200, 300 and window 50 to 220, the range is 1 to 3.
    last = FindByTime(index, windowEnd);
    if (first >= 0 && last == -1)
        last = n - 1;
    return first >= 0 && last >= 0;
}

int64_t WaveCache::Extent() const
{
    // Before the first wave firstStart is still all ones, and the subtraction would be
    // meaningless.
    if (samplesPerWave == 0)
        return 0;
    return int64_t(latestEnd - firstStart) - removedTime;
}

void WaveCache::ClampWindow(int64_t start, int64_t end)
{
    const int64_t extent = Extent();
    // The width is kept unless it exceeds the extent: with extent 1000, a request for 900 to 1200
    // becomes 700 to 1000.
    const int64_t width = std::min(end - start, extent);
    if (start < 0) {
        windowStart = 0;
        windowEnd = width;
    } else if (end > extent) {
        windowStart = extent - width;
        windowEnd = extent;
    } else {
        windowStart = start;
        windowEnd = end;
    }
}

int WaveCache::ScrollTo(int64_t start)
{
    ClampWindow(start, start + (windowEnd - windowStart));
    return 1;
}

bool WaveCache::GoToWave(uint32_t sequence)
{
    if (highestChannel == 0)
        return false;
    for (int ch = 1; ch <= highestChannel; ++ch) {
        const WaveCacheChannel* c = Channel(ch);
        if (c == nullptr)
            continue;
        // Searched newest first, so a number held twice in a channel leads to its later wave.
        // Markers are skipped because their all-ones sequence could equal a real number.
        for (auto it = c->index.rbegin(); it != c->index.rend(); ++it) {
            if (it->IsGapMarker() || it->sequence != sequence)
                continue;
            if (it->time >= windowStart && it->time <= windowEnd)
                return true;
            const int64_t half = (windowEnd - windowStart) / 2;
            ClampWindow(it->time - half, it->time + half);
            return true;
        }
    }
    return false;
}

bool WaveCache::HeldSequences(uint32_t& oldest, uint32_t& newest) const
{
    bool found = false;
    for (int ch = 1; ch <= highestChannel; ++ch) {
        const WaveCacheChannel* c = Channel(ch);
        if (c == nullptr)
            continue;
        const auto wave = [](const WaveIndexRecord& r) { return !r.IsGapMarker(); };
        // A channel made just before a gap is cut has a marker as its first entry, so the ends of
        // the index cannot be taken as waves.
        const auto first = std::find_if(c->index.begin(), c->index.end(), wave);
        if (first == c->index.end())
            continue;
        const auto last = std::find_if(c->index.rbegin(), c->index.rend(), wave);
        oldest = found ? SeqEarlier(oldest, first->sequence) : first->sequence;
        newest = found ? SeqLater(newest, last->sequence) : last->sequence;
        found = true;
    }
    return found;
}

bool WaveCache::GetVisibleSequenceRange(uint32_t& minSeq, uint32_t& maxSeq, int& maxCount) const
{
    // With nothing visible the minimum stays above the maximum, an empty range. maxCount is the
    // largest number of entries one channel shows, gap markers included.
    minSeq = 0xFFFFFFFFu;
    maxSeq = 0;
    maxCount = 0;
    bool found = false;
    for (int ch = 1; ch <= highestChannel; ++ch) {
        const WaveCacheChannel* c = Channel(ch);
        int first = 0;
        int last = 0;
        if (c == nullptr || !GetVisibleRange(c->index, first, last))
            continue;
        const uint32_t low = c->index[size_t(first)].sequence;
        const uint32_t high = c->index[size_t(last)].sequence;
        // The numbers shown may wrap between the first and the last.
        minSeq = found ? SeqEarlier(minSeq, low) : low;
        maxSeq = found ? SeqLater(maxSeq, high) : high;
        found = true;
        maxCount = std::max(maxCount, last - first + 1);
    }
    return found;
}
