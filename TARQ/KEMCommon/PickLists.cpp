/*
 * Holds the display texts that settings pages and lists pick by field value, so the position of a
 * text in its list is its meaning. ResetPickLists writes the built-in texts, then ReloadPickLists
 * replaces those that have a string id; in the other order the reset would undo the language load.
 * The report headers are built separately, once in each language, and do not depend on the string
 * table.
 */
#include "KEMCommon/PickLists.h"

#include <string_view>

#include "KEMCommon/ResString.h"

std::array<std::string, 4> g_GainStepNames;
std::array<std::string, 5> g_InputRangeNames;
std::array<std::string, 8> g_WLanGainNames;
std::array<std::string, 3> g_PowerNames;
std::array<std::string, 4> g_LowPassNames;
std::array<std::string, 4> g_HighPassNames;
std::array<std::string, 5> g_DigFilterTypeNames;
std::array<std::string, 5> g_TriggerModeNames;
std::array<std::string, 3> g_SyncModeNames;
std::array<std::string, 3> g_StatModeNames;
std::array<std::string, 3> g_DisplayModeNames;
std::array<std::string, 3> g_SampleModeNames;
std::array<std::string, 11> g_HitColumnCaptions;
std::array<std::string, 6> g_WaveletFamilies;
std::array<std::string, 2> g_LocationReportHeader;

namespace {

// N comes from the list. Too many texts do not compile, but too few would leave null pointers,
// which a std::string must not be assigned from, so each call gives exactly N.
template <std::size_t N>
void Fill(std::array<std::string, N>& list, const std::array<const char*, N>& texts)
{
    for (std::size_t i = 0; i < N; ++i)
        list[i] = texts[i];
}

// Entry i of the list from string id ids[i]; id 0 leaves the entry alone, as does a
// missing string.
template <std::size_t N>
void Reload(std::array<std::string, N>& list, const std::array<unsigned, N>& ids)
{
    // An id list shorter than the array is filled up with zeros, so the entries at its end keep
    // their text.
    for (std::size_t i = 0; i < N; ++i) {
        if (ids[i] == 0)
            continue;
        std::string text = LoadResString(ids[i]);
        if (!text.empty())
            list[i] = std::move(text);
    }
}

// Produces 34 column headings, 4 fixed and 3 for each of 10 parameters, and leaves the table and
// body open. Rows put below need the same 34 cells in this order to line up.
std::string BuildHeader(bool chinese)
{
    constexpr std::string_view kIndent = "\t\t\t\t ";
    std::string html =
        "<html>\r\n\t\t\t\t <head>\r\n\t\t\t\t <meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\r\n"
        "\t\t\t\t </head>\r\n\t\t\t\t <body>\r\n\t\t\t\t <table border=\"1\">\r\n\t\t\t\t <tr> \r\n";
    auto cell = [&](const std::string& title) {
        html += kIndent;
        html += "<th bgcolor=\"#999999\" scope=\"col\">";
        html += title;
        html += "</th>\r\n";
    };
    if (chinese) {
        for (const char* t : {"序号", "X轴坐标", "Y轴坐标", "Z轴坐标"})
            cell(t);
    } else {
        for (const char* t : {"Index", "X Coordinate", "Y Coordinate", "Z Coordinate"})
            cell(t);
    }
    for (int n = 1; n <= 10; ++n) {
        const std::string number = std::to_string(n);
        if (chinese) {
            cell("参数" + number + "通道号");
            cell("参数" + number + "序号");
            cell("参数" + number + "时间");
        } else {
            cell("Parameter " + number + " Channel Number");
            cell("Parameter " + number + " Serial Number");
            cell("Parameter " + number + " Time");
        }
    }
    html += kIndent;
    html += "</tr>\r\n";
    return html;
}

} // namespace

void ResetPickLists()
{
    Fill(g_GainStepNames, {" 0 dB", "-6 dB", "-9.5dB", "GND"});
    Fill(g_InputRangeNames, {"10Vp", " 5Vp", " 2Vp", " 1Vp", "0.1Vp"});
    Fill(g_WLanGainNames, {"12 dB", "9 dB", "6 dB", "0 dB", "-6 dB", "-9 dB", "-12 dB", "GND"});
    Fill(g_PowerNames, {"5V", "28V", "0V"});
    Fill(g_LowPassNames, {"100kHz", "400kHz", "1.2MHz", "无效"});
    Fill(g_HighPassNames, {"20kHz", "100kHz", "400kHz", "无效"});
    Fill(g_DigFilterTypeNames, {"直通", "低通", "高通", "带通", "带阻"});
    Fill(g_TriggerModeNames, {"门限触发", "参数触发", "外参触发", "手动触发", "开关量触发"});
    Fill(g_SyncModeNames, {"通道独立", "主通道", "伺服通道"});
    Fill(g_StatModeNames, {"最大值", "平均值", "最小值"});
    Fill(g_DisplayModeNames, {"定时", "AE参数触发", "混合"});
    Fill(g_SampleModeNames, {"正常采样", "预采样", "后采样"});
    Fill(g_HitColumnCaptions, {"序号", "到达时间", "通道号", "幅度(dB)", "振铃计数", "持续时间(us)", "能量(nJ)",
                               "上升计数", "上升时间(us)", "RMS(mv)", "ASL(dB)"});
    Fill(g_WaveletFamilies, {"db", "sym", "coif", "bior", "rbio", "dmey"});
}

void ReloadPickLists()
{
    // Only the last entry is a word to translate; the frequencies before it have id 0 and stay.
    Reload(g_LowPassNames, {0, 0, 0, 184});
    Reload(g_HighPassNames, {0, 0, 0, 184});
    Reload(g_DigFilterTypeNames, {185, 186, 187, 188, 189});
    // Ids follow the position in the list, not their own order: entry 2 is 229, between 191 and
    // 192. Id 191 also serves entry 1 of the display modes.
    Reload(g_TriggerModeNames, {190, 191, 229, 192, 597});
    Reload(g_SyncModeNames, {550, 551, 552});
    Reload(g_StatModeNames, {356, 166, 355});
    Reload(g_DisplayModeNames, {555, 191, 556});
    Reload(g_SampleModeNames, {417, 419, 422});
    // The two zeros keep the RMS and ASL captions, which read the same in either language.
    Reload(g_HitColumnCaptions, {193, 194, 195, 196, 197, 198, 199, 200, 201, 0, 0});
}

void BuildLocationReportHeader()
{
    g_LocationReportHeader[0] = BuildHeader(true);
    g_LocationReportHeader[1] = BuildHeader(false);
}
