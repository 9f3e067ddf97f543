#include "WaveView/WaveBrowserStore.h"

#include <algorithm>

#include "KEMCommon/SequenceNumber.h"
#include "Session/AcquisitionSession.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/StoredWaves.h"

void WaveBrowserStore::Clear()
{
    for (auto& c : m_channels) {
        c.count = 0;
        c.savedFirst = 0;
        c.lastSequence = 0;
        c.searched = 0;
        c.rate = 0;
    }
}

uint32_t WaveBrowserStore::ClampS(uint32_t samplesPerWave)
{
    return std::clamp<uint32_t>(samplesPerWave, 1, CKEMWaveDraw::kMaxSamples);
}

void WaveBrowserStore::Expect(uint32_t samplesPerWave)
{
    m_s = ClampS(samplesPerWave);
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

uint32_t WaveBrowserStore::WindowRecords() const { return uint32_t(kLoadBytes / (48 + 2 * uint64_t(m_s))); }

void WaveBrowserStore::Put(Channel& c, int k, const WaveRecord& w)
{
    // A record never writes beyond its own S values, whatever its header says.
    const uint32_t n = std::min(w.sampleCount, m_s);
    const double ratio = m_session.ChannelRatio(w.channel);
    float* out = c.samples.data() + size_t(k) * m_s;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = 10.0f * StoredValue(w, i, ratio);
    std::fill(out + n, out + m_s, 0.0f);
    c.times[size_t(k)] = w.wallClock;
    c.timesNs[size_t(k)] = w.timeNs;
    c.sequences[size_t(k)] = w.index;
    c.rate = int(w.sampleRate);
}

void WaveBrowserStore::Append(const WaveRecord& w)
{
    Channel& c = At(int(w.channel));
    if (c.samples.empty()) {
        c.samples.assign(size_t(kRecords) * m_s, 0.0f);
        c.times.assign(kRecords, SYSTEMTIME{});
        c.timesNs.assign(kRecords, 0);
        c.sequences.assign(kRecords, 0);
        c.count = 0;
    }
    if (c.count >= kRecords)
        return;
    Put(c, c.count, w);
    c.lastSequence = w.index;
    // Looked through up to here: a count of 0 would lie after the numbers once they wrap.
    c.searched = w.index + 1;
    ++c.count;
}

void WaveBrowserStore::LoadFrom(uint32_t samplesPerWave, uint32_t seq)
{
    Clear();
    m_s = ClampS(samplesPerWave);
    if (m_capacityS != m_s) {
        // Arrays sized for another S are made again on first use.
        for (auto& c : m_channels)
            c.samples.clear();
        m_capacityS = m_s;
    }
    uint32_t held = 0;
    m_total = 0;
    // Waveforms cycled away are passed over before the window is measured, however many.
    if (m_session.StoredWaveRange(held, m_total))
        seq = SeqLater(seq, held);
    m_count = m_session.StoredWaveCount();
    const uint32_t end = SeqStepTowards(seq, WindowRecords(), m_total);
    uint32_t walked = 0;
    uint32_t next = seq;
    // One pass over the window: a channel that holds few of its waveforms costs no more. The
    // rate is the window's first record's, also when the run asked for was cycled away.
    WalkStoredWaves(m_session, seq, end, uint32_t(kLoadBytes), [&](const WaveRecord& w) {
        if (!Valid(w))
            return false;
        if (walked == 0)
            m_rate = int(w.sampleRate);
        Append(w);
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
    bool broken = false;
    const bool walked = WalkStoredWaves(m_session, from, end, uint32_t(kLoadBytes), [&](const WaveRecord& w) {
        if (!Valid(w))
            return !(broken = true);
        if (w.channel == uint32_t(ch)) {
            const auto* b = reinterpret_cast<const unsigned char*>(&w);
            out.emplace_back(b, b + WaveRecordSize(w.sampleCount));
        }
        return out.size() < most;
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
    const int kept = std::min(m, kRecords - n);
    std::move_backward(c.samples.begin(), c.samples.begin() + size_t(kept) * m_s,
                       c.samples.begin() + size_t(kept + n) * m_s);
    std::move_backward(c.times.begin(), c.times.begin() + kept, c.times.begin() + kept + n);
    std::move_backward(c.timesNs.begin(), c.timesNs.begin() + kept, c.timesNs.begin() + kept + n);
    std::move_backward(c.sequences.begin(), c.sequences.begin() + kept, c.sequences.begin() + kept + n);
    for (int i = 0; i < n; ++i)
        Put(c, n - 1 - i, *reinterpret_cast<const WaveRecord*>(older[older.size() - 1 - size_t(i)].data()));
    c.count = kept + n;
    c.lastSequence = c.sequences[size_t(c.count - 1)];
    // A full channel dropped its newest: what lies after them is to be looked through again.
    c.searched = c.lastSequence + 1;
    first = c.savedFirst = (n - 1) * int(m_s);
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
    const uint32_t end = SeqStepTowards(from, WindowRecords(), out.total);
    uint32_t reached = from;
    out.records = RecordsOf(ch, from, end, kRecords, reached);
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
    std::move(c.samples.begin() + size_t(n) * m_s, c.samples.begin() + size_t(c.count) * m_s, c.samples.begin());
    std::move(c.times.begin() + n, c.times.begin() + c.count, c.times.begin());
    std::move(c.timesNs.begin() + n, c.timesNs.begin() + c.count, c.timesNs.begin());
    std::move(c.sequences.begin() + n, c.sequences.begin() + c.count, c.sequences.begin());
    c.count -= n;
    // The waveform shown stays shown; only a view on one that was dropped goes to the oldest held.
    const int dropped = n * int(m_s);
    first = c.savedFirst = first >= dropped ? first - dropped : first % int(m_s);
    for (const auto& r : newer.records) {
        if (c.count >= kRecords)
            break;
        Append(*reinterpret_cast<const WaveRecord*>(r.data()));
    }
    return true;
}
