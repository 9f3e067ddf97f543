/*
 * Pins the byte layout of hit and wave records and the functions that derive values from them or
 * classify them. Records are written as raw bytes at literal offsets and then read through the
 * structs, so a change of field order, width or padding shows up as a wrong value. For wave data,
 * WaveRecordAt checks a record against the bytes available and answers null where a scan has to
 * stop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

namespace {

// Copies bytes because offsets such as 4 or 20 are not aligned for 8-byte types. T is named at
// each call since it decides how many bytes are written; offset plus that size must lie inside the
// vector.
template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

} // namespace

// The file bytes decide: a record laid out by offset reads back field by field.
TEST(HitRecord, FieldsSitAtTheirFileOffsets)
{
    // params[0] sits at 120 and params[16] at 120 + 16 * 8 = 248, so the last double ends exactly
    // at byte 256.
    std::vector<uint8_t> bytes(256, 0);
    Put<uint32_t>(bytes, 0, 41);
    Put<uint64_t>(bytes, 4, 0x123456789AULL);
    // The low 32 bits of the arrival time written at offset 4.
    Put<uint32_t>(bytes, 12, 0x3456789Au);
    Put<uint32_t>(bytes, 16, 999999);
    Put<double>(bytes, 20, 63.5);
    Put<int32_t>(bytes, 28, 128);
    // SYSTEMTIME is eight 16-bit words: the year at 32 and the milliseconds at 46 fix both ends of
    // it.
    Put<uint16_t>(bytes, 32, 2026);
    Put<uint16_t>(bytes, 46, 999);
    Put<int32_t>(bytes, 48, 17);
    Put<int32_t>(bytes, 52, 4);
    Put<uint64_t>(bytes, 56, 900);
    Put<uint64_t>(bytes, 64, 150);
    Put<double>(bytes, 72, 1.25);
    Put<double>(bytes, 80, 2.5);
    Put<double>(bytes, 88, -3.0);
    Put<uint64_t>(bytes, 96, 100000);
    Put<uint64_t>(bytes, 104, 900000);
    Put<uint64_t>(bytes, 112, 150000);
    Put<double>(bytes, 120, 0.5);
    Put<double>(bytes, 248, 9.75);

    HitRecord h;
    std::memcpy(&h, bytes.data(), sizeof h);
    EXPECT_EQ(h.sequence, 41u);
    // EXPECT_EQ takes its arguments by reference; the braces make an aligned copy of a field that
    // lies at offset 4.
    EXPECT_EQ(uint64_t{h.arrivalUs}, 0x123456789AULL);
    EXPECT_EQ(h.arrivalUsLow, 0x3456789Au);
    EXPECT_EQ(h.arrivalSubMsNs, 999999u);
    EXPECT_EQ(double{h.amplitudeDb}, 63.5);
    EXPECT_EQ(h.channel, 128);
    EXPECT_EQ(h.wallClock.wYear, 2026);
    EXPECT_EQ(h.wallClock.wMilliseconds, 999);
    EXPECT_EQ(h.counts, 17);
    EXPECT_EQ(h.riseCounts, 4);
    EXPECT_EQ(h.endUs, 900u);
    EXPECT_EQ(h.peakUs, 150u);
    EXPECT_EQ(h.energy, 1.25);
    EXPECT_EQ(h.rmsMv, 2.5);
    EXPECT_EQ(h.aslDb, -3.0);
    EXPECT_EQ(h.arrivalNs, 100000u);
    EXPECT_EQ(h.endNs, 900000u);
    EXPECT_EQ(h.peakNs, 150000u);
    EXPECT_EQ(h.params[0], 0.5);
    EXPECT_EQ(h.params[16], 9.75);
}

TEST(HitRecord, DerivedValues)
{
    HitRecord h{};
    h.arrivalUs = 100;
    h.endUs = 100;
    h.peakUs = 99;
    EXPECT_EQ(HitDurationUs(h), 0u);
    EXPECT_EQ(HitRiseTimeUs(h), UINT64_MAX); // a peak before the arrival wraps

    SYSTEMTIME start{2026, 12, 1, 14, 23, 59, 30, 500};
    h.wallClock = {2026, 12, 1, 14, 23, 59, 45, 0};
    // Whole seconds only: 45 - 30 = 15, although the start has 500 ms, which would make it 14.5.
    EXPECT_EQ(HitTimeOfDaySeconds(h, start), 15);
    h.wallClock = {2026, 12, 2, 15, 0, 0, 10, 0}; // after midnight the day is ignored
    // 10 s minus 86370 s gives -86360, so a caller must expect negative times once a measurement
    // passes midnight.
    EXPECT_EQ(HitTimeOfDaySeconds(h, start), -23 * 3600 - 59 * 60 - 30 + 10);
}

TEST(HitRecord, SeparatorAndValidity)
{
    const HitRecord sep = MakeSeparatorRecord();
    EXPECT_EQ(sep.sequence, 0xFFFFFFFFu);
    EXPECT_EQ(double{sep.amplitudeDb}, 100.0);
    EXPECT_EQ(sep.channel, 256);
    EXPECT_EQ(sep.arrivalNs, 0u);
    EXPECT_EQ(sep.counts, 0);
    EXPECT_TRUE(IsSeparatorRecord(sep));

    HitRecord h{};
    h.channel = 300;
    // The channel alone decides, and 256 is not the only value that marks a separator.
    EXPECT_TRUE(IsSeparatorRecord(h));
    h.channel = 128;
    EXPECT_FALSE(IsSeparatorRecord(h));

    // A channel number does not make a hit. Either a count or an arrival time other than zero is
    // enough.
    EXPECT_FALSE(IsValidHit(h));
    h.counts = 1;
    EXPECT_TRUE(IsValidHit(h));
    h.counts = 0;
    h.arrivalNs = 1;
    EXPECT_TRUE(IsValidHit(h));
}

TEST(WaveRecord, HeaderOffsetsAndScanBounds)
{
    // A 48-byte header and three 16-bit samples, 54 bytes in all; the 3 at offset 12 is the sample
    // count that the size check relies on.
    std::vector<uint8_t> bytes(48 + 2 * 3, 0);
    Put<uint32_t>(bytes, 0, kWaveSync);
    Put<uint32_t>(bytes, 4, 7);
    Put<uint32_t>(bytes, 8, 2);
    Put<uint32_t>(bytes, 12, 3);
    Put<uint64_t>(bytes, 32, 123456789);
    Put<uint32_t>(bytes, 40, 2000);
    Put<uint16_t>(bytes, 44, 1);
    Put<uint16_t>(bytes, 46, 4);
    Put<int16_t>(bytes, 48, -5);
    Put<int16_t>(bytes, 52, 32767);

    const WaveRecord* w = WaveRecordAt(bytes.data(), bytes.size());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->index, 7u);
    EXPECT_EQ(w->channel, 2u);
    EXPECT_EQ(w->timeNs, 123456789u);
    EXPECT_EQ(w->sampleRate, 2000u);
    EXPECT_EQ(w->recordKind, 1);
    EXPECT_EQ(w->dataFormat, 4);
    EXPECT_EQ(w->Samples()[0], -5);
    EXPECT_EQ(w->Samples()[2], 32767);
    EXPECT_EQ(WaveRecordSize(3), bytes.size());

    // Samples running past the data, or a missing sync word, end the scan.
    EXPECT_EQ(WaveRecordAt(bytes.data(), bytes.size() - 1), nullptr);
    Put<uint32_t>(bytes, 0, 0);
    EXPECT_EQ(WaveRecordAt(bytes.data(), bytes.size()), nullptr);
}
