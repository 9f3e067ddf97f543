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
        // Newer waveforms up to this number hold none of the channel (one past the newest
        // held: none looked through yet).
        uint32_t searched = 0;
        int rate = 0; // kHz, of the channel's waveforms held (0: none held yet)
    };

    // Newer waveforms of one channel as read for LoadNewer, to be applied to the run.
    struct Newer {
        int channel = 0;
        uint32_t last = 0;     // the channel's newest held number when they were read
        uint32_t searched = 0; // looked through up to here, when none was found
        uint32_t total = 0;
        uint32_t count = 0;
        std::vector<std::vector<unsigned char>> records;
    };

    explicit WaveBrowserStore(IAcquisitionSession& session) : m_session(session), m_channels(kChannels) {}

    // A new run from sequence number seq, with S samples per waveform.
    void LoadFrom(uint32_t samplesPerWave, uint32_t seq);
    // An empty store standing in while that run loads: the S and total stored it will have,
    // for what the user asks meanwhile.
    void Expect(uint32_t samplesPerWave);
    // Extend the held run of channel ch backwards or forwards; true when waveforms were added.
    // first is the plot's first sample, moved as the held run moves.
    bool LoadOlder(int ch, int& first);
    bool LoadNewer(int ch, int& first) { return ApplyNewer(ReadNewer(ch, At(ch).lastSequence, At(ch).searched), first); }
    // LoadNewer in two halves: the reading touches nothing held, so it may run on another
    // thread; the applying is dropped when the channel's run moved meanwhile.
    Newer ReadNewer(int ch, uint32_t last, uint32_t searched);
    bool ApplyNewer(const Newer& newer, int& first);
    // Forgets every held run.
    void Clear();

    const Channel& At(int ch) const { return m_channels[size_t(ch - 1)]; }
    Channel& At(int ch) { return m_channels[size_t(ch - 1)]; }
    uint32_t SamplesPerWave() const { return m_s; }
    // One past the newest waveform stored: a run may be asked from any number below it.
    uint32_t TotalStored() const { return m_total; }
    // The waveforms the recording holds (IAcquisitionSession::StoredWaveCount), as shown.
    uint32_t WaveCount() const { return m_count; }
    // The rate (kHz) of channel ch's waveforms held (cards may differ), else that of the
    // window's first waveform.
    int SampleRate(int ch = 0) const
    {
        return ch >= 1 && ch <= int(m_channels.size()) && At(ch).rate != 0 ? At(ch).rate : m_rate;
    }
    std::vector<int> ChannelsHeld() const;

private:
    void Append(const WaveRecord& w);
    void Put(Channel& c, int k, const WaveRecord& w);
    uint32_t WindowRecords() const;
    // Copies of the stored waveforms of channel ch in [from, end), at most most of them, in
    // one pass over the window; none while the store switches pairs. reached: the number
    // after the last one looked at.
    std::vector<std::vector<unsigned char>> RecordsOf(int ch, uint32_t from, uint32_t end, size_t most,
                                                      uint32_t& reached);
    static uint32_t ClampS(uint32_t samplesPerWave);
    static bool Valid(const WaveRecord& w) { return w.sync == kWaveSync && w.channel >= 1 && w.channel <= 128; }

    IAcquisitionSession& m_session;
    std::vector<Channel> m_channels;
    uint32_t m_s = 2048;
    uint32_t m_capacityS = 0; // S the arrays were allocated for
    uint32_t m_total = 0;
    uint32_t m_count = 0;
    int m_rate = 10000;
};
