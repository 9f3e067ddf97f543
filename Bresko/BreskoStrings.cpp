/*
 * Keeps the language choice for the whole library and looks up texts by id in one table.
 */
#include "BreskoStrings.h"

#include <atomic>

namespace bresko {

namespace {

// Relaxed access is enough, since no other data depend on the order in which this id is seen.
std::atomic<int> g_templateId{kTemplateChinese};

// The position is the id, so entries must not be moved: id 5 in English is 5 + 11 = 16, the text
// on lacking sensors.
const char* const kTable[] = {
    "",
    "缩放",
    "平移",
    "复原",
    "参数序号",
    "传感器数量太少，无法删除。",
    "通道号坐标",
    "原时差",
    "校准时差",
    "校准声速",
    "定位双曲线图",
    "定位图",
    "ZOOM",
    "MOVE",
    "RESET",
    "Hit Sequence",
    "Sensors lacked and deletion not permitted.",
    "Channel Coordinate",
    "Base dT",
    "Calibrated dT",
    "Calibrated Velocity",
    "Locating Hyperbola Graph",
    "Location Graph",
};

} // namespace

int TemplateId()
{
    return g_templateId.load(std::memory_order_relaxed);
}

void ChooseTemplate(int languageWord)
{
    g_templateId.store(languageWord == 4 ? kTemplateChinese : kTemplateEnglish, std::memory_order_relaxed);
}

bool IsEnglish()
{
    return TemplateId() == kTemplateEnglish;
}

const char* TableText(unsigned id)
{
    return id < sizeof kTable / sizeof kTable[0] ? kTable[id] : "";
}

const char* LoadString(unsigned chineseId)
{
    return TableText(IsEnglish() ? chineseId + kEnglishOffset : chineseId);
}

} // namespace bresko
