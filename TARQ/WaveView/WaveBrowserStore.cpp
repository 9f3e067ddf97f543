#include "WaveView/WaveBrowserStore.h"

#include <algorithm>

#include "Session/AcquisitionSession.h"
#include "WaveView/KEMWaveDraw.h"

void WaveBrowserStore::Clear()
{
    for (auto& c : m_channels) {
        c.count = 0;
        c.savedFirst = 0;
        c.lastSequence = 0;
    }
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
    ++c.count;
}

void WaveBrowserStore::LoadFrom(uint32_t samplesPerWave, uint32_t seq)
{
    Clear();
    m_s = std::clamp<uint32_t>(samplesPerWave, 1, CKEMWaveDraw::kMaxSamples);
    if (m_capacityS != m_s) {
        // Arrays sized for another S are made again on first use.
        for (auto& c : m_channels)
            c.samples.clear();
        m_capacityS = m_s;
    }
    m_total = m_session.Driver().SavedWaves;
    const uint64_t end = std::min<uint64_t>(uint64_t(seq) + WindowRecords(), m_total);
    uint32_t walked = 0;
    for (uint64_t k = seq; k < end; ++k) {
        if (!m_session.ReadWave(uint32_t(k), m_read))
            break;
        const auto& w = *reinterpret_cast<const WaveRecord*>(m_read.data());
        if (!Valid(w))
            break;
        if (k == seq)
            m_rate = int(w.sampleRate);
        Append(w);
        if (++walked % 202 == 0) {
            const bool partly = std::any_of(m_channels.begin(), m_channels.end(),
                                            [](const Channel& c) { return c.count > 0 && c.count < kRecords; });
            if (!partly)
                break;
        }
    }
}

bool WaveBrowserStore::LoadOlder(int ch, int& first)
{
    Channel& c = At(ch);
    if (c.count == 0)
        return false;
    const uint32_t f = c.sequences[0];
    const uint32_t start = f > kBackRecords ? f - kBackRecords : 0;
    // The older waveforms of the channel, newest last.
    std::vector<std::vector<unsigned char>> older;
    for (uint32_t k = start; k < f; ++k)
        if (m_session.ReadWave(k, m_read) && Valid(*reinterpret_cast<const WaveRecord*>(m_read.data())) &&
            reinterpret_cast<const WaveRecord*>(m_read.data())->channel == uint32_t(ch))
            older.push_back(m_read);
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
    first = c.savedFirst = (n - 1) * int(m_s);
    return true;
}

bool WaveBrowserStore::LoadNewer(int ch, int& first)
{
    Channel& c = At(ch);
    if (c.count == 0)
        return false;
    m_total = m_session.Driver().SavedWaves;
    const uint64_t from = uint64_t(c.lastSequence) + 1;
    const uint64_t end = std::min<uint64_t>(from + WindowRecords(), m_total);
    std::vector<std::vector<unsigned char>> newer;
    for (uint64_t k = from; k < end && newer.size() < size_t(kRecords); ++k) {
        if (!m_session.ReadWave(uint32_t(k), m_read) || !Valid(*reinterpret_cast<const WaveRecord*>(m_read.data())))
            break;
        if (reinterpret_cast<const WaveRecord*>(m_read.data())->channel == uint32_t(ch))
            newer.push_back(m_read);
    }
    if (newer.empty())
        return false;
    const int n = std::min({int(newer.size()), kDrop, c.count});
    std::move(c.samples.begin() + size_t(n) * m_s, c.samples.begin() + size_t(c.count) * m_s, c.samples.begin());
    std::move(c.times.begin() + n, c.times.begin() + c.count, c.times.begin());
    std::move(c.timesNs.begin() + n, c.timesNs.begin() + c.count, c.timesNs.begin());
    std::move(c.sequences.begin() + n, c.sequences.begin() + c.count, c.sequences.begin());
    c.count -= n;
    first = c.savedFirst = first % int(m_s);
    for (const auto& r : newer) {
        if (c.count >= kRecords)
            break;
        Append(*reinterpret_cast<const WaveRecord*>(r.data()));
    }
    return true;
}
