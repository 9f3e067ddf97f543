#pragma once
#include <cstdint>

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
