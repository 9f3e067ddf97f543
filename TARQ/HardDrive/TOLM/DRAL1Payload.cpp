#include "HardDrive/TOLM/DRAL1Payload.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

namespace DRAL1 {

namespace {

int32_t Int32At(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

double DoubleAt(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool HasMarker(const uint8_t* p)
{
    return p[0] == kMarkerByte && p[1] == kMarkerByte && p[2] == kMarkerByte && p[3] == kMarkerByte;
}

double Finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

// A damaged frame must not give a hit values no hit can have: values that are no number read
// as 0, and neither the energy nor the times after the arrival go below 0.
void MendValues(HitPayload* hit)
{
    hit->amplitudeDb = Finite(hit->amplitudeDb);
    hit->energyX1000 = std::max(Finite(hit->energyX1000), 0.0);
    hit->rms = Finite(hit->rms);
    hit->asl = Finite(hit->asl);
    hit->riseTimeUs = std::max(hit->riseTimeUs, 0);
    hit->durationUs = std::max(hit->durationUs, 0);
}

} // namespace

int64_t HitPayload::DeviceTimeNs() const
{
    return marked ? int64_t(seconds) * 1000000000 + subSecond : (int64_t(seconds) * 1000000 + subSecond) * 1000;
}

bool HitPayload::SubSecondInRange() const
{
    return subSecond >= 0 && subSecond < (marked ? 1000000000 : 1000000);
}

uint16_t HitPayload::Milliseconds() const
{
    return uint16_t(marked ? subSecond / 1000000 : subSecond / 1000);
}

int64_t WavePayload::DeviceTimeNs() const
{
    return marked ? int64_t(seconds) * 1000000000 + subSecond : (int64_t(seconds) * 1000000 + subSecond) * 1000;
}

PayloadForm DecodeHit(const uint8_t* p, int32_t length, HitPayload* out)
{
    HitPayload hit;
    if (length >= 4 && HasMarker(p)) {
        if (length < kMarkedHitSize)
            return PayloadForm::Bad;
        hit.marked = true;
        hit.seconds = Int32At(p + 4);
        hit.subSecond = Int32At(p + 8);
        hit.amplitudeDb = DoubleAt(p + 12);
        hit.energyX1000 = DoubleAt(p + 20);
        hit.rms = DoubleAt(p + 28);
        hit.asl = DoubleAt(p + 36);
        hit.riseTimeUs = Int32At(p + 44);
        hit.riseCounts = Int32At(p + 48);
        hit.durationUs = Int32At(p + 52);
        hit.counts = Int32At(p + 56);
        MendValues(&hit);
        *out = hit;
        return PayloadForm::Marked;
    }
    if (length != kPlainHitSize)
        return PayloadForm::Bad;
    hit.seconds = Int32At(p);
    hit.subSecond = Int32At(p + 4);
    hit.amplitudeDb = DoubleAt(p + 8);
    hit.energyX1000 = DoubleAt(p + 16);
    hit.rms = DoubleAt(p + 24);
    hit.asl = DoubleAt(p + 32);
    hit.riseTimeUs = Int32At(p + 40);
    hit.counts = Int32At(p + 44);
    hit.riseCounts = hit.counts;
    hit.durationUs = Int32At(p + 48);
    MendValues(&hit);
    *out = hit;
    return PayloadForm::Plain;
}

PayloadForm DecodeWave(const uint8_t* p, int32_t length, WavePayload* out)
{
    WavePayload wave;
    if (length >= kMarkedWaveHeaderSize && HasMarker(p + 8)) {
        wave.marked = true;
        wave.sampleCount = Int32At(p + 12);
        if (wave.sampleCount < 1 || wave.sampleCount > kMaxFrameSamples ||
            int64_t(length) != kMarkedWaveHeaderSize + 2 * int64_t(wave.sampleCount))
            return PayloadForm::Bad;
        wave.samples = p + kMarkedWaveHeaderSize;
    } else {
        if (length < kPlainWaveHeaderSize)
            return PayloadForm::Bad;
        wave.sampleCount = Int32At(p + 8);
        if (wave.sampleCount < 1 || wave.sampleCount > kMaxFrameSamples ||
            int64_t(length) != kPlainWaveHeaderSize + 2 * int64_t(wave.sampleCount))
            return PayloadForm::Bad;
        wave.samples = p + kPlainWaveHeaderSize;
    }
    wave.seconds = Int32At(p);
    wave.subSecond = Int32At(p + 4);
    *out = wave;
    return wave.marked ? PayloadForm::Marked : PayloadForm::Plain;
}

bool LocalCalendarTime(int64_t seconds, int32_t milliseconds, SYSTEMTIME* out)
{
    const std::time_t t = std::time_t(seconds);
    SYSTEMTIME local{};
    if (int64_t(t) != seconds || !SystemTimeFromTimeValue(t, &local) || local.wYear < 1601 || local.wYear > 30827)
        return false;
    local.wDayOfWeek = 0;
    local.wMilliseconds = uint16_t(milliseconds);
    *out = local;
    return true;
}

uint64_t RelativeNs(int64_t deviceNs, int64_t baseNs, bool* clamped)
{
    if (deviceNs < baseNs) {
        *clamped = true;
        return 0;
    }
    return uint64_t(deviceNs - baseNs);
}

void FillHitRecord(const HitPayload& hit, int64_t baseNs, int32_t channel, const SYSTEMTIME& wallClock,
                   HitRecord* out, bool* clamped)
{
    std::memset(out, 0, sizeof *out);
    const int64_t deviceNs = hit.DeviceTimeNs();
    const uint64_t arrivalNs = RelativeNs(deviceNs, baseNs, clamped);
    // The microsecond time is the difference of whole microseconds, as the devices count.
    const uint64_t arrivalUs = arrivalNs == 0 ? 0 : uint64_t(deviceNs / 1000 - baseNs / 1000);

    out->arrivalUs = arrivalUs;
    if (hit.marked) {
        // The device's own nanoseconds within the second: its milliseconds and the rest.
        out->arrivalUsLow = uint32_t(hit.subSecond / 1000000);
        out->arrivalSubMsNs = uint32_t(hit.subSecond % 1000000);
    } else {
        out->arrivalUsLow = uint32_t(arrivalUs);
        out->arrivalSubMsNs = uint32_t(arrivalUs % 100 * 1000);
    }
    out->amplitudeDb = hit.amplitudeDb;
    out->channel = channel;
    out->wallClock = wallClock;
    out->counts = hit.counts;
    out->riseCounts = hit.riseCounts;
    out->endUs = arrivalUs + uint64_t(int64_t(hit.durationUs));
    out->peakUs = arrivalUs + uint64_t(int64_t(hit.riseTimeUs));
    out->energy = hit.energyX1000 / 1000.0;
    out->rmsMv = hit.rms;
    out->aslDb = hit.asl;
    out->arrivalNs = arrivalNs;
    out->endNs = hit.marked ? arrivalNs + uint64_t(int64_t(hit.durationUs) * 1000) : out->endUs * 1000;
    // The devices send no peak time finer than the microsecond: peakNs stays 0.
}

int32_t SegmentCount(int32_t sampleCount, int32_t length)
{
    if (sampleCount <= 0 || length <= 0)
        return 0;
    return int32_t((int64_t(sampleCount) + length - 1) / length);
}

int64_t SegmentOffsetNs(int32_t segment, int32_t length, int32_t rateKHz)
{
    if (rateKHz <= 0)
        return 0;
    // The devices time their segments in whole microseconds: the samples before this
    // segment last samples x 1000 / rate µs, cut to the microsecond. In 64 bits.
    return int64_t(segment) * length * 1000 / rateKHz * 1000;
}

void FillWaveSegment(const WavePayload& wave, int32_t segment, int32_t length, int32_t rateKHz, int64_t segmentNs,
                     int64_t baseNs, int32_t channel, const SYSTEMTIME& wallClock, WaveRecord* out, bool* clamped)
{
    std::memset(out, 0, sizeof *out);
    out->sync = kWaveSync;
    out->channel = uint32_t(channel);
    out->sampleCount = uint32_t(length);
    out->wallClock = wallClock;
    out->timeNs = RelativeNs(segmentNs, baseNs, clamped);
    out->sampleRate = uint32_t(rateKHz);
    out->recordKind = kWaveKindTriggered;
    out->dataFormat = kWaveDataFormat;

    int16_t* samples = out->Samples();
    const int64_t first = int64_t(segment) * length;
    const int64_t remaining = wave.sampleCount > first ? wave.sampleCount - first : 0;
    const int64_t lead = remaining < length ? (length - remaining) / 2 : 0;
    const int64_t take = remaining < length - lead ? remaining : length - lead;
    std::memset(samples, 0, size_t(lead) * 2);
    static_assert(std::endian::native == std::endian::little, "samples are copied as they arrive");
    std::memcpy(samples + lead, wave.samples + first * 2, size_t(take) * 2);
    std::memset(samples + lead + take, 0, size_t(length - lead - take) * 2);
}

} // namespace DRAL1
