#include <gtest/gtest.h>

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
    EXPECT_EQ(c.ParamAlias[0], g_ParamDescriptors[11].caption);
    EXPECT_EQ(c.ParamUnit[11], "V");
    EXPECT_EQ(c.ParamUnit[12], "");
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
    TiXmlElement* unit = AddChild(e, "ParamUnitAlias");
    unit->SetAttribute("Index", "3");
    unit->SetAttribute("Value", "mV");
    TiXmlElement* outside = AddChild(e, "IsCheck");
    outside->SetAttribute("Index", "32");
    outside->SetAttribute("Value", "1");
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
    EXPECT_STREQ(f->Attribute("Value"), "1.000000000000000000");
}
