// Sensors dragged with the middle button on a real X screen (xdotool), then the frame's Set
// Sensor with its dialog answered by a real click on OK: the dialog shows where the sensor now
// stands, OK moves nothing, also with its cells opened and left as they show, and the saved
// coordinates agree, also in the view that reads them back. On a cylinder a dragged sensor
// stays on the vessel.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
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
#include "LocationView/CylinderSurfView.h"
#include "LocationView/LocationView.h"
#include "LocationView/PlaneViews.h"
#include "LocationView/SphereView.h"
#include "LocationView/SensorLocateDlg.h"
#include "support/TempFolder.h"
#include "support/XInput.h"
#include "UiKit/Dialog.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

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

    template <class View>
    View* ShowView()
    {
        CKEMViewSplitter* top = m_frame->viewGroups()->GetActiveGroup()->TopSplitter();
        EXPECT_TRUE(top->ReplacePane(0, 0, View::kClassName));
        auto* view = dynamic_cast<View*>(top->ChildAt(0, 0));
        EXPECT_NE(view, nullptr);
        top->SetSelected(view, 1);
        m_frame->OnRefreshContextRibbon();
        return view;
    }
    CKEMLocationView_TankFloor* ShowTankFloor() { return ShowView<CKEMLocationView_TankFloor>(); }

    // Set Sensor from the frame (the command of the view's kind); the dialog's first two
    // coordinates of row `row` as the grid shows them, then a real click on OK. With openCells,
    // each coordinate cell of the row shown is first opened with a double click and left as it
    // shows.
    // channel, when given, is typed into the row's channel cell before OK.
    QStringList SetSensorClickingOk(int row, int command = 33032, bool openCells = false,
                                    const QString& channel = QString())
    {
        QStringList shown;
        QPointer<CKEMSensorLocateDlg> seen;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CKEMSensorLocateDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr || seen == dialog || !dialog->isVisible() || !dialog->isActiveWindow())
                return;
            seen = dialog;
            for (int column : {1, 2})
                shown << QString::fromStdString(dialog->Grid()->GetCellText(GridCell{column, row}));
            CVirtualGridWidget* grid = dialog->Grid();
            for (int column = 1; openCells && column <= 3; ++column) {
                if (!CKEMSensorLocateDlg::ColumnShown(dialog->m_mode, column))
                    continue;
                const QString text = QString::fromStdString(grid->GetCellText(GridCell{column, row}));
                tarq_test::DoubleClickAt(grid->viewport(), ToQRect(grid->GetCellRect(GridCell{column, row})).center());
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    return grid->GetEditing() && grid->GetEditCell() == GridCell{column, row} && grid->Editor() &&
                           grid->Editor()->isVisible() && grid->Editor()->text() == text;
                }, 20000)) << "cell " << column << " not opened";
            }
            if (!channel.isEmpty()) {
                tarq_test::DoubleClickAt(grid->viewport(), ToQRect(grid->GetCellRect(GridCell{0, row})).center());
                EXPECT_TRUE(QTest::qWaitFor([&] {
                    return grid->GetEditing() && grid->GetEditCell() == GridCell{0, row} && grid->Editor() &&
                           grid->Editor()->isVisible();
                }, 20000)) << "channel cell not opened";
                if (grid->Editor() != nullptr) {
                    QTest::keyClick(grid->Editor(), Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClicks(grid->Editor(), channel);
                    QTest::keyClick(grid->Editor(), Qt::Key_Return);
                }
            }
            const QWidget* ok = ui::findControl(dialog, ui::IdOk);
            if (ok != nullptr)
                tarq_test::ClickAt(ok, ok->rect().center());
        });
        probe.start(50);
        EXPECT_TRUE(m_frame->router().execute(command));
        return shown;
    }

    // Onto the marker of the sensor at `from` (the motion selects it), the middle button
    // down, halfway, to `to`, up.
    void DragWithMiddleButton(CLocationGraphWidget* widget, CKEMLocationGraphDraw& graph, int sensor, QPointF from,
                              QPointF to);

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ForwardingHost m_realDialogs;
    ui::ScopedHost m_scopedHost{m_realDialogs};
    std::unique_ptr<CMainFrame> m_frame;
};

// The graph widget's pixel that shows a point of the scene, as the camera stands now.
QPointF ScreenOf(CKEMLocationGraphDraw& graph, double x, double y, double z)
{
    int32_t px = 0, py = 0;
    EXPECT_TRUE(graph.ScreenPointOf({x, y, z}, px, py));
    return QPointF(px, py);
}

// Waits until the camera stands: the pixel of a scene point keeps its place over a few polls.
bool CameraStands(CKEMLocationGraphDraw& graph, double x, double y, double z)
{
    QPointF last(-1e9, -1e9);
    int same = 0;
    return QTest::qWaitFor([&] {
        int32_t px = 0, py = 0;
        if (!graph.ScreenPointOf({x, y, z}, px, py))
            return false;
        const QPointF now(px, py);
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 4;
    }, 20000);
}

void SensorDragInput::DragWithMiddleButton(CLocationGraphWidget* widget, CKEMLocationGraphDraw& graph, int sensor,
                                           QPointF from, QPointF to)
{
    tarq_test::Xdo(tarq_test::MoveTo(widget, from.toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.SelectedSensorId() == sensor; }, 20000))
        << "the mouse is not on sensor " << sensor;
    // The graph takes each event as the widget gets it: once the release has come, so has
    // the whole drag.
    struct ReleaseSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::MiddleButton)
                seen = true;
            return false;
        }
    } release;
    widget->installEventFilter(&release);
    tarq_test::Xdo(QStringList{QStringLiteral("mousedown"), QStringLiteral("2")});
    tarq_test::Xdo(tarq_test::MoveTo(widget, ((from + to) / 2).toPoint()));
    tarq_test::Xdo(tarq_test::MoveTo(widget, to.toPoint()));
    tarq_test::Xdo(QStringList{QStringLiteral("mouseup"), QStringLiteral("2")});
    const bool released = QTest::qWaitFor([&] { return release.seen; }, 20000);
    widget->removeEventFilter(&release);
    ASSERT_TRUE(released) << "the drag's release did not come";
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

    ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, *view->Graph(), second, numbers[second], drop));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const SensorPlacement p = view->Geometry().Placements[1];
        return std::hypot(p.x - before.Placements[1].x, p.y - before.Placements[1].y) > 100.0;
    }, 20000)) << "the sensor was not dragged";
    const SensorPlacement dropped = view->Geometry().Placements[1];
    // Within a pixel or two of the drop: about 2.5 mm a pixel at this size.
    EXPECT_NEAR(std::atan2(dropped.y, dropped.x), to, 0.015);

    // Set Sensor shows the arc of 100 degrees round the 500 mm rim, 872.7 mm, not the 628.3 mm
    // of 72 degrees.
    const QString shown = SetSensorClickingOk(1).value(0);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_NEAR(shown.toDouble(), 872.66, 8.0) << shown.toStdString();
    // OK with nothing typed moves nothing.
    const LocationGeometry after = view->Geometry();
    EXPECT_EQ(after.Placements[1].x, dropped.x);
    EXPECT_EQ(after.Placements[1].y, dropped.y);
    EXPECT_EQ(after.Placements[0].x, before.Placements[0].x);
    EXPECT_NEAR(view->SensorAngle(1), std::atan2(dropped.y, dropped.x), 1e-12);
    // The arc cell opened ("872.7") and left as it shows, then OK: the sensor stays inside the
    // rim where it was dropped.
    EXPECT_EQ(SetSensorClickingOk(1, 33032, true).value(0), shown);
    EXPECT_EQ(view->Geometry().Placements[1].x, dropped.x);
    EXPECT_EQ(view->Geometry().Placements[1].y, dropped.y);
    EXPECT_NEAR(view->SensorAngle(1), std::atan2(dropped.y, dropped.x), 1e-12);
    // Only its channel typed over, then OK: the sensor takes the channel where it stands.
    const int renamed = second + 10;
    EXPECT_EQ(SetSensorClickingOk(1, 33032, false, QString::number(renamed)).value(0), shown);
    EXPECT_EQ(view->Geometry().Placements[1].id, renamed);
    EXPECT_EQ(view->Geometry().Placements[1].x, dropped.x);
    EXPECT_EQ(view->Geometry().Placements[1].y, dropped.y);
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
    const QString again = SetSensorClickingOk(1).value(0);
    EXPECT_EQ(again, shown);
    EXPECT_EQ(restarted->Geometry().Placements[1].x, x);
    EXPECT_EQ(restarted->Geometry().Placements[1].y, y);
}

// The default vessel stands 1500 mm wide and 1500 mm long with a head at each end; the camera
// looks at the middle of its axis from +y. The sensor of the upper ring at 90 degrees, at
// (0, 750, 1500), faces it; dragged down the shell to (0, 750, 750), it stays on the shell.
TEST_F(SensorDragInput, ADraggedCylinderSensorStaysOnTheShellAndSetSensorShowsWhereItStands)
{
    auto* view = ShowView<CKEMLocationView_Cylinder>();
    ASSERT_NE(view, nullptr);
    CLocationGraphWidget* widget = view->GraphWidget();
    ASSERT_NE(widget, nullptr);
    const CylinderSurfGeometry before = view->Vessel();
    const SensorPlacement facing = before.Sensors[2];
    ASSERT_NEAR(facing.x, 0.0, 1e-9);
    ASSERT_EQ(facing.y, 750.0);
    ASSERT_EQ(facing.z, 1500.0);

    // Once the camera stands, from the marker to where the graph shows (0, 750, 750).
    CKEMLocationGraphDraw& graph = *view->Graph();
    QPointF from, to;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        from = ScreenOf(graph, facing.x, facing.y, facing.z);
        to = ScreenOf(graph, 0.0, 750.0, 750.0);
        return widget->rect().contains(from.toPoint()) && widget->rect().contains(to.toPoint()) && from.y() < to.y();
    }, 20000));
    ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, graph, facing.id, from, to));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const SensorPlacement p = view->Vessel().Sensors[2];
        return std::hypot(p.x - facing.x, p.y - facing.y, p.z - facing.z) > 100.0;
    }, 20000)) << "the sensor was not dragged";
    const SensorPlacement dropped = view->Vessel().Sensors[2];
    // On the shell, within a pixel or two (about 3 mm a pixel there) of (0, 750, 750).
    EXPECT_NEAR(std::hypot(dropped.x, dropped.y), 750.0, 1e-6) << dropped.x << ", " << dropped.y;
    EXPECT_NEAR(dropped.x, 0.0, 8.0);
    EXPECT_NEAR(dropped.z, 750.0, 8.0);

    // Unrolled: the arc 750 x pi / 2 = 1178.1 from the seam, and 750 above the shell's lower
    // edge, which lies a quarter turn of the head, 1500 x pi / 4 = 1178.1, up the map: 1928.1.
    const QStringList shown = SetSensorClickingOk(2, 33037);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NEAR(shown[0].toDouble(), 1178.1, 8.0) << shown[0].toStdString();
    EXPECT_NEAR(shown[1].toDouble(), 1928.1, 8.0) << shown[1].toStdString();
    // OK with nothing typed moves nothing.
    const CylinderSurfGeometry after = view->Vessel();
    EXPECT_EQ(after.Sensors[2].x, dropped.x);
    EXPECT_EQ(after.Sensors[2].y, dropped.y);
    EXPECT_EQ(after.Sensors[2].z, dropped.z);
    EXPECT_EQ(after.Sensors[0].x, before.Sensors[0].x);
}

// The sphere of 6203.5 mm: the equator's sensor at longitude 75 degrees is dragged to the
// surface point of longitude 90 and colatitude 90 degrees. The drag writes its angles only: the
// projection's X and Y, saved beside them, stay as they were read.
TEST_F(SensorDragInput, ADraggedSphereSensorIsShownAtItsNewAnglesAndKeepsItsProjection)
{
    auto* view = ShowView<CKEMLocationView_Sphere>();
    ASSERT_NE(view, nullptr);
    CLocationGraphWidget* widget = view->GraphWidget();
    ASSERT_NE(widget, nullptr);
    const SphereGeometry before = view->Sphere();
    const SphereSensor facing = before.Sensors[7];
    ASSERT_NEAR(facing.longitude, 75.0 * kPi / 180.0, 1e-9);
    ASSERT_NEAR(facing.colatitude, kPi / 2, 1e-9);
    ASSERT_EQ(facing.X, -11369); // trunc(6203.5 x (75 - 180) degrees - 0.5)
    ASSERT_EQ(facing.Y, 0);

    // The arrow stands one marker size, 294 mm, out of the surface. Once the camera stands,
    // from the arrow to where the graph shows the surface point (0, 6203.5, 0).
    CKEMLocationGraphDraw& graph = *view->Graph();
    const double out = 6203.5 + 294.0, lon = facing.longitude;
    QPointF from, to;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        from = ScreenOf(graph, out * std::cos(lon), out * std::sin(lon), 0.0);
        to = ScreenOf(graph, 0.0, 6203.5, 0.0);
        return widget->rect().contains(from.toPoint()) && widget->rect().contains(to.toPoint());
    }, 20000));
    ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, graph, facing.id, from, to));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::fabs(view->Sphere().Sensors[7].longitude - facing.longitude) > 0.1;
    }, 20000)) << "the sensor was not dragged";
    const SphereSensor dropped = view->Sphere().Sensors[7];
    // Within a pixel or two: about 16 mm, 0.003 rad, a pixel on the near side of the sphere.
    EXPECT_NEAR(dropped.longitude, kPi / 2, 0.006);
    EXPECT_NEAR(dropped.colatitude, kPi / 2, 0.006);
    EXPECT_EQ(dropped.X, facing.X);
    EXPECT_EQ(dropped.Y, facing.Y);
    EXPECT_EQ(dropped.ring, facing.ring);

    // Set Sensor shows the new angles in degrees; OK with nothing typed moves nothing.
    const QStringList shown = SetSensorClickingOk(7, 33031);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NEAR(shown[0].toDouble(), 90.0, 0.4) << shown[0].toStdString();
    EXPECT_NEAR(shown[1].toDouble(), 90.0, 0.4) << shown[1].toStdString();
    // Both angle cells opened and left as they show, then OK: the sensor stays where it was
    // dropped.
    EXPECT_EQ(SetSensorClickingOk(7, 33031, true), shown);
    const SphereGeometry after = view->Sphere();
    EXPECT_EQ(after.Sensors[7].longitude, dropped.longitude);
    EXPECT_EQ(after.Sensors[7].colatitude, dropped.colatitude);
    EXPECT_EQ(after.Sensors[7].X, facing.X);
    EXPECT_EQ(after.Sensors[7].Y, facing.Y);
    EXPECT_EQ(after.Sensors[0].longitude, before.Sensors[0].longitude);
}

// The solid cylinder's sensors stand on its shell, as its Set Sensor shows them (an arc and a
// height); the camera looks at the middle of its axis from +y. A sensor facing it, at
// (0, r, z), dragged to the shell's point (0, r, h / 2) halfway up, stays on the shell.
TEST_F(SensorDragInput, ADraggedSolidCylinderSensorStaysOnTheShell)
{
    auto* view = ShowView<CKEMLocationView_SolidCylinder>();
    ASSERT_NE(view, nullptr);
    CLocationGraphWidget* widget = view->GraphWidget();
    ASSERT_NE(widget, nullptr);
    const LocationGeometry before = view->Geometry();
    const double r = before.XLen / 2.0, h = before.ZLen;
    int i = -1;
    for (int k = 0; k < kMaxSensorPlacements && before.Placements[k].id >= 1; ++k)
        if (std::fabs(before.Placements[k].y - r) < 1e-6 && before.Placements[k].z > h / 2)
            i = k;
    ASSERT_GE(i, 0) << "no sensor faces the camera on the upper rim";
    const SensorPlacement facing = before.Placements[i];

    CKEMLocationGraphDraw& graph = *view->Graph();
    QPointF from, to;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        from = ScreenOf(graph, facing.x, facing.y, facing.z);
        to = ScreenOf(graph, 0.0, r, h / 2);
        return widget->rect().contains(from.toPoint()) && widget->rect().contains(to.toPoint()) && from.y() < to.y();
    }, 20000));
    ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, graph, facing.id, from, to));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const SensorPlacement p = view->Geometry().Placements[i];
        return std::fabs(p.z - facing.z) > h / 10;
    }, 20000)) << "the sensor was not dragged";
    const SensorPlacement dropped = view->Geometry().Placements[i];
    EXPECT_NEAR(std::hypot(dropped.x, dropped.y), r, 1e-6) << dropped.x << ", " << dropped.y;
    EXPECT_NEAR(dropped.x, 0.0, 8.0);
    EXPECT_NEAR(dropped.z, h / 2, 8.0);

    // The arc a quarter turn round, r x pi / 2, and the height h / 2; OK moves nothing.
    const QStringList shown = SetSensorClickingOk(i, 33033);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NEAR(shown[0].toDouble(), r * kPi / 2, 8.0) << shown[0].toStdString();
    EXPECT_NEAR(shown[1].toDouble(), h / 2, 8.0) << shown[1].toStdString();
    const LocationGeometry after = view->Geometry();
    EXPECT_EQ(after.Placements[i].x, dropped.x);
    EXPECT_EQ(after.Placements[i].y, dropped.y);
    EXPECT_EQ(after.Placements[i].z, dropped.z);

    // Saved and read back as a restart does: on the shell still, and shown the same.
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    auto* restarted = ShowView<CKEMLocationView_SolidCylinder>();
    ASSERT_NE(restarted, nullptr);
    restarted->LoadSettings(&saved);
    const SensorPlacement loaded = restarted->Geometry().Placements[i];
    EXPECT_NEAR(std::hypot(loaded.x, loaded.y), r, 1.0);
    EXPECT_NEAR(loaded.z, dropped.z, 1.0);
    const QStringList again = SetSensorClickingOk(i, 33033, true);
    ASSERT_EQ(again.size(), 2);
    EXPECT_NEAR(again[0].toDouble(), shown[0].toDouble(), 1.0);
    EXPECT_NEAR(again[1].toDouble(), shown[1].toDouble(), 1.0);
    EXPECT_EQ(restarted->Geometry().Placements[i].x, loaded.x);
    EXPECT_EQ(restarted->Geometry().Placements[i].z, loaded.z);
}


// The plate of 1000 x 1000 mm and the box of 1000 mm: a corner sensor dragged to a point of its
// face is shown there by Set Sensor, and OK with nothing typed moves nothing.
TEST_F(SensorDragInput, ADraggedPlateOrBoxSensorIsShownWhereItStandsAndOkMovesNothing)
{
    struct Case {
        bool plate;
        int command;
    };
    for (const Case c : {Case{true, 33028}, Case{false, 33030}}) {
        SCOPED_TRACE(c.plate ? "plate" : "box");
        CKEMLocationView_Cube* view = c.plate ? static_cast<CKEMLocationView_Cube*>(ShowView<CKEMLocationView_Plane>())
                                              : ShowView<CKEMLocationView_Cube>();
        ASSERT_NE(view, nullptr);
        CLocationGraphWidget* widget = view->GraphWidget();
        ASSERT_NE(widget, nullptr);
        const LocationGeometry before = view->Geometry();
        int i = -1;
        for (int k = 0; k < kMaxSensorPlacements && before.Placements[k].id >= 1 && i < 0; ++k)
            if (before.Placements[k].x == 0 && before.Placements[k].y == 0 &&
                (c.plate || before.Placements[k].z == before.ZLen))
                i = k;
        ASSERT_GE(i, 0);
        const SensorPlacement corner = before.Placements[i];
        // The plate's marker stands 0.3 marker out of the plate, towards the camera.
        const double markerZ = c.plate ? -0.3 * view->Graph()->GetMarkerSize() : corner.z;
        const double toX = 300, toY = 600, toZ = c.plate ? 0.0 : before.ZLen;
        CKEMLocationGraphDraw& graph = *view->Graph();
        ASSERT_TRUE(CameraStands(graph, toX, toY, toZ));
        QPointF from, to;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            from = ScreenOf(graph, corner.x, corner.y, markerZ);
            to = ScreenOf(graph, toX, toY, toZ);
            return widget->rect().contains(from.toPoint()) && widget->rect().contains(to.toPoint()) &&
                   std::hypot(from.x() - to.x(), from.y() - to.y()) > 50;
        }, 20000));
        // A hair inside the corner, where the marker is hit.
        from += (to - from) * (4.0 / std::hypot(from.x() - to.x(), from.y() - to.y()));
        ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, graph, corner.id, from, to));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const SensorPlacement p = view->Geometry().Placements[i];
            return std::hypot(p.x - corner.x, p.y - corner.y) > 200.0;
        }, 20000)) << "the sensor was not dragged";
        const SensorPlacement dropped = view->Geometry().Placements[i];
        EXPECT_NEAR(dropped.x, toX, 10.0);
        EXPECT_NEAR(dropped.y, toY, 10.0);

        const QStringList shown = SetSensorClickingOk(i, c.command);
        ASSERT_EQ(shown.size(), 2);
        EXPECT_NEAR(shown[0].toDouble(), dropped.x, 0.05) << shown[0].toStdString();
        EXPECT_NEAR(shown[1].toDouble(), dropped.y, 0.05) << shown[1].toStdString();
        const LocationGeometry after = view->Geometry();
        EXPECT_EQ(after.Placements[i].x, dropped.x);
        EXPECT_EQ(after.Placements[i].y, dropped.y);
        EXPECT_EQ(after.Placements[i].z, dropped.z);

        // Saved and read back as a restart does: the same place, shown the same.
        TiXmlElement saved("KEMView");
        ASSERT_EQ(view->SaveSettings(&saved), 1);
        CKEMLocationView_Cube* restarted = c.plate
            ? static_cast<CKEMLocationView_Cube*>(ShowView<CKEMLocationView_Plane>())
            : ShowView<CKEMLocationView_Cube>();
        ASSERT_NE(restarted, nullptr);
        restarted->LoadSettings(&saved);
        const SensorPlacement loaded = restarted->Geometry().Placements[i];
        EXPECT_NEAR(loaded.x, dropped.x, 1.0);
        EXPECT_NEAR(loaded.y, dropped.y, 1.0);
        EXPECT_NEAR(loaded.z, dropped.z, 1.0);
        const QStringList again = SetSensorClickingOk(i, c.command, true);
        ASSERT_EQ(again.size(), 2);
        EXPECT_NEAR(again[0].toDouble(), loaded.x, 0.05);
        EXPECT_EQ(restarted->Geometry().Placements[i].x, loaded.x);
        EXPECT_EQ(restarted->Geometry().Placements[i].z, loaded.z);
    }
}

// The cylinder's sensor of the upper ring dragged past the shell's lower end, over the lower
// head: it stops at that end of the shell, and saved and read back it stands there and is shown
// the same.
TEST_F(SensorDragInput, ACylinderSensorDraggedPastTheShellsEndStopsThereThroughARestart)
{
    auto* view = ShowView<CKEMLocationView_Cylinder>();
    ASSERT_NE(view, nullptr);
    CLocationGraphWidget* widget = view->GraphWidget();
    ASSERT_NE(widget, nullptr);
    const CylinderSurfGeometry before = view->Vessel();
    int i = -1;
    for (int k = 0; k < kMaxSensorPlacements && before.Sensors[k].id >= 1 && i < 0; ++k)
        if (std::fabs(before.Sensors[k].x) < 1e-6 && before.Sensors[k].y > 0 && before.Sensors[k].z > 0 &&
            before.Sensors[k].z < before.Length)
            i = k;
    if (i < 0)
        i = 2;
    const SensorPlacement facing = before.Sensors[i];
    CKEMLocationGraphDraw& graph = *view->Graph();
    const double r = before.Diameter / 2.0;
    ASSERT_TRUE(CameraStands(graph, facing.x, facing.y, facing.z));
    QPointF from, to;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        from = ScreenOf(graph, facing.x, facing.y, facing.z);
        // Over the lower head, a third of the radius beyond the end.
        to = ScreenOf(graph, 0.0, r, -r / 3);
        return widget->rect().contains(from.toPoint()) && widget->rect().contains(to.toPoint());
    }, 20000));
    ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, graph, facing.id, from, to));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const SensorPlacement p = view->Vessel().Sensors[i];
        return std::fabs(p.z - facing.z) > 100.0;
    }, 20000)) << "the sensor was not dragged";
    const SensorPlacement dropped = view->Vessel().Sensors[i];
    EXPECT_NEAR(std::hypot(dropped.x, dropped.y), r, 1e-6);
    EXPECT_EQ(dropped.z, 0.0);

    const QStringList shown = SetSensorClickingOk(i, 33037);
    ASSERT_EQ(shown.size(), 2);
    const CylinderSurfGeometry after = view->Vessel();
    EXPECT_EQ(after.Sensors[i].x, dropped.x);
    EXPECT_EQ(after.Sensors[i].y, dropped.y);
    EXPECT_EQ(after.Sensors[i].z, dropped.z);

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    auto* restarted = ShowView<CKEMLocationView_Cylinder>();
    ASSERT_NE(restarted, nullptr);
    restarted->LoadSettings(&saved);
    const SensorPlacement loaded = restarted->Vessel().Sensors[i];
    EXPECT_NEAR(loaded.x, dropped.x, 1.0);
    EXPECT_NEAR(loaded.y, dropped.y, 1.0);
    EXPECT_NEAR(loaded.z, dropped.z, 1.0);
    const QStringList again = SetSensorClickingOk(i, 33037, true);
    ASSERT_EQ(again.size(), 2);
    EXPECT_NEAR(again[0].toDouble(), shown[0].toDouble(), 1.0);
    EXPECT_NEAR(again[1].toDouble(), shown[1].toDouble(), 1.0);
    EXPECT_EQ(restarted->Vessel().Sensors[i].z, loaded.z);
}


// A vessel of 10 mm, the smallest taken, with a head at each end: its upper ring's sensor facing
// the camera dragged halfway down the shell stays on it and OK moves nothing.
TEST_F(SensorDragInput, ASensorDraggedOnTheSmallestVesselStaysOnTheShell)
{
    auto* view = ShowView<CKEMLocationView_Cylinder>();
    ASSERT_NE(view, nullptr);
    int32_t o[16] = {};
    int which = 0;
    ASSERT_EQ(view->GetOptions(o, which), 1);
    o[0] = 10;
    o[1] = 10;
    o[4] = 3;
    o[5] = 0;
    o[6] = 0;
    o[8] = 6;
    ASSERT_EQ(view->SetOptions(o, 0), 1);
    CLocationGraphWidget* widget = view->GraphWidget();
    ASSERT_NE(widget, nullptr);
    const CylinderSurfGeometry before = view->Vessel();
    ASSERT_EQ(before.Diameter, 10);
    int i = -1;
    for (int k = 0; k < kMaxSensorPlacements && before.Sensors[k].id >= 1 && i < 0; ++k)
        if (std::fabs(before.Sensors[k].x) < 1e-6 && before.Sensors[k].y > 0 && before.Sensors[k].z == 10)
            i = k;
    ASSERT_GE(i, 0);
    const SensorPlacement facing = before.Sensors[i];
    CKEMLocationGraphDraw& graph = *view->Graph();
    ASSERT_TRUE(CameraStands(graph, 0.0, 5.0, 5.0));
    const QPointF from = ScreenOf(graph, facing.x, facing.y, facing.z), to = ScreenOf(graph, 0.0, 5.0, 5.0);
    ASSERT_TRUE(widget->rect().contains(from.toPoint()) && widget->rect().contains(to.toPoint()));
    ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, graph, facing.id, from, to));
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::fabs(view->Vessel().Sensors[i].z - facing.z) > 2.0; }, 20000))
        << "the sensor was not dragged";
    const SensorPlacement dropped = view->Vessel().Sensors[i];
    EXPECT_NEAR(std::hypot(dropped.x, dropped.y), 5.0, 1e-6);
    EXPECT_NEAR(dropped.z, 5.0, 0.5);
    EXPECT_NEAR(dropped.x, 0.0, 0.5);
    // Unrolled: the arc 5 x pi / 2 = 7.85 and 5 above the shell's lower edge, which lies
    // 10 x pi / 4 = 7.85 up the map: 12.85.
    const QStringList shown = SetSensorClickingOk(i, 33037);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NEAR(shown[0].toDouble(), 7.85, 0.5) << shown[0].toStdString();
    EXPECT_NEAR(shown[1].toDouble(), 12.85, 0.5) << shown[1].toStdString();
    EXPECT_EQ(view->Vessel().Sensors[i].x, dropped.x);
    EXPECT_EQ(view->Vessel().Sensors[i].y, dropped.y);
    EXPECT_EQ(view->Vessel().Sensors[i].z, dropped.z);
}


// The default vessel's start head carries a sensor on the ring of radius 1500 x sqrt(0.0475) =
// 326.9 mm, 675 mm below the shell, at 90 degrees. Dragged towards the ring's point at 45
// degrees, it goes round its ring to the angle of the head's point under the mouse; Set Sensor
// then shows its arc round the 750 mm shell, and OK and a restart leave it where it stands.
TEST_F(SensorDragInput, ASensorDraggedOnAHeadGoesRoundItsRingAndStaysThroughOkAndARestart)
{
    auto* view = ShowView<CKEMLocationView_Cylinder>();
    ASSERT_NE(view, nullptr);
    CLocationGraphWidget* widget = view->GraphWidget();
    ASSERT_NE(widget, nullptr);
    const CylinderSurfGeometry before = view->Vessel();
    int i = -1;
    for (int k = 0; k < kMaxSensorPlacements && before.Sensors[k].id >= 1 && i < 0; ++k)
        if (before.Sensors[k].z < 0 && before.Sensors[k].y > 300)
            i = k;
    ASSERT_GE(i, 0);
    const SensorPlacement facing = before.Sensors[i];
    const double ring = std::hypot(facing.x, facing.y);
    ASSERT_NEAR(ring, 1500 * std::sqrt(0.0475), 1e-6);
    ASSERT_NEAR(facing.x, 0.0, 1e-6);
    CKEMLocationGraphDraw& graph = *view->Graph();
    const double c = ring * std::cos(kPi / 4), z = facing.z;
    ASSERT_TRUE(CameraStands(graph, c, c, z));
    const QPointF from = ScreenOf(graph, facing.x, facing.y, facing.z), to = ScreenOf(graph, c, c, z);
    ASSERT_TRUE(widget->rect().contains(from.toPoint()) && widget->rect().contains(to.toPoint()));
    ASSERT_NO_FATAL_FAILURE(DragWithMiddleButton(widget, graph, facing.id, from, to));
    // Until the last move has come: the sensor keeps its place over a few polls.
    SensorPlacement last{};
    int same = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const SensorPlacement p = view->Vessel().Sensors[i];
        same = std::fabs(p.x - facing.x) > 100.0 && p.x == last.x && p.y == last.y ? same + 1 : 0;
        last = p;
        return same >= 4;
    }, 20000)) << "the sensor was not dragged";
    const SensorPlacement dropped = view->Vessel().Sensors[i];
    EXPECT_NEAR(std::hypot(dropped.x, dropped.y), ring, 1e-3);
    EXPECT_NEAR(dropped.z, facing.z, 1e-3);
    const double angle = std::atan2(dropped.y, dropped.x);
    EXPECT_GT(angle, 0.1);
    EXPECT_LT(angle, kPi / 2 - 0.1);

    const QStringList shown = SetSensorClickingOk(i, 33037);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_NEAR(shown[0].toDouble(), 750 * angle, 0.5) << shown[0].toStdString();
    EXPECT_EQ(view->Vessel().Sensors[i].x, dropped.x);
    EXPECT_EQ(view->Vessel().Sensors[i].y, dropped.y);
    EXPECT_EQ(view->Vessel().Sensors[i].z, dropped.z);

    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    auto* restarted = ShowView<CKEMLocationView_Cylinder>();
    ASSERT_NE(restarted, nullptr);
    restarted->LoadSettings(&saved);
    const SensorPlacement loaded = restarted->Vessel().Sensors[i];
    EXPECT_NEAR(loaded.x, dropped.x, 1.0);
    EXPECT_NEAR(loaded.y, dropped.y, 1.0);
    EXPECT_NEAR(loaded.z, dropped.z, 1.0);
    const QStringList again = SetSensorClickingOk(i, 33037, true);
    ASSERT_EQ(again.size(), 2);
    EXPECT_NEAR(again[0].toDouble(), shown[0].toDouble(), 1.0);
    EXPECT_NEAR(again[1].toDouble(), shown[1].toDouble(), 1.0);
    EXPECT_EQ(restarted->Vessel().Sensors[i].x, loaded.x);
    EXPECT_EQ(restarted->Vessel().Sensors[i].z, loaded.z);
}

} // namespace
