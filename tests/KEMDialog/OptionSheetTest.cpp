// The analysis-option sheet and the condition editors, offscreen: the condition rules, the
// filter each editor writes, the guard-sensor text and the pages' range checks.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>

#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/AnalysisOptionSheet.h"
#include "KEMDialog/ConditionEditors.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/LockWait.h"

using namespace kemdialog;

namespace {

// The parameter table as the program builds it at start-up.
class ParamTableEnvironment : public ::testing::Environment {
public:
    // gtest calls this once, before the first test runs, so parameter names and lists have their
    // table by then.
    void SetUp() override { ResetParamDescriptors(); }
};
// The variable exists only to make the registration run during static initialisation, before
// main() starts the tests. gtest takes ownership of the environment, so nothing here may delete
// it.
[[maybe_unused]] ::testing::Environment* const g_paramTable =
    ::testing::AddGlobalTestEnvironment(new ParamTableEnvironment);

// Builds n conditions whose ids count up from 1 and start over after kConditionParamCount, so a
// long list holds duplicates that AddCondition() would refuse. Condition i has the limits i and i
// + 100, for example 1 and 101 for the second, so the minimum stays below the maximum. n must fit
// the condition table, as it is not checked here.
HitEventFilter WithConditions(int n)
{
    HitEventFilter f;
    for (int i = 0; i < n; ++i)
        f.Conditions[i] = FilterCondition{1 + i % kConditionParamCount, static_cast<double>(i), i + 100.0};
    f.FilterCount = n;
    return f;
}

// A missing row gives an empty list, so a comparison fails with a readable message instead of
// reading through a null item.
QStringList RowTexts(const QTreeWidget* list, int row)
{
    const QTreeWidgetItem* item = list->topLevelItem(row);
    return item == nullptr ? QStringList() : QStringList{item->text(0), item->text(1), item->text(2)};
}

// Clears first so that exactly one row ends up selected, whatever was selected before. The row
// must exist, because the item is used unchecked.
void Select(QTreeWidget* list, int row)
{
    list->clearSelection();
    list->topLevelItem(row)->setSelected(true);
}

// Fills the input fields only; the list changes when the caller runs OnAdd() or OnModify().
// Parameter ids start at 1 and combo box entries at 0, so id 4 is entry 3.
void Enter(CConditionListPanel* panel, int paramId, const char* min, const char* max)
{
    panel->ParamList()->setCurrentIndex(paramId - 1);
    panel->MinEdit()->setText(QString::fromLatin1(min));
    panel->MaxEdit()->setText(QString::fromLatin1(max));
}

// Keeps the configuration's filters and the selector as the test found them.
class OptionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_SystemConfig.ParamFilter = m_param;
        g_SystemConfig.GlobalFilter = m_global;
        g_SystemConfig.AlarmFilter = m_alarm;
        g_nFilterTarget = 0;
        // The lambdas the tests install refer to locals of the test body, which are gone by now.
        // Both hooks have to be emptied before another test can call them.
        SetSelectedViewFilterSource({});
        SetSelectedViewFilterEditor({});
    }

    // The host is declared before its scope object because members are destroyed in reverse order:
    // the scope ends while the host it refers to still exists.
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};

private:
    // gtest builds a new fixture for each test, so these initialisers take their copies before the
    // test body changes anything.
    HitEventFilter m_param = g_SystemConfig.ParamFilter;
    HitEventFilter m_global = g_SystemConfig.GlobalFilter;
    HitEventFilter m_alarm = g_SystemConfig.AlarmFilter;
};

TEST(ConditionRules, AddModifyDeleteKeepTheListConsistent)
{
    HitEventFilter f;
    // A range whose limits are equal is refused and takes no slot, which is why the next condition
    // lands in slot 0.
    EXPECT_EQ(AddCondition(f, HitEventFilter::kParamAmplitude, 10, 10, true), ConditionEdit::Refused);
    // Counts takes whole limits: 2.7 and 9.9 are cut to 2 and 9, not rounded to 3 and 10.
    EXPECT_EQ(AddCondition(f, HitEventFilter::kParamCounts, 2.7, 9.9, true), ConditionEdit::Done);
    EXPECT_EQ(f.Conditions[0].Min, 2.0);
    EXPECT_EQ(f.Conditions[0].Max, 9.0);
    // The range is valid, but Counts already has a condition, and a parameter may be added only
    // once.
    EXPECT_EQ(AddCondition(f, HitEventFilter::kParamCounts, 1, 5, true), ConditionEdit::Refused);
    EXPECT_EQ(AddCondition(f, HitEventFilter::kParamAmplitude, 40.5, 60.25, true), ConditionEdit::Done);
    EXPECT_EQ(AddCondition(f, HitEventFilter::kParamRms, 1, 2, false), ConditionEdit::Done);
    EXPECT_EQ(f.Conditions[1].Min, 40.5);
    ASSERT_EQ(f.FilterCount, 3);

    // A change to a parameter another condition uses leaves the slot as it was.
    EXPECT_EQ(ModifyCondition(f, 1, HitEventFilter::kParamRms, 0, 1, true), ConditionEdit::Refused);
    EXPECT_EQ(f.Conditions[1].ParamId, HitEventFilter::kParamAmplitude);
    EXPECT_EQ(f.Conditions[1].Max, 60.25);
    // Its own parameter may stay.
    EXPECT_EQ(ModifyCondition(f, 1, HitEventFilter::kParamAmplitude, 30, 70, true), ConditionEdit::Done);
    EXPECT_EQ(f.Conditions[1].Min, 30.0);

    // Deleting slot 0 moves the later conditions down: Amplitude goes from 1 to 0 and Rms from 1
    // past it into slot 1. The list keeps no gap, so the next condition is added in slot 2.
    EXPECT_EQ(DeleteCondition(f, 0), ConditionEdit::Done);
    ASSERT_EQ(f.FilterCount, 2);
    EXPECT_EQ(f.Conditions[0].ParamId, HitEventFilter::kParamAmplitude);
    EXPECT_EQ(f.Conditions[1].ParamId, HitEventFilter::kParamRms);
    EXPECT_EQ(AddCondition(f, HitEventFilter::kParamDuration, 1, 2, true), ConditionEdit::Done);
    EXPECT_EQ(f.Conditions[2].ParamId, HitEventFilter::kParamDuration);
    // Three conditions occupy slots 0 to 2, so slot 3 is the first one that does not exist.
    EXPECT_EQ(DeleteCondition(f, 3), ConditionEdit::NoSuchSlot);

    // At most 19 conditions; a count a file left beyond the table reads as the table.
    HitEventFilter full = WithConditions(19);
    EXPECT_EQ(AddCondition(full, HitEventFilter::kParamAsl, 1, 2, false), ConditionEdit::Full);
    full.FilterCount = 1000;
    EXPECT_EQ(ConditionCount(full), HitEventFilter::kMaxConditions);
    // The delete must work from the limited count, not the stored 1000: removing the last slot of
    // the table leaves 19, where plain counting down would leave 999.
    EXPECT_EQ(DeleteCondition(full, 19), ConditionEdit::Done);
    EXPECT_EQ(full.FilterCount, 19);
}

TEST(ConditionRules, CellTexts)
{
    // For a whole-number parameter the format is ignored and the value is cut towards zero, so 9.9
    // gives 9 and -2.7 gives -2.
    EXPECT_EQ(ConditionLimitText(HitEventFilter::kParamCounts, 9.9, "%lf"), "9");
    EXPECT_EQ(ConditionLimitText(HitEventFilter::kParamCounts, -2.7, "%lf"), "-2");
    // 1e300 does not fit an int, and converting it directly would be undefined, so the text stops
    // at the largest int.
    EXPECT_EQ(ConditionLimitText(HitEventFilter::kParamCounts, 1e300, "%lf"), "2147483647");
    EXPECT_EQ(ConditionLimitText(HitEventFilter::kParamAmplitude, 45.5, "%lf"), "45.500000");
    EXPECT_EQ(ConditionLimitText(HitEventFilter::kParamAmplitude, 45.5, "%.5lf"), "45.50000");
    EXPECT_FALSE(ConditionParamName(HitEventFilter::kParamAsl).isEmpty());
    // Valid ids start at 1; an id below or above the table gives an empty name instead of reading
    // outside it.
    EXPECT_TRUE(ConditionParamName(0).isEmpty());
    EXPECT_TRUE(ConditionParamName(11).isEmpty());
}

TEST_F(OptionTest, BothEditorsRefuseTheTwentiethCondition)
{
    g_SystemConfig.ParamFilter = WithConditions(19);
    g_SystemConfig.AlarmFilter = WithConditions(19);
    // The selector decides which filter the condition page edits: 1 is the hardware filter, 2 the
    // global filter and 0 the filter of the selected view. It has to be set before the sheet is
    // built.
    g_nFilterTarget = 1;
    CKEMSystemOptionSetDlg sheet(0, CKEMSystemOptionSetDlg::kIconsDefault);
    CKEMParamFilterSetDlg& page = sheet.FilterPage();
    ASSERT_TRUE(page.IsCreated());
    CKEMParamAlarmSetDlg alarm;
    for (CConditionListPanel* panel : {page.Panel(), alarm.Panel()}) {
        Enter(panel, HitEventFilter::kParamAsl, "1", "2");
        // Both editors report to the same host, so the count is taken before each click to prove
        // that this click raised exactly one message.
        const size_t asked = host.questions().size();
        panel->OnAdd();
        ASSERT_EQ(host.questions().size(), asked + 1);
        EXPECT_EQ(host.questions().back().text, ui::str(CConditionListPanel::kStrTooMany));
        EXPECT_EQ(panel->List()->topLevelItemCount(), 19);
    }
    // The refused condition must not have slipped into the working copies behind the lists either.
    EXPECT_EQ(page.Copy().FilterCount, 19);
    EXPECT_EQ(alarm.Copy().FilterCount, 19);
}

TEST_F(OptionTest, ClickThenModifyKeepsEveryDigitOfTheLimits)
{
    g_SystemConfig.GlobalFilter = HitEventFilter{};
    g_SystemConfig.AlarmFilter = HitEventFilter{};
    g_nFilterTarget = 2;
    CKEMSystemOptionSetDlg sheet(0, CKEMSystemOptionSetDlg::kIconsDefault);
    CKEMParamAlarmSetDlg alarm;
    // The pointers refer to the editors' own working copies, so they see each later change. They
    // stay valid because the sheet and the dialog outlive the loop.
    const std::pair<CConditionListPanel*, const HitEventFilter*> editors[] = {
        {sheet.FilterPage().Panel(), &sheet.FilterPage().Copy()}, {alarm.Panel(), &alarm.Copy()}};
    for (const auto& [panel, copy] : editors) {
        Enter(panel, HitEventFilter::kParamEnergy, "1234567", "9999999.5");
        panel->OnAdd();
        Select(panel->List(), 0);
        // Overwrites the fields so that the texts checked below can only have come from the click.
        Enter(panel, 1, "0", "0");
        panel->OnListClick();
        // The click has to restore the stored value in full. With six significant digits 1234567
        // would read 1.23457e+06, and the following Modify would store 1234570 without the user
        // having typed anything.
        EXPECT_EQ(panel->MinEdit()->text(), "1234567");
        EXPECT_EQ(panel->MaxEdit()->text(), "9999999.5");
        panel->OnModify();
        ASSERT_EQ(copy->FilterCount, 1);
        EXPECT_EQ(copy->Conditions[0].Min, 1234567.0);
        EXPECT_EQ(copy->Conditions[0].Max, 9999999.5);
    }
}

TEST_F(OptionTest, FilterPageCutsWholeLimitsAndWritesOnlyConditionsAndSwitch)
{
    g_SystemConfig.GlobalFilter = WithConditions(1);
    g_SystemConfig.GlobalFilter.IsActiveFilter = 1;
    // The page has no business with this field. It is a marker that would be lost if OK assigned a
    // whole filter instead of the conditions and the switch.
    g_SystemConfig.GlobalFilter.EDT = 777;
    g_nFilterTarget = 2;
    CKEMSystemOptionSetDlg sheet(0, CKEMSystemOptionSetDlg::kIconsDefault);
    CKEMParamFilterSetDlg& page = sheet.FilterPage();
    ASSERT_EQ(page.Target(), &g_SystemConfig.GlobalFilter);
    CConditionListPanel* panel = page.Panel();
    EXPECT_EQ(panel->ParamList()->count(), kConditionParamCount);

    Enter(panel, HitEventFilter::kParamCounts, "2.7", "9.9");
    page.OnAdd();
    // The cut to whole numbers happens on Add, so the row and the stored condition agree: 2 and 9
    // here, and a minimum of 2.0 after OK.
    EXPECT_EQ(RowTexts(panel->List(), 1), (QStringList{ConditionParamName(4), "2", "9"}));
    // Modify without a selected row tells the user.
    panel->List()->clearSelection();
    page.OnModify();
    ASSERT_FALSE(host.questions().empty());
    EXPECT_EQ(host.questions().back().text, ui::str(CConditionListPanel::kStrNoSelection));
    // A list click shows the row's condition.
    Select(panel->List(), 1);
    Enter(panel, 1, "0", "0");
    page.OnListClick();
    EXPECT_EQ(panel->ParamList()->currentIndex(), HitEventFilter::kParamCounts - 1);
    EXPECT_EQ(panel->MaxEdit()->text(), "9");

    // Nothing reaches the target before OK.
    EXPECT_EQ(g_SystemConfig.GlobalFilter.FilterCount, 1);
    // Clearing the switch also changes the page alone; IsActiveFilter turns 0 only through the
    // accept below.
    page.findChild<QCheckBox*>(ui::controlName(CKEMParamFilterSetDlg::kIdEnable))->setChecked(false);
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    const HitEventFilter& g = g_SystemConfig.GlobalFilter;
    EXPECT_EQ(g.IsActiveFilter, 0);
    // One condition was there from the start and one was added; the refused Modify left no trace.
    ASSERT_EQ(g.FilterCount, 2);
    EXPECT_EQ(g.Conditions[1].ParamId, HitEventFilter::kParamCounts);
    EXPECT_EQ(g.Conditions[1].Min, 2.0);
    EXPECT_EQ(g.EDT, 777);
}

TEST_F(OptionTest, FilterPageWithoutSelectedViewWritesNothingAndCancelDiscards)
{
    g_SystemConfig.ParamFilter = WithConditions(2);
    g_nFilterTarget = 0;
    {
        CKEMSystemOptionSetDlg sheet(0, CKEMSystemOptionSetDlg::kIconsDefault);
        // With selector 0 and no selected view there is no target. The page must not fall back to
        // the hardware filter, whose two conditions would otherwise show in the list.
        EXPECT_EQ(sheet.FilterPage().Target(), nullptr);
        EXPECT_EQ(sheet.FilterPage().Panel()->List()->topLevelItemCount(), 0);
        sheet.accept();
    }
    // Declared before the sheet, which keeps a pointer to it, so that the sheet is destroyed
    // first.
    HitEventFilter view = WithConditions(3);
    SetSelectedViewFilterSource([&view] { return &view; });
    CKEMSystemOptionSetDlg sheet(0, CKEMSystemOptionSetDlg::kIconsDefault);
    ASSERT_EQ(sheet.FilterPage().Target(), &view);
    Select(sheet.FilterPage().Panel()->List(), 0);
    // Removes the condition from the page's copy only; the view still has all three after Cancel.
    sheet.FilterPage().OnDelete();
    sheet.reject();
    EXPECT_EQ(view.FilterCount, 3);
    EXPECT_EQ(g_SystemConfig.ParamFilter.FilterCount, 2);
}

TEST_F(OptionTest, AlarmDialogKeepsRealLimitsAndAssignsTheCopyOnOk)
{
    g_SystemConfig.AlarmFilter = HitEventFilter{};
    g_SystemConfig.AlarmFilter.IsActiveFilter = 0;
    CKEMParamAlarmSetDlg dialog;
    EXPECT_EQ(dialog.objectName(), "dlg30726");
    // With the alarm switched off in the configuration, the buzzer control starts disabled.
    EXPECT_FALSE(dialog.findChild<QWidget*>(ui::controlName(CKEMParamAlarmSetDlg::kIdBuzzer))->isEnabled());
    Enter(dialog.Panel(), HitEventFilter::kParamCounts, "2.7", "9.9");
    dialog.OnAdd();
    // The row shows whole numbers, but here only the display is cut: the stored limits stay 2.7
    // and 9.9, as the last checks prove. The filter page differs, as it cuts the stored limits
    // too.
    EXPECT_EQ(RowTexts(dialog.Panel()->List(), 0), (QStringList{ConditionParamName(4), "2", "9"}));
    Enter(dialog.Panel(), HitEventFilter::kParamAmplitude, "40", "85.5");
    dialog.OnAdd();
    EXPECT_EQ(RowTexts(dialog.Panel()->List(), 1)[2], "85.50000");
    dialog.findChild<QCheckBox*>(ui::controlName(CKEMParamAlarmSetDlg::kIdEnableAlarm))->setChecked(true);

    EXPECT_EQ(g_SystemConfig.AlarmFilter.FilterCount, 0);
    // A limit that is no number keeps the dialog open.
    dialog.Panel()->MinEdit()->setText("x");
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(g_SystemConfig.AlarmFilter.FilterCount, 0);
    // Any number lets OK pass. The field contents are only checked, not added as a condition, so
    // the filter still ends up with two.
    dialog.Panel()->MinEdit()->setText("0");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const HitEventFilter& a = g_SystemConfig.AlarmFilter;
    // The tick made above arrives together with the conditions, in the same OK.
    EXPECT_EQ(a.IsActiveFilter, 1);
    ASSERT_EQ(a.FilterCount, 2);
    EXPECT_EQ(a.Conditions[0].Min, 2.7);
    EXPECT_EQ(a.Conditions[0].Max, 9.9);
}

TEST(GuardSensors, TextToEntriesAndBack)
{
    struct Case {
        const char* text;
        std::vector<std::string> entries;
        const char* joined;
    };
    // A text that is just "-1" means an empty list, while "-1" as one piece among others is kept
    // like any other entry. Empty pieces vanish, so ",3,,12," comes back as "3,12" and joining
    // does not always restore the original text.
    const Case cases[] = {
        {"-1", {}, ""},
        {"", {}, ""},
        {"3,12", {"3", "12"}, "3,12"},
        {",3,,12,", {"3", "12"}, "3,12"},
        // Every non-empty piece is listed and written back as it was stored.
        {"7,abc,150,0,-1, 99", {"7", "abc", "150", "0", "-1", " 99"}, "7,abc,150,0,-1, 99"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> entries = GuardSensorEntries(c.text);
        EXPECT_EQ(entries, c.entries) << c.text;
        EXPECT_EQ(JoinGuardSensors(entries), c.joined) << c.text;
    }

    std::vector<std::string> entries{"3"};
    // Numbers from 1 to 99 are accepted and stored with at least two digits, so 5 becomes "05". A
    // second 5 is a duplicate, and 0 and 100 fall just outside the range.
    EXPECT_TRUE(AddGuardSensorEntry(entries, 5));
    EXPECT_EQ(entries.back(), "05");
    EXPECT_FALSE(AddGuardSensorEntry(entries, 5));
    EXPECT_FALSE(AddGuardSensorEntry(entries, 0));
    EXPECT_FALSE(AddGuardSensorEntry(entries, 100));
    // "3" does not begin with "03".
    EXPECT_TRUE(AddGuardSensorEntry(entries, 3));
    EXPECT_EQ(JoinGuardSensors(entries), "3,05,03");
}

TEST_F(OptionTest, ModesChooseThePages)
{
    // Each mode lists the template ids of its pages in tab order. Modes 4 and -1 have no pages,
    // and such an empty sheet must still open and close with OK.
    const struct {
        int mode;
        std::vector<int> templates;
    } cases[] = {{0, {206}}, {1, {30730, 114}}, {2, {114}}, {3, {30729}}, {4, {}}, {-1, {}}};
    for (const auto& c : cases) {
        CKEMSystemOptionSetDlg sheet(c.mode, CKEMSystemOptionSetDlg::kIconsDefault);
        std::vector<int> templates;
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            templates.push_back(sheet.GetPage(i)->templateId());
        EXPECT_EQ(templates, c.templates) << c.mode;
        EXPECT_EQ(sheet.windowTitle(), ui::str(CKEMSystemOptionSetDlg::kStrCaption));
        sheet.accept();
        EXPECT_EQ(sheet.result(), QDialog::Accepted) << c.mode;
    }
}

TEST_F(OptionTest, EventPageRoundTripsGuardSensorsAndRefusesOutOfRange)
{
    // With no view selected the event page works on the hardware filter, unlike the condition
    // page, which then has no target.
    HitEventFilter& hw = g_SystemConfig.ParamFilter;
    hw.GuardSensorId = "3,12";
    hw.MinSensorCount = 3;
    hw.EDT = 500;
    CKEMSystemOptionSetDlg sheet(1, CKEMSystemOptionSetDlg::kIconsDefault);
    CKEMPropPage_EventSet& page = sheet.EventPage();
    ASSERT_EQ(page.GuardList()->count(), 2);
    page.setItemText(CKEMPropPage_EventSet::kIdGuardId, "5");
    page.OnAddGuardSensor();
    page.OnAddGuardSensor();
    page.setItemText(CKEMPropPage_EventSet::kIdGuardId, "100");
    page.OnAddGuardSensor();
    // Of the three attempts only the first adds an entry: the second 5 is a duplicate and 100 is
    // out of range, so two entries become three.
    ASSERT_EQ(page.GuardList()->count(), 3);
    EXPECT_EQ(page.GuardList()->item(2)->text(), "05");
    // Delete needs a selection.
    page.GuardList()->clearSelection();
    page.OnDeleteGuardSensor();
    EXPECT_EQ(page.GuardList()->count(), 3);
    page.GuardList()->setCurrentRow(0);
    page.OnDeleteGuardSensor();
    ASSERT_EQ(page.GuardList()->count(), 2);

    // Out of range: the message, the page stays, nothing is written.
    page.setItemText(CKEMPropPage_EventSet::kIdMinSensors, "1");
    // This value is acceptable by itself. It must still not be written while the sensor count
    // beside it is refused, which the check for 500 below proves.
    page.setItemText(CKEMPropPage_EventSet::kIdEdt, "250");
    const size_t asked = host.questions().size();
    // Changing the page and pressing OK both run the range check, and each attempt shows one
    // message, hence the two further questions.
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    sheet.accept();
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(host.questions().size(), asked + 2);
    EXPECT_EQ(hw.EDT, 500);

    page.setItemText(CKEMPropPage_EventSet::kIdMinSensors, "16");
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    // The first entry, "3", was deleted, which leaves 12 and the added 05. OK writes the list
    // twice, as text with its leading zero and as the numbers 12 and 5, and the two must match.
    EXPECT_EQ(hw.GuardSensorId, "12,05");
    EXPECT_EQ(hw.GuardSensors, (std::vector<int32_t>{12, 5}));
    EXPECT_EQ(hw.MinSensorCount, 16);
    EXPECT_EQ(hw.EDT, 250);
}

TEST_F(OptionTest, EventPageWithEmptyGuardTextStoresEmpty)
{
    HitEventFilter view;
    view.GuardSensorId = "-1";
    SetSelectedViewFilterSource([&view] { return &view; });
    CKEMSystemOptionSetDlg sheet(1, CKEMSystemOptionSetDlg::kIconsDefault);
    EXPECT_EQ(sheet.EventPage().GuardList()->count(), 0);
    sheet.accept();
    // The "-1" is read as an empty list, and an empty list is written back as empty text, so the
    // old marker does not survive OK.
    EXPECT_EQ(view.GuardSensorId, "");
}

TEST_F(OptionTest, LocationPageResetsArrivalTypeAndRoundsVelocity)
{
    HitEventFilter& hw = g_SystemConfig.ParamFilter;
    hw.ArriveTimeType = 7;
    hw.SoundVelocity = 3.14159f;
    {
        CKEMSystemOptionSetDlg sheet(2, CKEMSystemOptionSetDlg::kIconsLocate);
        // Opening the sheet alone already resets the arrival type from 7 to 0 in the filter, and
        // the Cancel below does not bring it back.
        EXPECT_EQ(hw.ArriveTimeType, 0);
        // The field shows one decimal, so an OK stores 3.1 even if nobody touched the velocity;
        // Cancel keeps 3.14159.
        EXPECT_EQ(sheet.LocatePage().itemText(CKEMPropPage_LocateSet::kIdVelocity), "3.1");
        sheet.reject();
    }
    EXPECT_FLOAT_EQ(hw.SoundVelocity, 3.14159f);
    CKEMSystemOptionSetDlg sheet(2, CKEMSystemOptionSetDlg::kIconsLocate);
    // The combo box index is stored as the arrival type, so entry 1 becomes the value 1.
    sheet.LocatePage().control<QComboBox>(CKEMPropPage_LocateSet::kIdArrival)->setCurrentIndex(1);
    sheet.accept();
    EXPECT_FLOAT_EQ(hw.SoundVelocity, 3.1f);
    EXPECT_EQ(hw.ArriveTimeType, 1);

    // Mode 1 shows the location page only when asked; a page never shown writes nothing.
    hw.SoundVelocity = 2.25f;
    CKEMSystemOptionSetDlg both(1, CKEMSystemOptionSetDlg::kIconsDefault);
    EXPECT_FALSE(both.LocatePage().IsCreated());
    both.accept();
    // 2.25 has two decimals on purpose of the check: a write through the one-decimal field would
    // have changed it.
    EXPECT_FLOAT_EQ(hw.SoundVelocity, 2.25f);
}

TEST_F(OptionTest, ClusterPageStoresTheRadiusWithinRange)
{
    HitEventFilter& hw = g_SystemConfig.ParamFilter;
    hw.LocationRadius = 50;
    CKEMSystemOptionSetDlg sheet(3, CKEMSystemOptionSetDlg::kIconsDefault);
    EXPECT_EQ(sheet.ClusterPage().itemText(CKEMPropPage_ClusterSet::kIdRadius), "50");
    // The value lies above the accepted range. OK shows the sheet again with the old radius of 50
    // still stored, and the same sheet then accepts 120.
    sheet.ClusterPage().setItemText(CKEMPropPage_ClusterSet::kIdRadius, "100000001");
    sheet.accept();
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(hw.LocationRadius, 50);
    sheet.ClusterPage().setItemText(CKEMPropPage_ClusterSet::kIdRadius, "120");
    sheet.accept();
    EXPECT_EQ(hw.LocationRadius, 120);
}

// Threads match hits with the configuration's filters: every page writes them under the lock
// those threads take.
TEST_F(OptionTest, ConfigurationFiltersAreWrittenUnderTheLocksTheirReadersTake)
{
    struct Case {
        const char* what;
        int mode;
        int target;
        // A reference, because the test has to hold the very lock object that the readers use.
        CMyCriticalSection& lock;
    };
    const Case cases[] = {
        {"hardware conditions", 0, 1, g_SystemConfig.ParamFilterLock},
        {"global conditions", 0, 2, HitEventFilter::GlobalFilterLock()},
        {"event rules", 1, 0, g_SystemConfig.ParamFilterLock},
        {"location settings", 2, 0, g_SystemConfig.ParamFilterLock},
        {"cluster radius", 3, 0, g_SystemConfig.ParamFilterLock},
    };
    for (const Case& c : cases) {
        g_nFilterTarget = c.target;
        // The sheet is built before the lock is tested, so only the writes made by accept() count
        // and not those made while opening.
        CKEMSystemOptionSetDlg sheet(c.mode, CKEMSystemOptionSetDlg::kIconsDefault);
        EXPECT_TRUE(tarq_test::WaitsForLock(c.lock, [&] { sheet.accept(); })) << c.what;
        EXPECT_EQ(sheet.result(), QDialog::Accepted) << c.what;
    }
    CKEMParamAlarmSetDlg alarm;
    // The alarm filter has a lock of its own, separate from the hardware and the global one.
    EXPECT_TRUE(tarq_test::WaitsForLock(g_SystemConfig.AlarmFilterLock, [&] { alarm.accept(); }));
    EXPECT_EQ(alarm.result(), QDialog::Accepted);
}

// A view's polling thread reads its filter: the pages change it through the view, which
// takes the lock of that thread.
TEST_F(OptionTest, PagesChangeTheSelectedViewsFilterThroughTheView)
{
    HitEventFilter view;
    view.ArriveTimeType = 7;
    int edits = 0;
    SetSelectedViewFilterSource([&view] { return &view; });
    SetSelectedViewFilterEditor([&](const FilterEdit& edit) {
        // Counts the edits that go through the view. A page writing straight through the source
        // pointer would still change the filter, but the total at the end would come out too low.
        ++edits;
        edit(view);
        return true;
    });
    {
        CKEMSystemOptionSetDlg sheet(2, CKEMSystemOptionSetDlg::kIconsLocate);
        EXPECT_EQ(view.ArriveTimeType, 0);
        sheet.LocatePage().setItemText(CKEMPropPage_LocateSet::kIdVelocity, "5.5");
        sheet.accept();
    }
    EXPECT_FLOAT_EQ(view.SoundVelocity, 5.5f);
    {
        CKEMSystemOptionSetDlg sheet(1, CKEMSystemOptionSetDlg::kIconsDefault);
        sheet.EventPage().setItemText(CKEMPropPage_EventSet::kIdEdt, "777");
        sheet.accept();
    }
    EXPECT_EQ(view.EDT, 777);
    {
        CKEMSystemOptionSetDlg sheet(3, CKEMSystemOptionSetDlg::kIconsDefault);
        sheet.ClusterPage().setItemText(CKEMPropPage_ClusterSet::kIdRadius, "66");
        sheet.accept();
    }
    EXPECT_EQ(view.LocationRadius, 66);
    EXPECT_EQ(edits, 4); // the arrival type's reset, then one OK of each page
}

} // namespace
