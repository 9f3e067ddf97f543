#pragma once
// Damage to the header of one waveform record, as bytes written over it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"

namespace tarq_test {

struct WaveHeaderDamage {
    const char* name;
    uint64_t offset; // into the record
    std::vector<char> bytes;
};

// For a record of samples samples: its header zeroed, and its sample count read 52 too many,
// over the start of the record behind it.
inline std::vector<WaveHeaderDamage> WaveHeaderDamages(uint32_t samples)
{
    const uint32_t longer = samples + 52;
    const auto* count = reinterpret_cast<const char*>(&longer);
    return {{"zeroed header", 0, std::vector<char>(sizeof(WaveRecord), 0)},
            {"count 52 too long", offsetof(WaveRecord, sampleCount), std::vector<char>(count, count + sizeof longer)}};
}

} // namespace tarq_test
