// The sheets offscreen: which page they open on, Refresh and its debounce, the supply
// question, and OK, which lets the active page refuse before anything is written.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "KEMDialog/ReplaySetDlgs.h"
#include "KEMDialog/SheetRegistration.h"
#include "KEMDialog/SystemSetDlgs.h"
#include "PageFixture.h"
#include "support/TempFolder.h"
#include "Platform/TickCount.h"
#include "UiKit/Dialog.h"
#include "UiKit/Res.h"
#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

namespace {

using pages_test::PageTest;

// Counts the driver calls a sheet makes.
class CountingDrive : public pages_test::PageDrive {
public:
    using PageDrive::PageDrive;
    // Notes the force argument before passing the call on, so a test can compare both the number
    // and the order of the calls.
    int Open(int force) override
    {
        opens.push_back(force);
        return PageDrive::Open(force);
    }
    // Keeps just the restart argument; the cards and the reserved value are passed on without
    // being noted.
    void Activate(const int* cards, int reserved, int restart) override
    {
        activations.push_back(restart);
        PageDrive::Activate(cards, reserved, restart);
    }
    std::vector<int> opens;
    std::vector<int> activations;
};

// Stands still until a test adds to it, so the time between two calls is exactly what the test
// added, however slow the machine is.
int64_t g_ticks = 0;
int64_t FakeTicks()
{
    return g_ticks;
}

// Puts each test on an emptied settings cache and the hand-driven clock. The base fixture is set
// up first and torn down last, so the clock and the cache are put back while it is still in place.
class SheetTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        IniCache::Load("");
        platform::SetTickCounterSource(&FakeTicks, 1000);
        // Every test starts from the same count, whatever an earlier one added.
        g_ticks = 5000000;
    }
    void TearDown() override
    {
        platform::SetTickCounterSource(nullptr, 0);
        IniCache::Load("");
        PageTest::TearDown();
    }
};

TEST_F(SheetTest, Usb30SheetOpensOnItsHitPageAndRefreshIsDebounced)
{
    CountingDrive drive;
    CKEMSystemSetDlg_Usb30_16Bit sheet(&drive);
    sheet.OnInitDialog();
    EXPECT_EQ(sheet.GetActivePage(), &sheet.HitPage());
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.PageTitle(0), ui::str(CKEMSystemSetDlg_Usb30_16Bit::kHardwareTitleId));
    EXPECT_EQ(sheet.GetPageCount(), 7);
    EXPECT_FALSE(sheet.IsPageCreated(4)); // the FFT page waits until it is shown
    EXPECT_EQ(sheet.Button(CKEMPropertySheet::kHelpId)->text(), ui::str(CKEMPropertySheet::kStrRefresh));
    // Opening this sheet does not open the drive, so the entries checked below come from OnRefresh
    // alone.
    EXPECT_TRUE(drive.opens.empty());
    EXPECT_EQ(sheet.HitPage().TargetDriver(), &drive);

    // The calls come at ticks 5000000, 5001499 and 5001500. The second falls inside the 1500 tick
    // wait and is dropped; the third opens again. The dropped call must not restart the wait, or
    // the third, one tick after it, would be dropped too.
    sheet.OnRefresh();
    g_ticks += 1499;
    sheet.OnRefresh();
    EXPECT_EQ(drive.opens, (std::vector<int>{1}));
    g_ticks += 1;
    sheet.OnRefresh();
    EXPECT_EQ(drive.opens, (std::vector<int>{1, 1}));
    EXPECT_TRUE(sheet.Button(CKEMPropertySheet::kHelpId)->isEnabled());
    // The refreshed cards show on the hit page: one card of four channels.
    EXPECT_EQ(sheet.HitPage().Rows().size(), 4u);
}

TEST_F(SheetTest, SupplyQuestionNamesTheChoicesInFirstUseOrder)
{
    // The numbers are power choices: 0 is 5V, 1 is 28V and 2 is 0V. The names keep the order
    // given, so {1, 0} gives 28V before 5V and is not sorted.
    EXPECT_EQ(CKEMSystemSetDlg_Usb30_16Bit::PowerChoiceNames({1, 0}), "28V, 5V");
    EXPECT_EQ(CKEMSystemSetDlg_Usb30_16Bit::PowerChoiceNames({2}), "0V");
    // The question follows the language index at the time of the call, so it is switched to
    // English here and back to Chinese before the next check.
    g_LanguageIndex = 1;
    const QString question = CKEMSystemSetDlg_Usb30_16Bit::SupplyQuestion({1, 0});
    EXPECT_TRUE(question.startsWith("The current supply voltage of the preamplifier is set to 28V, 5V. Are you sure"));
    g_LanguageIndex = 0;
    EXPECT_TRUE(CKEMSystemSetDlg_Usb30_16Bit::SupplyQuestion({0}).startsWith(QStringLiteral("目前设置的前置放大器供电电压是 5V，")));
}

// Before a card search the hardware page has no row and there is no preamplifier to power:
// OK writes the shown pages and closes without the question. After a search the question
// names the power of the cards' channels (5V by default).
TEST_F(SheetTest, SupplyQuestionBeforeAndAfterACardSearch)
{
    // Indexed by the language: 0 is the Chinese text and 1 the English one.
    const QString asked[] = {
        QStringLiteral("目前设置的前置放大器供电电压是 5V，请确定是否开始为前置放大器供电？\r\n"
                       "注意：如果供电电压大于前置放大器的电压上限，会烧坏前置放大器。请查看前置放大器电压范围再确认。"),
        QStringLiteral("The current supply voltage of the preamplifier is set to 5V. Are you sure to start powering the "
                       "preamplifier? \r\nNote: If the supply voltage is greater than the upper limit of the preamplifier, "
                       "the preamplifier will burn out. Please check the voltage range of the preamplifier to confirm again."),
    };
    for (const int language : {0, 1}) {
        g_LanguageIndex = language;
        // No channel known yet: the cards of the previous round's search are forgotten.
        for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
            row.Exsisted = 0;
        // Shared by both sheets of a round; the first sheet is closed and gone before the second
        // is built on it.
        CountingDrive drive;
        {
            CKEMSystemSetDlg_Usb30_16Bit sheet(&drive);
            sheet.OnInitDialog();
            ASSERT_TRUE(sheet.HardwarePage().Rows().empty());
            sheet.OnOK();
            // The text after << is evaluated only if the check fails, so front() is not called on
            // an empty list.
            EXPECT_TRUE(host.questions().empty()) << host.questions().front().text.toStdString();
            EXPECT_EQ(sheet.result(), QDialog::Accepted);
        }
        CKEMSystemSetDlg_Usb30_16Bit sheet(&drive);
        sheet.OnInitDialog();
        sheet.OnRefresh();
        ASSERT_EQ(sheet.HardwarePage().Rows().size(), 4u);
        // The answer is queued before OnOK because the question is asked and answered inside that
        // call.
        host.answerMessage(ui::IdNo);
        sheet.OnOK();
        ASSERT_EQ(host.questions().size(), 1u);
        EXPECT_EQ(host.questions()[0].text, asked[language]);
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        // A new host drops the question recorded in this round; otherwise the second language
        // would count two where one is expected.
        host = ui::ScriptedHost();
    }
}

TEST_F(SheetTest, NoToTheSupplyQuestionWritesNothingAndYesWritesEveryShownPage)
{
    CountingDrive drive;
    CKEMSystemSetDlg_Usb30_16Bit sheet(&drive);
    sheet.OnInitDialog();
    sheet.OnRefresh();
    const int hdtColumn = 3;
    Type(sheet.HitPage(), hdtColumn, 0, "777");
    // Copied after the typing, to show that the 777 is held by the page and not yet by the
    // configuration.
    const auto rowsBefore = g_SystemConfig.Rows;
    auto& hardwareRows = sheet.HardwarePage().Rows();
    ASSERT_EQ(hardwareRows.size(), 4u);
    // The four powers become 1, 0, 1, 0. The repeats are dropped in order of first use, which
    // leaves 1, 0 and so "28V, 5V" in the question.
    for (auto& row : hardwareRows)
        row.FrontPower = 0;
    hardwareRows[0].FrontPower = 1;
    hardwareRows[2].FrontPower = 1;

    host.answerMessage(ui::IdNo);
    sheet.OnOK();
    ASSERT_EQ(host.questions().size(), 1u);
    const auto& question = host.questions()[0];
    EXPECT_EQ(question.buttons, ui::Buttons::YesNo);
    EXPECT_EQ(question.icon, ui::Icon::Warning);
    EXPECT_EQ(question.defaultButton, 1);
    EXPECT_TRUE(question.text.contains(QStringLiteral("供电电压是 28V, 5V，"))) << question.text.toStdString();
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    // No moves the sheet from the hit page to the hardware page, where the power can be changed.
    EXPECT_EQ(sheet.GetActivePage(), &sheet.HardwarePage());
    // Neither place that OK writes to has changed: the shared configuration row and the card's own
    // channel record.
    EXPECT_EQ(g_SystemConfig.Rows[0].ParamInterval, rowsBefore[0].ParamInterval);
    EXPECT_NE(drive.GetCard(0)->ChannelRecords()[0].ParamInterval, 777u);

    // The second OK asks again and needs its own answer. The hardware page is now the active one,
    // so the 777 arriving from the hit page shows that OK writes other shown pages as well.
    host.answerMessage(ui::IdYes);
    sheet.OnOK();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(g_SystemConfig.Rows[0].ParamInterval, 777u);
    EXPECT_EQ(drive.GetCard(0)->ChannelRecords()[0].ParamInterval, 777u);
}

// OK checks the saving page once: its question about an existing recording is asked before
// the supply question, and No then goes to the hardware page without asking it again.
TEST_F(SheetTest, NoToTheSupplyQuestionChecksTheActivePageOnlyOnce)
{
    tarq_test::TempFolder folder{"supplyno"};
    // The path and name are shared with other tests, so they are kept here and put back at the
    // end.
    const std::string savedPath = g_SystemConfig.DataFilePath;
    const std::string savedName = g_SystemConfig.DataFileName;
    g_SystemConfig.DataFilePath = folder.Path().string() + "/";
    g_SystemConfig.DataFileName = "Vessel";
    // Replaces the disk space check with one that answers 1 each time, so the free space of the
    // machine plays no part in the result.
    CKEMPropPage_SaveSet::SetDiskSpaceCheck([](const std::string&, int) { return 1; });
    {
        CountingDrive drive;
        CKEMSystemSetDlg_Usb30_16Bit sheet(&drive);
        sheet.OnInitDialog();
        sheet.OnRefresh();
        ASSERT_TRUE(sheet.SetActivePage(3));
        // The cast gives null if page 3 is not the saving page, and the assertion below then stops
        // the test before it is used.
        auto* save = dynamic_cast<CKEMPropPage_SaveSet*>(sheet.GetActivePage());
        ASSERT_NE(save, nullptr);
        // The label is part of the recording's file name, so it is read from the page first. The
        // file must exist before OK, or there would be nothing to ask about overwriting.
        const std::string label = save->itemText(CKEMPropPage_SaveSet::kLabelEdit).toStdString();
        folder.Write("Vessel" + label + ".pra");

        host.answerMessage(ui::IdOk); // overwrite
        host.answerMessage(ui::IdNo); // no supply
        // A spare answer for a third question, so that a repeated check would have one to take;
        // the count of two below shows that no third question came.
        host.answerMessage(ui::IdCancel);
        sheet.OnOK();
        ASSERT_EQ(host.questions().size(), 2u);
        EXPECT_TRUE(host.questions()[0].text.contains(QStringLiteral("已存在"))) << host.questions()[0].text.toStdString();
        EXPECT_TRUE(host.questions()[1].text.contains(QStringLiteral("供电电压"))) << host.questions()[1].text.toStdString();
        EXPECT_EQ(sheet.GetActivePage(), &sheet.HardwarePage());
        EXPECT_NE(sheet.result(), QDialog::Accepted);
    }
    // Removed after the inner block, when the sheet with its saving page is already gone.
    CKEMPropPage_SaveSet::SetDiskSpaceCheck(nullptr);
    g_SystemConfig.DataFilePath = savedPath;
    g_SystemConfig.DataFileName = savedName;
}

// A sample length no card takes keeps the sheet open on its page, with the editor on the cell
// and the refused text in it, and nothing written; a good length then goes through.
TEST_F(SheetTest, ARefusedSampleLengthKeepsTheSheetOpenOnItsCell)
{
    CountingDrive drive;
    CKEMSystemSetDlg_Usb30_16Bit sheet(&drive);
    sheet.OnInitDialog();
    sheet.OnRefresh();
    // The editor is driven as a user would, and a widget has keyboard focus only in an active
    // window, so the sheet is really shown and waited for.
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // An unsaved value on another page. It must stay out of the configuration when the wave page
    // refuses, and go in with the good length later.
    Type(sheet.HitPage(), 3, 0, "777");
    const uint32_t interval = g_SystemConfig.Rows[0].ParamInterval;
    ASSERT_NE(interval, 777u);
    ASSERT_TRUE(sheet.SetActivePage(&sheet.WavePage()));
    CVirtualGridWidget* grid = sheet.WavePage().Grid();
    // The sample length column in the first row: the 2048 typed here later ends up in
    // Rows[0].SampleLength.
    const GridCell lengthCell{5, 0};
    grid->setFocus();
    grid->SetCursor(lengthCell, 1, 0);
    grid->ShowEdit();
    ASSERT_TRUE(grid->GetEditing());
    // Above the limit of 131056, and left in the open editor, so OnOK itself has to take the text
    // over and check it.
    grid->Editor()->setText(QStringLiteral("200000"));

    sheet.OnOK();
    // The range message is the only question, so the refusal comes before the supply question is
    // reached.
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, ui::integerRangeMessage(1, 131056));
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.GetActivePage(), &sheet.WavePage());
    EXPECT_TRUE(grid->GetEditing());
    EXPECT_TRUE(grid->GetEditCell() == lengthCell);
    EXPECT_EQ(grid->Editor()->text(), QStringLiteral("200000"));
    EXPECT_EQ(g_SystemConfig.Rows[0].ParamInterval, interval);

    // The editor is still open on the same cell, so replacing its text is enough. The one answer
    // queued next is for the supply question, which is now reached.
    grid->Editor()->setText(QStringLiteral("2048"));
    host.answerMessage(ui::IdYes);
    sheet.OnOK();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, 2048u);
    EXPECT_EQ(g_SystemConfig.Rows[0].ParamInterval, 777u);
}

TEST_F(SheetTest, EachLiveSheetHoldsItsPagesInTabOrderAndOpensOnItsHitPage)
{
    CountingDrive drive;
    CKEMSystemSetDlg_Lan lan(&drive);
    lan.OnInitDialog();
    // The Lan sheet opens the drive twice while it initialises, with force 0 and then 1. This is
    // checked before the other sheets share the drive and can add entries.
    EXPECT_EQ(drive.opens, (std::vector<int>{0, 1}));
    CKEMSystemSetDlg_Usb16Bit usb16(&drive);
    usb16.OnInitDialog();
    CKEMSystemSetDlg_USB30 usb30(&drive);
    usb30.OnInitDialog();
    CKEMSystemSetDlg_WLan wlan(&drive);
    wlan.OnInitDialog();
    const std::pair<CKEMPropertySheet*, QWidget*> sheets[] = {
        {&lan, &lan.HitPage()}, {&usb16, &usb16.HitPage()}, {&usb30, &usb30.HitPage()}, {&wlan, &wlan.HitPage()}};
    for (const auto& [sheet, hit] : sheets) {
        EXPECT_EQ(sheet->GetActivePage(), hit);
        EXPECT_EQ(sheet->GetActiveIndex(), 0);
    }
    EXPECT_EQ(lan.GetPageCount(), 7);
    EXPECT_EQ(usb16.GetPageCount(), 6);
    EXPECT_EQ(usb30.GetPageCount(), 3);
    EXPECT_EQ(wlan.GetPageCount(), 3);
    // The wireless sheet shows its saving page once while opening; the wired ones do not.
    EXPECT_TRUE(wlan.IsPageCreated(2));
    EXPECT_FALSE(usb30.IsPageCreated(2));
}

// Counts the progress windows started; each one only remembers its step count.
class CountedProgress : public CProgressWndThread {
public:
    void SetStepCount(int stepCount) override { m_steps = stepCount; }
    int GetStepCount() const override { return m_steps; }

private:
    // The count reported until SetStepCount is called.
    int m_steps = kProgressWndStepCount;
};

TEST_F(SheetTest, RefreshCallsTheDriverWithoutAProgressWindow)
{
    int started = 0;
    // The factory holds a reference to the local counter, so it has to be removed before this test
    // returns.
    SetProgressWndThreadFactory([&started](int, const std::string&) {
        ++started;
        return std::make_unique<CountedProgress>();
    });
    CountingDrive drive;
    CKEMSystemSetDlg_Usb30_16Bit usb3016(&drive);
    CKEMSystemSetDlg_Lan lan(&drive);
    CKEMSystemSetDlg_Usb16Bit usb16(&drive);
    CKEMSystemSetDlg_USB30 usb30(&drive);
    CKEMSystemSetDlg_WLan wlan(&drive);
    CKEMPropertySheet* const sheets[] = {&usb3016, &lan, &usb16, &usb30, &wlan};
    for (CKEMPropertySheet* sheet : sheets)
        sheet->OnInitDialog();
    // Taken after all sheets are open, so windows and drive calls from opening them do not count;
    // the checks look at what the refreshes add.
    const int atOpening = started;
    const size_t opens = drive.opens.size();
    for (CKEMPropertySheet* sheet : sheets)
        sheet->OnRefresh();
    EXPECT_EQ(started, atOpening);
    // Usb30_16Bit, Usb16Bit and USB30 open the cards again; Lan and WLan activate them.
    EXPECT_EQ(drive.opens.size(), opens + 3);
    // In the order of the array, Lan refreshes with restart 0 and WLan later with 1. The list
    // covers the opening too, so opening the five sheets activated nothing.
    EXPECT_EQ(drive.activations, (std::vector<int>{0, 1}));
    SetProgressWndThreadFactory(nullptr);
    // The global may still hold a window made by the factory above, so it is cleared for the next
    // test.
    g_ProgressWndThread.reset();
}

// A page whose check the test decides, counting its writes.
class CheckedPage : public QWidget {
public:
    void Create() { m_created = true; }
    bool IsCreated() const { return m_created; }
    // Reads the flag at each call, so a test can turn a refusing page into a willing one while the
    // sheet stays alive.
    bool OnKillActive() { return valid; }
    void OnOK() { ++writes; }
    bool valid = true;
    int writes = 0;

private:
    bool m_created = false;
};

// A bare sheet over three such pages. They are members, so they exist before the constructor body
// adds them and die before the dialog base; a dying QWidget leaves its parent, so the base does
// not delete it again.
class PlainSheet : public CKEMPropertySheet {
public:
    PlainSheet() : CKEMPropertySheet(101, true, nullptr)
    {
        AddPage(first, "first");
        AddPage(second, "second");
        AddPage(never, "never");
    }
    ~PlainSheet() override = default;
    CheckedPage first;
    CheckedPage second;
    CheckedPage never;
};

TEST_F(SheetTest, OkLetsTheActivePageRefuseBeforeAnyPageWrites)
{
    PlainSheet sheet;
    sheet.OnInitDialog();
    // Both pages are shown once so that both are created and would be written by OK. The third is
    // left unshown, to check at the end that OK neither creates nor writes it.
    ASSERT_TRUE(sheet.SetActivePage(0));
    ASSERT_TRUE(sheet.SetActivePage(1));
    sheet.second.valid = false;
    // The script presses OK, yet DoModal returns IdCancel, because the active page refuses and the
    // sheet is not accepted.
    host.answerDialog([](QDialog&) { return static_cast<int>(ui::IdOk); });
    EXPECT_EQ(sheet.DoModal(), ui::IdCancel);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_EQ(sheet.first.writes + sheet.second.writes, 0);
    // Leaving the refusing page is refused as well.
    EXPECT_FALSE(sheet.SetActivePage(0));

    sheet.second.valid = true;
    // Each scripted answer serves one dialog run, so the second DoModal needs its own.
    host.answerDialog([](QDialog&) { return static_cast<int>(ui::IdOk); });
    EXPECT_EQ(sheet.DoModal(), ui::IdOk);
    EXPECT_EQ(sheet.first.writes, 1);
    EXPECT_EQ(sheet.second.writes, 1);
    EXPECT_EQ(sheet.never.writes, 0);
    EXPECT_FALSE(sheet.never.IsCreated());
}

TEST_F(SheetTest, NetworkedSheetWithRepeatedChannelsStaysOpenAndWritesNothing)
{
    // Selects the English text of the message compared below; the value is set to 4 again at the
    // end.
    g_SystemConfig.LangID = 9;
    CKEMSystemSetDlg_TOLM sheet;
    EXPECT_EQ(sheet.Button(CKEMPropertySheet::kHelpId), nullptr);
    // Runs inside DoModal, when the device page is already active, and fills it in before
    // returning OK.
    host.answerDialog([&sheet](QDialog&) {
        CKEMPropPage_TOLMSet& page = sheet.DevicePage();
        EXPECT_EQ(sheet.GetActivePage(), &page);
        static_cast<QLineEdit*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kAddressId))->setText("127.0.0.1");
        static_cast<QLineEdit*>(ui::findControl(&page, CKEMPropPage_TOLMSet::kPortId))->setText("6000");
        // The two devices differ in name but share channel 3, so it is the channel alone that
        // makes the sheet refuse.
        page.AppendRow("A1", "3");
        page.AppendRow("B2", "3");
        return static_cast<int>(ui::IdOk);
    });
    EXPECT_EQ(sheet.DoModal(), ui::IdCancel);
    ASSERT_FALSE(host.questions().empty());
    EXPECT_EQ(host.questions().back().text, "The Channel ID is repeated.");
    // The port typed above was valid, yet it is not stored either: the refusal stops the whole
    // page from being written, not just the device list.
    EXPECT_TRUE(IniCache::GetString("TOLMPort").empty());
    EXPECT_TRUE(IniCache::GetString("TOLMCount").empty());
    g_SystemConfig.LangID = 4;
}

TEST_F(SheetTest, WirelessSheetsReloadTheirGridsOnDeviceConfigurationEvents)
{
    CountingDrive drive(CKEMDrive::kKindWLan);
    drive.Add<pages_test::WLanCard>(0);
    CKEMSystemReplaySetDlg_WLan sheet(&drive);
    sheet.OnInitDialog();
    EXPECT_EQ(drive.opens, (std::vector<int>{1}));
    const size_t before = sheet.HitPage().Rows().size();
    // The drive has the second card from here on, but the grids keep their old rows until the
    // right event arrives.
    drive.Add<pages_test::WLanCard>(1);
    // Another event code must leave the grid as it is; only the configuration event below adds the
    // new card's row, on the hit page and the wave page alike.
    g_ErrorEvent.MyErrorEvent(4101, nullptr, 0, __FILE__, __LINE__);
    EXPECT_EQ(sheet.HitPage().Rows().size(), before);
    g_ErrorEvent.MyErrorEvent(kEventDeviceConfigOk, nullptr, 0, __FILE__, __LINE__);
    EXPECT_EQ(sheet.HitPage().Rows().size(), before + 1);
    EXPECT_EQ(sheet.WavePage().Rows().size(), before + 1);
    // The event reloads the grids without activating any card; activation comes only with
    // OnRefresh, with restart 1.
    EXPECT_TRUE(drive.activations.empty());
    sheet.OnRefresh();
    EXPECT_EQ(drive.activations, (std::vector<int>{1}));
}

TEST_F(SheetTest, ReplaySheetsOpenOnTheReplayPageAndOkSetsTheReplayRate)
{
    CountingDrive drive;
    CKEMSystemReplaySetDlg_USB20 usb20(&drive);
    usb20.OnInitDialog();
    EXPECT_EQ(usb20.GetActivePage(), &usb20.ReplayPage());
    // Checked before the wireless sheet is built on the same drive, so the single open belongs to
    // the USB20 sheet.
    EXPECT_EQ(drive.opens, (std::vector<int>{1}));
    EXPECT_EQ(usb20.GetPageCount(), 4);
    CKEMSystemReplaySetDlg_WLan wlan(&drive);
    wlan.OnInitDialog();
    EXPECT_EQ(wlan.GetActivePage(), &wlan.ReplayPage());
    EXPECT_EQ(wlan.GetPageCount(), 3);

    // The replay driver runs the installed sheet and takes its speeds after OK.
    RegisterSettingsSheets();
    CKEMDrive_File_USB30_16Bit replay;
    // Queued before ShowSetupDialog, which runs the sheet to its end before it returns. The script
    // types the two speeds into the active page, after checking by its name that it is the replay
    // page.
    host.answerDialog([](QDialog& dialog) {
        auto& sheet = static_cast<CKEMPropertySheet&>(dialog);
        QWidget* page = sheet.GetActivePage();
        EXPECT_EQ(page->objectName(), ui::dialogName(CKEMPropPage_ReplaySet::kTemplateId));
        static_cast<QLineEdit*>(ui::findControl(page, CKEMPropPage_ReplaySet::kSpeedEdit))->setText("1234");
        static_cast<QLineEdit*>(ui::findControl(page, CKEMPropPage_ReplaySet::kWaveSpeedEdit))->setText("300");
        return static_cast<int>(ui::IdOk);
    });
    replay.ShowSetupDialog();
    UnregisterSettingsSheets();
    EXPECT_EQ(host.unanswered(), 0);
    EXPECT_EQ(g_SystemConfig.ReplaySpeed, 1234);
    // The typed 1234 must reach both the shared configuration and the replay thread, since the
    // driver takes its speeds over only after the sheet has closed with OK.
    EXPECT_EQ(replay.ReplayThread().ReplayRate(), 1234);
    EXPECT_EQ(replay.ReplayThread().Step(), 2u);
    EXPECT_EQ(replay.ReplayThread().WaveStep(), 3u);
}

} // namespace
