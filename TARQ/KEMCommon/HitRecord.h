#pragma once
#include <cstddef>
#include <cstdint>

#include "KEMCommon/SystemTime.h"

// One hit, stored as it is in the hit files (.pra): 256 bytes, packed, little-endian.
#pragma pack(push, 1)
struct HitRecord {
    uint32_t sequence;       // 0-based number within the acquisition; shown plus 1
    uint64_t arrivalUs;      // arrival since the start of acquisition, µs
    uint32_t arrivalUsLow;   // low 32 bits of arrivalUs
    uint32_t arrivalSubMsNs; // arrival ns modulo 1,000,000
    double amplitudeDb;      // peak amplitude, dB re 1 µV at the sensor
    int32_t channel;         // 1..128; 0 no channel; 256 or more a separator
    SYSTEMTIME wallClock;    // local date and time of the arrival
    int32_t counts;
    int32_t riseCounts;
    uint64_t endUs;
    uint64_t peakUs;
    double energy;           // shown and filtered x 1000, in nJ
    double rmsMv;
    double aslDb;
    uint64_t arrivalNs;      // the base of every other time field
    uint64_t endNs;
    uint64_t peakNs;
    double params[17];       // external parametric inputs 1..17, volts
};
#pragma pack(pop)

static_assert(sizeof(HitRecord) == 256);
static_assert(offsetof(HitRecord, sequence) == 0);
static_assert(offsetof(HitRecord, arrivalUs) == 4);
static_assert(offsetof(HitRecord, arrivalUsLow) == 12);
static_assert(offsetof(HitRecord, arrivalSubMsNs) == 16);
static_assert(offsetof(HitRecord, amplitudeDb) == 20);
static_assert(offsetof(HitRecord, channel) == 28);
static_assert(offsetof(HitRecord, wallClock) == 32);
static_assert(offsetof(HitRecord, counts) == 48);
static_assert(offsetof(HitRecord, riseCounts) == 52);
static_assert(offsetof(HitRecord, endUs) == 56);
static_assert(offsetof(HitRecord, peakUs) == 64);
static_assert(offsetof(HitRecord, energy) == 72);
static_assert(offsetof(HitRecord, rmsMv) == 80);
static_assert(offsetof(HitRecord, aslDb) == 88);
static_assert(offsetof(HitRecord, arrivalNs) == 96);
static_assert(offsetof(HitRecord, endNs) == 104);
static_assert(offsetof(HitRecord, peakNs) == 112);
static_assert(offsetof(HitRecord, params) == 120);

// With the global FFT setting on, parametric slots 6..12 carry frequency features.
namespace hit_fft_slot {
constexpr int kPeakFrequencyBin = 5;   // offset 160
constexpr int kCentroidBins = 6;       // offset 168
constexpr int kPartialPowerFirst = 7;  // offsets 176..208, partial powers 1..5 in percent
constexpr int kPartialPowerCount = 5;
} // namespace hit_fft_slot
static_assert(offsetof(HitRecord, params) + 8 * hit_fft_slot::kPeakFrequencyBin == 160);
static_assert(offsetof(HitRecord, params) + 8 * hit_fft_slot::kCentroidBins == 168);
static_assert(offsetof(HitRecord, params) + 8 * hit_fft_slot::kPartialPowerFirst == 176);

constexpr int32_t kMaxHitChannel = 128;
constexpr int32_t kSeparatorChannel = 256;
constexpr uint32_t kSeparatorSequence = 0xFFFFFFFFu;

// Duration in µs: end - arrival, as an unsigned difference.
inline uint64_t HitDurationUs(const HitRecord& h) { return h.endUs - h.arrivalUs; }

// Rise time in µs: peak - arrival; a peak before the arrival wraps to a huge value.
inline uint64_t HitRiseTimeUs(const HitRecord& h) { return h.peakUs - h.arrivalUs; }

// Seconds since the acquisition start from the wall-clock fields; date and milliseconds
// are ignored, so the value goes negative after midnight.
inline int HitTimeOfDaySeconds(const HitRecord& h, const SYSTEMTIME& start)
{
    return ((h.wallClock.wHour - start.wHour) * 60 - start.wMinute + h.wallClock.wMinute) * 60 -
           start.wSecond + h.wallClock.wSecond;
}

// Readers treat any channel of 256 or more as the end of an event.
inline bool IsSeparatorRecord(const HitRecord& h) { return h.channel >= kSeparatorChannel; }

// A record with counts below 1 and arrival 0 is empty.
inline bool IsValidHit(const HitRecord& h) { return h.counts >= 1 || h.arrivalNs != 0; }

// The record that ends an event in grouped hit lists.
HitRecord MakeSeparatorRecord();
