// The location commands of the frame on real location views: the set-up panels' Apply, the
// sensor-position dialog, the location parameters and the option sheets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include <tinyxml.h>

#include "KEMDialog/AnalysisOptionSheet.h"
#include "KEMDialog/ConditionEditors.h"
#include "KEMDialog/OptionPage.h"
#include "KEMView/KEMRelGraphViewEx.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "LocationView/CylinderSurfView.h"
#include "LocationView/LocationCalibration.h"
#include "LocationView/LocationExport.h"
#include "LocationView/LocationView.h"
#include "LocationView/PlaneViews.h"
#include "LocationView/SensorLocateDlg.h"
#include "LocationView/SphereView.h"
#include "ReplayFrameFixture.h"
#include "support/FileLimits.h"
#include "App/RibbonIds.h"
#include "UiKit/Ribbon.h"
#include "UiKit/ViewGroupTabs.h"
#include "UiKit/RibbonElements.h"

using namespace replay_frame_test;

namespace {


// Stands in for a kind of location view built elsewhere: it carries that kind's class name,
// the box view's sensor table, and records what the frame hands it.
class ProbeLocationView : public CKEMLocationView_Cube {
public:
    // The name pointer is kept, not copied, so it must outlive the view; the literals in
    // kProbeKinds do.
    ProbeLocationView(IAcquisitionSession& session, QWidget* parent, const char* kind)
        : CKEMLocationView_Cube(session, parent), m_kind(kind)
    {
    }
    // The probe is a box view in C++, so a command that picks its view by this name takes it for
    // the other kind.
    const char* GetRuntimeClassName() const override { return m_kind; }
    int SetOptions(const int32_t* options, int code) override
    {
        // Nine values are read whatever the code, so the caller's array must hold nine. They are
        // widened to double so that integer and sphere records share one list and one comparison.
        calls.push_back({code, std::vector<double>(options, options + 9)});
        return 1;
    }
    // The sphere's record is three doubles, because its volume may have a fraction (14.25) that an
    // int32_t record would cut.
    int SetSphereOptions(const double* options, int code) override
    {
        calls.push_back({code, std::vector<double>(options, options + 3)});
        return 1;
    }
    int GetOptions(int32_t* options, int& which) override
    {
        // These fill the set-up panel when the probe is selected. Values a test does not type can
        // come back from here in the Apply record, so changing them changes what
        // EachKindsApplyHandsItsRecordToItsKindOnly expects.
        const int32_t shown[9] = {1000, 2000, 4, 3, 1, 0, 0, 0, 0};
        std::copy(std::begin(shown), std::end(shown), options);
        which = 9;
        return 1;
    }
    int GetSphereOptions(double* options, int& which) override
    {
        options[0] = 1000.0;
        options[1] = 8.0;
        options[2] = 4.189;
        which = 3;
        return 1;
    }
    // Copies the whole table of kMaxSensorPlacements entries, so the caller's array must be that
    // long.
    int GetSecondSensorIds(int32_t* ids) const override
    {
        std::copy(std::begin(second), std::end(second), ids);
        return 1;
    }
    void SetSecondSensorIds(const int32_t* ids) override { std::copy(ids, ids + kMaxSensorPlacements, second); }
    int ApplyLocationSettings(int code) override
    {
        // The call is noted before the result is given, so a refused call counts as well.
        applied.push_back(code);
        return applyResult;
    }

    std::vector<std::pair<int, std::vector<double>>> calls;
    std::vector<int> applied;
    // What ApplyLocationSettings answers: 1 for done; a test sets 0 to play a view that refuses.
    int applyResult = 1;
    int32_t second[kMaxSensorPlacements] = {};

private:
    // Borrowed from the caller of the constructor and never freed here.
    const char* m_kind;
};

// Class names as the views report them. The registration in SetUp and the calibration test both
// run over this list, so a kind added here gets a probe and must also get its expectation there.
const char* const kProbeKinds[] = {"CKEMLocationView_LineEx", "CKEMLocationView_Plane", "CKEMLocationView_Sphere",
                                   "CKEMLocationView_TankFloor", "CKEMLocationView_Cylinder"};

// The prefix keeps a probe's registered name apart from the real class's, so one test can open the
// real sphere view and another its probe.
std::string ProbeName(const char* kind)
{
    return std::string("LocationCommandsProbe_") + kind;
}

class LocationCommandsTest : public ReplayFrameTest {
protected:
    // The base set-up runs first, then the real classes and the probes are registered, so a test
    // can show either by name. Each factory captures its own kind pointer by value, which stays
    // valid after the loop because it points to a literal.
    void SetUp() override
    {
        ReplayFrameTest::SetUp();
        RegisterLocationViewClasses();
        for (const char* kind : kProbeKinds)
            RegisterViewClass(ProbeName(kind), CKEMView::kClassName, [kind](IAcquisitionSession& session, QWidget* parent) {
                // The cast gives the lambda the return type CKEMView*, the base class under which
                // the probe is registered.
                return static_cast<CKEMView*>(new ProbeLocationView(session, parent, kind));
            });
    }
    // Gives null when the pane holds something other than a probe, so callers check the pointer
    // before using it.
    ProbeLocationView* ShowProbe(const char* kind)
    {
        return dynamic_cast<ProbeLocationView*>(Show(ProbeName(kind).c_str()));
    }
    // The active group shows one view of that class, selected, with its set-up panel.
    CKEMView* ShowView(const char* className)
    {
        // The view goes into the first pane of the active group, replacing what stood there, so a
        // pointer from an earlier Show must not be used after the next one.
        CKEMViewSplitter* top = m_frame->viewGroups()->GetActiveGroup()->TopSplitter();
        EXPECT_TRUE(top->ReplacePane(0, 0, className));
        CKEMView* view = top->ChildAt(0, 0);
        EXPECT_NE(view, nullptr);
        // The view is selected before the ribbon is refreshed, since the set-up panel is built for
        // the selected view. In the other order Type would look for its edits on the former view's
        // panel.
        top->SetSelected(view, 1);
        m_frame->OnRefreshContextRibbon();
        return view;
    }
    CKEMLocationView_Cube* Show(const char* className)
    {
        // The other location views are reached through the box view's type too, which is why one
        // helper serves them. A failed cast is reported here, but the test goes on with null.
        auto* view = dynamic_cast<CKEMLocationView_Cube*>(ShowView(className));
        EXPECT_NE(view, nullptr);
        return view;
    }
    // Only sets the text; nothing reaches the view until the test runs the Apply command. A
    // missing edit fails the test but returns from this helper alone, so the lines after the call
    // still run.
    void Type(int id, const char* text)
    {
        auto* edit = m_frame->ribbon()->find<ui::RibbonEdit>(id, false);
        ASSERT_NE(edit, nullptr) << id;
        edit->setEditText(QString::fromUtf8(text));
    }
    // The view tells in which how many values it wrote, and just those are returned: four for the
    // box, three for the solid cylinder. The buffer has room for 16.
    std::vector<int32_t> Options(CKEMLocationView_Cube* view)
    {
        int32_t o[16] = {};
        int which = 0;
        view->GetOptions(o, which);
        return std::vector<int32_t>(o, o + which);
    }
    // Counts the messages alone, since the host's list of questions also holds dialogs of other
    // kinds, such as the file dialog. The count grows over the whole test.
    int Messages() const
    {
        int n = 0;
        for (const auto& q : m_host.questions())
            n += q.kind == ui::ScriptedHost::Kind::Message ? 1 : 0;
        return n;
    }
};

// Each Apply runs with a view of its own kind and then of the other kind selected. The options are
// read back after each run, so a command that wrongly wrote to the view would show up as a changed
// record.
TEST_F(LocationCommandsTest, ApplyChangesAViewOfItsKindOnlyAndARefusalIsTold)
{
    CKEMLocationView_Cube* cube = Show(CKEMLocationView_Cube::kClassName);
    Type(32841, "1200");
    Type(32842, "900");
    Type(32843, "600");
    auto* count = m_frame->ribbon()->find<ui::RibbonComboBox>(32856, false);
    ASSERT_NE(count, nullptr);
    count->selectItem(1); // "6"
    ASSERT_TRUE(Run(33003));
    EXPECT_EQ(Options(cube), (std::vector<int32_t>{1200, 900, 600, 6}));
    // The solid cylinder's Apply finds none of its edits on the cube's panel: nothing.
    ASSERT_TRUE(Run(33021));
    EXPECT_EQ(Options(cube), (std::vector<int32_t>{1200, 900, 600, 6}));

    // A box 5 mm wide is refused by the view: string 107.
    Type(32841, "5");
    ASSERT_TRUE(Run(33003));
    // The refusal is for the whole record: the width stays 1200, and the other values are as they
    // were.
    EXPECT_EQ(Options(cube), (std::vector<int32_t>{1200, 900, 600, 6}));
    ASSERT_EQ(Messages(), 1);
    EXPECT_EQ(m_host.questions().back().text, ui::str(107));

    CKEMLocationView_Cube* solid = Show(CKEMLocationView_SolidCylinder::kClassName);
    // Read before typing, so that the later inequality shows the Apply changed something and the
    // typed values were not merely the defaults.
    const std::vector<int32_t> before = Options(solid);
    Type(32848, "700");
    Type(32851, "1400");
    Type(32854, "6");
    ASSERT_TRUE(Run(33021));
    EXPECT_EQ(Options(solid), (std::vector<int32_t>{700, 1400, 6}));
    EXPECT_NE(Options(solid), before);
    // The cube's Apply on the solid cylinder's panel: nothing.
    ASSERT_TRUE(Run(33003));
    EXPECT_EQ(Options(solid), (std::vector<int32_t>{700, 1400, 6}));
    // Still the one message from the 5 mm box: an Apply meant for another kind is passed over
    // silently, not refused with a message.
    EXPECT_EQ(Messages(), 1);
}

// With a box view selected an accepted line record has nowhere to go and gives no message, so a
// message can come only from the check of the sensor count, made before the view is looked at.
TEST_F(LocationCommandsTest, LineApplyRefusesTooFewSensorsPerRowBeforeLookingAtTheView)
{
    Show(CKEMLocationView_Cube::kClassName);
    // The line panel is not shown: its controls stand on a panel of their own.
    ui::RibbonCategory* category = m_frame->ribbon()->category(0);
    // The ids are those the line's Apply looks up. The panel is put on the first category by hand
    // because the ribbon shows the box's panel for the selected view.
    ui::RibbonPanel* panel = category->addPanel(QStringLiteral("line"));
    auto* range = panel->add(new ui::RibbonEdit(32834, 60));
    auto* sensors = panel->add(new ui::RibbonEdit(32833, 60));
    auto* rows = panel->add(new ui::RibbonComboBox(645, false, 50));
    for (const char* text : {"1", "2", "3", "4"})
        rows->addItem(QString::fromLatin1(text));
    panel->add(new ui::RibbonCheckBox(646, QStringLiteral("continuous")));
    range->setEditText(QStringLiteral("5000"));
    // A row needs at least two sensors. Row index 2 means three rows, so 5 sensors are too few and
    // 6 are enough; with one row, 1 is too few and 2 are enough.
    const struct {
        const char* count;
        int rowIndex;
        bool refused;
    } cases[] = {{"5", 2, true}, {"1", 0, true}, {"6", 2, false}, {"2", 0, false}};
    for (const auto& c : cases) {
        // Taken anew for each case, since the messages of earlier cases stay in the host's list.
        const int before = Messages();
        sensors->setEditText(QString::fromLatin1(c.count));
        rows->selectItem(c.rowIndex);
        ASSERT_TRUE(Run(33001));
        ASSERT_EQ(Messages() - before, c.refused ? 1 : 0) << c.count << " / " << c.rowIndex + 1;
        if (c.refused) {
            EXPECT_EQ(m_host.questions().back().text, ui::str(374));
        }
    }
}

// Three commands run against a box view and then a solid cylinder. The answers given to the host
// act on the dialog's rows as a user would, and the view's geometry shows what was written back.
TEST_F(LocationCommandsTest, SensorDialogEditsTheTableOfItsKindOnly)
{
    CKEMLocationView_Cube* cube = Show(CKEMLocationView_Cube::kClassName);
    const LocationGeometry before = cube->Geometry();
    int mode = -1;
    size_t shown = 0;
    // The answer is set before the command runs, because the dialog is answered while Run is still
    // under way.
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        mode = dialog.m_mode;
        shown = dialog.m_rows.size();
        // Drops the last four of the eight rows. After OK the fifth placement must have id 0, so
        // sensors that were removed do not linger in the table.
        dialog.m_rows.resize(4);
        dialog.m_rows[0].channel = 9;
        dialog.m_rows[0].x = 123.5f;
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(33030));
    EXPECT_EQ(mode, kSensorModeCube);
    EXPECT_EQ(shown, 8u);
    const LocationGeometry after = cube->Geometry();
    EXPECT_EQ(after.Placements[0].id, 9);
    // Compared exactly: 123.5 has an exact float value, so the way from the row's float to the
    // placement loses nothing.
    EXPECT_EQ(after.Placements[0].x, 123.5);
    EXPECT_EQ(after.Placements[3].id, before.Placements[3].id);
    EXPECT_EQ(after.Placements[4].id, 0);

    // Cancel writes nothing; the solid cylinder's and the any-kind command on the cube: the
    // any-kind one opens the cube's dialog, the other nothing.
    m_host.answerDialog([](QDialog& d) {
        // Emptying the rows makes the check strong: had Cancel written them, channel 9 would be
        // gone from the first placement.
        dynamic_cast<CKEMSensorLocateDlg&>(d).m_rows.clear();
        return ui::IdCancel;
    });
    ASSERT_TRUE(Run(33027));
    ASSERT_TRUE(Run(33033));
    EXPECT_EQ(cube->Geometry().Placements[0].id, 9);
    EXPECT_EQ(m_host.unanswered(), 0) << "one dialog for two commands";

    CKEMLocationView_Cube* solid = Show(CKEMLocationView_SolidCylinder::kClassName);
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        mode = dialog.m_mode;
        // A quarter round on the rim and 300 mm up.
        const double r = solid->Geometry().XLen / 2.0;
        // The dialog's x is an arc along the rim. Divided by the radius r it gives an angle of pi
        // / 2, so the sensor lands at x = 0 and y = r, and the row's y becomes the height.
        dialog.m_rows[0].x = static_cast<float>(r * M_PI / 2);
        dialog.m_rows[0].y = 300.0f;
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(33033));
    EXPECT_EQ(mode, kSensorModeSolidCylinder);
    const LocationGeometry g = solid->Geometry();
    EXPECT_NEAR(g.Placements[0].x, 0.0, 0.05);
    EXPECT_NEAR(g.Placements[0].y, g.XLen / 2.0, 0.05);
    EXPECT_EQ(g.Placements[0].z, 300.0);
}

// The six edits go into the selected view's own filter one by one; the time window follows only
// when the sheet is closed with OK.
TEST_F(LocationCommandsTest, ParameterEditsAndOptionSheetsReachTheViewsFilter)
{
    CKEMLocationView_Cube* cube = Show(CKEMLocationView_Cube::kClassName);
    ui::RibbonPanel* panel = m_frame->ribbon()->category(0)->addPanel(QStringLiteral("parameters"));
    const struct {
        int id;
        const char* text;
    } edits[] = {{33063, "4.5"}, {33064, "2.5"}, {33065, "4"}, {33066, "6"}, {33067, "800"}, {33068, "1200"}};
    for (const auto& e : edits) {
        // The text is set before the command with the same id runs, as that command takes its
        // value from the edit.
        panel->add(new ui::RibbonEdit(e.id, 60))->setEditText(QString::fromLatin1(e.text));
        ASSERT_TRUE(Run(e.id));
    }
    // A reference to the view's live filter, so it shows what the commands wrote.
    const HitEventFilter& f = cube->ParamFilter();
    EXPECT_FLOAT_EQ(f.SoundVelocity, 4.5f);
    EXPECT_FLOAT_EQ(f.AmpAllowance, 2.5f);
    EXPECT_EQ(f.MinSensorCount, 4);
    EXPECT_EQ(f.MaxSensorCount, 6);
    EXPECT_EQ(f.EDT, 800);
    EXPECT_EQ(f.ELT, 1200);
    // The addresses are compared, not the contents: the condition editors must work on the
    // selected view's filter itself, not on a copy.
    EXPECT_EQ(kemdialog::SelectedViewFilter(), &cube->ParamFilter());

    // The parameter filter sheet edits the view's filter; on OK the view re-applies it.
    g_nFilterTarget = 2;
    // Read after the new velocity is already in the filter, so the check after Cancel shows that
    // the window is not worked out again until OK.
    const double window = cube->TimeWindow();
    m_host.answerDialog([](QDialog&) { return ui::IdCancel; });
    ASSERT_TRUE(Run(33025));
    EXPECT_EQ(g_nFilterTarget, 0);
    EXPECT_EQ(cube->TimeWindow(), window) << "cancelled";
    m_host.answerDialog([](QDialog&) { return ui::IdOk; });
    ASSERT_TRUE(Run(33077));
    // The diagonal of a 1000 mm cube at velocity 4.5 takes 1732.05 / 4.5 = 384.9, and 1.2 times
    // that is 461.88. This is below the 800 typed as EDT, so the limit does not come into play.
    EXPECT_NEAR(cube->TimeWindow(), std::min(std::sqrt(3.0) * 1000.0 / 4.5 * 1.2, 800.0), 1e-3);
}

// The same sheet is run on a parameter view, a relation graph and a box view. Each must get the
// condition in its own filter and show it in the status pane, while the global filter stays as it
// was.
TEST_F(LocationCommandsTest, ParameterFilterSheetSetsTheFilterOfEveryKindOfView)
{
    RegisterParamViewClasses();
    RegisterRelGraphViewClass();
    // A copy, taken before any sheet opens, to compare with at the end.
    const HitEventFilter global = g_SystemConfig.GlobalFilter;
    for (const char* kind : {CKEMParamView::kClassName, CKEMRelGraphViewEx::kClassName, CKEMLocationView_Cube::kClassName}) {
        SCOPED_TRACE(kind);
        CKEMView* view = ShowView(kind);
        ASSERT_NE(view, nullptr);
        // A fresh view must start with its filter off; otherwise the same pane reading "on" after
        // the sheet would prove nothing.
        EXPECT_TRUE(PaneText(frame_ids::kPaneFilter).endsWith(QString::fromUtf8("视图 - 关闭,")));
        // Amplitude 40 to 80 dB, switched on.
        m_host.answerDialog([](QDialog& d) {
            CKEMParamFilterSetDlg& page = dynamic_cast<CKEMSystemOptionSetDlg&>(d).FilterPage();
            CConditionListPanel* panel = page.Panel();
            // The list counts from 0 and the parameter ids from 1, hence the minus one. Parameter
            // and limits are set before OnAdd, which makes the condition from them.
            panel->ParamList()->setCurrentIndex(HitEventFilter::kParamAmplitude - 1);
            panel->MinEdit()->setText(QStringLiteral("40"));
            panel->MaxEdit()->setText(QStringLiteral("80"));
            page.OnAdd();
            page.findChild<QCheckBox*>(ui::controlName(CKEMParamFilterSetDlg::kIdEnable))->setChecked(true);
            return ui::IdOk;
        });
        ASSERT_TRUE(Run(33025));
        const HitEventFilter& f = view->ParamFilter();
        // The tick and the condition are separate: OnAdd gives the count of 1, the check box makes
        // the filter active.
        EXPECT_EQ(f.IsActiveFilter, 1);
        ASSERT_EQ(f.FilterCount, 1);
        EXPECT_EQ(f.Conditions[0].ParamId, HitEventFilter::kParamAmplitude);
        EXPECT_EQ(f.Conditions[0].Min, 40.0);
        EXPECT_EQ(f.Conditions[0].Max, 80.0);
        EXPECT_TRUE(PaneText(frame_ids::kPaneFilter).endsWith(QString::fromUtf8("视图 - 开启,")))
            << PaneText(frame_ids::kPaneFilter).toStdString();
    }
    EXPECT_EQ(g_SystemConfig.GlobalFilter.IsActiveFilter, global.IsActiveFilter);
    EXPECT_EQ(g_SystemConfig.GlobalFilter.FilterCount, global.FilterCount);
}

// The first group shows a box view and the second a parameter view, and the title of the view
// category's third panel tells for which of them the ribbon was built.
TEST_F(LocationCommandsTest, ChangingTheViewGroupTabRebuildsThePanelForThatGroupsView)
{
    RegisterParamViewClasses();
    // Looked up afresh at each call, since the panels are rebuilt when the tab changes. It gives
    // an empty string when the category or its third panel is not there, so waiting can go on.
    const auto panelTitle = [this] {
        const int view = m_frame->ribbon()->findCategory(ui::str(ribbon_ids::kStrViewCategory));
        ui::RibbonCategory* category = view >= 0 ? m_frame->ribbon()->category(view) : nullptr;
        return category != nullptr && category->panelCount() > 2 ? category->panel(2)->name() : QString();
    };
    Show(CKEMLocationView_Cube::kClassName);
    // Makes a second view group, which becomes the active one: the parameter view shown next goes
    // into it and leaves the box view in the first.
    ASSERT_TRUE(Run(32776));
    ASSERT_EQ(m_frame->viewGroups()->GroupCount(), 2);
    ShowView(CKEMParamView::kClassName);
    ASSERT_EQ(panelTitle(), ui::str(128));

    ui::ViewGroupTabs* tabs = m_frame->viewGroups()->Tabs();
    tabs->setActiveTab(0);
    // Waited for rather than read at once, as the rebuild need not be finished when setActiveTab
    // returns.
    EXPECT_TRUE(WaitFor([&] { return panelTitle() == ui::str(149); })) << panelTitle().toStdString();
    tabs->setActiveTab(1);
    EXPECT_TRUE(WaitFor([&] { return panelTitle() == ui::str(128); })) << panelTitle().toStdString();
}

TEST_F(LocationCommandsTest, CalibrateActsOnlyOnTheCalibratingKinds)
{
    int made = 0;
    // Counts how often a dialog is asked for and hands out none, so the test sees whether the
    // command got that far without a calibration being carried out.
    SetCalibrationDialogFactory([&made](int) -> std::unique_ptr<IVelocityCalibrationDialog> {
        ++made;
        return nullptr;
    });
    Show(CKEMLocationView_Cube::kClassName);
    ASSERT_TRUE(Run(33069));
    EXPECT_EQ(made, 0);
    for (const char* kind : kProbeKinds) {
        // Set back for each kind, so the count belongs to this one view.
        made = 0;
        ShowProbe(kind);
        ASSERT_TRUE(Run(33069));
        const std::string name = kind;
        const bool calibrates = name == "CKEMLocationView_Plane" || name == "CKEMLocationView_TankFloor" ||
                                name == "CKEMLocationView_Cylinder";
        EXPECT_EQ(made, calibrates ? 1 : 0) << kind;
    }
    // The factory holds a reference to the local count, so it must be taken out before the test
    // returns.
    SetCalibrationDialogFactory({});
}

// For each kind the test types into its panel, runs the other kinds' Applies, and then its own.
// The probe's list must stay empty until the last and then hold one record with the expected code.
TEST_F(LocationCommandsTest, EachKindsApplyHandsItsRecordToItsKindOnly)
{
    // The typed pairs are an edit's id and its text. The record is held as doubles to match the
    // probe's list: nine values, or three for the sphere, whose Apply goes through
    // SetSphereOptions.
    const struct {
        const char* kind;
        int apply;
        std::vector<std::pair<int, const char*>> typed;
        int code;
        std::vector<double> record;
    } cases[] = {
        // The line's row choice and continuous tick, and the plane's "Right", as the panel shows
        // the probe's options.
        {"CKEMLocationView_LineEx", 33001, {{32834, "6000"}, {32833, "8"}}, 2, {6000, 8, 0, 1, 0, 0, 0, 0, 0}},
        {"CKEMLocationView_Plane", 33002, {{32835, "3000"}, {32836, "2000"}, {32837, "3"}, {32839, "4"}}, 5,
         {3000, 2000, 3, 4, 1, 0, 0, 0, 0}},
        // Radius and layers cut toward zero, the volume as typed.
        {"CKEMLocationView_Sphere", 33004, {{32845, "1500.9"}, {32846, "6.7"}, {32844, "14.25"}}, 5, {1500, 6, 14.25}},
        {"CKEMLocationView_TankFloor", 33005, {{32847, "12000"}, {32850, "11000"}, {32853, "6"}}, 3,
         {12000, 11000, 6, 0, 0, 0, 0, 0, 0}},
        // Diameter, length, rows, columns, endcaps (the panel's selection 1), the Y range,
        // 0 for the control the panel lacks, the vertical tick and the endcap arc.
        {"CKEMLocationView_Cylinder", 33036,
         {{32849, "1200"}, {32852, "3000"}, {32838, "2"}, {32840, "5"}, {33074, "900"}, {33080, "350"}}, 9,
         {1200, 3000, 2, 5, 1, 900, 0, 0, 350}},
    };
    for (const auto& c : cases) {
        ProbeLocationView* view = ShowProbe(c.kind);
        ASSERT_NE(view, nullptr) << c.kind;
        for (const auto& [id, text] : c.typed)
            Type(id, text);
        // Every other kind's Apply finds the controls missing or the class other: nothing.
        for (int other : {33001, 33002, 33003, 33004, 33005, 33021, 33036}) {
            // These run after the typing, so the panel holds good values and it is the kind, not
            // an empty edit, that stops them.
            if (other != c.apply) {
                ASSERT_TRUE(Run(other));
            }
        }
        EXPECT_TRUE(view->calls.empty()) << c.kind;
        ASSERT_TRUE(Run(c.apply));
        // One call and no more: an Apply that handed its record over twice would fail here.
        ASSERT_EQ(view->calls.size(), 1u) << c.kind;
        EXPECT_EQ(view->calls[0].first, c.code) << c.kind;
        EXPECT_EQ(view->calls[0].second, c.record) << c.kind;
    }
}

// The dialog shows the shell unrolled, with x the arc and y the height. The test checks the way
// into the rows, the way back to positions, and that the second table is renumbered with the
// channels.
TEST_F(LocationCommandsTest, CylinderSensorsAreUnrolledAndTheSecondTableFollowsSwappedChannels)
{
    ProbeLocationView* view = ShowProbe("CKEMLocationView_Cylinder");
    ASSERT_NE(view, nullptr);
    // The probe's record: diameter 1000 (XLen), length 1000 (YLen), no heads; two sensors on
    // the shell, channel 1 at 0 degrees 100 mm up and channel 2 at 90 degrees 300 mm up.
    LocationGeometry g = view->Geometry();
    ASSERT_EQ(g.XLen, 1000);
    // Clears the box's default sensors; entries with id 0 are not shown, so the dialog has just
    // the two rows set below.
    std::fill(std::begin(g.Placements), std::end(g.Placements), SensorPlacement{});
    g.Placements[0].id = 1;
    g.Placements[0].x = 500.0;
    g.Placements[0].z = 100.0;
    g.Placements[1].id = 2;
    g.Placements[1].y = 500.0;
    g.Placements[1].z = 300.0;
    view->SetSensorPlacements(g.Placements);
    const int32_t second[] = {1, 2, 2, 1};
    std::copy(std::begin(second), std::end(second), view->second);

    std::vector<CSenesorLocData> shown;
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        shown = dialog.m_rows;
        // Only the channels change places, the positions stay with their rows. Row 1 is now
        // channel 1, still at 90 degrees.
        std::swap(dialog.m_rows[0].channel, dialog.m_rows[1].channel);
        dialog.m_rows[1].y = -5.0f; // below the bottom: held at 0, the rim
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(33037));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NEAR(shown[0].x, 0.0, 1e-3);
    EXPECT_NEAR(shown[0].y, 100.0, 1e-3);
    // The angle of 90 degrees times the radius: 500 x pi / 2 = 785.4 mm.
    EXPECT_NEAR(shown[1].x, 250.0 * M_PI, 1e-2) << "a quarter round of a 1000 mm shell";
    EXPECT_NEAR(shown[1].y, 300.0, 1e-3);

    const LocationGeometry after = view->Geometry();
    EXPECT_EQ(after.Placements[0].id, 2);
    EXPECT_EQ(after.Placements[1].id, 1);
    EXPECT_NEAR(after.Placements[1].x, 0.0, 1e-3);
    EXPECT_NEAR(after.Placements[1].y, 500.0, 1e-3);
    EXPECT_NEAR(after.Placements[1].z, 0.0, 1e-3);
    // Both changes must be made in one pass from the old ids. Replacing 1 by 2 and then 2 by 1
    // would turn {1, 2, 2, 1} into four ones.
    EXPECT_EQ(std::vector<int32_t>(view->second, view->second + 4), (std::vector<int32_t>{2, 1, 1, 2}));
}

// The real cylinder-surface view keeps its sensors in its vessel record, with the map images
// as a second table: the dialog shows them and OK writes both back.
TEST_F(LocationCommandsTest, CylinderViewsDialogShowsAndWritesItsVesselsTables)
{
    auto* view = dynamic_cast<CKEMLocationView_Cylinder*>(Show(CKEMLocationView_Cylinder::kClassName));
    ASSERT_NE(view, nullptr);
    // The first layout: D = L = 1500 mm with both heads, two rings of two shell sensors at
    // z = 0 (0 and 180 degrees) and z = 1500 (90 and 270 degrees), two sensors on each head.
    const CylinderSurfGeometry before = view->Vessel();
    // The arcs and heights below are worked out from this diameter, so the test stops here if the
    // first layout has another.
    ASSERT_EQ(before.Diameter, 1500);
    const int32_t first = before.Sensors[0].id;
    ASSERT_GE(first, 1);
    ASSERT_EQ(before.Images[0].id, first);
    // A quarter of the circumference, 1178.1 mm. The dialog's heights count from the far end of
    // this head, so the shell's z = 0 is shown at 1178.1.
    const double cap = 1500 * M_PI / 4; // the start head, unrolled

    std::vector<CSenesorLocData> shown;
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        shown = dialog.m_rows;
        // Without rows the edits below would reach past the end; cancelling lets the size check
        // after the command report it instead.
        if (shown.empty())
            return ui::IdCancel;
        // The first sensor half a turn round and 500 mm up the shell, on channel 99.
        dialog.m_rows[0].channel = 99;
        // Half the circumference, 2356.2 mm, is an angle of pi: the sensor comes to x = -750 and y
        // = 0. Taking the head's length off the row's height leaves z = 500.
        dialog.m_rows[0].x = static_cast<float>(750 * M_PI);
        dialog.m_rows[0].y = static_cast<float>(cap + 500);
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(33037));
    // Four sensors on the shell and two on each of the two heads.
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_NEAR(shown[0].x, 0.0, 1e-3);
    EXPECT_NEAR(shown[0].y, cap, 1e-2);
    // The third row is the second ring's first sensor: 90 degrees gives 750 x pi / 2 = 1178.1 mm,
    // and z = 1500 above the head gives a height of 2678.1 mm.
    EXPECT_NEAR(shown[2].x, 750 * M_PI / 2, 1e-2);
    EXPECT_NEAR(shown[2].y, cap + 1500, 1e-2);

    const CylinderSurfGeometry after = view->Vessel();
    EXPECT_EQ(after.Sensors[0].id, 99);
    EXPECT_NEAR(after.Sensors[0].x, -750.0, 1e-2);
    EXPECT_NEAR(after.Sensors[0].y, 0.0, 1e-2);
    EXPECT_NEAR(after.Sensors[0].z, 500.0, 1e-2);
    EXPECT_EQ(after.Sensors[1].id, before.Sensors[1].id);
    // The ring's map image follows its sensor: channel 99, one turn and a half along, 500 up.
    EXPECT_EQ(after.Images[0].id, 99);
    // Three half turns of 750 x pi each, 7068.6 mm: the sensor's own half turn plus one full turn.
    EXPECT_NEAR(after.Images[0].x, 2250 * M_PI, 0.05);
    EXPECT_NEAR(after.Images[0].z, 500.0, 0.05);
}

// The real sphere view keeps its sensors as longitude and colatitude in its own record.
TEST_F(LocationCommandsTest, SphereViewsDialogShowsAndWritesItsRecordsSensors)
{
    auto* view = dynamic_cast<CKEMLocationView_Sphere*>(Show(CKEMLocationView_Sphere::kClassName));
    ASSERT_NE(view, nullptr);
    // The first layout: four divisions of the meridian, rings at 45, 90 and 135 degrees
    // (the first starting at longitude 0), then the north and the south pole: 22 sensors.
    const SphereGeometry before = view->Sphere();
    std::vector<CSenesorLocData> shown;
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        shown = dialog.m_rows;
        // Row 20 is changed below, so at least 21 rows are needed.
        if (shown.size() < 21)
            return ui::IdCancel;
        // The rows are in degrees and the record in radians: 90 and 60 must come back as pi / 2
        // and pi / 3.
        dialog.m_rows[1].x = 90.0f;
        dialog.m_rows[1].y = 60.0f;
        dialog.m_rows[20].channel = 77;
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(33027));
    ASSERT_EQ(shown.size(), 22u);
    EXPECT_NEAR(shown[0].x, 0.0, 1e-4);
    EXPECT_NEAR(shown[0].y, 45.0, 1e-4);
    // The poles come after the 20 ring sensors: row 20 is the north pole at colatitude 0, row 21
    // the south pole at 180.
    EXPECT_EQ(shown[20].channel, before.NorthPoleId);
    EXPECT_NEAR(shown[20].y, 0.0, 1e-4);
    EXPECT_NEAR(shown[21].y, 180.0, 1e-4);

    const SphereGeometry after = view->Sphere();
    // The projection's X and Y are kept as they were, the moved sensor's too.
    for (int i = 0; i < 22; ++i) {
        // Moving a sensor changes its longitude and colatitude alone, so the second sensor's X and
        // Y are compared with the old ones as well.
        EXPECT_EQ(after.Sensors[i].X, before.Sensors[i].X) << i;
        EXPECT_EQ(after.Sensors[i].Y, before.Sensors[i].Y) << i;
    }
    EXPECT_NEAR(after.Sensors[1].longitude, M_PI / 2, 1e-6);
    EXPECT_NEAR(after.Sensors[1].colatitude, M_PI / 3, 1e-6);
    EXPECT_EQ(after.Sensors[20].id, 77);
    EXPECT_EQ(after.NorthPoleId, 77) << "the pole is known by its new channel";
    EXPECT_EQ(after.SouthPoleId, before.SouthPoleId);
    EXPECT_EQ(after.Sensors[0].id, before.Sensors[0].id);
}

// The tank floor keeps each sensor's angle beside its position: the dialog's arcs come from
// it and go back into it, and the settings save it.
TEST_F(LocationCommandsTest, TankFloorSensorsTakeTheirArcsAsAnglesAndSaveThem)
{
    auto* view = dynamic_cast<CKEMLocationView_TankFloor*>(Show(CKEMLocationView_TankFloor::kClassName));
    ASSERT_NE(view, nullptr);
    // Five sensors on a 1000 mm floor, 72 degrees apart: sensor 2 stands 2 pi / 5 x 500 mm
    // along the rim. It goes to an arc of 3500 mm, more than one turn: 7 rad.
    std::vector<CSenesorLocData> shown;
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        shown = dialog.m_rows;
        // Divided by the radius of 500 this is 7 rad, past the full turn of 6.283. It has an exact
        // float value, which is why the angle can be checked to 1e-9.
        dialog.m_rows[1].x = 3500.0f;
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(33032));
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_NEAR(shown[1].x, 628.3185, 1e-3);
    EXPECT_NEAR(view->SensorAngle(1), 7.0, 1e-9);
    // The position is worked out from the kept angle: 500 cos 7 = 376.95 and 500 sin 7 = 328.49.
    EXPECT_NEAR(view->Geometry().Placements[1].x, 500.0 * std::cos(7.0), 1e-6);
    EXPECT_NEAR(view->Geometry().Placements[1].y, 500.0 * std::sin(7.0), 1e-6);
    // Looser than for the changed row, because this arc, 1256.64 mm, was rounded to a float in the
    // dialog and turned back into an angle.
    EXPECT_NEAR(view->SensorAngle(2), 4 * M_PI / 5, 1e-6) << "a row left as it was keeps its angle, to the dialog's precision";

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    // The second Sensor element belongs to index 1, the sensor that was moved.
    const TiXmlElement* sensor = saved.FirstChildElement("Location")->FirstChildElement("Sensor")->NextSiblingElement("Sensor");
    ASSERT_NE(sensor, nullptr);
    EXPECT_NEAR(std::atof(sensor->Attribute("SensorAngle")), 7.0, 1e-9);

    // Opened again, the row shows the arc of the angle, not of the position within one turn.
    m_host.answerDialog([&](QDialog& d) {
        shown = dynamic_cast<CKEMSensorLocateDlg&>(d).m_rows;
        return ui::IdCancel;
    });
    ASSERT_TRUE(Run(33032));
    ASSERT_EQ(shown.size(), 5u);
    // Worked out from the position alone, the angle would be 7 - 2 pi = 0.717 rad and the row
    // would show 358.4 mm.
    EXPECT_NEAR(shown[1].x, 3500.0, 1e-3);
}

// The probes keep the box's sensor table, so this checks the plain placements: for the sphere the
// row's degrees are stored as radians in x and y.
TEST_F(LocationCommandsTest, SphereAndTankFloorSensorsInDegreesAndArcs)
{
    ProbeLocationView* sphere = ShowProbe("CKEMLocationView_Sphere");
    ASSERT_NE(sphere, nullptr);
    m_host.answerDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        EXPECT_EQ(dialog.m_mode, kSensorModeSphere);
        // One row is left, so after OK the second placement must be empty.
        dialog.m_rows.resize(1);
        dialog.m_rows[0].x = 180.0f;
        dialog.m_rows[0].y = 90.0f;
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(33027));
    EXPECT_NEAR(sphere->Geometry().Placements[0].x, M_PI, 1e-6);
    EXPECT_NEAR(sphere->Geometry().Placements[0].y, M_PI / 2, 1e-6);
    EXPECT_EQ(sphere->Geometry().Placements[1].id, 0);

    ProbeLocationView* tank = ShowProbe("CKEMLocationView_TankFloor");
    ASSERT_NE(tank, nullptr);
    const LocationGeometry g = tank->Geometry();
    m_host.answerDialog([](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        EXPECT_EQ(dialog.m_mode, kSensorModeTankFloor);
        return ui::IdCancel;
    });
    ASSERT_TRUE(Run(33032));
    EXPECT_EQ(tank->Geometry().Placements[0].id, g.Placements[0].id) << "cancelled";
}

// Each probe first accepts and then refuses its Refresh. The other kinds' commands run before that
// and must not reach it.
TEST_F(LocationCommandsTest, RefreshReappliesTheViewOfItsKindAndTellsARefusal)
{
    const struct {
        const char* kind;
        int refresh;
    } cases[] = {{"CKEMLocationView_Plane", 33008}, {"CKEMLocationView_Sphere", 33010},
                 {"CKEMLocationView_TankFloor", 33011}, {"CKEMLocationView_Cylinder", 33035}};
    for (const auto& c : cases) {
        ProbeLocationView* view = ShowProbe(c.kind);
        ASSERT_NE(view, nullptr);
        // 33009 and 33020 are not the Refresh of any of the four kinds in the table, so they must
        // do nothing for each of them.
        for (int other : {33008, 33009, 33010, 33011, 33020, 33035}) {
            if (other != c.refresh) {
                ASSERT_TRUE(Run(other));
            }
        }
        EXPECT_TRUE(view->applied.empty()) << c.kind;
        ASSERT_TRUE(Run(c.refresh));
        view->applyResult = 0;
        ASSERT_TRUE(Run(c.refresh));
        // Two calls, both with code 0: the refused one reached the view as well.
        EXPECT_EQ(view->applied, (std::vector<int>{0, 0})) << c.kind;
    }
    // One message for each of the four kinds, from the refused run; the accepted runs and the
    // other kinds' commands told nothing.
    EXPECT_EQ(Messages(), 4);
    EXPECT_EQ(m_host.questions().back().text, ui::str(107));
}

// The window's close, and the end asked from outside (SIGTERM), while a location view's table
// of 300,000 events is exported with its progress showing (at its 13th percent): the export
// ends there, its reader finding the view throughout, the old table kept and nothing left
// beside it; then the frame closes as it would.
TEST_F(LocationCommandsTest, ACloseDuringATableExportEndsTheExportFirstThenClosesTheFrame)
{
    // The first pass closes the fixture's frame, so the second makes a new one.
    for (const bool terminate : {false, true}) {
        SCOPED_TRACE(terminate ? "SIGTERM" : "the window's close");
        if (terminate) {
            m_frame = std::make_unique<CMainFrame>();
            ASSERT_EQ(m_frame->OnCreate(), 0);
        }
        m_frame->show();
        // Turns null when the view is destroyed, so the reader can test it without touching a view
        // that is gone.
        const QPointer<CKEMView> view = ShowView(CKEMLocationView_Plane::kClassName);
        ASSERT_FALSE(view.isNull());
        const std::filesystem::path tables = m_home.Path() / "tables";
        std::filesystem::create_directories(tables);
        const std::filesystem::path table = tables / "table.xls";
        std::ofstream(table) << "the earlier table";
        // Listed with the earlier table already there, so any extra file left by the export would
        // show as a difference.
        const auto names = tarq_test::FolderNames(tables);
        constexpr size_t kRows = 300000;
        const LocatedEventRow row{1.0, 2.0, 0.0, {LocateHit{7, 1, 10.0, 10.0}, LocateHit{8, 2, 20.0, 20.0}}};
        bool viewThroughout = true;
        size_t read = 0;
        const auto reader = [&](size_t first, size_t count, std::vector<LocatedEventRow>& out) {
            // Noted before the early return, so a view that went during the export is remembered
            // even though the reader then gives up.
            viewThroughout = viewThroughout && !view.isNull();
            if (view.isNull())
                return false;
            // 39,000 of 300,000 rows is 13 percent. The block holding that row sets off a timer of
            // 0 ms, so the close does not run inside the reader but when the export next lets
            // events through.
            if (first <= 39000 && 39000 < first + count)
                QTimer::singleShot(0, m_frame.get(), [this, terminate] {
                    if (terminate)
                        m_frame->OnTerminateRequest();
                    else
                        m_frame->close();
                });
            out.assign(count, row);
            // Ends up as the number of rows asked for; below kRows it shows that the export
            // stopped early instead of finishing before the close.
            read = first + count;
            return true;
        };
        const size_t asked = m_host.questions().size();
        m_host.answerFile(QString::fromStdString(table.string()));
        // False because the export was broken off. When it returns, the frame's close may still be
        // to come, so that is waited for further down.
        EXPECT_FALSE(ExportLocationTable(kRows, reader, view.data()));
        EXPECT_TRUE(viewThroughout) << "the view went while its table was read";
        EXPECT_LT(read, kRows);
        // The close must not have asked anything of its own while the export was running.
        EXPECT_EQ(m_host.questions().size(), asked + 1) << "the save dialog only";
        EXPECT_TRUE(tarq_test::ReadFile(table) == "the earlier table") << "the earlier table as it was";
        EXPECT_EQ(tarq_test::FolderNames(tables), names);
        EXPECT_TRUE(WaitFor([&] { return !m_frame->isVisible(); })) << "the frame closed afterwards";
        // The view is destroyed in the course of the close, though m_frame still holds the frame.
        EXPECT_TRUE(view.isNull());
    }
}

// Asks only whether a handler is registered and runs none, so no view or dialog is needed here.
TEST_F(LocationCommandsTest, EveryLocationCommandOfTheRibbonHasAHandler)
{
    for (int id : {33001, 33002, 33003, 33004, 33005, 33021, 33036, 33028, 33029, 33030, 33031, 33032, 33033, 33037,
                   33025, 33077, 504})
        EXPECT_TRUE(m_frame->router().hasHandler(id)) << id;
}

} // namespace
