// The USB 3.0, USB 2.0 and wireless waveform pages, offscreen.
#include "PageFixture.h"

#include "HardDrive/CardChannelRecord.h"
#include "KEMDialog/WavePages.h"

using namespace pages_test;

namespace {

class OtherWavePageTest : public PageTest {};

TEST_F(OtherWavePageTest, UsbPagesDifferInTheStreamingColumnAndTheModeTheyWrite)
{
    PageDrive drive;
    FourChannelCard* card1 = drive.Add<FourChannelCard>(1);
    MarkExisting({0, 1, 2});
    g_SystemConfig.Rows[0].IsStreaming = 1;
    g_SystemConfig.Rows[0].Gain = 3;
    g_SystemConfig.Rows[0].FilterHigh = 7; // from a file: no such entry

    CKEMPropPage_T51WaveSet usb30;
    usb30.SetTargetDriver(&drive);
    usb30.Create();
    CKEMPropPage_WaveSet usb20;
    usb20.SetTargetDriver(&drive);
    usb20.Create();
    EXPECT_EQ(Text(usb30, 3, 0), "GND");
    EXPECT_EQ(Text(usb30, 4, 0), "");
    EXPECT_EQ(Text(usb30, 13, 0), "");
    // The two filter groups sit over their columns.
    CGridHeaderSections& top = usb30.Grid()->Header().GetSections();
    EXPECT_EQ(top.GetCount(), 11);
    EXPECT_EQ(top[4].GetSections().GetCount(), 2);
    EXPECT_EQ(top[5].GetSections().GetCount(), 3);

    ClickHeader(usb30, 13, CKEMGridPage::kCmdSetCurrentColumn);
    EXPECT_EQ(usb30.Rows()[2].IsStreaming, 0u);
    ClickHeader(usb30, 0, CKEMGridPage::kCmdSetAllColumns);
    EXPECT_EQ(usb30.Rows()[2].IsStreaming, 0u);
    EXPECT_EQ(usb30.Rows()[2].Gain, 3u);
    ClickHeader(usb20, 13, CKEMGridPage::kCmdSetCurrentColumn);
    EXPECT_EQ(usb20.Rows()[2].IsStreaming, 1u);

    // Numbers are not limited and stay in their row.
    Type(usb30, 9, 2, "20000");
    EXPECT_EQ(Text(usb30, 9, 2), "20000");
    EXPECT_EQ(Text(usb30, 9, 1), "10000");

    // Channel 3 is card 1, record 0; USB 3.0 writes the trigger, USB 2.0 the sample mode.
    usb30.Rows()[2].WaveTrigMode = 2;
    usb30.Rows()[2].WaveMode = 1;
    usb30.Rows()[2].SampleLength = 3000;
    usb30.OnOK();
    EXPECT_EQ(card1->ChannelRecords()[0].WaveTrigMode, 2);
    EXPECT_EQ(card1->ChannelRecords()[0].WaveMode, 0u);
    EXPECT_EQ(card1->ChannelRecords()[0].SampleFreq, 20000u);
    EXPECT_EQ(card1->lengths.back(), 3000u);
    EXPECT_EQ(g_SystemConfig.Rows[2].Gain, 3u);
    EXPECT_EQ(g_SystemConfig.Rows[0].Exsisted, 0u); // card 0 is missing

    usb20.Rows()[2].WaveTrigMode = 4;
    usb20.Rows()[2].WaveMode = 2;
    usb20.OnOK();
    EXPECT_EQ(card1->ChannelRecords()[0].WaveTrigMode, 2);
    EXPECT_EQ(card1->ChannelRecords()[0].WaveMode, 2u);

    // From the cards, two channels a card in the configuration whatever the card holds.
    g_SystemConfig.Rows[3].IsStreaming = 1;
    usb20.ReloadFromCards();
    EXPECT_EQ(Column(usb20, 0), (std::vector<std::string>{"3", "4", "5", "6"}));
    EXPECT_EQ(usb20.Rows()[1].IsStreaming, 1u);
    EXPECT_EQ(Text(usb20, 11, 0), g_SampleModeNames[2]);
}

// A USB card records all its channels at one waveform length: a length typed in a row is
// the length of every row of that card, and only of that card.
TEST_F(OtherWavePageTest, UsbPagesTakeALengthForTheWholeCard)
{
    PageDrive drive;
    drive.Add<FourChannelCard>(0);
    drive.Add<FourChannelCard>(1);
    MarkExisting({0, 1, 2, 3});
    const std::string other = std::to_string(g_SystemConfig.Rows[2].SampleLength);
    CKEMPropPage_T51WaveSet usb30;
    CKEMPropPage_WaveSet usb20;
    for (CKEMGridPage* page : std::initializer_list<CKEMGridPage*>{&usb30, &usb20}) {
        page->SetTargetDriver(&drive);
        page->Create();
        Type(*page, 10, 1, "4096");
        EXPECT_EQ(Column(*page, 10), (std::vector<std::string>{"4096", "4096", other, other}));
        Type(*page, 10, 2, "1024");
        EXPECT_EQ(Column(*page, 10), (std::vector<std::string>{"4096", "4096", "1024", "1024"}));
        // The rate stays with its row.
        Type(*page, 9, 0, "2000");
        EXPECT_NE(Text(*page, 9, 1), "2000");
    }
}

class WLanPageTest : public PageTest {
protected:
    // Devices 0 to 3 with the lengths typed into their rows.
    void Run(int32_t kind, const std::vector<int>& typed)
    {
        drive = std::make_unique<PageDrive>(kind);
        devices.clear();
        for (int i = 0; i < static_cast<int>(typed.size()); ++i) {
            devices.push_back(drive->Add<WLanCard>(i));
            devices.back()->lengths.clear();
        }
        page = std::make_unique<CKEMPropPage_WLanWaveSet>();
        page->SetTargetDriver(drive.get());
        page->Create();
        ASSERT_EQ(page->Rows().size(), typed.size());
        for (size_t r = 0; r < typed.size(); ++r)
            Type(*page, 8, static_cast<int>(r), std::to_string(typed[r]));
        page->OnOK();
    }

    std::unique_ptr<PageDrive> drive;
    std::vector<WLanCard*> devices;
    std::unique_ptr<CKEMPropPage_WLanWaveSet> page;
};

TEST_F(WLanPageTest, LiveLengthsSnapToWhatTheDevicesSend)
{
    Run(CKEMDrive::kKindWLan, {600, 1200, 1600, 750, 200000});
    const std::vector<std::string> shown = {"498", "1000", "2000", "750", "2000"};
    EXPECT_EQ(Column(*page, 8), shown);
    const uint32_t expected[] = {498, 1000, 2000};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(devices[i]->lengths, (std::vector<uint32_t>{expected[i]})) << i;
        EXPECT_EQ(devices[i]->WaveLength.load(), expected[i]);
        EXPECT_EQ(devices[i]->ChannelRecords()[0].SampleLength, expected[i]);
        EXPECT_EQ(g_SystemConfig.Rows[i].SampleLength, expected[i]);
    }
    // 750 is passed on but the device's length stays.
    EXPECT_EQ(devices[3]->lengths, (std::vector<uint32_t>{750}));
    EXPECT_EQ(devices[3]->WaveLength.load(), CHardWare_WLan::kDefaultWaveLength);
    // No length a device could send is below 1: refused where it is typed.
    for (const char* typed : {"0", "-5"}) {
        const size_t asked = host.questions().size();
        EXPECT_THROW(Type(*page, 8, 4, typed), kemdialog::RefusedCellText) << typed;
        EXPECT_EQ(host.questions().size(), asked + 1) << typed;
        EXPECT_EQ(Text(*page, 8, 4), "2000");
    }
}

TEST_F(WLanPageTest, ReplayLengthsStayAsTyped)
{
    // A marker of 99 counts as a replay here.
    for (int32_t kind : {CKEMDrive::kKindReplay, CKEMDrive::kLastLiveKind}) {
        Run(kind, {600, 131056});
        EXPECT_EQ(Column(*page, 8), (std::vector<std::string>{"600", "131056"})) << kind;
        EXPECT_EQ(devices[0]->lengths, (std::vector<uint32_t>{600})) << kind;
        EXPECT_EQ(devices[0]->WaveLength.load(), 600u) << kind;
        EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, 600u) << kind;
        EXPECT_EQ(g_SystemConfig.Rows[1].SampleLength, 131056u) << kind;
        // A replay keeps what was typed, so a length no card can hold is refused.
        EXPECT_THROW(Type(*page, 8, 1, "200000"), kemdialog::RefusedCellText) << kind;
        EXPECT_EQ(Text(*page, 8, 1), "131056") << kind;
    }
}

TEST_F(WLanPageTest, RowsAndWriteBackOfTheOtherSettings)
{
    for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
        row.BuiltInPreamp = 0;
    g_SystemConfig.Rows[1].Gain = 6;
    Run(CKEMDrive::kKindWLan, {2000, 2000});
    // Rebuilt rows start with the built-in preamplifier on, whatever the configuration held.
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(page->Grid()->GetCheckState(GridCell{2, r}), 1) << r;
    EXPECT_EQ(g_SystemConfig.Rows[0].BuiltInPreamp, 1u);
    EXPECT_EQ(Text(*page, 4, 1), "-12 dB");

    page->Grid()->CheckClick(GridCell{2, 1});
    Type(*page, 7, 1, "2500");
    ClickHeader(*page, 2, CKEMGridPage::kCmdSetCurrentColumn);
    EXPECT_EQ(page->Rows()[1].BuiltInPreamp, 0u);
    page->OnOK();
    EXPECT_EQ(devices[1]->ChannelRecords()[0].BuiltInPreamp, 0u);
    EXPECT_EQ(devices[1]->SampleRate.load(), 2500u);
    EXPECT_EQ(g_SystemConfig.Rows[1].SampleFreq, 2500u);
    EXPECT_EQ(g_SystemConfig.Rows[1].Gain, 6u);

    // Without a driver the page stays empty and writes nothing.
    CKEMPropPage_WLanWaveSet orphan;
    orphan.Create();
    EXPECT_EQ(orphan.Grid()->Rows().GetCount(), 0);
    orphan.OnOK();
    EXPECT_EQ(g_SystemConfig.Rows[1].Exsisted, 1u);
}

} // namespace
