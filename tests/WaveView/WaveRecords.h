#pragma once
// Stored waveforms made in memory, as the views, dialogs and their arithmetic are handed them.
#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"

namespace wave_test {

inline WaveRecord& Header(std::vector<unsigned char>& bytes) { return *reinterpret_cast<WaveRecord*>(bytes.data()); }

inline const WaveRecord* AsRecord(const std::vector<unsigned char>& bytes)
{
    return reinterpret_cast<const WaveRecord*>(bytes.data());
}

// n zero samples of format 7 (sample / 32768 volts) on a channel, the rate in kHz.
inline std::vector<unsigned char> MakeWave(uint32_t index, uint32_t channel, uint32_t n, uint32_t rate)
{
    std::vector<unsigned char> bytes(WaveRecordSize(n), 0);
    WaveRecord& w = Header(bytes);
    w.sync = kWaveSync;
    w.index = index;
    w.channel = channel;
    w.sampleCount = n;
    w.sampleRate = rate;
    w.dataFormat = 7;
    return bytes;
}

// The same with sample i set to sample(i).
template <typename Sample>
std::vector<unsigned char> MakeWave(uint32_t index, uint32_t channel, uint32_t n, uint32_t rate, Sample sample)
{
    std::vector<unsigned char> bytes = MakeWave(index, channel, n, rate);
    for (uint32_t i = 0; i < n; ++i)
        Header(bytes).Samples()[i] = int16_t(sample(i));
    return bytes;
}

} // namespace wave_test
