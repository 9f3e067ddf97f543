// The plate and tank-floor views on real recordings: default layouts, options and their
// messages, time windows, settings, known sources shown as columns, the circle pick and the
// "View Param" events of the located clusters.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <cmath>
#include <numbers>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/EventCodes.h"
#include "LocationView/MultiChannelLocationSetDlg.h"
#include "LocationView/PlaneViews.h"
#include "FloorViewSupport.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

using namespace locview_test;
using namespace floorview_test;
using tarq_test::RecordingSession;

namespace {

// What the located-cluster events carried.
struct Raised {
    int64_t line;
    size_t events;
    size_t hits;
};

class RaisedClusters {
public:
    explicit RaisedClusters(RecordingSession& session) : m_session(session)
    {
        m_id = session.Subscribe([this](const SessionNotification& n) {
            if (n.Code == kEventLocationParams && n.Text == kTextLocationParams)
                raised.push_back({n.Line, n.LocatedEvents.size(), n.LocatedEvents.empty() ? 0 : n.LocatedEvents[0].size()});
        });
    }
    ~RaisedClusters() { m_session.Unsubscribe(m_id); }
    std::vector<Raised> raised;

private:
    RecordingSession& m_session;
    tarq_test::OpenLocatedList m_list{m_session};
    int m_id = 0;
};

// Reads the whole recording and closes its last event.
template <class View>
bool LocateAll(RecordingSession& session, View& view, size_t clusters)
{
    session.SetDriver(true, 0, session.Shape().Hits);
    return PollUntil([&] { return view.Clusters().size() == clusters; }, [&] { view.PollStep(); });
}

TEST(PlaneView, DefaultGridOptionsMessagesAndTimeWindows)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Plane view(session);
    EXPECT_EQ(view.PollInterval(), 200);
    view.SetUpLocation();
    const LocationGeometry g = view.Geometry();
    for (size_t k = 0; k < kPlateGrid.size(); ++k) {
        EXPECT_EQ(g.Placements[k].x, kPlateGrid[k].x) << k;
        EXPECT_EQ(g.Placements[k].y, kPlateGrid[k].y) << k;
        EXPECT_EQ(g.Placements[k].id, static_cast<int32_t>(k + 1)) << "the channel of the k-th row";
    }
    EXPECT_EQ(g.Placements[12].id, 0);
    int32_t out[5] = {};
    int which = 0;
    ASSERT_EQ(view.GetOptions(out, which), 1);
    EXPECT_EQ(which, 5);
    EXPECT_EQ(std::vector<int32_t>(out, out + 5), (std::vector<int32_t>{1000, 1000, 4, 3, 1}));
    // Set up with the window at EDT itself.
    EXPECT_EQ(view.TimeWindow(), 1000.0);

    ui::ScriptedHost host;
    ui::setHost(&host);
    host.answerMessage(1);
    struct Refused {
        int32_t options[5];
        const char* why;
    };
    const Refused refused[] = {{{1000, 1000, 12, 11, 1}, "132 sensors"},
                               {{600000, 1000, 4, 3, 1}, "wider than 500 m"},
                               {{65517, 1000, 4, 3, 1}, "wider than the cell key reaches"},
                               {{1000, 65517, 4, 3, 1}, "longer than the cell key reaches"},
                               {{9, 1000, 4, 3, 1}, "narrower than 10 mm"},
                               {{1000, 1000, 1, 3, 1}, "one row"}};
    for (const Refused& r : refused)
        EXPECT_EQ(view.SetOptions(r.options, 5), 0) << r.why;
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, ui::str(284));
    EXPECT_EQ(view.Geometry().XLen, 1000) << "a refused size changes nothing";
    // The plate's cells keep keys of their own up to 65516 mm.
    const int32_t largest[5] = {65516, 40000, 4, 3, 1};
    ASSERT_EQ(view.SetOptions(largest, 5), 1);
    EXPECT_EQ(view.Geometry().XLen, 65516);
    EXPECT_EQ(view.Geometry().Placements[11].y, 40000.0);

    // Phase 0, 2 rows of 2 on 2000 x 1000: row 0 shifted by half a column.
    const int32_t grid[5] = {2000, 1000, 2, 2, 0};
    ASSERT_EQ(view.SetOptions(grid, 5), 1);
    const LocationGeometry h = view.Geometry();
    const double expected[4][2] = {{500, 0}, {1500, 0}, {0, 1000}, {1000, 1000}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(h.Placements[k].x, expected[k][0]);
        EXPECT_EQ(h.Placements[k].y, expected[k][1]);
    }
    EXPECT_EQ(view.TimeWindow(), 1000.0);
    EXPECT_EQ(view.SetOptions(nullptr, 16), 1);
    EXPECT_EQ(view.TimeWindow(), 1000.0);
    // A reset caps it with the diagonal: sqrt(2000² + 1000²) / 3.2 x 1.2 = 838.53 µs.
    view.Reset(1);
    EXPECT_NEAR(view.TimeWindow(), 838.525, 1e-3);
    EXPECT_EQ(view.PollInterval(), 1) << "replay driver current";
    ui::setHost(nullptr);
}

TEST(PlaneView, ResetAndCalibrationRebuildTheSceneAtTheGraphsSize)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Plane view(session);
    view.SetUpLocation();
    ASSERT_NE(view.Graph(), nullptr);
    const auto size = [&view] {
        const GraphPoint p = view.Graph()->GetSize();
        return std::vector<double>{p.X, p.Y, p.Z};
    };
    // Set up without a size, the graph keeps its own 1000 mm cube through both rebuilds.
    const std::vector<double> own = {1000, 1000, 1000};
    EXPECT_EQ(size(), own);
    view.Reset(1);
    EXPECT_EQ(size(), own) << "reset";
    view.ApplyCalibratedVelocity(3000.0);
    EXPECT_EQ(view.ParamFilter().SoundVelocity, 3.0f);
    EXPECT_EQ(size(), own) << "calibration";
    // Options size it to the plate: X, Y and the diagonal sqrt(2000² + 1000²) = 2236.
    const int32_t plate[5] = {2000, 1000, 4, 3, 1};
    ASSERT_EQ(view.SetOptions(plate, 5), 1);
    EXPECT_EQ(size(), (std::vector<double>{2000, 1000, 2236}));
}

TEST(PlaneView, SettingsRoundTripAndRefusedSizes)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Plane view(session);
    view.SetUpLocation();
    const int32_t grid[5] = {1200, 800, 3, 2, 0};
    ASSERT_EQ(view.SetOptions(grid, 5), 1);
    view.ParamFilter().EDT = 2000;
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    const TiXmlElement* location = saved.FirstChildElement("Location");
    ASSERT_NE(location, nullptr);
    EXPECT_STREQ(location->Attribute("RowCount"), "3");
    EXPECT_STREQ(location->Attribute("ColCount"), "2");
    EXPECT_STREQ(location->Attribute("Left"), "0");

    CKEMLocationView_Plane other(session);
    other.SetUpLocation();
    ASSERT_EQ(other.LoadSettings(&saved), 1);
    int32_t out[5] = {};
    int which = 0;
    other.GetOptions(out, which);
    EXPECT_EQ(std::vector<int32_t>(out, out + 5), (std::vector<int32_t>{1200, 800, 3, 2, 0}));
    EXPECT_EQ(other.Geometry().Placements[1].x, view.Geometry().Placements[1].x);
    // Loading caps the window: sqrt(1200² + 800²) / 3.2 x 1.2 = 540.83 µs, below EDT 2000.
    EXPECT_NEAR(other.TimeWindow(), 540.833, 1e-3);

    // A plate wider than the cell key reaches is not taken; one of 40 m is.
    TiXmlElement wide("KEMView");
    auto* w = new TiXmlElement("Location");
    w->SetAttribute("XLen", 65517);
    w->SetAttribute("YLen", 1000);
    w->SetAttribute("RowCount", 2);
    w->SetAttribute("ColCount", 2);
    wide.LinkEndChild(w);
    EXPECT_EQ(other.LoadSettings(&wide), 0);
    EXPECT_EQ(other.Geometry().Placements[1].x, view.Geometry().Placements[1].x);
    w->SetAttribute("XLen", 40000);
    EXPECT_EQ(other.LoadSettings(&wide), 1);
    EXPECT_EQ(other.Geometry().XLen, 40000);
}

TEST(PlaneView, KnownPointIsLocatedAndShownAsOneColumnAtItsCell)
{
    // (309, 422) lies mid-cell: with 8.7 mm cells it snaps to (308, 421).
    const Source source{309.0, 422.0, 0.0};
    RecordingSession session(FloorSourcesShape(20, kPlateGrid, {source}));
    ASSERT_TRUE(session.Ready());
    ListFrame frame;
    CKEMLocationView_Plane view(session);
    view.resize(400, 300);
    view.SetUpLocation();
    view.ShowLocationNodes(QStringLiteral("Plane"));
    ASSERT_TRUE(LocateAll(session, view, 20));
    for (const LocationCluster& c : view.Clusters()) {
        EXPECT_NEAR(c.x, source.x, 3.0);
        EXPECT_NEAR(c.y, source.y, 3.0);
    }
    CKEMLocationGraphDraw& graph = *view.Graph();
    EXPECT_EQ(graph.GetEventsCount(), 20);
    EXPECT_EQ(graph.GetMaxCellCount(), 20) << "all in one column";
    frame.dialog.DrainQueue();
    CLocationNodeModel& rows = frame.dialog.Model();
    ASSERT_EQ(rows.rowCount(), 20);
    const uint64_t cell = graph.EncodeCellKey(308, 421, 0);
    for (int r = 0; r < 20; ++r)
        EXPECT_EQ(rows.RowAt(r).EventId, cell);
}

TEST(PlaneView, CirclePickRaisesTheNearbyClustersOnly)
{
    // Three events near the plate's centre, two far from it.
    const Source near{480.0, 510.0, 0.0};
    const Source far{200.0, 800.0, 0.0};
    RecordingSession session(FloorSourcesShape(5, kPlateGrid, {near, far, near, far, near}));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Plane view(session);
    view.resize(400, 300);
    view.SetUpLocation();
    const int32_t plate[5] = {1000, 1000, 4, 3, 1};
    ASSERT_EQ(view.SetOptions(plate, 5), 1);
    ASSERT_TRUE(LocateAll(session, view, 5));
    RaisedClusters events(session);

    ui::ScriptedHost host;
    ui::setHost(&host);
    host.answerMenu(100);
    view.OnContextMenu(QPoint(10, 10));
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_TRUE(host.questions()[0].menu[0].enabled);
    CKEMLocationGraphDraw_Plane& graph = *view.FloorGraph();
    EXPECT_TRUE(graph.IsCircleVisible());
    EXPECT_EQ(graph.GetDisplayMode(), 1);
    EXPECT_EQ(graph.CircleRadius(), 50);

    // The mouse over the plate's centre, (500, 500): the scene is fitted below the lines at
    // the top, so that point stands in the window's middle column but not at its middle row.
    graph.RenderFrame();
    const int cx = view.GraphWidget()->width() / 2;
    int cy = 0;
    double nearest = 1e9;
    for (int y = 0; y < view.GraphWidget()->height(); ++y) {
        graph.PostMouseMove(cx, y);
        GraphPoint p;
        if (graph.ScreenToGroundPoint(p) && std::hypot(p.X - 500.0, p.Y - 500.0) < nearest) {
            nearest = std::hypot(p.X - 500.0, p.Y - 500.0);
            cy = y;
        }
    }
    ASSERT_LT(nearest, 5.0) << "a pixel of the middle column lies over the centre";
    graph.PostMouseMove(cx, cy);
    view.PickWithCircle();
    EXPECT_EQ(graph.GetDisplayMode(), 0) << "the circle is fixed";
    ASSERT_EQ(events.raised.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events.raised[i].line, static_cast<int64_t>(i));
        EXPECT_EQ(events.raised[i].events, 1u);
        EXPECT_GE(events.raised[i].hits, 3u);
    }
    EXPECT_EQ(view.ClustersNear(500, 500), (std::vector<size_t>{0, 2, 4}));
    EXPECT_EQ(view.ClustersNear(200, 760), (std::vector<size_t>{1, 3}));
    // Nothing within the radius: every cluster.
    EXPECT_EQ(view.ClustersNear(900, 100), (std::vector<size_t>{0, 1, 2, 3, 4}));

    // A press inside the fixed circle makes it follow the mouse again; the menu hides it.
    view.PickWithCircle();
    EXPECT_EQ(graph.GetDisplayMode(), 1);
    host.answerMenu(100);
    view.OnContextMenu(QPoint(10, 10));
    EXPECT_FALSE(graph.IsCircleVisible());
    EXPECT_EQ(graph.GetDisplayMode(), 0);
    ui::setHost(nullptr);
}

TEST(PlaneView, PollWaitsWhenTheStoreHasNothingNew)
{
    RecordingSession session(FloorSourcesShape(10, kPlateGrid, {{300, 300, 0}}));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Plane view(session);
    view.SetUpLocation();
    // The driver claims more than the store holds: the first step reads what there is, the
    // next finds nothing to read and so waits its interval rather than asking again at once.
    session.SetDriver(true, 1, 200);
    EXPECT_TRUE(view.PollStep());
    EXPECT_EQ(view.NextHit(), 120u);
    EXPECT_FALSE(view.PollStep());
    EXPECT_FALSE(view.PollStep());
    EXPECT_EQ(view.NextHit(), 120u);
}

TEST(TankFloorView, RimLayoutOptionsMessagesAndWindow)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_TankFloor view(session);
    view.SetUpLocation();
    // Five sensors at 72° steps on a 1000 mm floor, the first on +x.
    const LocationGeometry g = view.Geometry();
    const std::vector<FloorSensor> rim = TankRim(5, 1000);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(g.Placements[i].x, rim[static_cast<size_t>(i)].x, 1e-9);
        EXPECT_NEAR(g.Placements[i].y, rim[static_cast<size_t>(i)].y, 1e-9);
        EXPECT_EQ(g.Placements[i].id, i + 1);
        EXPECT_NEAR(view.SensorAngle(i), 72.0 * i * std::numbers::pi / 180, 1e-12);
    }
    EXPECT_NEAR(g.Placements[0].x, 500.0, 1e-12);
    EXPECT_EQ(g.Placements[5].id, 0);
    // 1000 / 3.2 x 1.2 = 375 µs, below EDT.
    EXPECT_NEAR(view.TimeWindow(), 375.0, 1e-4); // the velocity is a float
    int32_t out[3] = {};
    int which = 0;
    ASSERT_EQ(view.GetOptions(out, which), 1);
    EXPECT_EQ(which, 3);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{1500, 1000, 5}));

    ui::ScriptedHost host;
    ui::setHost(&host);
    for (int i = 0; i < 3; ++i)
        host.answerMessage(1);
    struct Refused {
        int32_t options[3];
        int message; // 0: none
    };
    const Refused refused[] = {{{1500, 1000, 129}, 284}, {{1500, 1000, 1}, 285}, {{1500, 1000, -5}, 285},
                               {{9, 1000, 5}, 0},        {{120001, 1000, 5}, 0}, {{70000, 1000, 5}, 0},
                               {{1500, 9, 5}, 0}};
    for (const Refused& r : refused)
        EXPECT_EQ(view.SetOptions(r.options, 3), 0) << r.options[0] << " " << r.options[1] << " " << r.options[2];
    ASSERT_EQ(host.questions().size(), 3u);
    EXPECT_EQ(host.questions()[0].text, ui::str(284));
    EXPECT_EQ(host.questions()[1].text, ui::str(285));
    EXPECT_EQ(host.questions()[2].text, ui::str(285));
    EXPECT_EQ(view.Geometry().Placements[4].id, 5) << "nothing changed";

    const int32_t wider[3] = {3000, 2000, 8};
    view.ParamFilter().EDT = 3000;
    ASSERT_EQ(view.SetOptions(wider, 3), 1);
    EXPECT_NEAR(view.TimeWindow(), 750.0, 1e-4); // 2000 / 3.2 x 1.2
    EXPECT_NEAR(view.Geometry().Placements[2].y, 1000.0, 1e-9); // 90°
    ui::setHost(nullptr);
}

// The plate and the tank floor open the multi-sensor set-up on their own layout and take the
// groups its OK hands over.
TEST(FloorViews, MultiSensorSetupShowsTheLayoutAndItsGroupsReachTheSolver)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    CKEMLocationView_Plane plane(session);
    CKEMLocationView_TankFloor tank(session);
    struct Case {
        CFloorLocationView* view;
        int range[4]; // the map's x min, x max, y min, y max
    } cases[] = {{&plane, {0, 1000, 0, 1000}}, {&tank, {-750, 750, -750, 750}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view->GetRuntimeClassName());
        CFloorLocationView& view = *c.view;
        view.SetUpLocation();
        view.OpenMultiSensorSetup();
        CKEMMultiChannelLocationSetDlg* dlg = view.MultiSensorSetup();
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->parentWidget(), &view);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_TRUE(dlg->AutoGroup());
        EXPECT_EQ(dlg->MinSensors(), 3);
        EXPECT_EQ(dlg->MaxSensors(), 8);

        // The map holds the view's sensors, each tick box centred on its place in the range.
        const LocationGeometry g = view.Geometry();
        CLocationStaticPlane& map = *dlg->Map();
        std::vector<int32_t> ids;
        for (int i = 0; i < map.EntryCount() && g.Placements[i].id > 0; ++i) {
            EXPECT_EQ(map.Entry(i).id, g.Placements[i].id);
            ASSERT_NE(map.Button(i), nullptr);
            const QPoint centre = CLocationStaticPlane::SensorPosition(
                g.Placements[i].x, g.Placements[i].y, c.range[0], c.range[1], c.range[2], c.range[3], map.size());
            EXPECT_EQ(map.Button(i)->pos() + QPoint(20, 10), centre) << i;
            ids.push_back(g.Placements[i].id);
        }
        ASSERT_GE(ids.size(), 4u);

        // One group of the second, third and fourth sensors, grouped by hand.
        for (int i = 0; i < 4; ++i)
            map.Button(i)->setChecked(i >= 1);
        dlg->OnUpdateGroup();
        ui::findControl(dlg, CKEMMultiChannelLocationSetDlg::kAutoGroup)->setProperty("checked", false);
        ui::findControl(dlg, CKEMMultiChannelLocationSetDlg::kManualGroup)->setProperty("checked", true);
        dlg->OnOK();
        EXPECT_FALSE(dlg->isVisible());
        const std::vector<SensorIdList> groups = {
            {ids[1], ids[2], ids[3]}, {ids[2], ids[1], ids[3]}, {ids[3], ids[1], ids[2]}};
        EXPECT_EQ(view.SensorGroups(), groups);
        EXPECT_EQ(view.ParamFilter().SensorGroups, groups);

        // Opened again: the same dialog, now showing the grouping by hand.
        view.OpenMultiSensorSetup();
        EXPECT_EQ(view.MultiSensorSetup(), dlg);
        EXPECT_FALSE(dlg->AutoGroup());
        dlg->reject();
    }
}

TEST(TankFloorView, SettingsKeepAnglesAndWholeMillimetres)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_TankFloor view(session);
    view.SetUpLocation();
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view.SaveSettings(&saved), 1);
    const TiXmlElement* location = saved.FirstChildElement("Location");
    ASSERT_NE(location, nullptr);
    EXPECT_STREQ(location->Attribute("FDiameter"), "1000.000000000000000000");
    EXPECT_STREQ(location->Attribute("SensorSum"), "5");

    CKEMLocationView_TankFloor other(session);
    other.SetUpLocation();
    const int32_t small[3] = {800, 600, 3};
    ASSERT_EQ(other.SetOptions(small, 3), 1);
    EXPECT_EQ(other.LoadSettings(&saved), 0) << "it answers 0 in every case";
    const LocationGeometry g = other.Geometry();
    EXPECT_EQ(g.XYValueSum, 1500);
    EXPECT_EQ(g.FDiameter, 1000.0);
    // Sensor 2 at 72°: (154.51, 475.53) is kept as (154, 475); its angle keeps its decimals.
    EXPECT_EQ(g.Placements[1].x, 154.0);
    EXPECT_EQ(g.Placements[1].y, 475.0);
    EXPECT_NEAR(other.SensorAngle(1), 2 * std::numbers::pi / 5, 1e-15);
    EXPECT_EQ(g.Placements[4].id, 5);

    // One sensor leaves the sensors as they were; a count above the placements is taken as
    // it stands, with the sensors its elements give.
    TiXmlElement bad("KEMView");
    auto* l = new TiXmlElement("Location");
    l->SetAttribute("XYValueSum", 900);
    l->SetAttribute("SensorSum", 1);
    bad.LinkEndChild(l);
    auto* only = new TiXmlElement("Sensor");
    only->SetAttribute("SensorId", 7);
    only->SetAttribute("SensorX", 500);
    l->LinkEndChild(only);
    other.LoadSettings(&bad);
    EXPECT_EQ(other.Geometry().Placements[4].id, 5);
    EXPECT_EQ(other.Geometry().Placements[1].x, 154.0);
    l->SetAttribute("SensorSum", 200);
    other.LoadSettings(&bad);
    int32_t out[3] = {};
    int which = 0;
    ASSERT_EQ(other.GetOptions(out, which), 1);
    EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{900, 1000, 200}));
    EXPECT_EQ(other.Geometry().Placements[0].id, 7);
    EXPECT_EQ(other.Geometry().Placements[1].id, 0);
}

TEST(TankFloorView, KnownPointOnTheFloorIsLocatedIntoItsColumn)
{
    const Source source{120.0, -230.0, 0.0};
    RecordingSession session(FloorSourcesShape(12, TankRim(5, 1000), {source}));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_TankFloor view(session);
    view.resize(400, 300);
    view.SetUpLocation();
    ASSERT_TRUE(LocateAll(session, view, 12));
    for (const LocationCluster& c : view.Clusters()) {
        EXPECT_NEAR(c.x, source.x, 3.0);
        EXPECT_NEAR(c.y, source.y, 3.0);
    }
    EXPECT_EQ(view.Graph()->GetEventsCount(), 12);
    EXPECT_EQ(view.Graph()->GetMaxCellCount(), 12);
    EXPECT_EQ(view.PollInterval(), 200);
}

TEST(LocationViewMenu, WithNothingLocatedOnlyTheTankFloorKeepsEveryEntryOpen)
{
    RecordingSession session(RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 0); // stopped
    CKEMLocationView_Cube cube(session);
    CKEMLocationView_Plane plane(session);
    CKEMLocationView_TankFloor tank(session);
    // Entries 100, 101, 102 and 103: the cube never calibrates, the plate waits for a
    // located event, the tank floor greys none of them.
    const struct {
        CKEMLocationView_Cube* view;
        const char* name;
        bool open[4];
    } cases[] = {{&cube, "cube", {false, false, false, false}},
                 {&plane, "plate", {false, false, false, false}},
                 {&tank, "tank floor", {true, true, true, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.view->SetUpLocation();
        ASSERT_TRUE(c.view->Clusters().empty());
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        c.view->OnContextMenu(QPoint(10, 10));
        ASSERT_EQ(host.questions().size(), 1u);
        const std::vector<ui::MenuItem>& menu = host.questions()[0].menu;
        ASSERT_EQ(menu.size(), 8u);
        const size_t at[4] = {0, 1, 3, 4};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(menu[at[k]].id, 100 + k);
            EXPECT_EQ(menu[at[k]].enabled, c.open[k]) << 100 + k;
        }
        EXPECT_EQ(menu[7].id, 105);
        EXPECT_TRUE(menu[7].enabled) << "not sampling";
    }
}

TEST(LocationViewParams, ViewParamRaisesEachClusterWithItsHits)
{
    RecordingSession session(KnownSourceShape(3, {310.0, 420.0, 555.0}));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Cube view(session);
    view.SetUpLocation();
    auto settings = CubeSettings();
    ASSERT_EQ(view.LoadSettings(settings.get()), 1);
    ASSERT_TRUE(LocateAll(session, view, 3));
    RaisedClusters events(session);
    ui::ScriptedHost host;
    ui::setHost(&host);
    host.answerMenu(100);
    view.OnContextMenu(QPoint(10, 10));
    ui::setHost(nullptr);
    ASSERT_EQ(events.raised.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events.raised[i].line, static_cast<int64_t>(i));
        EXPECT_EQ(events.raised[i].events, 1u);
        EXPECT_EQ(events.raised[i].hits, 8u) << "the eight hits of the event";
    }
}

} // namespace
