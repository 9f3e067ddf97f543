/*
 * Checks the descriptor table, the pick lists, the report headers and the stored input aliases in
 * Chinese and in English. The fixture unloads the library and resets the tables before and after
 * each test, so a test starts from the built-in Chinese texts. English is reached in a fixed
 * order: the resource library is loaded first, then BuildParamNameTable rewrites the names from
 * what is loaded. The expected descriptors come from a literal table completed by two generated
 * runs, and are compared at start, after a rebuild without the library and after one with it.
 */
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "KEMCommon/Language.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/StringTable.h"

namespace {

// getenv returns null for an unset variable, and a path must not be built from a null pointer, so
// the null is replaced first.
std::filesystem::path Library()
{
    const char* dir = std::getenv("TARQ_BIN_DIR");
    return std::filesystem::path(dir != nullptr ? dir : "") / kResourceLibraryFileName;
}

class ProgramTablesTest : public testing::Test {
protected:
    // The library and the tables are process-wide, so whatever an earlier test left behind has to
    // go before this one looks at them.
    void SetUp() override
    {
        UnloadResourceLibrary();
        ResetParamDescriptors();
        ResetPickLists();
    }
    void TearDown() override
    {
        UnloadResourceLibrary();
        ResetParamDescriptors();
        ResetPickLists();
        // SetUp does not touch these two language settings, so this is the one place where the
        // fixture puts them back for later tests.
        g_PrimaryLanguageId = 4;
        g_LanguageIndex = 0;
    }
    // ASSERT_EQ returns from this helper only, not from the calling test. When the library cannot
    // be loaded, the rebuild is skipped and the caller runs on with a recorded failure and without
    // the English names.
    void LoadEnglish()
    {
        ASSERT_EQ(LoadResourceLibraryFrom(Library()), 1);
        BuildParamNameTable();
    }
};

// One descriptor in three states. Name and caption are held apart because a language load can
// change one without the other: row 1 keeps its Chinese name while its caption gains the time
// format.
struct Row {
    int index;
    const char* name;       // at start
    const char* caption;    // at start
    const char* zhName;     // after the language load in Chinese
    const char* zhCaption;
    const char* enName;     // after the language load in English
    const char* enCaption;
    // 1 marks a parameter whose limits ParamLimitValue cuts to whole numbers, 0 one whose limits
    // keep their fraction.
    int isInteger;
};

// The descriptor rows as the program defines them, row by row (the numbered runs 11 to 22
// and 27 to 31 are filled in by AllRows).
const Row kRows[] = {
    {0, "序号", "序号", "序号", "序号", "No", "No", 1},
    {1, "到达时间", "到达时间", "到达时间", "到达时间(dd:hh:mm:ss:mmm:uuunnn)", "Arrival time",
     "Arrival time(dd:hh:mm:ss:mmm:uuunnn)", 1},
    {2, "通道号", "通道号", "通道号", "通道号", "AE channel", "AE channel", 1},
    {3, "幅度", "幅度(dB)", "幅度", "幅度（dB）", "Amplitude", "Amplitude(dB)", 0},
    {4, "振铃计数", "振铃计数", "振铃计数", "振铃计数", "Counts", "Counts", 1},
    {5, "持续时间", "持续时间(us)", "持续时间", "持续时间(us)", "Duration", "Duration(us)", 1},
    {6, "能量", "能量(nJ)", "能量", "能量(KpJ)", "Energy", "Energy(KpJ)", 0},
    {7, "上升计数", "上升计数", "上升计数", "上升计数", "Rise counts", "Rise counts", 1},
    {8, "上升时间", "上升时间(us)", "上升时间", "上升时间(us)", "Rise Time", "Rise time(us)", 1},
    {9, "RMS", "RMS(mv)", "RMS", "RMS(mv)", "RMS", "RMS(mv)", 0},
    {10, "ASL", "ASL(dB)", "ASL", "ASL(dB)", "ASL", "ASL(dB)", 0},
    {23, "撞击速率", "撞击速率", "撞击速率", "撞击速率", "hit/s", "hit/s", 0},
    {24, "撞击数", "撞击数", "撞击数", "撞击数", "Hits", "Hits", 1},
    {25, "质心频率", "质心频率", "质心频率", "质心频率(kHz)", "Frequency Centroid", "Frequency Centroid(kHz)", 0},
    {26, "峰值频率", "峰值频率", "峰值频率", "峰值频率(kHz)", "Peak Frequency", "Peak Frequency(kHz)", 0},
};

// Owns its texts, unlike Row: the generated names are built in local strings, and pointers to
// those would dangle once AllRows returns.
struct ExpectedRow {
    int index;
    std::string name, caption, zhName, zhCaption, enName, enCaption;
    int isInteger;
};

// Gives 15 literal rows, then 12 and 5 generated ones, 32 in all. The order is not that of the
// indices, since 23 to 26 come before 11, so callers must go by the index field and not by the
// position.
std::vector<ExpectedRow> AllRows()
{
    std::vector<ExpectedRow> rows;
    for (const Row& r : kRows)
        rows.push_back({r.index, r.name, r.caption, r.zhName, r.zhCaption, r.enName, r.enCaption, r.isInteger});
    // n = 1 fills index 11 and n = 12 fills index 22. Name and caption are equal here, and the
    // Chinese text is the same before and after the rebuild.
    for (int n = 1; n <= 12; ++n) {
        const std::string zh = "外接参数" + std::to_string(n);
        const std::string en = "External Parametrics" + std::to_string(n);
        rows.push_back({10 + n, zh, zh, zh, zh, en, en, 0});
    }
    // n = 1 fills index 27 and n = 5 fills index 31. The Chinese texts have no percent sign at
    // start; the rebuild adds it to the name as well as to the caption.
    for (int n = 1; n <= 5; ++n) {
        const std::string zh = "局部谱参数" + std::to_string(n);
        const std::string en = "Partial Power" + std::to_string(n) + "(%)";
        rows.push_back({26 + n, zh, zh, zh + "(%)", zh + "(%)", en, en, 0});
    }
    return rows;
}

// Holds what must stay the same in either language. The id has to equal the position in the table,
// and the exact float comparison is sound because 1 and 0 have exact representations.
void ExpectFixedFields(const ParamDescriptor& d, int index, int isInteger)
{
    EXPECT_EQ(d.id, index);
    EXPECT_EQ(d.ratio, 1.0f);
    EXPECT_EQ(d.offset, 0.0f);
    EXPECT_EQ(d.unit, "");
    EXPECT_EQ(d.reserved, 0);
    EXPECT_EQ(d.IsInteger, isInteger);
}

} // namespace

TEST_F(ProgramTablesTest, DescriptorsRowByRow)
{
    const std::vector<ExpectedRow> rows = AllRows();
    // These three checks guard the expectations themselves: 32 rows with 32 different indices,
    // none negative and the largest 31, leave no descriptor out and name none twice.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDefinedParamDescriptorCount));
    std::set<int> indices;
    for (const ExpectedRow& r : rows)
        indices.insert(r.index);
    ASSERT_EQ(indices.size(), rows.size());
    ASSERT_EQ(*indices.rbegin(), kDefinedParamDescriptorCount - 1);
    for (const ExpectedRow& r : rows) {
        SCOPED_TRACE(r.index);
        const ParamDescriptor& d = g_ParamDescriptors[r.index];
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(d.caption, r.caption);
        ExpectFixedFields(d, r.index, r.isInteger);
    }
    // No library is loaded yet, so this rebuild yields Chinese texts. It still changes rows: the
    // caption of row 6 goes from nJ to KpJ.
    BuildParamNameTable();
    for (const ExpectedRow& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(g_ParamDescriptors[r.index].name, r.zhName);
        EXPECT_EQ(g_ParamDescriptors[r.index].caption, r.zhCaption);
    }
    // The English rebuild has to start from the texts the program starts with, not from rows the
    // Chinese rebuild has already changed.
    ResetParamDescriptors();
    LoadEnglish();
    for (const ExpectedRow& r : rows) {
        SCOPED_TRACE(r.index);
        const ParamDescriptor& d = g_ParamDescriptors[r.index];
        EXPECT_EQ(d.name, r.enName);
        EXPECT_EQ(d.caption, r.enCaption);
        ExpectFixedFields(d, r.index, r.isInteger);
    }
}

// The table is longer than the set of defined parameters. A defined entry has its own position as
// id and a ratio of 1; the entries behind them stay zeroed, so their ratio is 0 and they must not
// be used for scaling.
TEST_F(ProgramTablesTest, DefinedAndEmptyDescriptors)
{
    for (int i = 0; i < kDefinedParamDescriptorCount; ++i) {
        EXPECT_EQ(g_ParamDescriptors[i].id, i);
        EXPECT_FALSE(g_ParamDescriptors[i].name.empty()) << i;
        EXPECT_EQ(g_ParamDescriptors[i].ratio, 1.0f) << i;
    }
    for (int i = kDefinedParamDescriptorCount; i < kParamDescriptorCount; ++i) {
        const ParamDescriptor& d = g_ParamDescriptors[i];
        EXPECT_EQ(d.id, 0) << i;
        EXPECT_TRUE(d.name.empty() && d.caption.empty() && d.unit.empty()) << i;
        EXPECT_EQ(d.ratio, 0.0f) << i;
        EXPECT_EQ(d.IsInteger, 0) << i;
    }
}

// The cut goes toward zero and not down: -3.7 becomes -3, where rounding down would give -4. An
// empty descriptor has IsInteger 0 and passes its value through, and the indices -1 and 50 do the
// same instead of failing.
TEST_F(ProgramTablesTest, IntegerParametersCutTheirLimits)
{
    EXPECT_DOUBLE_EQ(ParamLimitValue(6, 12.5), 12.5); // energy
    EXPECT_DOUBLE_EQ(ParamLimitValue(4, 12.5), 12.0); // counts
    EXPECT_DOUBLE_EQ(ParamLimitValue(24, -3.7), -3.0);
    EXPECT_DOUBLE_EQ(ParamLimitValue(49, 2.5), 2.5); // empty descriptor
    EXPECT_DOUBLE_EQ(ParamLimitValue(-1, 2.5), 2.5);
    EXPECT_DOUBLE_EQ(ParamLimitValue(50, 2.5), 2.5);
}

TEST_F(ProgramTablesTest, PickListsFollowTheLanguage)
{
    // Taken before the load, so that the English checks below show a change and not a text that
    // was English from the start.
    EXPECT_EQ(g_HighPassNames[3], "无效");
    EXPECT_EQ(g_DisplayModeNames[1], "AE参数触发");
    EXPECT_EQ(g_HitColumnCaptions[3], "幅度(dB)");

    LoadEnglish();
    EXPECT_EQ(g_HighPassNames[3], "Ignore");
    EXPECT_EQ(g_LowPassNames[3], "Ignore");
    EXPECT_EQ(g_HighPassNames[0], "20kHz");
    EXPECT_EQ(g_TriggerModeNames[4], "Switch");
    EXPECT_EQ(g_TriggerModeNames[2], "External Parameters");
    EXPECT_EQ(g_DigFilterTypeNames[0], "Ignore");
    EXPECT_EQ(g_DigFilterTypeNames[4], "Band Stop");
    EXPECT_EQ(g_SyncModeNames[2], "Slave");
    EXPECT_EQ(g_StatModeNames[1], "Average");
    EXPECT_EQ(g_DisplayModeNames[1], "Parameter Trigger");
    EXPECT_EQ(g_SampleModeNames[2], "Post Sampling");
    // This list has no unit on the English amplitude, while the descriptor caption reads
    // "Amplitude(dB)", so the one cannot stand in for the other.
    EXPECT_EQ(g_HitColumnCaptions[3], "Amplitude");
    EXPECT_EQ(g_HitColumnCaptions[9], "RMS(mv)");
    // Lists without resources keep their texts.
    EXPECT_EQ(g_GainStepNames[2], "-9.5dB");
    // The leading blank belongs to the text and is compared too.
    EXPECT_EQ(g_InputRangeNames[1], " 5Vp");
    EXPECT_EQ(g_WLanGainNames[7], "GND");
    EXPECT_EQ(g_PowerNames[1], "28V");
    EXPECT_EQ(g_WaveletFamilies[5], "dmey");
}

// The range check must see the value at full width. 1LL << 40 has only zeros in its low 32 bits,
// so narrowing it to int first would turn it into index 0 and let it through.
TEST_F(ProgramTablesTest, PickListTextRefusesValuesOutsideTheList)
{
    EXPECT_EQ(PickListText(g_PowerNames, 0), "5V");
    EXPECT_EQ(PickListText(g_PowerNames, 2), "0V");
    EXPECT_EQ(PickListText(g_PowerNames, 3), "");
    EXPECT_EQ(PickListText(g_PowerNames, -1), "");
    EXPECT_EQ(PickListText(g_WLanGainNames, 1LL << 40), "");
}

TEST_F(ProgramTablesTest, LocationReportHeaders)
{
    BuildLocationReportHeader();
    const std::string& en = g_LocationReportHeader[1];
    const std::string opening =
        "<html>\r\n\t\t\t\t <head>\r\n\t\t\t\t <meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />\r\n"
        "\t\t\t\t </head>\r\n\t\t\t\t <body>\r\n\t\t\t\t <table border=\"1\">\r\n\t\t\t\t <tr> \r\n";
    const std::string cell = "\t\t\t\t <th bgcolor=\"#999999\" scope=\"col\">";
    // Stops on a mismatch, because the substr below throws when its start lies behind the end of
    // the text.
    ASSERT_EQ(en.compare(0, opening.size(), opening), 0);
    const std::string first = cell + "Index</th>\r\n";
    EXPECT_EQ(en.substr(opening.size(), first.size()), first);
    // The header ends after the heading row and leaves table and body open, so data rows can
    // follow it directly.
    const std::string closing = "\t\t\t\t </tr>\r\n";
    // The sizes are unsigned: with a shorter text the subtraction below would wrap to a huge
    // position.
    ASSERT_GE(en.size(), closing.size());
    EXPECT_EQ(en.substr(en.size() - closing.size()), closing);

    // Resumes one character after each match. That is exact here, as none of the searched texts
    // can overlap itself.
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const std::string& header : g_LocationReportHeader) {
        // Both languages need the same number of heading cells, since the columns under them are
        // the same.
        EXPECT_EQ(count(header, cell), 34u);
        // Every line ends in CR LF; no bare LF.
        EXPECT_EQ(count(header, "\n"), count(header, "\r\n"));
    }
    EXPECT_NE(en.find(cell + "Parameter 10 Time</th>\r\n\t\t\t\t </tr>\r\n"), std::string::npos);
    EXPECT_NE(en.find(cell + "Parameter 1 Serial Number</th>"), std::string::npos);
    const std::string& zh = g_LocationReportHeader[0];
    EXPECT_EQ(zh.compare(0, opening.size(), opening), 0);
    EXPECT_NE(zh.find(cell + "序号</th>\r\n" + cell + "X轴坐标</th>"), std::string::npos);
    EXPECT_NE(zh.find(cell + "参数10时间</th>\r\n"), std::string::npos);
}

TEST_F(ProgramTablesTest, ExternalInputAliasesLeftAtTheirDefaultFollowTheLanguage)
{
    // Stores each text under its position as Index, reads the element back through ParamViewConfig
    // and returns as many aliases as went in. The defaults are set first so that ReadXml works on
    // a filled configuration, and it gets the parent because it looks up its own element.
    const auto read = [](const std::vector<std::string>& stored) {
        TiXmlElement parent("ColumnConfig");
        TiXmlElement* e = settings_xml::AddChild(&parent, "ParamViewConfig");
        for (size_t i = 0; i < stored.size(); ++i) {
            TiXmlElement* alias = settings_xml::AddChild(e, "ParamAlias");
            alias->SetAttribute("Index", static_cast<int>(i));
            alias->SetAttribute("Value", stored[i]);
        }
        ParamViewConfig config;
        config.SetDefaults();
        EXPECT_EQ(config.ReadXml(&parent), 1);
        return std::vector<std::string>(config.ParamAlias, config.ParamAlias + stored.size());
    };
    // Saved by a Chinese run: the default captions of inputs 1 and 3, names the user gave
    // inputs 2 and 4, and input 4's default under input 5's entry, which is a name given too.
    const std::vector<std::string> zhSaved = {"外接参数1", "Load", "外接参数3", "x", "外接参数4"};
    LoadEnglish();
    // A text is translated only when it is the default of its own index: 外接参数3 at index 2 becomes
    // External Parametrics3, but 外接参数4 at index 4 stays as it is.
    EXPECT_EQ(read(zhSaved),
              (std::vector<std::string>{"External Parametrics1", "Load", "External Parametrics3", "x", "外接参数4"}));
    // The same rule in the other direction. The names must be rebuilt after the unload, or the
    // English ones from above would still be the current defaults.
    UnloadResourceLibrary();
    ResetParamDescriptors();
    BuildParamNameTable();
    EXPECT_EQ(read({"External Parametrics1", "Load", "External Parametrics3"}),
              (std::vector<std::string>{"外接参数1", "Load", "外接参数3"}));
}
