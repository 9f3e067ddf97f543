#include "WaveView/WaveBrowserStore.h"

#include <algorithm>

#include "KEMCommon/SequenceNumber.h"
#include "Session/AcquisitionSession.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/StoredWaves.h"

namespace {

using Channel = WaveBrowserStore::Channel;

// A waveform at the end of c's run, at its own length (never more than a strip holds) and
// rate (none read as 10000 kHz, as the views read it).
void Push(Channel& c, const WaveRecord& w, double ratio)
{
    const uint32_t n = std::min(w.sampleCount, CKEMWaveDraw::kMaxSamples);
    for (uint32_t i = 0; i < n; ++i)
        c.samples.push_back(10.0f * StoredValue(w, i, ratio));
    c.starts.push_back(int(c.samples.size()));
    c.times.push_back(w.wallClock);
    c.timesNs.push_back(w.timeNs);
    c.sequences.push_back(w.index);
    c.rates.push_back(w.sampleRate != 0 ? int(w.sampleRate) : 10000);
    ++c.count;
}

// The held waveforms from up to (not including) to taken out of c's run.
void Remove(Channel& c, int from, int to)
{
    if (from >= to)
        return;
    const int gone = c.starts[size_t(to)] - c.starts[size_t(from)];
    c.samples.erase(c.samples.begin() + c.starts[size_t(from)], c.samples.begin() + c.starts[size_t(to)]);
    c.starts.erase(c.starts.begin() + from + 1, c.starts.begin() + to + 1);
    for (size_t k = size_t(from) + 1; k < c.starts.size(); ++k)
        c.starts[k] -= gone;
    c.times.erase(c.times.begin() + from, c.times.begin() + to);
    c.timesNs.erase(c.timesNs.begin() + from, c.timesNs.begin() + to);
    c.sequences.erase(c.sequences.begin() + from, c.sequences.begin() + to);
    c.rates.erase(c.rates.begin() + from, c.rates.begin() + to);
    c.count -= to - from;
}

// c's run after the waveforms of front.
void PutBefore(Channel& c, Channel&& front)
{
    const int shift = front.SampleCount();
    front.samples.insert(front.samples.end(), c.samples.begin(), c.samples.end());
    for (int k = 1; k <= c.count; ++k)
        front.starts.push_back(c.starts[size_t(k)] + shift);
    front.times.insert(front.times.end(), c.times.begin(), c.times.end());
    front.timesNs.insert(front.timesNs.end(), c.timesNs.begin(), c.timesNs.end());
    front.sequences.insert(front.sequences.end(), c.sequences.begin(), c.sequences.end());
    front.rates.insert(front.rates.end(), c.rates.begin(), c.rates.end());
    c.samples = std::move(front.samples);
    c.starts = std::move(front.starts);
    c.times = std::move(front.times);
    c.timesNs = std::move(front.timesNs);
    c.sequences = std::move(front.sequences);
    c.rates = std::move(front.rates);
    c.count += front.count;
}

} // namespace

int WaveBrowserStore::Channel::RecordAt(int sample) const
{
    if (count == 0)
        return 0;
    const auto ends = starts.begin() + 1;
    const int k = int(std::upper_bound(ends, ends + count, sample) - ends);
    return std::min(k, count - 1);
}

int WaveBrowserStore::Channel::Longest() const
{
    int longest = 0;
    for (int k = 0; k < count; ++k)
        longest = std::max(longest, Length(k));
    return longest;
}

void WaveBrowserStore::Clear()
{
    // The arrays keep their room for the next run.
    for (auto& c : m_channels) {
        c.count = 0;
        c.savedFirst = 0;
        c.lastSequence = 0;
        c.searched = 0;
        c.samples.clear();
        c.starts.assign(1, 0);
        c.times.clear();
        c.timesNs.clear();
        c.sequences.clear();
        c.rates.clear();
    }
}

void WaveBrowserStore::Expect()
{
    m_total = StoredWaveTotal(m_session);
    m_count = m_session.StoredWaveCount();
}

std::vector<int> WaveBrowserStore::ChannelsHeld() const
{
    std::vector<int> out;
    for (int ch = 1; ch <= kChannels; ++ch)
        if (At(ch).count > 0)
            out.push_back(ch);
    return out;
}

void WaveBrowserStore::Append(const WaveRecord& w)
{
    Channel& c = At(int(w.channel));
    if (c.count >= kRecords)
        return;
    Push(c, w, m_session.ChannelRatio(w.channel));
    c.lastSequence = w.index;
    // Looked through up to here: a count of 0 would lie after the numbers once they wrap.
    c.searched = w.index + 1;
}

void WaveBrowserStore::LoadFrom(uint32_t seq)
{
    Clear();
    uint32_t held = 0;
    m_total = 0;
    // Waveforms cycled away are passed over before the window is measured, however many.
    if (m_session.StoredWaveRange(held, m_total))
        seq = SeqLater(seq, held);
    m_count = m_session.StoredWaveCount();
    uint32_t walked = 0;
    uint64_t bytes = 0;
    uint32_t next = seq;
    // One pass over the window: a channel that holds few of its waveforms costs no more. The
    // rate is the window's first record's, also when the run asked for was cycled away.
    WalkStoredWaves(m_session, seq, m_total, uint32_t(kLoadBytes), [&](const WaveRecord& w) {
        if (!Valid(w))
            return false;
        if (walked == 0)
            m_rate = int(w.sampleRate);
        Append(w);
        bytes += WaveRecordSize(w.sampleCount);
        if (bytes >= kLoadBytes)
            return false;
        if (++walked % 202 == 0)
            return std::any_of(m_channels.begin(), m_channels.end(),
                               [](const Channel& c) { return c.count > 0 && c.count < kRecords; });
        return true;
    }, next);
}

std::vector<std::vector<unsigned char>> WaveBrowserStore::RecordsOf(int ch, uint32_t from, uint32_t end, size_t most,
                                                                     uint32_t& reached)
{
    std::vector<std::vector<unsigned char>> out;
    uint32_t next = from;
    uint64_t bytes = 0;
    bool broken = false;
    const bool walked = WalkStoredWaves(m_session, from, end, uint32_t(kLoadBytes), [&](const WaveRecord& w) {
        if (!Valid(w))
            return !(broken = true);
        if (w.channel == uint32_t(ch)) {
            const auto* b = reinterpret_cast<const unsigned char*>(&w);
            out.emplace_back(b, b + WaveRecordSize(w.sampleCount));
        }
        bytes += WaveRecordSize(w.sampleCount);
        return out.size() < most && bytes < kLoadBytes;
    }, next);
    // Part of them would leave a gap in the run: while the store switches none are taken.
    if (!walked)
        out.clear();
    reached = walked && !broken ? next : from;
    return out;
}

bool WaveBrowserStore::LoadOlder(int ch, int& first)
{
    Channel& c = At(ch);
    if (c.count == 0)
        return false;
    const uint32_t f = c.sequences[0];
    uint32_t held = 0;
    uint32_t total = 0;
    m_session.StoredWaveRange(held, total);
    const uint32_t start = f - std::min<uint32_t>(kBackRecords, SeqDistance(held, f));
    // The older waveforms of the channel, newest last.
    uint32_t reached = 0;
    const std::vector<std::vector<unsigned char>> older = RecordsOf(ch, start, f, kBackRecords, reached);
    const int m = c.count;
    const int room = m == kRecords ? kDrop : kRecords - m;
    const int n = std::min(room, int(older.size()));
    if (n == 0)
        return false;
    // A full channel drops its newest to make room.
    Remove(c, std::min(m, kRecords - n), m);
    Channel front;
    const double ratio = m_session.ChannelRatio(uint32_t(ch));
    for (size_t i = older.size() - size_t(n); i < older.size(); ++i)
        Push(front, *reinterpret_cast<const WaveRecord*>(older[i].data()), ratio);
    PutBefore(c, std::move(front));
    c.lastSequence = c.sequences[size_t(c.count - 1)];
    // What lies after the newest held is to be looked through again.
    c.searched = c.lastSequence + 1;
    first = c.savedFirst = c.starts[size_t(n - 1)];
    return true;
}

WaveBrowserStore::Newer WaveBrowserStore::ReadNewer(int ch, uint32_t last, uint32_t searched)
{
    Newer out;
    out.channel = ch;
    out.last = last;
    uint32_t held = 0;
    m_session.StoredWaveRange(held, out.total);
    out.count = m_session.StoredWaveCount();
    // What was looked through before without a waveform of the channel is not read again,
    // nor what was cycled away meanwhile.
    const uint32_t from = SeqLater(SeqLater(last + 1, searched), held);
    uint32_t reached = from;
    out.records = RecordsOf(ch, from, out.total, kRecords, reached);
    if (out.records.empty())
        out.searched = SeqLater(reached, searched);
    return out;
}

bool WaveBrowserStore::ApplyNewer(const Newer& newer, int& first)
{
    if (newer.channel < 1 || newer.channel > kChannels)
        return false;
    Channel& c = At(newer.channel);
    if (c.count == 0 || c.lastSequence != newer.last)
        return false;
    m_total = newer.total;
    m_count = newer.count;
    if (newer.records.empty()) {
        c.searched = SeqLater(c.searched, newer.searched);
        return false;
    }
    const int n = std::min({int(newer.records.size()), kDrop, c.count});
    // The waveform shown stays shown; only a view on one that was dropped goes to the oldest
    // held, as far into it as it was into its own.
    const int dropped = c.starts[size_t(n)];
    const int into = first - c.starts[size_t(c.RecordAt(first))];
    Remove(c, 0, n);
    for (const auto& r : newer.records) {
        if (c.count >= kRecords)
            break;
        Append(*reinterpret_cast<const WaveRecord*>(r.data()));
    }
    first = c.savedFirst = first >= dropped ? first - dropped : std::min(into, std::max(c.Length(0) - 1, 0));
    return true;
}
