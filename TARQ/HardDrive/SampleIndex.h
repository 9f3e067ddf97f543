#pragma once
#include <cstdint>

// The index of the sample taken at timeNs in a record that starts at startNs, at rateKHz
// samples per millisecond: 0 for a time before the start, and no wrap-around however far
// apart the two times lie (the cards' 48-bit stamps span 325 days).
inline uint64_t SampleIndexAt(uint64_t startNs, uint64_t timeNs, uint32_t rateKHz)
{
    if (timeNs <= startNs)
        return 0;
    const unsigned __int128 index = static_cast<unsigned __int128>(timeNs - startNs) * rateKHz / 1000000u;
    return index > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(index);
}

// The cards stamp their blocks in 100-ns units.
constexpr uint64_t kStampTickNs = 100;

// Whether a block stamped at timeNs follows on at sample fill (above 0) of a record that
// starts at startNs: it lies less than one sample period past where sample fill falls, or
// less than one stamp tick where a period is shorter (above 10,000 kHz), so the difference
// is the rounding of the stamps and no sample is missing.
inline bool FollowsOnAt(uint64_t startNs, uint64_t timeNs, uint32_t rateKHz, uint64_t fill)
{
    return SampleIndexAt(startNs, timeNs, rateKHz) <= fill || SampleIndexAt(startNs + kStampTickNs, timeNs, rateKHz) < fill;
}
