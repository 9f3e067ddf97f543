#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "KEMCommon/SpectrumSettings.h"

// The settings row of one acquisition channel. Plain data: copied as a whole by value.
struct CChannelConfigGridRow {
    uint32_t Exsisted = 0;
    uint32_t IsStreaming = 0;
    int16_t WaveTrigMode = 0;
    int16_t SyncMode = 0;
    int16_t FrontPower = 0;
    int16_t ChannelId = 0;
    uint32_t ParamEnable = 1;
    uint32_t WaveEnable = 1;
    uint32_t IncrementDB = 40;
    uint32_t Gain = 1;
    uint32_t BuiltInPreamp = 1;
    uint32_t SampleThreshold = 40;
    uint32_t ParamThreashold = 40;
    uint32_t FilterHigh = 1;
    uint32_t FilterLow = 2;
    int16_t DigFilterType = 2;
    uint32_t DigFilterLow = 100;
    uint32_t DigFilterHigh = 400;
    uint32_t WaveMode = 0;
    uint32_t PreSampleLength = 512;
    uint32_t ParamInterval = 2000;
    uint32_t ParamLockOut = 20000;
    uint32_t ParamLockOut_sw = 1000;
    uint32_t ParamPDT = 1000;
    uint32_t ExParamFixTime = 1000;
    uint32_t ExParamEnable = 0;
    uint32_t SampleFreq = 10000;
    uint32_t SampleLength = 2000;
    // Spectrum block: not stored in settings files.
    SpectrumSettings Spectrum;
};

static_assert(sizeof(CChannelConfigGridRow) == 216);
static_assert(offsetof(CChannelConfigGridRow, DigFilterLow) == 56);
static_assert(offsetof(CChannelConfigGridRow, Spectrum) == 104);
static_assert(offsetof(CChannelConfigGridRow, Spectrum) + offsetof(SpectrumSettings, WorkMode) == 212);

// What a stored sample of the row's channel is divided by: the gain of IncrementDB dB, or
// 1 when the row has none.
inline float AmplitudeRatio(const CChannelConfigGridRow& row)
{
    return static_cast<int32_t>(row.IncrementDB) > 0 ? static_cast<float>(std::pow(10.0, row.IncrementDB / 20.0))
                                                     : 1.0f;
}

// The channel number of the n-th row in use (n from 1) among the first 128 rows; past the
// last such row the numbers go on from it, and with none in use the n-th is n - 1.
int NthEnabledChannel(const std::vector<CChannelConfigGridRow>& rows, int n);
