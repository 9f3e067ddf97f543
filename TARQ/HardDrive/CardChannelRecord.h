#pragma once
#include <cstddef>
#include <cstdint>

#include "KEMCommon/SpectrumSettings.h"

// The hardware settings of one channel of a card, filled from the channel's settings row
// before acquisition and read by the card's parser. Plain data, copied by value.
struct CardChannelRecord {
    uint16_t ChannelIndex = 0; // channel within the card
    uint32_t IsStreaming = 0;
    int16_t WaveTrigMode = 0;
    int16_t SyncMode = 0;
    int16_t FrontPower = 0;
    uint32_t ParamEnable = 1;
    uint32_t WaveEnable = 1;
    uint32_t IncrementDB = 40; // preamplifier gain, subtracted from every hit's amplitude
    uint32_t Gain = 1;
    uint32_t BuiltInPreamp = 1;
    uint32_t SampleThreshold = 40;
    uint32_t ParamThreashold = 40;
    uint32_t FilterHigh = 1;
    uint32_t FilterLow = 2;
    int16_t DigFilterType = 2;
    uint32_t DigFilterLow = 100;
    uint32_t DigFilterHigh = 400;
    uint32_t PreSampleLength = 512;
    uint32_t WaveMode = 0;
    uint32_t SampleFreq = 10000;
    uint32_t SampleLength = 2048;
    uint32_t ParamInterval = 300;
    uint32_t ParamLockOut = 300;
    uint32_t ParamLockOut_sw = 1000;
    uint32_t ParamPDT = 1000;
    SpectrumSettings Spectrum;
};

static_assert(sizeof(CardChannelRecord) == 208);
static_assert(offsetof(CardChannelRecord, DigFilterLow) == 56);
static_assert(offsetof(CardChannelRecord, Spectrum) == 96);
static_assert(offsetof(CardChannelRecord, Spectrum) + offsetof(SpectrumSettings, WorkMode) == 204);
