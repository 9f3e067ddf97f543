#pragma once
// The waveforms the wave browser holds: a run of up to 320 consecutive stored waveforms per
// channel, as the values drawn, with their times and numbers. Each waveform keeps its own
// length and rate (cards may differ). Filled from the session by sequence number, one pass
// over a mapped window per load; no widget here. A load may run on a worker thread on a store
// no other thread reads meanwhile.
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
    // What one load walks through at most, whatever the waveforms' lengths.
    static constexpr uint64_t kLoadBytes = 524288000;

    struct Channel {
        int count = 0;
        int savedFirst = 0;
        uint32_t lastSequence = 0;
        // The held waveforms' values one after the other: waveform k runs from starts[k] up
        // to starts[k + 1] (count + 1 entries).
        std::vector<float> samples;
        std::vector<int> starts{0};
        std::vector<SYSTEMTIME> times;
        std::vector<uint64_t> timesNs;
        std::vector<uint32_t> sequences;
        std::vector<int> rates; // kHz
        // Newer waveforms up to this number hold none of the channel (one past the newest
        // held: none looked through yet).
        uint32_t searched = 0;

        int SampleCount() const { return starts[size_t(count)]; }
        int Length(int k) const { return starts[size_t(k) + 1] - starts[size_t(k)]; }
        // The held waveform that sample lies in; the first or the last for one outside.
        int RecordAt(int sample) const;
        // The samples of the longest waveform held; 0 with none.
        int Longest() const;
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

    // A new run from sequence number seq.
    void LoadFrom(uint32_t seq);
    // An empty store standing in while that run loads: the total stored it will have, for
    // what the user asks meanwhile.
    void Expect();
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
    // One past the newest waveform stored: a run may be asked from any number below it.
    uint32_t TotalStored() const { return m_total; }
    // The waveforms the recording holds (IAcquisitionSession::StoredWaveCount), as shown.
    uint32_t WaveCount() const { return m_count; }
    // The rate (kHz) of channel ch's first waveform held, else that of the window's first
    // waveform.
    int SampleRate(int ch = 0) const
    {
        return ch >= 1 && ch <= int(m_channels.size()) && At(ch).count > 0 ? At(ch).rates[0] : m_rate;
    }
    std::vector<int> ChannelsHeld() const;

private:
    void Append(const WaveRecord& w);
    // Copies of the stored waveforms of channel ch in [from, end), at most most of them, in
    // one pass over at most kLoadBytes of the recording; none while the store switches pairs.
    // reached: the number after the last one looked at.
    std::vector<std::vector<unsigned char>> RecordsOf(int ch, uint32_t from, uint32_t end, size_t most,
                                                      uint32_t& reached);
    static bool Valid(const WaveRecord& w) { return w.sync == kWaveSync && w.channel >= 1 && w.channel <= 128; }

    IAcquisitionSession& m_session;
    std::vector<Channel> m_channels;
    uint32_t m_total = 0;
    uint32_t m_count = 0;
    int m_rate = 10000;
};
