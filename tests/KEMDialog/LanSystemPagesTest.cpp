// The FFT grid, external-parameter table and other page of the wired-LAN sheet, offscreen.
#include "PageFixture.h"

#include <QGroupBox>

#include "HardDrive/CardChannelRecord.h"
#include "KEMDialog/LanSystemPages.h"

using namespace pages_test;

namespace {

using Fft = CKEMPropPage_T5120FftSet;
using ExParam = CKEMPropPage_T5120ExParamSet;

// Page rows are packed: configuration rows 0, 1 and 4 exist, so they become page rows 0, 1 and 2,
// and an edit in page row 2 belongs to configuration row 4. Edits stay in the page's own rows
// until OnOK() carries them to the configuration and to the card records.
TEST_F(PageTest, LanFftPageShowsBandsCopiesOneEdgeAndWritesExistingChannels)
{
    for (int i : {0, 1, 4}) {
        CChannelConfigGridRow& row = g_SystemConfig.Rows[static_cast<size_t>(i)];
        row.Exsisted = 1;
        // The window indices become 0, 1 and 7. The last one names no list entry and must show as
        // an empty cell instead of being read past the list.
        row.Spectrum.WinType = static_cast<uint32_t>(i == 4 ? 7 : i);
        row.Spectrum.PartPowerTos[2] = 300 + static_cast<uint32_t>(i);
        row.Spectrum.PartPowerFroms[2] = 200 + static_cast<uint32_t>(i);
    }
    PageDrive drive;
    FourChannelCard* card = drive.Add<FourChannelCard>(0);
    Fft page;
    page.SetTargetDriver(&drive);
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg30728");
    ASSERT_EQ(page.Grid()->Rows().GetCount(), 3);
    EXPECT_EQ(page.Grid()->Columns().GetCount(), 12);
    EXPECT_EQ(Text(page, Fft::kWindow, 1), "高斯窗");
    EXPECT_EQ(Text(page, Fft::kWindow, 2), ""); // a stored index outside the list
    EXPECT_EQ(page.Grid()->Header().GetSections()[4].Caption, "功率谱3");
    EXPECT_EQ(Text(page, Fft::ToColumn(2), 1), "301");

    Type(page, Fft::kWindow, 0, "Blackman窗");
    // Text that names no window does not keep the old choice: row 1 goes from 高斯窗 to 矩形窗.
    Type(page, Fft::kWindow, 1, "nonsense");
    Type(page, Fft::ToColumn(2), 0, "-12");
    EXPECT_EQ(page.Rows()[0].Spectrum.WinType, 4u);
    EXPECT_EQ(Text(page, Fft::kWindow, 1), "矩形窗");
    EXPECT_EQ(Text(page, Fft::ToColumn(2), 0), "-12");

    // "Set Current Column" on band 3's upper edge copies only that edge.
    ClickHeader(page, Fft::ToColumn(2), CKEMGridPage::kCmdSetCurrentColumn);
    // The source is the -12 typed in row 0, so 301 and 304 are overwritten too.
    EXPECT_EQ(Column(page, Fft::ToColumn(2)), (std::vector<std::string>(3, "-12")));
    EXPECT_EQ(Column(page, Fft::FromColumn(2)), (std::vector<std::string>{"200", "201", "204"}));
    page.Grid()->CheckClick(GridCell{Fft::kChannel, 1});
    EXPECT_EQ(page.Rows()[1].Spectrum.FFTEnable, 1u);

    // Channel 5 has no card: it is left out of the existing channels.
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.Rows[0].Exsisted, 1u);
    EXPECT_EQ(g_SystemConfig.Rows[1].Exsisted, 1u);
    EXPECT_EQ(g_SystemConfig.Rows[4].Exsisted, 0u);
    EXPECT_EQ(g_SystemConfig.Rows[1].Spectrum.FFTEnable, 1u);
    // The field is unsigned, so -12 is held as 4294967284 and the cell shows it as a signed number
    // again.
    EXPECT_EQ(g_SystemConfig.Rows[1].Spectrum.PartPowerTos[2], static_cast<uint32_t>(-12));
    // OK has to reach the card's own records as well as the configuration, or the two would
    // disagree.
    EXPECT_EQ(card->ChannelRecords()[0].Spectrum.WinType, 4u);
    EXPECT_EQ(card->ChannelRecords()[1].Spectrum.FFTEnable, 1u);
    // The waveform length is not this page's business.
    EXPECT_TRUE(card->lengths.empty());
}

TEST_F(PageTest, LanFftPageWithoutDriverWritesNothing)
{
    MarkExisting({0});
    // SetTargetDriver() is not called. The page still lists the channel and takes text, but OK
    // must leave the configuration at 0.
    Fft page;
    page.Create();
    Type(page, Fft::FromColumn(0), 0, "77");
    page.OnOK();
    EXPECT_EQ(g_SystemConfig.Rows[0].Spectrum.PartPowerFroms[0], 0u);
}

TEST_F(PageTest, ExternalParameterTableFormatsItsValuesAndForgetsThem)
{
    ExParam page;
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg30727");
    ASSERT_EQ(page.Grid()->Rows().GetCount(), ExParam::kChannels);
    // The label equals the row index, with no one added.
    EXPECT_EQ(Text(page, ExParam::kChannel, 16), "16");
    EXPECT_EQ(Text(page, ExParam::kRatio, 0), "1.000");

    // Numbers are read from the start of the text: "1.5e2" gives 150, "-0.25V" gives -0.25 without
    // its unit, and "abc" gives 0.
    Type(page, ExParam::kRatio, 3, "1.5e2");
    Type(page, ExParam::kOffset, 3, "-0.25V");
    Type(page, ExParam::kName, 3, "Load");
    Type(page, ExParam::kUnit, 3, std::string(300, 'k'));
    Type(page, ExParam::kOffset, 4, "abc");
    Type(page, ExParam::kInterval, 3, "500");
    EXPECT_EQ(Text(page, ExParam::kRatio, 3), "150.000");
    EXPECT_EQ(Text(page, ExParam::kOffset, 3), "-0.250");
    EXPECT_EQ(Text(page, ExParam::kOffset, 4), "0.000");
    EXPECT_EQ(Text(page, ExParam::kName, 3), "Load");
    // Of the 300 characters typed only 259 are kept.
    EXPECT_EQ(page.Channels()[3].Unit.size(), 259u);
    // Text typed into this column is dropped, so the cell stays empty.
    EXPECT_EQ(Text(page, ExParam::kInterval, 3), "");
    EXPECT_EQ(Text(page, ExParam::kStatistic, 3), "");

    // Ticking and unticking row 5 twice returns it to its first state.
    const int first = page.Grid()->GetCheckState(GridCell{ExParam::kChannel, 5});
    // Each click flips the tick, so four clicks cancel out and the single one below must leave the
    // opposite state.
    for (int click = 0; click < 4; ++click)
        page.Grid()->CheckClick(GridCell{ExParam::kChannel, 5});
    EXPECT_EQ(page.Grid()->GetCheckState(GridCell{ExParam::kChannel, 5}), first);
    page.Grid()->CheckClick(GridCell{ExParam::kChannel, 5});
    EXPECT_NE(page.Grid()->GetCheckState(GridCell{ExParam::kChannel, 5}), first);

    // A header click offers nothing; OK keeps nothing.
    ClickHeader(page, ExParam::kRatio, 0);
    EXPECT_TRUE(host.questions().empty());
    page.OnOK();
    // The values live in the page object alone, so a second page starts again at 1.000 instead of
    // 150.000.
    ExParam again;
    again.Create();
    EXPECT_EQ(Text(again, ExParam::kRatio, 3), "1.000");
}

TEST_F(PageTest, LanOtherPageShowsItsThreeGroups)
{
    CKEMPropPage_T5120OtherSet page;
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg558");
    const auto groups = page.findChildren<QGroupBox*>();
    // The count has to hold before groups[1] is read, hence the assertion that ends the test.
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[1]->title(), QStringLiteral("外部控制采集设置"));
    EXPECT_TRUE(page.OnKillActive());
    page.OnOK();
}

} // namespace
