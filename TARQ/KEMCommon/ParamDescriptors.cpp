/*
 * Holds the global table of parameter descriptors, indexed by parameter id, and answers questions
 * about it. ResetParamDescriptors fills it with compiled-in texts and integer flags;
 * BuildParamNameTable then lays the resource strings over the names and captions. A missing string
 * leaves the text already there, so the reset has to come first for that fallback to hold
 * anything.
 */
#include "KEMCommon/ParamDescriptors.h"

#include <cmath>
#include <utility>

#include "KEMCommon/PickLists.h"
#include "KEMCommon/ResString.h"

std::array<ParamDescriptor, kParamDescriptorCount> g_ParamDescriptors;

namespace {

void Define(int id, std::string name, std::string caption, int isInteger)
{
    ParamDescriptor& d = g_ParamDescriptors[static_cast<std::size_t>(id)];
    d.id = id;
    d.name = std::move(name);
    d.caption = std::move(caption);
    d.ratio = 1.0f;
    d.offset = 0.0f;
    d.unit.clear();
    d.reserved = 0;
    d.IsInteger = isInteger;
}

// The string, or what there was when the table lacks it.
std::string Text(unsigned id, const std::string& current)
{
    std::string text = LoadResString(id);
    // An empty result counts as missing; the text kept may come from an earlier build, not just
    // from the reset.
    return text.empty() ? current : text;
}

// The external parameters' default word in the compiled-in language and in English, as
// settings files made in either hold it.
const char* const kExternalZh = "外接参数";
const char* const kExternalEn = "External Parametrics";

// Leaves ratio, offset, unit and IsInteger alone, so rebuilding the names does not undo them.
void Rename(int id, std::string name, std::string caption)
{
    ParamDescriptor& d = g_ParamDescriptors[static_cast<std::size_t>(id)];
    d.name = std::move(name);
    d.caption = std::move(caption);
}

} // namespace

void ResetParamDescriptors()
{
    g_ParamDescriptors.fill(ParamDescriptor{});
    Define(0, "序号", "序号", 1);
    Define(1, "到达时间", "到达时间", 1);
    Define(2, "通道号", "通道号", 1);
    Define(3, "幅度", "幅度(dB)", 0);
    Define(4, "振铃计数", "振铃计数", 1);
    Define(5, "持续时间", "持续时间(us)", 1);
    Define(6, "能量", "能量(nJ)", 0);
    Define(7, "上升计数", "上升计数", 1);
    Define(8, "上升时间", "上升时间(us)", 1);
    Define(9, "RMS", "RMS(mv)", 0);
    Define(10, "ASL", "ASL(dB)", 0);
    // Ids 11 to 22: n = 1 gives id 11, n = 12 gives id 22.
    for (int n = 1; n <= 12; ++n) {
        const std::string text = kExternalZh + std::to_string(n);
        Define(10 + n, text, text, 0);
    }
    Define(23, "撞击速率", "撞击速率", 0);
    Define(24, "撞击数", "撞击数", 1);
    Define(25, "质心频率", "质心频率", 0);
    Define(26, "峰值频率", "峰值频率", 0);
    for (int n = 1; n <= 5; ++n) {
        const std::string text = "局部谱参数" + std::to_string(n);
        Define(26 + n, text, text, 0);
    }
}

void BuildParamNameTable()
{
    ReloadPickLists();

    auto& d = g_ParamDescriptors;
    auto same = [&](int id, unsigned res) {
        const std::string text = Text(res, d[static_cast<std::size_t>(id)].name);
        Rename(id, text, text);
    };
    auto pair = [&](int id, unsigned nameRes, unsigned captionRes) {
        Rename(id, Text(nameRes, d[static_cast<std::size_t>(id)].name), Text(captionRes, d[static_cast<std::size_t>(id)].caption));
    };
    // The suffix is added to the name, never to the old caption, so repeated builds do not pile up
    // "(kHz)(kHz)".
    auto suffixed = [&](int id, unsigned res, const char* suffix) {
        const std::string name = Text(res, d[static_cast<std::size_t>(id)].name);
        Rename(id, name, name + suffix);
    };

    same(0, 193);
    suffixed(1, 194, "(dd:hh:mm:ss:mmm:uuunnn)");
    same(2, 195);
    pair(3, 196, 240);
    same(4, 197);
    pair(5, 198, 242);
    pair(6, 199, 244);
    same(7, 200);
    pair(8, 201, 245);
    Rename(9, "RMS", Text(246, d[9].caption));
    Rename(10, "ASL", Text(247, d[10].caption));
    const std::string external = LoadResString(234);
    // Without the empty test a missing prefix would rename these parameters to bare numbers, "1"
    // to "12".
    for (int n = 1; n <= 12 && !external.empty(); ++n) {
        const std::string text = external + std::to_string(n);
        Rename(10 + n, text, text);
    }
    same(23, 238);
    same(24, 248);
    suffixed(25, 231, "(kHz)");
    suffixed(26, 232, "(kHz)");
    const std::string partial = LoadResString(236);
    for (int n = 1; n <= 5 && !partial.empty(); ++n) {
        // Here the "(%)" goes into the name as well as the caption.
        const std::string text = partial + std::to_string(n) + "(%)";
        Rename(26 + n, text, text);
    }
}

bool IsIntegerParam(int paramId)
{
    // The range test comes before the indexing; an id outside the range counts as not integer.
    return paramId >= 0 && paramId < kDefinedParamDescriptorCount && g_ParamDescriptors[static_cast<std::size_t>(paramId)].IsInteger != 0;
}

// Cuts towards zero: for id 4, 3.9 becomes 3 and -3.9 becomes -3, while id 3 keeps 3.9.
double ParamLimitValue(int paramId, double value)
{
    return IsIntegerParam(paramId) ? std::trunc(value) : value;
}

// The match is exact: with n = 3, "External Parametrics3" is a default name, "External Parametrics
// 3" is not. An empty resource word is skipped, or a plain "3" would match.
bool IsDefaultExternalParamName(const std::string& name, int n)
{
    const std::string number = std::to_string(n);
    for (const std::string& word : {std::string(kExternalZh), std::string(kExternalEn), LoadResString(234)})
        if (!word.empty() && name == word + number)
            return true;
    return false;
}
