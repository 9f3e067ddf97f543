/*
 * Reads and writes two groups of settings as XML elements: the hit-list column view and the
 * external-parameter and spectrum inputs. Reading overlays the object: an attribute that is absent
 * or unreadable mostly leaves the field as it was, so defaults have to be in place beforehand.
 * Array entries travel as child elements with an Index, checked against the array size before it
 * is used. Texts are cut to the settings file's length limit as they are taken in, and default
 * aliases come from the descriptor captions, so the language load has to run first.
 */
#include "KEMCommon/ParamViewConfig.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SettingsXml.h"
#include "Platform/TextEncoding.h"

using namespace settings_xml;

namespace {

// Descriptor ids 11 to 22 map to entries 0 to 11 of the alias, factor, offset and unit arrays.
constexpr int kFirstExParam = 11;
constexpr int kLastExParam = 22;

// Judges by the lead byte alone. A stray continuation byte (0x80 to 0xBF) counts as one, so the
// result is never 0 and the loop in Cut moves on.
size_t Utf8CharLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The text as the settings file holds it: at most kMaxText bytes of code page 936, cut
// before a character that would pass them, never inside one (a half character would make
// the settings unwritable).
std::string Cut(const char* text)
{
    const std::string_view s = text != nullptr ? text : "";
    // Two ways to stay whole: 100 Chinese characters are 300 bytes in UTF-8 but 200 in code page
    // 936, within the 259.
    if (s.size() <= ParamViewConfig::kMaxText ||
        platform::Utf8ToCp936OrDefault(s).size() <= ParamViewConfig::kMaxText)
        return std::string(s);
    size_t bytes = 0; // in code page 936
    size_t end = 0;
    while (end < s.size()) {
        // The minimum keeps a sequence that is broken off at the end of the text from reaching
        // past it.
        const size_t n = std::min(Utf8CharLength(static_cast<unsigned char>(s[end])), s.size() - end);
        const size_t width = n == 1 ? 1 : platform::Utf8ToCp936OrDefault(s.substr(end, n)).size();
        // With 258 bytes used, a two-byte character would make 260, so the text ends at 258.
        if (bytes + width > ParamViewConfig::kMaxText)
            break;
        bytes += width;
        end += n;
    }
    return std::string(s.substr(0, end));
}

// Leaves index untouched and returns false when the attribute is missing, not a number, negative
// or not below count; callers skip such an element.
bool IndexOf(const TiXmlElement* e, int count, int& index)
{
    int32_t i = -1;
    if (!GetInt(e, "Index", i) || i < 0 || i >= count)
        return false;
    index = i;
    return true;
}

// Visits direct children in document order, so of two elements with the same Index the later
// readable one wins.
template <typename F>
void ForEachChild(const TiXmlElement* parent, const char* name, F f)
{
    for (const TiXmlElement* c = parent->FirstChildElement(name); c != nullptr; c = c->NextSiblingElement(name))
        f(c);
}

} // namespace

// The assignment from a fresh object comes first: it clears ShowAll, LineSum and the entries above
// 11, which the loops below do not reach.
void ParamViewConfig::SetDefaults()
{
    *this = ParamViewConfig();
    for (int i = 0; i < kColumnCount; ++i)
        IsCheck[i] = i <= 8 ? 1 : 0;
    for (int i = kFirstExParam; i <= kLastExParam; ++i) {
        const int k = i - kFirstExParam;
        ParamAlias[k] = Cut(g_ParamDescriptors[i].caption.c_str());
        ParamFactor[k] = 1.0f;
        ParamOffset[k] = 0.0f;
        ParamUnit[k].assign(1, 'V');
    }
}

// Returns 1 once the element is found, even if some of its children were skipped.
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
        // A missing Value gives an empty alias. Entry 0 is external parameter 1 and descriptor 11,
        // hence the two different offsets below.
        ParamAlias[index] = Cut(c->Attribute("Value"));
        // A name the user never changed follows the language of the run.
        if (IsDefaultExternalParamName(ParamAlias[index], index + 1))
            ParamAlias[index] = Cut(g_ParamDescriptors[static_cast<size_t>(kFirstExParam + index)].caption.c_str());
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
    // Has to come after the ParamAlias pass, since a unit given here replaces the one from the
    // Unit attribute. WriteXml stores units only in that attribute.
    ForEachChild(e, "ParamUnitAlias", [&](const TiXmlElement* c) {
        if (IndexOf(c, kExCount, index))
            ParamUnit[index] = Cut(c->Attribute("Value"));
    });
    return 1;
}

// Appends a new element without looking for an old one, while ReadXml takes the first, so parent
// should not hold one already.
int ParamViewConfig::WriteXml(TiXmlElement* parent) const
{
    if (parent == nullptr)
        return 0;
    TiXmlElement* e = AddChild(parent, "ParamViewConfig");
    SetInt(e, "ShowAll", ShowAll);
    // Values from 2^31 up are written as negative numbers; the unsigned GetInt turns them back
    // into the same 32 bits (4294967295 goes out as -1).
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

// Pairs an attribute name with a member pointer. ReadXml and WriteXml walk the same tables, so one
// new row adds a field to both.
struct ExParamAttr {
    const char* name;
    uint32_t ExParamConfig::*field;
};

constexpr ExParamAttr kExParamAttrs[] = {
    {"ExParamEnable", &ExParamConfig::ExParamEnable},
    {"FixTime", &ExParamConfig::FixTime},
};

struct SpectrumAttr {
    const char* name;
    uint32_t SpectrumSettings::*field;
};

constexpr SpectrumAttr kSpectrumAttrs[] = {
    {"FFTEnable", &SpectrumSettings::FFTEnable},       {"WinType", &SpectrumSettings::WinType},
    {"ParaTrigType", &SpectrumSettings::ParaTrigType}, {"ParaTrigPara", &SpectrumSettings::ParaTrigPara},
    {"WaveDataType", &SpectrumSettings::WaveDataType}, {"WaveTrigType", &SpectrumSettings::WaveTrigType},
    {"WaveTrigPara", &SpectrumSettings::WaveTrigPara}, {"TotalPowerFrom", &SpectrumSettings::TotalPowerFrom},
    {"TotalPowerTo", &SpectrumSettings::TotalPowerTo}, {"RamSize", &SpectrumSettings::RamSize},
    {"FFTLen", &SpectrumSettings::FFTLen},             {"DecimateRate", &SpectrumSettings::DecimateRate},
    {"WorkMode", &SpectrumSettings::WorkMode},
};

// The member pointer type fixes the length at five, which the literal 5 in the read and write
// loops relies on.
struct SpectrumList {
    const char* name;
    uint32_t (SpectrumSettings::*array)[5];
};

constexpr SpectrumList kSpectrumLists[] = {
    {"PartPowerEnables", &SpectrumSettings::PartPowerEnables},
    {"PartPowerFroms", &SpectrumSettings::PartPowerFroms},
    {"PartPowerTos", &SpectrumSettings::PartPowerTos},
};

} // namespace

int ExParamConfig::ReadXml(const TiXmlElement* element)
{
    const TiXmlElement* e = element != nullptr ? element->FirstChildElement("ExParam") : nullptr;
    if (e == nullptr)
        return 0;
    for (const ExParamAttr& a : kExParamAttrs)
        GetInt(e, a.name, this->*a.field);
    for (const SpectrumAttr& a : kSpectrumAttrs)
        GetInt(e, a.name, Spectrum.*a.field);
    // Runs after the attributes are read and also when WorkMode was missing. Below 48 the bits 16
    // and 32 are both set, so 3 becomes 51; larger values stay as they are.
    if (Spectrum.WorkMode < 48)
        Spectrum.WorkMode |= 48;
    // Raises 0 and 1 to 2, the smallest rate that leaves this method.
    if (Spectrum.DecimateRate < 2)
        Spectrum.DecimateRate = 2;
    for (const SpectrumList& l : kSpectrumLists) {
        ForEachChild(e, l.name, [&](const TiXmlElement* c) {
            int index;
            if (IndexOf(c, 5, index))
                GetInt(c, "Value", (Spectrum.*l.array)[index]);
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
    for (const SpectrumAttr& a : kSpectrumAttrs)
        SetInt(e, a.name, static_cast<int32_t>(Spectrum.*a.field));
    for (const SpectrumList& l : kSpectrumLists) {
        for (int i = 0; i < 5; ++i) {
            TiXmlElement* c = AddChild(e, l.name);
            SetInt(c, "Index", i);
            SetInt(c, "Value", static_cast<int32_t>((Spectrum.*l.array)[i]));
        }
    }
    return 1;
}
