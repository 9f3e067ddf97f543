/*
 * Builds hits whose times all derive from one arrival in nanoseconds, and writes them behind a
 * zeroed header as a hit file.
 */
#pragma once
// Hits and hit files (.pra) for the rating tests.
#include <cstring>
#include <string>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "RatingEngine.h"
#include "support/TempFolder.h"

namespace gradmoor_test {

constexpr uint64_t kSecond = 1000000000ull;

inline HitRecord Hit(uint32_t sequence, uint64_t arrivalNs, double amplitude, uint64_t durationUs)
{
    HitRecord h;
    // Fields not set below stay zero in the bytes written to a file.
    std::memset(&h, 0, sizeof(h));
    h.sequence = sequence;
    h.channel = 1;
    h.arrivalNs = arrivalNs;
    h.arrivalUs = arrivalNs / 1000;
    h.endUs = h.arrivalUs + durationUs;
    h.amplitudeDb = amplitude;
    const uint64_t ms = arrivalNs / 1000000;
    // Arrival 0 reads 10:00:00.000 and 70 s reads 10:01:10.000, so expected log times can be
    // worked out by hand.
    h.wallClock = SYSTEMTIME{2026, 12, 1, 14, static_cast<uint16_t>(10 + ms / 3600000), static_cast<uint16_t>(ms / 60000 % 60),
                             static_cast<uint16_t>(ms / 1000 % 60), static_cast<uint16_t>(ms % 1000)};
    return h;
}

inline std::string WriteHitFile(const tarq_test::TempFolder& folder, const std::vector<HitRecord>& hits)
{
    std::string bytes(kHitFileHeaderBytes, '\0');
    bytes.append(reinterpret_cast<const char*>(hits.data()), hits.size() * sizeof(HitRecord));
    // The name is fixed: a second call with the same folder means the same file.
    return folder.Write("rated.pra", bytes).string();
}

} // namespace gradmoor_test
