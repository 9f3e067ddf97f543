/*
 * Tests how the parameter view settings get their defaults, read XML, limit long texts and write
 * themselves back. The tests build TinyXML trees in memory and give ReadXml the parent of the
 * "ParamViewConfig" element, then look at the object's arrays. SetDefaults comes first because a
 * read leaves values it does not accept as they were. The second test also sends the result
 * through a file in code page 936 and reads it again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include <tinyxml.h>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/ParamViewConfig.h"
#include "KEMCommon/SettingsXml.h"

using settings_xml::AddChild;

TEST(ParamViewConfig, DefaultsAndReadRules)
{
    ParamViewConfig c;
    c.SetDefaults();
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(c.IsCheck[i], i <= 8 ? 1 : 0) << i;
    // The alias index is not the descriptor index: alias 0 takes its caption from descriptor 11.
    EXPECT_EQ(c.ParamAlias[0], g_ParamDescriptors[11].caption);
    EXPECT_EQ(c.ParamUnit[11], "V");
    EXPECT_EQ(c.ParamUnit[12], "");
    // Index 11 has the unit "V" and factor 1, while index 12 has an empty unit and factor 0.
    EXPECT_EQ(c.ParamFactor[11], 1.0f);
    EXPECT_EQ(c.ParamFactor[12], 0.0f);

    TiXmlElement parent("ColumnConfig");
    TiXmlElement* e = AddChild(&parent, "ParamViewConfig");
    e->SetAttribute("ShowAll", "1");
    TiXmlElement* alias = AddChild(e, "ParamAlias");
    alias->SetAttribute("Index", "2");
    alias->SetAttribute("Value", std::string(300, 'a'));
    alias->SetAttribute("Unit", "");
    TiXmlElement* factor = AddChild(e, "ParamFactor");
    factor->SetAttribute("Index", "2");
    factor->SetAttribute("Value", "abc");
    TiXmlElement* offset = AddChild(e, "ParamOffset");
    offset->SetAttribute("Index", "2");
    offset->SetAttribute("Value", "-1.5");
    // This element fills the same ParamUnit array as the Unit attribute of ParamAlias.
    TiXmlElement* unit = AddChild(e, "ParamUnitAlias");
    unit->SetAttribute("Index", "3");
    unit->SetAttribute("Value", "mV");
    TiXmlElement* outside = AddChild(e, "IsCheck");
    // The entries checked above run from 0 to 31, so 32 lies just outside; the read still has to
    // return 1.
    outside->SetAttribute("Index", "32");
    outside->SetAttribute("Value", "1");
    // Shows that an empty Unit is acted on: the old text is replaced by "V", neither kept nor
    // emptied.
    c.ParamUnit[2] = "old";
    ASSERT_EQ(c.ReadXml(&parent), 1);
    EXPECT_EQ(c.ShowAll, 1);
    EXPECT_EQ(c.ParamAlias[2].size(), 259u);
    EXPECT_EQ(c.ParamUnit[2], "V"); // empty unit
    EXPECT_EQ(c.ParamFactor[2], 1.0f); // "abc" leaves it
    EXPECT_EQ(c.ParamOffset[2], -1.5f);
    EXPECT_EQ(c.ParamUnit[3], "mV");
    EXPECT_EQ(c.ReadXml(nullptr), 0);

    TiXmlElement out("ColumnConfig");
    ASSERT_EQ(c.WriteXml(&out), 1);
    const TiXmlElement* f = out.FirstChildElement("ParamViewConfig")->FirstChildElement("ParamFactor");
    // Factors are written with 18 decimals.
    EXPECT_STREQ(f->Attribute("Value"), "1.000000000000000000");
}

namespace {

std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Aliases and units are held to 259 bytes of the settings file's code page, in whole
// characters, and a settings file holding them is written and read back.
TEST(ParamViewConfig, LongTextsAreCutToWholeCharactersOfTheFilesCodePage)
{
    // The same character takes three bytes in UTF-8. The first case is therefore 300 bytes in
    // memory and still stays whole, because the limit of 259 counts the 200 bytes it takes in the
    // file.
    const std::string zh = "参"; // two bytes in the file
    const struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {Repeat(zh, 100), Repeat(zh, 100)},             // 200 bytes: whole
        {Repeat(zh, 200), Repeat(zh, 129)},             // 258 bytes; one more would pass 259
        {"a" + Repeat(zh, 200), "a" + Repeat(zh, 129)}, // exactly 259
        {std::string(259, 'b'), std::string(259, 'b')},
    };
    const auto path = std::filesystem::temp_directory_path() / ("tarq_alias_" + std::to_string(::getpid()) + ".aec");
    for (const auto& c : cases) {
        TiXmlDocument doc;
        TiXmlElement* parent = AddChild(&doc, "ColumnConfig");
        TiXmlElement* alias = AddChild(AddChild(parent, "ParamViewConfig"), "ParamAlias");
        alias->SetAttribute("Index", "4");
        alias->SetAttribute("Value", c.value);
        alias->SetAttribute("Unit", c.value);
        // A new object for each case, so no text from the case before can pass for a result.
        ParamViewConfig read;
        read.SetDefaults();
        ASSERT_EQ(read.ReadXml(parent), 1);
        EXPECT_EQ(read.ParamAlias[4], c.expected) << c.value.size();
        EXPECT_EQ(read.ParamUnit[4], c.expected) << c.value.size();

        TiXmlDocument out;
        TiXmlElement* columns = AddChild(&out, "ColumnConfig");
        ASSERT_EQ(read.WriteXml(columns), 1);
        // Saving converts the texts to the code page; half a character left by a cut could not be
        // converted cleanly.
        ASSERT_TRUE(settings_xml::SaveFile(out, path.string(), settings_xml::FileEncoding::Cp936)) << c.value.size();
        TiXmlDocument back;
        settings_xml::FileEncoding encoding{};
        ASSERT_EQ(settings_xml::LoadFile(path.string(), back, encoding), 1) << c.value.size();
        ParamViewConfig again;
        again.SetDefaults();
        ASSERT_EQ(again.ReadXml(back.FirstChildElement("ColumnConfig")), 1);
        // The text was already cut before saving, so a second read must not shorten it again.
        EXPECT_EQ(again.ParamAlias[4], c.expected) << c.value.size();
    }
    std::filesystem::remove(path);
}
