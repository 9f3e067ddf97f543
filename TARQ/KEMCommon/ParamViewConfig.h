#pragma once
#include <cstdint>
#include <string>

class TiXmlElement;

// Hit-list columns: which parameters are shown, and the alias, unit, factor and offset of
// parameter 11 + k for entry k of the 17-entry arrays.
struct ParamViewConfig {
    static constexpr int kColumnCount = 32;
    static constexpr int kExCount = 17;
    static constexpr size_t kMaxText = 259;

    int IsCheck[kColumnCount] = {};
    std::string ParamAlias[kExCount];
    float ParamFactor[kExCount] = {};
    float ParamOffset[kExCount] = {};
    std::string ParamUnit[kExCount];
    int ShowAll = 0;
    uint32_t LineSum = 0;

    // Columns 0..8 shown; aliases from the descriptor captions in force now.
    void SetDefaults();
    // The child "ParamViewConfig" of parent; 0 when either is missing.
    int ReadXml(const TiXmlElement* parent);
    int WriteXml(TiXmlElement* parent) const;
};

// External-parameter inputs and the cards' on-board spectrum settings. The block from
// FFTEnable to WorkMode matches the tail of CChannelConfigGridRow.
struct ExParamConfig {
    uint32_t FixTime = 1000;
    uint32_t ExParamEnable = 0;
    uint32_t FFTEnable = 0;
    uint32_t WinType = 0;
    uint32_t ParaTrigType = 0;
    uint32_t ParaTrigPara = 0;
    uint32_t WaveDataType = 0;
    uint32_t WaveTrigType = 1;
    uint32_t WaveTrigPara = 0;
    uint32_t PartPowerEnables[5] = {};
    uint32_t PartPowerFroms[5] = {};
    uint32_t PartPowerTos[5] = {};
    uint32_t TotalPowerFrom = 0;
    uint32_t TotalPowerTo = 0;
    uint32_t RamSize = 0;
    uint32_t FFTLen = 1;
    uint32_t DecimateRate = 2;
    uint32_t WorkMode = 48;

    // The child "ExParam" of element; 0 when missing.
    int ReadXml(const TiXmlElement* element);
    int WriteXml(TiXmlElement* element) const;
};
