#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "KEMCommon/SpectrumSettings.h"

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

// External-parameter inputs and the cards' on-board spectrum settings.
struct ExParamConfig {
    uint32_t FixTime = 1000;
    uint32_t ExParamEnable = 0;
    SpectrumSettings Spectrum;

    // The child "ExParam" of element; 0 when missing.
    int ReadXml(const TiXmlElement* element);
    int WriteXml(TiXmlElement* element) const;
};

static_assert(sizeof(ExParamConfig) == 120);
static_assert(offsetof(ExParamConfig, Spectrum) == 8);
static_assert(offsetof(ExParamConfig, Spectrum) + offsetof(SpectrumSettings, WorkMode) == 116);
