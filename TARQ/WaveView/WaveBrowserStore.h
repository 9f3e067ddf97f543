#pragma once
// The waveforms the wave browser holds: a run of up to 320 consecutive stored waveforms per
// channel, as the values drawn, with their times and numbers. Filled from the session by
// sequence number, one pass over a mapped window per load; no widget here. A load may run on
// a worker thread on a store no other thread reads meanwhile.
#include <cstdint>
#include <vector>

#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"

class IAcquisitionSession;

class WaveBrowserStore {
public:
    static constexpr int kChannels = 128;
    static constexpr int kRecords = 320;
    // Going forward drops at most this many held waveforms; a full channel going back too.
    static constexpr int kDrop = 240;
    static constexpr uint32_t kBackRecords = 600;
    static constexpr uint64_t kLoadBytes = 524288000;

    struct Channel {
        int count = 0;
        int savedFirst = 0;
        uint32_t lastSequence = 0;
        std::vector<float> samples;   // kRecords x S values once allocated
        std::vector<SYSTEMTIME> times;
        std::vector<uint64_t> timesNs;
        std::vector<uint32_t> sequences;
    };

    explicit WaveBrowserStore(IAcquisitionSession& session) : m_session(session), m_channels(kChannels) {}

    // A new run from sequence number seq, with S samples per waveform.
    void LoadFrom(uint32_t samplesPerWave, uint32_t seq);
    // Extend the held run of channel ch backwards or forwards; true when waveforms were added.
    // first is the plot's first sample, moved as the held run moves.
    bool LoadOlder(int ch, int& first);
    bool LoadNewer(int ch, int& first);
    // Forgets every held run.
    void Clear();

    const Channel& At(int ch) const { return m_channels[size_t(ch - 1)]; }
    Channel& At(int ch) { return m_channels[size_t(ch - 1)]; }
    uint32_t SamplesPerWave() const { return m_s; }
    uint32_t TotalStored() const { return m_total; }
    int SampleRate() const { return m_rate; }
    std::vector<int> ChannelsHeld() const;

private:
    void Append(const WaveRecord& w);
    void Put(Channel& c, int k, const WaveRecord& w);
    uint32_t WindowRecords() const;
    // Copies of the stored waveforms of channel ch in [from, end), at most most of them, in
    // one pass over the window; none while the store switches pairs.
    std::vector<std::vector<unsigned char>> RecordsOf(int ch, uint32_t from, uint32_t end, size_t most);
    static bool Valid(const WaveRecord& w) { return w.sync == kWaveSync && w.channel >= 1 && w.channel <= 128; }

    IAcquisitionSession& m_session;
    std::vector<Channel> m_channels;
    uint32_t m_s = 2048;
    uint32_t m_capacityS = 0; // S the arrays were allocated for
    uint32_t m_total = 0;
    int m_rate = 10000;
};
