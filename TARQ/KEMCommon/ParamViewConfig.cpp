#include "KEMCommon/ParamViewConfig.h"

#include <cstring>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SettingsXml.h"

using namespace settings_xml;

namespace {

constexpr int kFirstExParam = 11;

std::string Cut(const char* text)
{
    std::string s = text != nullptr ? text : "";
    if (s.size() > ParamViewConfig::kMaxText)
        s.resize(ParamViewConfig::kMaxText);
    return s;
}

bool IndexOf(const TiXmlElement* e, int count, int& index)
{
    int32_t i = -1;
    if (!GetInt(e, "Index", i) || i < 0 || i >= count)
        return false;
    index = i;
    return true;
}

template <typename F>
void ForEachChild(const TiXmlElement* parent, const char* name, F f)
{
    for (const TiXmlElement* c = parent->FirstChildElement(name); c != nullptr; c = c->NextSiblingElement(name))
        f(c);
}

} // namespace

void ParamViewConfig::SetDefaults()
{
    *this = ParamViewConfig();
    for (int i = 0; i < kColumnCount; ++i)
        IsCheck[i] = i <= 8 ? 1 : 0;
    for (int i = kFirstExParam; i <= 22; ++i) {
        const int k = i - kFirstExParam;
        ParamAlias[k] = Cut(g_ParamDescriptors[i].caption.c_str());
        ParamFactor[k] = 1.0f;
        ParamOffset[k] = 0.0f;
        ParamUnit[k].assign(1, 'V');
    }
}

int ParamViewConfig::ReadXml(const TiXmlElement* parent)
{
    const TiXmlElement* e = parent != nullptr ? parent->FirstChildElement("ParamViewConfig") : nullptr;
    if (e == nullptr)
        return 0;
    GetInt(e, "ShowAll", ShowAll);
    GetInt(e, "LineSum", LineSum);
    int index;
    ForEachChild(e, "IsCheck", [&](const TiXmlElement* c) {
        if (IndexOf(c, kColumnCount, index))
            GetInt(c, "Value", IsCheck[index]);
    });
    ForEachChild(e, "ParamAlias", [&](const TiXmlElement* c) {
        if (!IndexOf(c, kExCount, index))
            return;
        ParamAlias[index] = Cut(c->Attribute("Value"));
        const char* unit = c->Attribute("Unit");
        if (unit != nullptr && *unit != '\0')
            ParamUnit[index] = Cut(unit);
        else
            ParamUnit[index].assign(1, 'V');
    });
    ForEachChild(e, "ParamFactor", [&](const TiXmlElement* c) {
        if (IndexOf(c, kExCount, index))
            GetFloat(c, "Value", ParamFactor[index]);
    });
    ForEachChild(e, "ParamOffset", [&](const TiXmlElement* c) {
        if (IndexOf(c, kExCount, index))
            GetFloat(c, "Value", ParamOffset[index]);
    });
    ForEachChild(e, "ParamUnitAlias", [&](const TiXmlElement* c) {
        if (IndexOf(c, kExCount, index))
            ParamUnit[index] = Cut(c->Attribute("Value"));
    });
    return 1;
}

int ParamViewConfig::WriteXml(TiXmlElement* parent) const
{
    if (parent == nullptr)
        return 0;
    TiXmlElement* e = AddChild(parent, "ParamViewConfig");
    SetInt(e, "ShowAll", ShowAll);
    SetInt(e, "LineSum", static_cast<int32_t>(LineSum));
    for (int i = 0; i < kColumnCount; ++i) {
        TiXmlElement* c = AddChild(e, "IsCheck");
        SetInt(c, "Index", i);
        SetInt(c, "Value", IsCheck[i]);
    }
    for (int i = 0; i < kExCount; ++i) {
        TiXmlElement* c = AddChild(e, "ParamAlias");
        SetInt(c, "Index", i);
        SetText(c, "Value", ParamAlias[i]);
        SetText(c, "Unit", ParamUnit[i]);
    }
    for (int i = 0; i < kExCount; ++i) {
        TiXmlElement* c = AddChild(e, "ParamFactor");
        SetInt(c, "Index", i);
        SetDouble(c, "Value", ParamFactor[i]);
    }
    for (int i = 0; i < kExCount; ++i) {
        TiXmlElement* c = AddChild(e, "ParamOffset");
        SetInt(c, "Index", i);
        SetDouble(c, "Value", ParamOffset[i]);
    }
    return 1;
}

namespace {

struct ExParamAttr {
    const char* name;
    uint32_t ExParamConfig::*field;
};

constexpr ExParamAttr kExParamAttrs[] = {
    {"ExParamEnable", &ExParamConfig::ExParamEnable}, {"FixTime", &ExParamConfig::FixTime},
    {"FFTEnable", &ExParamConfig::FFTEnable},         {"WinType", &ExParamConfig::WinType},
    {"ParaTrigType", &ExParamConfig::ParaTrigType},   {"ParaTrigPara", &ExParamConfig::ParaTrigPara},
    {"WaveDataType", &ExParamConfig::WaveDataType},   {"WaveTrigType", &ExParamConfig::WaveTrigType},
    {"WaveTrigPara", &ExParamConfig::WaveTrigPara},   {"TotalPowerFrom", &ExParamConfig::TotalPowerFrom},
    {"TotalPowerTo", &ExParamConfig::TotalPowerTo},   {"RamSize", &ExParamConfig::RamSize},
    {"FFTLen", &ExParamConfig::FFTLen},               {"DecimateRate", &ExParamConfig::DecimateRate},
    {"WorkMode", &ExParamConfig::WorkMode},
};

struct ExParamList {
    const char* name;
    uint32_t (ExParamConfig::*array)[5];
};

constexpr ExParamList kExParamLists[] = {
    {"PartPowerEnables", &ExParamConfig::PartPowerEnables},
    {"PartPowerFroms", &ExParamConfig::PartPowerFroms},
    {"PartPowerTos", &ExParamConfig::PartPowerTos},
};

} // namespace

int ExParamConfig::ReadXml(const TiXmlElement* element)
{
    const TiXmlElement* e = element != nullptr ? element->FirstChildElement("ExParam") : nullptr;
    if (e == nullptr)
        return 0;
    for (const ExParamAttr& a : kExParamAttrs)
        GetInt(e, a.name, this->*a.field);
    if (WorkMode < 48)
        WorkMode |= 48;
    if (DecimateRate < 2)
        DecimateRate = 2;
    for (const ExParamList& l : kExParamLists) {
        ForEachChild(e, l.name, [&](const TiXmlElement* c) {
            int index;
            if (IndexOf(c, 5, index))
                GetInt(c, "Value", (this->*l.array)[index]);
        });
    }
    return 1;
}

int ExParamConfig::WriteXml(TiXmlElement* element) const
{
    if (element == nullptr)
        return 0;
    TiXmlElement* e = AddChild(element, "ExParam");
    for (const ExParamAttr& a : kExParamAttrs)
        SetInt(e, a.name, static_cast<int32_t>(this->*a.field));
    for (const ExParamList& l : kExParamLists) {
        for (int i = 0; i < 5; ++i) {
            TiXmlElement* c = AddChild(e, l.name);
            SetInt(c, "Index", i);
            SetInt(c, "Value", static_cast<int32_t>((this->*l.array)[i]));
        }
    }
    return 1;
}
