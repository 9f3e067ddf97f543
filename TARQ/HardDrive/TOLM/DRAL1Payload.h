#pragma once
#include <cstddef>
#include <cstdint>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/SystemTime.h"
#include "KEMCommon/WaveRecord.h"

// The payloads of the networked devices' hit and waveform frames, and the records built
// from them. Times on the wire are seconds since 1970-01-01 00:00 UTC plus a sub-second
// part; records hold times since the first frame of the acquisition (the base time).
namespace DRAL1 {

constexpr uint8_t kMarkerByte = 0xA3;
constexpr int32_t kMarkedHitSize = 60;
constexpr int32_t kPlainHitSize = 52;
constexpr int32_t kMarkedWaveHeaderSize = 32;
constexpr int32_t kPlainWaveHeaderSize = 12;
constexpr int32_t kMaxFrameSamples = 131055;
// A record may hold one sample more than a frame carries.
constexpr int32_t kMaxRecordSamples = 131056;
constexpr uint16_t kWaveDataFormat = 101;

enum class PayloadForm { Marked, Plain, Bad };

struct HitPayload {
    bool marked = false;
    int32_t seconds = 0;
    int32_t subSecond = 0; // ns when marked, µs when plain
    double amplitudeDb = 0;
    double energyX1000 = 0;
    double rms = 0;
    double asl = 0;
    int32_t riseTimeUs = 0;
    int32_t riseCounts = 0; // the plain form sends none: counts stand in
    int32_t durationUs = 0;
    int32_t counts = 0;

    int64_t DeviceTimeNs() const;
    // The sub-second part lies within one second: 0 to 999,999,999 ns (999,999 µs).
    bool SubSecondInRange() const;
    uint16_t Milliseconds() const;
};

struct WavePayload {
    bool marked = false;
    int32_t seconds = 0;
    int32_t subSecond = 0; // ns when marked, µs when plain
    int32_t sampleCount = 0;
    const uint8_t* samples = nullptr; // little-endian signed 16-bit, unaligned

    int64_t DeviceTimeNs() const;
};

// Marked when the payload starts with the marker and holds the 60 bytes; plain when it
// holds exactly 52 bytes without the marker; bad otherwise. Values that are no number read
// as 0, and a negative energy, rise time or duration as 0.
PayloadForm DecodeHit(const uint8_t* payload, int32_t length, HitPayload* out);
// Marked (marker at bytes 8-11) or plain; bad when the sample count is outside 1 to
// 131,055 or the length does not match it.
PayloadForm DecodeWave(const uint8_t* payload, int32_t length, WavePayload* out);

// Local calendar time of the seconds with the given milliseconds, day of week 0; false
// when the seconds cannot be converted.
bool LocalCalendarTime(int64_t seconds, int32_t milliseconds, SYSTEMTIME* out);

// deviceNs - baseNs; a time before the base (a device whose clock is behind) gives 0 and
// sets *clamped.
uint64_t RelativeNs(int64_t deviceNs, int64_t baseNs, bool* clamped);

// Fills every field but the sequence number; the others stay zero.
void FillHitRecord(const HitPayload& hit, int64_t baseNs, int32_t channel, const SYSTEMTIME& wallClock,
                   HitRecord* out, bool* clamped);

// Segments of n samples in records of length samples.
int32_t SegmentCount(int32_t sampleCount, int32_t length);
// Start of segment k after the waveform's first sample, at rateKHz, in whole µs (as ns).
int64_t SegmentOffsetNs(int32_t segment, int32_t length, int32_t rateKHz);

// The header of segment k and its length samples: a short last segment is centred
// between zeros. out must hold WaveRecordSize(length) bytes. The index is left 0.
void FillWaveSegment(const WavePayload& wave, int32_t segment, int32_t length, int32_t rateKHz, int64_t segmentNs,
                     int64_t baseNs, int32_t channel, const SYSTEMTIME& wallClock, WaveRecord* out, bool* clamped);

} // namespace DRAL1
