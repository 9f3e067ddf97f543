// The location commands of the frame on real location views: the set-up panels' Apply, the
// sensor-position dialog, the location parameters and the option sheets.
#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <memory>

#include "KEMDialog/OptionPage.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "LocationView/LocationCalibration.h"
#include "LocationView/LocationView.h"
#include "LocationView/SensorLocateDlg.h"
#include "ReplayFrameFixture.h"
#include "UiKit/Ribbon.h"
#include "UiKit/RibbonElements.h"

using namespace replay_frame_test;

namespace {

class LocationCommandsTest : public ReplayFrameTest {
protected:
    void SetUp() override
    {
        ReplayFrameTest::SetUp();
        RegisterLocationViewClasses();
    }
    // The active group shows one view of that class, selected, with its set-up panel.
    CKEMLocationView_Cube* Show(const char* className)
    {
        CKEMViewSplitter* top = m_frame->viewGroups()->GetActiveGroup()->TopSplitter();
        EXPECT_TRUE(top->ReplacePane(0, 0, className));
        auto* view = dynamic_cast<CKEMLocationView_Cube*>(top->ChildAt(0, 0));
        EXPECT_NE(view, nullptr);
        top->SetSelected(view, 1);
        m_frame->OnRefreshContextRibbon();
        return view;
    }
    void Type(int id, const char* text)
    {
        auto* edit = m_frame->ribbon()->find<ui::RibbonEdit>(id, false);
        ASSERT_NE(edit, nullptr) << id;
        edit->setEditText(QString::fromUtf8(text));
    }
    std::vector<int32_t> Options(CKEMLocationView_Cube* view)
    {
        int32_t o[16] = {};
        int which = 0;
        view->GetOptions(o, which);
        return std::vector<int32_t>(o, o + which);
    }
    int Messages() const
    {
        int n = 0;
        for (const auto& q : m_host.questions())
            n += q.kind == ui::ScriptedHost::Kind::Message ? 1 : 0;
        return n;
    }
};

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
    EXPECT_EQ(Options(cube), (std::vector<int32_t>{1200, 900, 600, 6}));
    ASSERT_EQ(Messages(), 1);
    EXPECT_EQ(m_host.questions().back().text, ui::str(107));

    CKEMLocationView_Cube* solid = Show(CKEMLocationView_SolidCylinder::kClassName);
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
    EXPECT_EQ(Messages(), 1);
}

TEST_F(LocationCommandsTest, LineApplyRefusesTooFewSensorsPerRowBeforeLookingAtTheView)
{
    Show(CKEMLocationView_Cube::kClassName);
    // The line panel is not shown: its controls stand on a panel of their own.
    ui::RibbonCategory* category = m_frame->ribbon()->category(0);
    ui::RibbonPanel* panel = category->addPanel(QStringLiteral("line"));
    auto* range = panel->add(new ui::RibbonEdit(32834, 60));
    auto* sensors = panel->add(new ui::RibbonEdit(32833, 60));
    auto* rows = panel->add(new ui::RibbonComboBox(645, false, 50));
    for (const char* text : {"1", "2", "3", "4"})
        rows->addItem(QString::fromLatin1(text));
    panel->add(new ui::RibbonCheckBox(646, QStringLiteral("continuous")));
    range->setEditText(QStringLiteral("5000"));
    const struct {
        const char* count;
        int rowIndex;
        bool refused;
    } cases[] = {{"5", 2, true}, {"1", 0, true}, {"6", 2, false}, {"2", 0, false}};
    for (const auto& c : cases) {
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

TEST_F(LocationCommandsTest, SensorDialogEditsTheTableOfItsKindOnly)
{
    CKEMLocationView_Cube* cube = Show(CKEMLocationView_Cube::kClassName);
    const LocationGeometry before = cube->Geometry();
    int mode = -1;
    size_t shown = 0;
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CKEMSensorLocateDlg&>(d);
        mode = dialog.m_mode;
        shown = dialog.m_rows.size();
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
    EXPECT_EQ(after.Placements[0].x, 123.5);
    EXPECT_EQ(after.Placements[3].id, before.Placements[3].id);
    EXPECT_EQ(after.Placements[4].id, 0);

    // Cancel writes nothing; the solid cylinder's and the any-kind command on the cube: the
    // any-kind one opens the cube's dialog, the other nothing.
    m_host.answerDialog([](QDialog& d) {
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

TEST_F(LocationCommandsTest, ParameterEditsAndOptionSheetsReachTheViewsFilter)
{
    CKEMLocationView_Cube* cube = Show(CKEMLocationView_Cube::kClassName);
    ui::RibbonPanel* panel = m_frame->ribbon()->category(0)->addPanel(QStringLiteral("parameters"));
    const struct {
        int id;
        const char* text;
    } edits[] = {{33063, "4.5"}, {33064, "2.5"}, {33065, "4"}, {33066, "6"}, {33067, "800"}, {33068, "1200"}};
    for (const auto& e : edits) {
        panel->add(new ui::RibbonEdit(e.id, 60))->setEditText(QString::fromLatin1(e.text));
        ASSERT_TRUE(Run(e.id));
    }
    const HitEventFilter& f = cube->ParamFilter();
    EXPECT_FLOAT_EQ(f.SoundVelocity, 4.5f);
    EXPECT_FLOAT_EQ(f.AmpAllowance, 2.5f);
    EXPECT_EQ(f.MinSensorCount, 4);
    EXPECT_EQ(f.MaxSensorCount, 6);
    EXPECT_EQ(f.EDT, 800);
    EXPECT_EQ(f.ELT, 1200);
    EXPECT_EQ(kemdialog::SelectedViewFilter(), &cube->ParamFilter());

    // The parameter filter sheet edits the view's filter; on OK the view re-applies it.
    g_nFilterTarget = 2;
    const double window = cube->TimeWindow();
    m_host.answerDialog([](QDialog&) { return ui::IdCancel; });
    ASSERT_TRUE(Run(33025));
    EXPECT_EQ(g_nFilterTarget, 0);
    EXPECT_EQ(cube->TimeWindow(), window) << "cancelled";
    m_host.answerDialog([](QDialog&) { return ui::IdOk; });
    ASSERT_TRUE(Run(33077));
    EXPECT_NEAR(cube->TimeWindow(), std::min(std::sqrt(3.0) * 1000.0 / 4.5 * 1.2, 800.0), 1e-3);
}

TEST_F(LocationCommandsTest, CalibrateActsOnlyOnTheCalibratingKinds)
{
    Show(CKEMLocationView_Cube::kClassName);
    int made = 0;
    SetCalibrationDialogFactory([&made](int) -> std::unique_ptr<IVelocityCalibrationDialog> {
        ++made;
        return nullptr;
    });
    ASSERT_TRUE(Run(33069));
    SetCalibrationDialogFactory({});
    EXPECT_EQ(made, 0);
}

TEST_F(LocationCommandsTest, EveryLocationCommandOfTheRibbonHasAHandler)
{
    for (int id : {33001, 33002, 33003, 33004, 33005, 33021, 33036, 33028, 33029, 33030, 33031, 33032, 33033, 33037,
                   33025, 33077, 504})
        EXPECT_TRUE(m_frame->router().hasHandler(id)) << id;
}

} // namespace
