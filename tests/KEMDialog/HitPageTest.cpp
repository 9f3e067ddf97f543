// The hit feature pages, offscreen: times unchecked, thresholds held to their range, the floating threshold, the refresh with
// its channel count and the write-back by channels per card.
#include "PageFixture.h"

#include <QLabel>

#include "HardDrive/CardChannelRecord.h"
#include "KEMDialog/HitPages.h"

using namespace pages_test;

namespace {

enum HitColumn { kChannel, kThreshold, kFloating, kHdt, kHlt, kPdt };

class HitPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        cards[0] = drive.Add<FourChannelCard>(0);
        cards[1] = drive.Add<FourChannelCard>(1);
    }

    PageDrive drive;
    FourChannelCard* cards[2] = {};
};

TEST_F(HitPageTest, TimesAreStoredUncheckedThresholdsWithinTheirRangeAndTheFloatingThresholdStaysZero)
{
    MarkExisting({0, 1, 2, 3});
    CKEMPropPage_T5120HitParamSet page;
    page.SetTargetDriver(&drive);
    page.Create();
    EXPECT_EQ(page.objectName(), "dlg110");
    ASSERT_EQ(page.Grid()->Rows().GetCount(), 4);
    Type(page, kHdt, 0, "-5");
    Type(page, kHlt, 1, "letters");
    Type(page, kPdt, 2, " 250us");
    Type(page, kThreshold, 3, "99999");
    Type(page, kThreshold, 2, "-1");
    Type(page, kFloating, 0, "12");
    EXPECT_EQ(Text(page, kHdt, 0), "-5");
    EXPECT_EQ(Text(page, kHlt, 1), "0");
    EXPECT_EQ(Text(page, kPdt, 2), "250");
    EXPECT_EQ(Text(page, kThreshold, 3), "140");
    EXPECT_EQ(Text(page, kThreshold, 2), "0");
    EXPECT_EQ(Column(page, kFloating), (std::vector<std::string>(4, "0")));

    // The box of every column is ParamEnable; a click changes only its row.
    page.Grid()->CheckClick(GridCell{kChannel, 3});
    EXPECT_EQ(page.Grid()->GetCheckState(GridCell{kHdt, 3}), 0);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(page.Rows()[static_cast<size_t>(r)].ParamEnable, 1u) << r;

    // Copying the floating column copies nothing; HDT copies the first row's value.
    ClickHeader(page, kFloating, CKEMGridPage::kCmdSetCurrentColumn);
    EXPECT_EQ(Text(page, kThreshold, 3), "140");
    ClickHeader(page, kHdt, CKEMGridPage::kCmdSetCurrentColumn);
    EXPECT_EQ(Column(page, kHdt), (std::vector<std::string>(4, "-5")));
    ClickHeader(page, kChannel, CKEMGridPage::kCmdSetAllColumns);
    EXPECT_EQ(Column(page, kPdt), (std::vector<std::string>(4, "1000")));
    EXPECT_EQ(page.Rows()[3].ParamEnable, 1u);
}

TEST_F(HitPageTest, RefreshShowsTheCardsChannelsAndTheirCount)
{
    g_SystemConfig.Rows[5].ParamThreashold = 61;
    g_SystemConfig.Rows[5].ParamInterval = 123;
    CKEMPropPage_T5120HitParamSet page;
    page.SetTargetDriver(&drive);
    page.RefreshAndShowCount(); // no window yet: nothing
    EXPECT_TRUE(page.Rows().empty());
    page.Create();
    EXPECT_EQ(page.Grid()->Rows().GetCount(), 0);

    page.RefreshAndShowCount();
    EXPECT_EQ(Column(page, kChannel), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(page.CountText()->text(), "通道总数:8");
    EXPECT_EQ(page.CountText()->objectName(), "c-1");
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(g_SystemConfig.Rows[static_cast<size_t>(i)].Exsisted, i < 8 ? 1u : 0u) << i;
    // The stored settings went into the card as well as into the row.
    EXPECT_EQ(cards[1]->ChannelRecords()[1].ParamThreashold, 61u);
    EXPECT_EQ(cards[1]->ChannelRecords()[1].ParamInterval, 123u);
    EXPECT_EQ(Text(page, kThreshold, 5), "61");

    // Without a driver a reload keeps the rows.
    page.SetTargetDriver(nullptr);
    page.RefreshAndShowCount();
    EXPECT_EQ(page.Grid()->Rows().GetCount(), 8);
}

TEST_F(HitPageTest, OkWritesByTheChannelsPerCardOfThePage)
{
    // Two channels a card: channel 7 is card 3, record 0; channel 4 is card 1, record 1.
    FourChannelCard* card3 = drive.Add<FourChannelCard>(3);
    MarkExisting({3, 6, 9});
    CKEMPropPage_HitParamSet page;
    page.SetTargetDriver(&drive);
    page.Create();
    ASSERT_EQ(page.Rows().size(), 3u);
    Type(page, kThreshold, 0, "44");
    Type(page, kThreshold, 1, "55");
    Type(page, kThreshold, 2, "66");
    page.Rows()[1].SampleFreq = 5; // not written by a hit page
    card3->lengths.clear();
    page.OnOK();
    EXPECT_EQ(cards[1]->ChannelRecords()[1].ParamThreashold, 44u);
    EXPECT_EQ(card3->ChannelRecords()[0].ParamThreashold, 55u);
    EXPECT_EQ(card3->ChannelRecords()[0].SampleFreq, 10000u);
    EXPECT_TRUE(card3->lengths.empty());
    EXPECT_EQ(g_SystemConfig.Rows[6].ParamThreashold, 55u);
    EXPECT_EQ(g_SystemConfig.Rows[6].SampleFreq, 10000u);
    // Channel 10 would be card 4, which is missing.
    EXPECT_EQ(g_SystemConfig.Rows[9].Exsisted, 0u);
    EXPECT_EQ(g_SystemConfig.Rows[9].ParamThreashold, 40u);
    EXPECT_EQ(g_SystemConfig.Rows[3].Exsisted, 1u);
    EXPECT_EQ(g_SystemConfig.Rows[6].Exsisted, 1u);
}

TEST_F(HitPageTest, WirelessRowsComeFromTheDevicesOnly)
{
    PageDrive wlan(CKEMDrive::kKindWLan);
    wlan.Add<WLanCard>(0);
    wlan.Add<WLanCard>(2);
    g_SystemConfig.Rows[2].ParamPDT = 321;
    g_SystemConfig.Rows[40].Exsisted = 1;
    CKEMPropPage_WLanHitParamSet page;
    page.SetTargetDriver(&wlan);
    page.Create();
    EXPECT_EQ(Column(page, kChannel), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Text(page, kPdt, 1), "321");
    Type(page, kHdt, 1, "900");
    page.OnOK();
    EXPECT_EQ(wlan.GetCard(2)->ChannelRecords()[0].ParamInterval, 900u);
    EXPECT_EQ(g_SystemConfig.Rows[2].ParamInterval, 900u);
    EXPECT_EQ(g_SystemConfig.Rows[40].Exsisted, 0u);
}

TEST_F(HitPageTest, AWirelessDevicePastTheShownChannelsStillGetsItsStoredSettings)
{
    // The device in slot 1 calls itself number 70: no row, but slot 1's settings reach it.
    PageDrive wlan(CKEMDrive::kKindWLan);
    wlan.Add<WLanCard>(0);
    wlan.Add<WLanCard>(1)->CardNo = 70;
    g_SystemConfig.Rows[1].ParamThreashold = 77;
    CKEMPropPage_WLanHitParamSet page;
    page.SetTargetDriver(&wlan);
    page.Create();
    EXPECT_EQ(Column(page, kChannel), (std::vector<std::string>{"1"}));
    EXPECT_EQ(wlan.GetCard(1)->ChannelRecords()[0].ParamThreashold, 77u);
    EXPECT_EQ(g_SystemConfig.Rows[1].Exsisted, 1u);
    EXPECT_EQ(g_SystemConfig.Rows[70].Exsisted, 0u);
}

} // namespace
