/*
 * Builds hit and waveform records in memory for tests, and counts hits that are out of time order.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"

namespace tarq_test {

inline HitRecord MakeHit(int32_t channel, uint64_t arrivalNs, double amplitudeDb = 50.0)
{
    // Value-initialised, so the fields not set below never hold indeterminate values.
    HitRecord hit{};
    hit.channel = channel;
    hit.arrivalNs = arrivalNs;
    hit.amplitudeDb = amplitudeDb;
    hit.counts = 1;
    return hit;
}

inline constexpr uint64_t kMs = 1000000;

// The hits, in the order given, whose time is before that of a hit given earlier.
inline size_t HitsBehindALaterOne(const std::vector<HitRecord>& hits)
{
    size_t behind = 0;
    uint64_t latest = 0;
    for (const HitRecord& h : hits) {
        // Compares with the highest time so far, not the previous hit: 5, 9, 7, 8 gives 2, and
        // equal times do not count.
        behind += h.arrivalNs < latest ? 1 : 0;
        latest = h.arrivalNs > latest ? h.arrivalNs : latest;
    }
    return behind;
}

// A waveform of sampleCount samples, each sample set to fill.
inline std::vector<unsigned char> MakeWave(int32_t channel, uint64_t timeNs, uint32_t sampleCount, int16_t fill = 7)
{
    // The vector zero-fills its bytes, so header fields not assigned below stay 0.
    std::vector<unsigned char> bytes(WaveRecordSize(sampleCount));
    auto* wave = reinterpret_cast<WaveRecord*>(bytes.data());
    wave->sync = kWaveSync;
    wave->channel = static_cast<uint32_t>(channel);
    wave->sampleCount = sampleCount;
    wave->timeNs = timeNs;
    wave->recordKind = kWaveKindTriggered;
    for (uint32_t i = 0; i < sampleCount; ++i)
        wave->Samples()[i] = fill;
    return bytes;
}

// The reference points into the vector's own buffer: keep the vector alive and unresized while
// using it, and never pass an empty one.
inline const WaveRecord& AsWave(const std::vector<unsigned char>& bytes)
{
    return *reinterpret_cast<const WaveRecord*>(bytes.data());
}

} // namespace tarq_test
