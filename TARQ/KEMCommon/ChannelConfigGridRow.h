#pragma once
#include <cstddef>
#include <cstdint>

// The settings row of one acquisition channel. Plain data: copied as a whole by value.
// The block from FFTEnable to WorkMode matches ExParamConfig and the tail of the card
// channel record, so drivers copy it in one piece.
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
    uint32_t FFTEnable = 0;
    uint32_t WinType = 0;
    uint32_t ParaTrigType = 0;
    uint32_t ParaTrigPara = 0;
    uint32_t WaveDataType = 0;
    uint32_t WaveTrigType = 1;
    uint32_t WaveTrigPara = 0;
    uint32_t PartPowerEnables[5] = {0, 0, 0, 0, 0};
    uint32_t PartPowerFroms[5] = {0, 0, 0, 0, 0};
    uint32_t PartPowerTos[5] = {0, 0, 0, 0, 0};
    uint32_t TotalPowerFrom = 0;
    uint32_t TotalPowerTo = 0;
    uint32_t RamSize = 0;
    uint32_t FFTLen = 1;
    uint32_t DecimateRate = 2;
    uint32_t WorkMode = 48;
};

static_assert(sizeof(CChannelConfigGridRow) == 216);
static_assert(offsetof(CChannelConfigGridRow, DigFilterLow) == 56);
static_assert(offsetof(CChannelConfigGridRow, FFTEnable) == 104);
static_assert(offsetof(CChannelConfigGridRow, WorkMode) == 212);
