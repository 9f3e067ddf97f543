#pragma once
#include <cstdint>

// The cards' on-board spectrum and external-trigger settings. The channel settings row, the
// external-parameter settings and the card channel record all hold this one block, so drivers
// copy it in one piece.
struct SpectrumSettings {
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

static_assert(sizeof(SpectrumSettings) == 112);
static_assert(alignof(SpectrumSettings) == 4);
