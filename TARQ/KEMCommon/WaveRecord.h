#pragma once
#include <cstddef>
#include <cstdint>

#include "KEMCommon/SystemTime.h"

// Header of one waveform in the waveform files (.aed); the signed 16-bit samples follow.
#pragma pack(push, 1)
struct WaveRecord {
    uint32_t sync;          // always kWaveSync
    uint32_t index;         // 0-based waveform number, stamped when it leaves the driver
    uint32_t channel;       // 1-based
    uint32_t sampleCount;
    SYSTEMTIME wallClock;   // local date and time of the first sample
    uint64_t timeNs;        // first sample since the start of acquisition
    uint32_t sampleRate;    // kHz
    uint16_t recordKind;    // 1: triggered waveform of one channel
    uint16_t dataFormat;    // SampleToValue code

    int16_t* Samples() { return reinterpret_cast<int16_t*>(this + 1); }
    const int16_t* Samples() const { return reinterpret_cast<const int16_t*>(this + 1); }
};
#pragma pack(pop)

static_assert(sizeof(WaveRecord) == 48);
static_assert(offsetof(WaveRecord, sync) == 0);
static_assert(offsetof(WaveRecord, index) == 4);
static_assert(offsetof(WaveRecord, channel) == 8);
static_assert(offsetof(WaveRecord, sampleCount) == 12);
static_assert(offsetof(WaveRecord, wallClock) == 16);
static_assert(offsetof(WaveRecord, timeNs) == 32);
static_assert(offsetof(WaveRecord, sampleRate) == 40);
static_assert(offsetof(WaveRecord, recordKind) == 44);
static_assert(offsetof(WaveRecord, dataFormat) == 46);

constexpr uint32_t kWaveSync = 0xBB5555BBu;
constexpr uint16_t kWaveKindTriggered = 1;

constexpr size_t WaveRecordSize(uint32_t sampleCount) { return sizeof(WaveRecord) + 2 * size_t(sampleCount); }

// The longest record: a slot that holds any waveform. Slots handed from view to view follow
// each other at this stride.
constexpr uint32_t kMaxWaveSamples = 131056;
constexpr size_t kWaveSlotBytes = WaveRecordSize(kMaxWaveSamples);
static_assert(kWaveSlotBytes == 262160);

// The record at data[0..available) when it starts with the sync word and its samples fit;
// nullptr otherwise, which ends a scan.
const WaveRecord* WaveRecordAt(const void* data, size_t available);
