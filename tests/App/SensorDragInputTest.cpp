// A tank-floor sensor dragged with the middle button on a real X screen (xdotool), then the
// frame's Set Sensor with its dialog answered by a real click on OK: the dialog shows the arc
// where the sensor now stands, OK moves nothing, and the saved X, Y and angle agree, also in
// the view that reads them back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <tinyxml.h>

#include "App/MainFrame.h"
#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "LocationView/PlaneViews.h"
#include "LocationView/SensorLocateDlg.h"
#include "support/TempFolder.h"
#include "support/XInput.h"
#include "UiKit/Dialog.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

class SensorDragInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("TARQ_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        // The graph reads its font and textures from the program folder.
        fs::create_directory_symlink(fs::path(bin) / "media", m_home.Path() / "media");
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        g_LanguageIndex.store(0);
        g_SystemConfig.LangID = 4;
        IniCache::Load((m_home.Path() / "Config.Ini").string());
        RegisterLocationViewClasses();
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        m_frame->setGeometry(0, 0, 1280, 1024);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    }
    void TearDown() override
    {
        m_frame.reset();
        ::unsetenv("TARQ_HOME");
    }

    CKEMLocationView_TankFloor* ShowTankFloor()
    {
        CKEMViewSplitter* top = m_frame->viewGroups()->GetActiveGroup()->TopSplitter();
        EXPECT_TRUE(top->ReplacePane(0, 0, CKEMLocationView_TankFloor::kClassName));
        auto* view = dynamic_cast<CKEMLocationView_TankFloor*>(top->ChildAt(0, 0));
        EXPECT_NE(view, nullptr);
        top->SetSelected(view, 1);
        m_frame->OnRefreshContextRibbon();
        return view;
    }

    // Set Sensor from the frame; the dialog's arc of row `row` as the grid shows it, then a
    // real click on OK.
    QString SetSensorClickingOk(int row)
    {
        QString shown;
        QPointer<CKEMSensorLocateDlg> seen;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CKEMSensorLocateDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr || seen == dialog || !dialog->isVisible() || !dialog->isActiveWindow())
                return;
            seen = dialog;
            shown = QString::fromStdString(dialog->Grid()->GetCellText(GridCell{1, row}));
            const QWidget* ok = ui::findControl(dialog, ui::IdOk);
            if (ok != nullptr)
                tarq_test::ClickAt(ok, ok->rect().center());
        });
        probe.start(50);
        EXPECT_TRUE(m_frame->router().execute(33032));
        return shown;
    }

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ForwardingHost m_realDialogs;
    ui::ScopedHost m_scopedHost{m_realDialogs};
    std::unique_ptr<CMainFrame> m_frame;
};

// Where each sensor's number stands on the graph, by id, in the graph widget's pixels.
std::map<int, QPointF> SensorNumbers(const CKEMLocationGraphDraw& graph)
{
    std::map<int, QPointF> at;
    for (const GraphTextBox& box : graph.GetTextBoxes()) {
        if (box.TickLabel)
            continue;
        bool number = false;
        const int id = QString::fromStdWString(box.Text).toInt(&number);
        if (number)
            at[id] = QPointF(box.Left + box.Width / 2.0, box.Top + box.Height / 2.0);
    }
    return at;
}

// The read-out line of the mouse position on the floor, as the last frame drew it.
std::wstring Readout(const CKEMLocationGraphDraw& graph)
{
    for (const GraphTextBox& box : graph.GetTextBoxes())
        if (!box.TickLabel && box.Text.rfind(L"X:", 0) == 0)
            return box.Text;
    return {};
}

TEST_F(SensorDragInput, ADraggedTankFloorSensorIsShownWhereItStandsAndStaysThroughOkAndARestart)
{
    CKEMLocationView_TankFloor* view = ShowTankFloor();
    ASSERT_NE(view, nullptr);
    CLocationGraphWidget* widget = view->GraphWidget();
    ASSERT_NE(widget, nullptr);
    // Five sensors on the 1000 mm floor, 72 degrees apart; each number is written on its marker.
    const LocationGeometry before = view->Geometry();
    const int first = before.Placements[0].id, second = before.Placements[1].id;
    std::map<int, QPointF> numbers;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        numbers = SensorNumbers(*view->Graph());
        return numbers.size() == 5u;
    }, 20000));
    ASSERT_EQ(numbers.count(first) + numbers.count(second), 2u);

    // The camera looks straight down on the floor: the picture is the floor turned and scaled.
    // Its centre is the middle of the five markers; the markers of 0 and 72 degrees give the
    // directions of the floor's axes on the screen.
    QPointF centre;
    for (const auto& [id, p] : numbers)
        centre += p / 5.0;
    const QPointF u0 = numbers[first] - centre, u72 = numbers[second] - centre;
    const QPointF ax = u0 / 500.0;
    const QPointF ay = (u72 - std::cos(2 * kPi / 5) * u0) / (500.0 * std::sin(2 * kPi / 5));
    // The drop: 400 mm from the centre at 100 degrees, inside the rim.
    const double to = 100.0 * kPi / 180.0;
    const QPointF drop = centre + ax * (400.0 * std::cos(to)) + ay * (400.0 * std::sin(to));

    // Onto the marker (the motion selects it, and the read-out follows it), the middle button
    // down, to the drop, up.
    const std::wstring readoutBefore = Readout(*view->Graph());
    tarq_test::Xdo(tarq_test::MoveTo(widget, numbers[second].toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Readout(*view->Graph()) != readoutBefore; }, 20000));
    tarq_test::Xdo(QStringList{QStringLiteral("mousedown"), QStringLiteral("2")});
    tarq_test::Xdo(tarq_test::MoveTo(widget, ((numbers[second] + drop) / 2).toPoint()));
    tarq_test::Xdo(tarq_test::MoveTo(widget, drop.toPoint()));
    tarq_test::Xdo(QStringList{QStringLiteral("mouseup"), QStringLiteral("2")});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const SensorPlacement p = view->Geometry().Placements[1];
        return std::hypot(p.x - before.Placements[1].x, p.y - before.Placements[1].y) > 100.0;
    }, 20000)) << "the sensor was not dragged";
    const SensorPlacement dropped = view->Geometry().Placements[1];
    // Within a pixel or two of the drop: about 2.5 mm a pixel at this size.
    EXPECT_NEAR(std::atan2(dropped.y, dropped.x), to, 0.015);

    // Set Sensor shows the arc of 100 degrees round the 500 mm rim, 872.7 mm, not the 628.3 mm
    // of 72 degrees.
    const QString shown = SetSensorClickingOk(1);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_NEAR(shown.toDouble(), 872.66, 8.0) << shown.toStdString();
    // OK with nothing typed moves nothing.
    const LocationGeometry after = view->Geometry();
    EXPECT_EQ(after.Placements[1].x, dropped.x);
    EXPECT_EQ(after.Placements[1].y, dropped.y);
    EXPECT_EQ(after.Placements[0].x, before.Placements[0].x);
    EXPECT_NEAR(view->SensorAngle(1), std::atan2(dropped.y, dropped.x), 1e-12);

    // Saved: X and Y cut to whole millimetres, and the angle of the same direction.
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    const TiXmlElement* sensor =
        saved.FirstChildElement("Location")->FirstChildElement("Sensor")->NextSiblingElement("Sensor");
    ASSERT_NE(sensor, nullptr);
    const double x = std::atof(sensor->Attribute("SensorX")), y = std::atof(sensor->Attribute("SensorY"));
    EXPECT_EQ(x, std::trunc(dropped.x));
    EXPECT_EQ(y, std::trunc(dropped.y));
    EXPECT_NEAR(std::atof(sensor->Attribute("SensorAngle")), std::atan2(y, x), 0.005);

    // Read back by a view as a restart does: the same arc in the dialog, and OK moves nothing.
    CKEMLocationView_TankFloor* restarted = ShowTankFloor();
    ASSERT_NE(restarted, nullptr);
    restarted->LoadSettings(&saved);
    EXPECT_EQ(restarted->SensorAngle(1), std::atof(sensor->Attribute("SensorAngle")));
    const QString again = SetSensorClickingOk(1);
    EXPECT_EQ(again, shown);
    EXPECT_EQ(restarted->Geometry().Placements[1].x, x);
    EXPECT_EQ(restarted->Geometry().Placements[1].y, y);
}

} // namespace
