// The sphere and cylinder-surface views on real recordings: options, settings, location of
// known sources on the surface, and the map's tooltip and selection circle.
#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/EventCodes.h"
#include "KEMView/ViewClasses.h"
#include "LocationView/CylinderSurfView.h"
#include "LocationView/SensorTable.h"
#include "LocationView/SphereView.h"
#include "SurfaceSources.h"
#include "KEMCommon/Language.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/LanguageScope.h"
#include "support/TempFolder.h"

using namespace locview_test;
using tarq_test::RecordingSession;

namespace {

constexpr double kDeg = 180.0 / kPi;

template <class View>
std::unique_ptr<View> MakeView(RecordingSession& session)
{
    auto view = std::make_unique<View>(session);
    view->resize(600, 400);
    view->SetUpLocation();
    return view;
}

// Puts every located point on the nearest of the recording's sources, so that the exported
// coordinates are known to the last digit.
template <class Package>
class SnappingPackage : public Package {
public:
    SnappingPackage(const LocationGeometry* geometry, std::vector<QPointF> sources)
        : Package(geometry), m_sources(std::move(sources))
    {
    }
    void ToDisplay(double* p) override
    {
        Package::ToDisplay(p);
        const auto gap = [p](QPointF s) { return std::hypot(s.x() - p[0], s.y() - p[1]); };
        const QPointF nearest = *std::min_element(m_sources.begin(), m_sources.end(),
                                                  [&](QPointF a, QPointF b) { return gap(a) < gap(b); });
        p[0] = nearest.x();
        p[1] = nearest.y();
    }

private:
    std::vector<QPointF> m_sources;
};

template <class View, class Package>
class SnappingView : public View {
public:
    SnappingView(RecordingSession& session, std::vector<QPointF> sources) : View(session), m_sources(std::move(sources))
    {
    }

protected:
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override
    {
        return std::make_unique<SnappingPackage<Package>>(geometry, m_sources);
    }

private:
    std::vector<QPointF> m_sources;
};

// Two events whose delays are whole microseconds, so their times are exact. Sphere: the six
// sensors nearest (1.0, 1.2) and (4.0, 2.0) rad; vessel: the three nearest (u, v) = (500, 700)
// and (1750, 1300) mm (its solver takes the three of a sensor group).
const std::vector<std::vector<Arrival>> kSphereArrivals = {
    {{2, 130}, {8, 149}, {7, 186}, {1, 285}, {3, 306}, {9, 353}},
    {{19, 121}, {11, 168}, {12, 191}, {18, 242}, {20, 325}, {22, 357}}};
const std::vector<std::vector<Arrival>> kShellArrivals = {{{5, 100}, {6, 232}, {2, 236}},
                                                          {{7, 115}, {6, 202}, {11, 226}}};

using SnappingSphere = SnappingView<CKEMLocationView_Sphere, CSphereLocatePackage>;
using SnappingVessel = SnappingView<CKEMLocationView_Cylinder, CCylinderSurfLocatePackage>;

// Each view on its recording of the two events, both located.
struct LocatedPair {
    RecordingSession sphereSession{ArrivalsShape(2, kSphereArrivals)};
    RecordingSession vesselSession{ArrivalsShape(2, kShellArrivals)};
    SnappingSphere sphere{sphereSession, {{1.0, 1.2}, {4.0, 2.0}}};
    SnappingVessel vessel{vesselSession, {{500, 700}, {1750, 1300}}};

    bool Locate()
    {
        sphere.resize(600, 400);
        vessel.resize(600, 400);
        sphere.SetUpLocation();
        vessel.SetUpLocation();
        if (sphere.SetSphereOptions(kSphere, 5) != 1 || vessel.SetOptions(kVessel, 9) != 1)
            return false;
        sphereSession.SetDriver(true, 0, 12);
        vesselSession.SetDriver(true, 0, 6);
        return PollUntil([&] { return sphere.Clusters().size() == 2; }, [&] { sphere.PollStep(); }) &&
               PollUntil([&] { return vessel.Clusters().size() == 2; }, [&] { vessel.PollStep(); });
    }
};

// The file the context menu's export writes.
std::string ExportThroughTheMenu(CLocationMapView& view)
{
    tarq_test::TempFolder folder;
    tarq_test::PrimaryLanguageScope english(9);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    host.answerMenu(101);
    host.answerFile(QString::fromStdString((folder.Path() / "located").string()));
    view.OnContextMenu(QPoint(5, 5));
    EXPECT_TRUE(host.questions().at(0).menu.at(1).enabled);
    return tarq_test::ReadFile(folder.Path() / "located.xls");
}

std::string Golden(const char* name)
{
    return tarq_test::ReadFile(std::filesystem::path(LOCVIEW_GOLDEN_DIR) / name);
}

// The golden tables, worked by hand: the sphere's points 1.0, 1.2 rad = 57.3°, 68.8° and
// 4.0, 2.0 rad = 229.2°, 114.6°, the vessel's (u, v) as they are; each hit's time is its
// event's start (10000 µs, 20000 µs) plus its delay, in ns, and its number its index + 1.
TEST(SurfaceViews, ExportWritesTheLocatedEventsTheSphereInDegrees)
{
    LocatedPair views;
    ASSERT_TRUE(views.sphereSession.Ready() && views.vesselSession.Ready());
    ASSERT_TRUE(views.Locate());
    EXPECT_EQ(ExportThroughTheMenu(views.sphere), Golden("SphereTable_en.xls"));
    EXPECT_EQ(ExportThroughTheMenu(views.vessel), Golden("CylinderTable_en.xls"));
}

TEST(SurfaceViews, ViewParamListsEveryClusterOverTheSceneAndTogglesTheCircleOnTheMap)
{
    LocatedPair views;
    ASSERT_TRUE(views.Locate());
    const struct {
        CLocationMapView* view;
        RecordingSession* session;
        size_t hits; // per event
    } cases[] = {{&views.sphere, &views.sphereSession, 6}, {&views.vessel, &views.vesselSession, 3}};
    for (const auto& [view, session, hits] : cases) {
        std::vector<SessionNotification> raised;
        const tarq_test::OpenLocatedList list(*session);
        SessionSubscription listening(*session, [&](const SessionNotification& n) {
            if (n.Code == kEventLocationParams)
                raised.push_back(n);
        });
        ui::ScriptedHost host;
        ui::ScopedHost scoped(host);
        host.answerMenu(100);
        view->OnContextMenu(QPoint(5, 5));
        ASSERT_TRUE(PollUntil([&] { return raised.size() == 2; })) << view->GetRuntimeClassName();
        EXPECT_EQ(raised[0].Line, 0);
        EXPECT_EQ(raised[1].Line, 1);
        EXPECT_EQ(raised[1].Text, "定位参数");
        ASSERT_EQ(raised[1].LocatedEvents.size(), 1u);
        EXPECT_EQ(raised[1].LocatedEvents[0].size(), hits) << "the hits of the second event";
        EXPECT_EQ(raised[1].LocatedEvents[0][0].sequence, hits);
        EXPECT_FALSE(view->IsCircleOn());

        view->ShowMap(true);
        host.answerMenu(100);
        view->OnContextMenu(QPoint(5, 5));
        EXPECT_TRUE(view->IsCircleOn());
        QApplication::processEvents();
        EXPECT_EQ(raised.size(), 2u) << "the circle picks on the map";
    }
}

// ---- sphere ----

TEST(SphereView, RadiusAndLayersAreCheckedAndGiveTheirRings)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Sphere>(session);
    EXPECT_EQ(view->Sphere().SensorTotal, 22);
    EXPECT_EQ(view->Graph()->GetMarkerSize(), 294);
    EXPECT_EQ(view->TimeWindow(), 1000.0) << "the sphere's window is the filter's cap";

    const struct {
        double radius, layers;
        int result;
    } cases[] = {{10, 4, 1}, {9, 4, 0}, {1000, 31, 1}, {1000, 32, 0}, {1000, 0, 0}, {6204, 4, 1}};
    for (const auto& c : cases) {
        const SphereGeometry before = view->Sphere();
        const double options[3] = {c.radius, c.layers, 12.5};
        EXPECT_EQ(view->SetSphereOptions(options, 5), c.result) << c.radius << " mm, " << c.layers << " layers";
        const SphereGeometry after = view->Sphere();
        if (c.result == 0) {
            EXPECT_EQ(after.Radius, before.Radius);
            EXPECT_EQ(after.RowCount, before.RowCount);
            continue;
        }
        EXPECT_EQ(after.Radius, c.radius);
        EXPECT_EQ(after.RowCount, c.layers + 1);
    }
    // 6204 mm and 4 layers: five divisions, four rings.
    const SphereGeometry g = view->Sphere();
    EXPECT_EQ(g.Sensors[g.SensorTotal - 3].ring, 4);
    double read[3] = {};
    int count = 0;
    ASSERT_EQ(view->GetSphereOptions(read, count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(read[0], 6204);
    EXPECT_EQ(read[1], 4);
    EXPECT_EQ(read[2], 12.5);
    // The marker follows the new size: trunc(12408 x 0.72 / 800 x 33 x 0.8).
    EXPECT_EQ(view->Graph()->GetMarkerSize(), 294);
    const double small[3] = {100, 2, 0};
    ASSERT_EQ(view->SetSphereOptions(small, 5), 1);
    EXPECT_EQ(view->Graph()->GetMarkerSize(), 4);
}

TEST(SphereView, SettingsKeepTheWholeRadiusAndTheSensorAngles)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Sphere>(session);
    const double options[3] = {1234.56, 3, 7.875};
    ASSERT_EQ(view->SetSphereOptions(options, 5), 1);
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    const TiXmlElement* location = saved.FirstChildElement("Location");
    ASSERT_NE(location, nullptr);
    // The radius is written cut to whole millimetres.
    EXPECT_STREQ(location->Attribute("Radius"), "1234");
    // Ring 1 of a 4-division sphere: sensor 4 at longitude π.
    const TiXmlElement* sensor = location->FirstChildElement("Sensor");
    for (int i = 0; i < 3; ++i)
        sensor = sensor->NextSiblingElement("Sensor");
    EXPECT_STREQ(sensor->Attribute("SensorLon"), "314159");

    auto reloaded = MakeView<CKEMLocationView_Sphere>(session);
    EXPECT_EQ(reloaded->LoadSettings(&saved), 0);
    const SphereGeometry a = view->Sphere(), b = reloaded->Sphere();
    EXPECT_EQ(b.Radius, 1234.0);
    EXPECT_EQ(b.RowCount, 4);
    EXPECT_EQ(b.Volume, 7.875);
    EXPECT_NEAR(b.Sensors[3].longitude, 3.14159, 1e-12);
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        EXPECT_EQ(b.Sensors[i].id, a.Sensors[i].id);
        EXPECT_NEAR(b.Sensors[i].longitude, a.Sensors[i].longitude, 1e-5);
        EXPECT_NEAR(b.Sensors[i].colatitude, a.Sensors[i].colatitude, 1e-5);
        EXPECT_EQ(b.Sensors[i].X, a.Sensors[i].X);
    }
    // The graph is 2 x 1234 = 2468 mm: trunc(2468 x 0.72 / 800 x 33 x 0.8) = trunc(58.6).
    EXPECT_EQ(reloaded->Graph()->GetMarkerSize(), 58);

    // Without "Volume" it comes from the radius as read, 4/3 π (1.234 m)³; a radius below 10
    // is not used.
    TiXmlElement* edited = saved.FirstChildElement("Location");
    edited->RemoveAttribute("Volume");
    reloaded->LoadSettings(&saved);
    EXPECT_NEAR(reloaded->Sphere().Volume, 4.0 / 3.0 * kPi * std::pow(1.234, 3), 1e-9);
    edited->SetAttribute("Radius", "9.5");
    reloaded->LoadSettings(&saved);
    EXPECT_EQ(reloaded->Graph()->GetMarkerSize(), 58);
}

TEST(SphereView, ARestoredLayoutKeepsItsPolesAndRings)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Sphere>(session);
    // Five layers: six divisions, rings of 6, 10, 12, 10 and 6 sensors, then the north pole 45
    // and the south pole 46.
    const double options[3] = {6204, 5, 1000};
    ASSERT_EQ(view->SetSphereOptions(options, 5), 1);
    const SphereGeometry placed = view->Sphere();
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);

    // Restored over the default layout, whose poles are 21 and 22.
    auto reloaded = MakeView<CKEMLocationView_Sphere>(session);
    reloaded->LoadSettings(&saved);
    const SphereGeometry restored = reloaded->Sphere();
    EXPECT_EQ(restored.NorthPoleId, 45);
    EXPECT_EQ(restored.SouthPoleId, 46);
    EXPECT_EQ(restored.SensorTotal, 46);
    for (int i = 0; i < kMaxSensorPlacements; ++i)
        EXPECT_EQ(restored.Sensors[i].ring, placed.Sensors[i].ring) << i;

    // A layout that is not used leaves the sensors and their poles as they were.
    saved.FirstChildElement("Location")->SetAttribute("Radius", "9");
    reloaded->LoadSettings(&saved);
    EXPECT_EQ(reloaded->Sphere().NorthPoleId, 45);
    EXPECT_EQ(reloaded->Sphere().SouthPoleId, 46);
}

TEST(SphereView, PolesAndRingsOutlastTheSensorDialogAndARestartTimeAfterTime)
{
    // The dialog shows degrees as floats and the settings cut angles to 1e-5 rad: each OK and
    // restart moves a colatitude down by up to 1e-5 rad, which must not cost a pole or a ring.
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Sphere>(session);
    const double options[3] = {6204, 4, 1000};
    ASSERT_EQ(view->SetSphereOptions(options, 5), 1);
    const SphereGeometry placed = view->Sphere();
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        LocationGeometry table = view->SensorTable();
        std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeSphere, table);
        SensorTableFromRows(kSensorModeSphere, rows, table);
        view->SetSensorPlacements(table.Placements);
        TiXmlElement saved("KEMView");
        ASSERT_EQ(view->SaveSettings(&saved), 1);
        view = MakeView<CKEMLocationView_Sphere>(session);
        view->LoadSettings(&saved);
        const SphereGeometry restored = view->Sphere();
        EXPECT_EQ(restored.NorthPoleId, placed.NorthPoleId);
        EXPECT_EQ(restored.SouthPoleId, placed.SouthPoleId);
        for (int i = 0; i < kMaxSensorPlacements; ++i)
            EXPECT_EQ(restored.Sensors[i].ring, placed.Sensors[i].ring) << i;
    }
}

std::string Printed(const TiXmlElement& element)
{
    TiXmlPrinter printer;
    element.Accept(&printer);
    return printer.CStr();
}

TEST(SphereView, ALoadedLayoutIsSavedAsItWasRead)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Sphere>(session);
    TiXmlElement first("KEMView");
    ASSERT_EQ(view->SaveSettings(&first), 1);
    // Sensor 6 of the default sphere lies at 300°: 5π/3 x 100000 = 523598.8, cut.
    const TiXmlElement* sixth = first.FirstChildElement("Location")->FirstChildElement("Sensor");
    for (int i = 0; i < 5; ++i)
        sixth = sixth->NextSiblingElement("Sensor");
    EXPECT_STREQ(sixth->Attribute("SensorLon"), "523598");

    auto reloaded = MakeView<CKEMLocationView_Sphere>(session);
    reloaded->LoadSettings(&first);
    TiXmlElement second("KEMView");
    ASSERT_EQ(reloaded->SaveSettings(&second), 1);
    EXPECT_EQ(Printed(second), Printed(first));
}

TEST(SphereView, KnownSourcesAreLocatedAndListedInDegrees)
{
    const std::vector<SphereSource> sources = {{1.0, 1.2}, {4.0, 2.0}};
    RecordingSession session(SphereShape(60, sources));
    ASSERT_TRUE(session.Ready());
    ListFrame frame;
    auto view = MakeView<CKEMLocationView_Sphere>(session);
    ASSERT_EQ(view->SetSphereOptions(kSphere, 5), 1);
    EXPECT_EQ(view->ApplyLocationSettings(0), 1);
    view->ShowLocationNodes(QStringLiteral("Sphere"));
    session.SetDriver(true, 0, 360);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 60; }, [&] { view->PollStep(); }));
    const std::vector<LocationCluster> clusters = view->Clusters();
    for (size_t i = 0; i < clusters.size(); ++i) {
        const SphereSource& s = sources[i % 2];
        // Within 2 mm on the surface.
        EXPECT_LT(Arc(1000, clusters[i].x, clusters[i].y, s.lon, s.colat), 2.0) << i;
    }
    EXPECT_EQ(view->Graph()->GetEventsCount(), 60);
    frame.dialog.DrainQueue();
    CLocationNodeModel& rows = frame.dialog.Model();
    ASSERT_EQ(rows.rowCount(), 60);
    EXPECT_NEAR(rows.RowAt(0).X, 1.0 * kDeg, 0.2);
    EXPECT_NEAR(rows.RowAt(0).Y, 1.2 * kDeg, 0.2);
    EXPECT_NEAR(rows.RowAt(1).X, 4.0 * kDeg, 0.2);
    // The id is the graph's cell: 57.3 and 68.8 degrees snap to 56 and 68.
    EXPECT_EQ(rows.RowAt(0).EventId, 0x1000000200030000ull);
}

TEST(SphereView, ApplyLocationSettingsNeedsTheSceneAndRereadsTheSensors)
{
    RecordingSession session(RecordingSession::SmallShape());
    CKEMLocationView_Sphere bare(session);
    EXPECT_EQ(bare.ApplyLocationSettings(0), 0);
    double options[3] = {};
    int count = 0;
    EXPECT_EQ(bare.GetSphereOptions(options, count), 0);

    auto view = MakeView<CKEMLocationView_Sphere>(session);
    view->SphereRecord()->Sensors[0].longitude = 0.5;
    EXPECT_EQ(view->ApplyLocationSettings(1), 1);
    EXPECT_EQ(view->Sphere().Sensors[0].longitude, 0.5);
    int32_t box[4] = {1000, 1000, 1000, 8};
    EXPECT_EQ(view->SetOptions(box, 5), 0) << "the sphere takes its options as doubles";
    EXPECT_EQ(view->SetOptions(box, 16), 1);
}

TEST(SphereView, MadeByItsClassName)
{
    RegisterLocationViewClasses();
    RecordingSession session(RecordingSession::SmallShape());
    for (const char* name : {CKEMLocationView_Sphere::kClassName, CKEMLocationView_Cylinder::kClassName}) {
        std::unique_ptr<CKEMView> view(CreateViewByName(name, session));
        ASSERT_NE(view, nullptr) << name;
        EXPECT_STREQ(view->GetRuntimeClassName(), name);
    }
}

// ---- cylinder surface ----

TEST(CylinderView, DefaultVesselAndItsOptions)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    const CylinderSurfGeometry g = view->Vessel();
    EXPECT_EQ(g.Sensors[7].extra, kFarHeadSensor);
    EXPECT_EQ(g.Sensors[8].id, -1);
    // The head arc comes from the first head sensor's meridian: 750 x acos(0.218 x 1500 / 750).
    EXPECT_EQ(g.HeadArc, 839);
    int32_t read[9] = {};
    int count = 0;
    ASSERT_EQ(view->GetOptions(read, count), 1);
    EXPECT_EQ(count, 9);
    const int32_t expected[9] = {1500, 1500, 2, 2, 3, 3856, 0, 1, 839};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(read[i], expected[i]) << i;
    // The time window: sqrt((π x 1500)² + 1500²) / 3.2 x 1.2 is above the 1000 µs cap.
    EXPECT_EQ(view->TimeWindow(), 1000.0);
}

TEST(CylinderView, RefusedLayoutsChangeNothing)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    const struct {
        int32_t options[9];
        bool tooMany;
    } refused[] = {
        {{9, 1500, 2, 2, 0, 0, 0, 1, 0}, false},
        {{1500, 9, 2, 2, 0, 0, 0, 1, 0}, false},
        {{1500, 1500, 1, 2, 0, 0, 0, 1, 0}, false},
        {{1500, 1500, 2, 1, 0, 0, 0, 1, 0}, false},
        {{1500, 1500, 2, 2, 3, 0, 0, 1, 750}, false},  // head arc D/2
        {{1500, 1500, 2, 2, 3, 0, 0, 1, 1179}, false}, // past a quarter meridian
        {{1500, 1500, 12, 11, 0, 0, 0, 1, 0}, true},   // 132 sensors
        {{1500, 5000, 60, 2, 0, 0, 0, 1, 0}, false},   // more rings than row steps
    };
    const CylinderSurfGeometry before = view->Vessel();
    for (const auto& c : refused) {
        const size_t asked = host.questions().size();
        EXPECT_EQ(view->SetOptions(c.options, 9), 0) << c.options[0] << " " << c.options[2] << "x" << c.options[3];
        ASSERT_EQ(host.questions().size(), asked + (c.tooMany ? 1 : 0));
        if (c.tooMany) {
            EXPECT_EQ(host.questions().back().text, ui::str(284));
        }
    }
    const CylinderSurfGeometry after = view->Vessel();
    EXPECT_EQ(after.RowCount, before.RowCount);
    EXPECT_EQ(after.Diameter, before.Diameter);
    EXPECT_EQ(std::memcmp(after.Sensors, before.Sensors, sizeof after.Sensors), 0);

    const int32_t accepted[9] = {1500, 1500, 2, 2, 3, 0, 0, 0, 751};
    EXPECT_EQ(view->SetOptions(accepted, 9), 1);
    EXPECT_EQ(view->Vessel().Horizon, 1u) << "not upright";
    EXPECT_EQ(view->Vessel().HeadArc, 751);
}

TEST(CylinderView, ShellSourceIsLocatedAndRolledBackOntoTheVessel)
{
    const std::vector<ShellSource> sources = {{1.0, 700}, {3.5, 1300}};
    RecordingSession session(ShellShape(40, sources));
    ASSERT_TRUE(session.Ready());
    ListFrame frame;
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    ASSERT_EQ(view->SetOptions(kVessel, 9), 1);
    view->ShowLocationNodes(QStringLiteral("Cylinder"));
    session.SetDriver(true, 0, 240);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 40; }, [&] { view->PollStep(); }));
    const CylinderSurfGeometry g = view->Vessel();
    const std::vector<LocationCluster> clusters = view->Clusters();
    for (size_t i = 0; i < 40; ++i) {
        const LocationCluster& c = clusters[i];
        const ShellSource& s = sources[i % 2];
        EXPECT_NEAR(c.x, s.angle * kShellRadius, 1.0) << i;
        EXPECT_NEAR(c.y, s.z, 1.0) << i;
        const GraphPoint p = RollBack(g, c.x, c.y);
        EXPECT_NEAR(p.X, kShellRadius * std::cos(s.angle), 1.0) << i;
        EXPECT_NEAR(p.Y, kShellRadius * std::sin(s.angle), 1.0) << i;
        EXPECT_NEAR(p.Z, s.z, 1.0) << i;
    }
    frame.dialog.DrainQueue();
    ASSERT_EQ(frame.dialog.Model().rowCount(), 40);
    // The list holds (u, v); the graph's cell is the rolled-back point's.
    const auto row = frame.dialog.Model().RowAt(0);
    EXPECT_NEAR(row.X, 500, 1.0);
    EXPECT_NEAR(row.Y, 700, 1.0);
    EXPECT_EQ(row.EventId, view->Graph()->EncodeCellKey(500 * std::cos(1.0), 500 * std::sin(1.0), 700));

    // The map: a tooltip over the first point, and the circle around it picks the first source.
    view->ShowMap(true);
    EXPECT_FALSE(view->GraphWidget()->isVisible());
    const QPointF at = view->MapPoints(view->size()).front();
    QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &move);
    EXPECT_TRUE(view->TipText().startsWith(QStringLiteral("x: 50"))) << view->TipText().toStdString();
    std::vector<SessionNotification> raised;
    const tarq_test::OpenLocatedList list(session);
    SessionSubscription listening(session, [&](const SessionNotification& n) {
        if (n.Code == kEventLocationParams)
            raised.push_back(n);
    });
    view->SetCircle(true, at.toPoint());
    QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(view.get(), &release);
    ASSERT_TRUE(PollUntil([&] { return raised.size() == 20; }));
    EXPECT_EQ(raised.front().Line, 0);
    EXPECT_EQ(raised.back().Line, 19);
    EXPECT_EQ(raised.front().Text, "定位参数");
    // Each carries the hits of its cluster's events.
    ASSERT_FALSE(raised.front().LocatedEvents.empty());
    EXPECT_FALSE(raised.front().LocatedEvents.front().empty());
}

TEST(CylinderView, ACalibratedVelocityLocatesEveryEventOfTheRecordingAgain)
{
    // Each event has four hits and the solver takes the three of a sensor group: the last
    // event leaves its fourth hit in the queue, from the end of the recording.
    const std::vector<ShellSource> sources = {{1.0, 700}, {3.5, 1300}};
    RecordingSession session(ShellShape(4, sources, 4));
    ASSERT_TRUE(session.Ready());
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    ASSERT_EQ(view->SetOptions(kVessel, 9), 1);
    session.SetDriver(true, 0, 16);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 4; }, [&] { view->PollStep(); }))
        << view->Clusters().size() << " events located";

    view->ApplyCalibratedVelocity(kVelocity * 1000.0);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 4; }, [&] { view->PollStep(); }))
        << view->Clusters().size() << " events located again";
    const std::vector<LocationCluster> clusters = view->Clusters();
    for (size_t i = 0; i < clusters.size(); ++i) {
        EXPECT_NEAR(clusters[i].x, sources[i % 2].angle * kShellRadius, 1.0) << i;
        EXPECT_NEAR(clusters[i].y, sources[i % 2].z, 1.0) << i;
    }
}

// Counts the map positions the view works out.
class CountingVessel : public SnappingVessel {
public:
    using SnappingVessel::SnappingVessel;
    mutable int positions = 0;

protected:
    QPointF MapPosition(const LocationCluster& c, QSize size) const override
    {
        ++positions;
        return SnappingVessel::MapPosition(c, size);
    }
};

// The map places each located point once, as it comes: a move and a paint work out only the
// points located since the last, whatever the view holds; a new size or a reset places them
// anew. Events alternate between (u, v) = (500, 700) and (1750, 1300) mm; the map of 600 x 400
// has 10 mm and 6.25 mm a pixel: they stand at (100, 248) and (225, 152).
TEST(CylinderView, TheMapPlacesEachLocatedPointOnceForItsMovesAndPaints)
{
    RecordingSession session(ArrivalsShape(40, kShellArrivals));
    ASSERT_TRUE(session.Ready());
    CountingVessel view(session, {{500, 700}, {1750, 1300}});
    view.resize(600, 400);
    view.SetUpLocation();
    ASSERT_EQ(view.SetOptions(kVessel, 9), 1);
    session.SetDriver(true, 0, 60);
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == 20; }, [&] { view.PollStep(); }));
    view.ShowMap(true);
    const auto paint = [&] {
        QImage image(view.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view.PaintMap(painter, view.size());
        return image;
    };
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        return view.TipText();
    };
    view.positions = 0;
    QImage image = paint();
    EXPECT_EQ(view.positions, 20);
    EXPECT_EQ(image.pixel(100, 248), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(225, 152), qRgb(255, 0, 0));

    const QString a = QStringLiteral("x: 500.0, y: 700.0");
    const QString b = QStringLiteral("x: 1750.0, y: 1300.0");
    // A point's box: 3 pixels up and left of it to 2 down and right.
    const struct {
        QPoint at;
        QString tip;
    } moves[] = {{{100, 248}, a}, {{97, 245}, a}, {{102, 250}, a}, {{103, 250}, ""}, {{227, 154}, b},
                 {{222, 149}, b}, {{221, 149}, ""}, {{300, 300}, ""}};
    for (const auto& m : moves)
        EXPECT_EQ(moveTo(m.at), m.tip) << m.at.x() << ", " << m.at.y();
    paint();
    EXPECT_EQ(view.positions, 20) << "moves and a paint with no new point";

    session.SetDriver(true, 0, 120);
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == 40; }, [&] { view.PollStep(); }));
    EXPECT_EQ(moveTo({100, 248}), a);
    paint();
    EXPECT_EQ(view.positions, 40) << "the 20 new points";

    // 700 wide: 5000 mm over 600 pixels, source A at x = 50 + 500 x 600 / 5000 = 110.
    view.resize(700, 400);
    EXPECT_EQ(moveTo({110, 248}), a);
    EXPECT_EQ(moveTo({100, 248}), "");
    EXPECT_EQ(view.positions, 80) << "every point for the new size";
    // A vessel twice as wide keeps the points: 10000 mm over 600 pixels, A at x = 80.
    const int32_t wider[9] = {2000, 2000, 3, 4, 0, 0, 0, 1, 0};
    ASSERT_EQ(view.SetOptions(wider, 9), 1);
    ASSERT_EQ(view.Clusters().size(), 40u);
    EXPECT_EQ(moveTo({80, 248}), a);
    EXPECT_EQ(moveTo({110, 248}), "");

    view.Reset(1);
    EXPECT_EQ(moveTo({110, 248}), "");
    image = paint();
    EXPECT_NE(image.pixel(110, 248), qRgb(255, 0, 0));
}

// "C" (a reset) on the cylinder surface clears its map at once when the map is shown.
TEST(CylinderView, AResetRepaintsTheMapWhenItIsShown)
{
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } count;
    LocatedPair views;
    ASSERT_TRUE(views.Locate());
    CKEMLocationView_Cylinder& view = views.vessel;
    view.installEventFilter(&count);
    view.ShowMap(true);
    view.show();
    ASSERT_TRUE(PollUntil([&] { return count.paints > 0; }));
    QApplication::processEvents();
    ASSERT_EQ(view.MapPoints(view.size()).size(), 2u);
    count.paints = 0;
    view.Reset(1);
    EXPECT_TRUE(view.MapPoints(view.size()).empty());
    EXPECT_TRUE(PollUntil([&] { return count.paints > 0; })) << "the cleared map is shown";
}

TEST(CylinderView, TheCircleFollowingTheMouseIsDrawnInTheGridColourAndPlacedInBlack)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    view->ShowMap(true);
    // A circle of 50 mm between grid lines and sensors: 3.3 x 4.1 pixels on 600 x 400.
    const QPoint centre(75, 56);
    const QRect around(centre - QPoint(7, 7), QSize(15, 15));
    auto inks = [&] {
        QImage image(view->size(), QImage::Format_RGB32);
        QPainter painter(&image);
        view->PaintMap(painter, view->size());
        painter.end();
        int grid = 0, black = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const QRgb c = image.pixel(x, y);
                grid += c == qRgb(0, 192, 192);
                black += c == qRgb(0, 0, 0);
            }
        return std::pair(grid, black);
    };
    view->SetCircle(true, centre);
    const auto following = inks();
    EXPECT_GT(following.first, 0);
    EXPECT_EQ(following.second, 0);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), view->mapToGlobal(QPointF(centre)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.get(), &release);
    const auto placed = inks();
    EXPECT_EQ(placed.first, 0);
    EXPECT_GT(placed.second, 0);
}

TEST(SurfaceViews, MapReadOutsKeepTheirTrailingBlanksWhereTheyFit)
{
    LocatedPair pair;
    ASSERT_TRUE(pair.Locate());
    const QString ten(10, QLatin1Char(' '));
    // The newest points: the vessel's (u, v) = (1750, 1300) heard by 7, 6 and 11; the
    // sphere's 4.0 and 2.0 rad = 229.18° and 114.59° heard by its six sensors. The channel
    // list ends in ten blanks on the vessel, in the blank after its last channel on the sphere.
    const std::vector<QString> vesselFull = {ui::str(225) + QStringLiteral(": 2") + ten,
                                             ui::str(603) + QStringLiteral(": 7 6 11 ") + ten,
                                             ui::str(224) + QStringLiteral(": X:1750.0   Y:1300.0  ")};
    const std::vector<QString> sphereFull = {ui::str(225) + QStringLiteral(": 2") + ten,
                                             ui::str(603) + QStringLiteral(": 19 11 12 18 20 22 "),
                                             ui::str(224) + QStringLiteral(": X:229.2    Y:114.6   ")};
    const struct {
        CLocationMapView* view;
        const std::vector<QString>& full;
    } views[] = {{&pair.vessel, vesselFull}, {&pair.sphere, sphereFull}};
    // A wide, low window has room for every blank.
    for (const auto& v : views) {
        const std::vector<QString> texts = v.view->MapHeaderTexts(QSize(1600, 400));
        ASSERT_EQ(texts.size(), 4u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(texts[i + 1], v.full[i]) << i;
    }
    // In smaller windows a text gives up the blanks it has no room for, never its ink, and
    // no two texts meet.
    for (const QSize size : {QSize(800, 600), QSize(480, 320), QSize(300, 240)}) {
        for (const auto& v : views) {
            const std::vector<QString> texts = v.view->MapHeaderTexts(size);
            const std::vector<QRect> boxes = v.view->MapHeaderBoxes(size);
            ASSERT_EQ(texts.size(), 4u);
            ASSERT_EQ(boxes.size(), 4u);
            for (size_t i = 0; i < 3; ++i) {
                const QString& text = texts[i + 1];
                EXPECT_TRUE(v.full[i].startsWith(text)) << i;
                EXPECT_TRUE(v.full[i].mid(text.size()).trimmed().isEmpty()) << i;
            }
            for (size_t i = 0; i < boxes.size(); ++i)
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " " << j;
        }
    }
}

TEST(CylinderView, AnIdleStepKeepsTheRecordsOfAnEventStillOpen)
{
    // Two events of three hits. The layout takes events of five records and more while the
    // filter, edited but not yet applied, forms them of three hits and their separator: the
    // first event waits in the package for the second.
    RecordingSession session(ArrivalsShape(2, kShellArrivals));
    ASSERT_TRUE(session.Ready());
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    ASSERT_EQ(view->SetOptions(kVessel, 9), 1);
    view->ParamFilter().MinSensorCount = 5;
    ASSERT_EQ(view->SetOptions(nullptr, 16), 1);
    view->ParamFilter().MinSensorCount = 3;
    session.SetDriver(true, 0, 3);
    ASSERT_TRUE(PollUntil([&] { return view->ParamFilter().EventCount == 1; }, [&] { view->PollStep(); }));
    EXPECT_TRUE(view->Clusters().empty());
    // An idle step with nothing new.
    const auto flushed = view->LastActivity();
    ASSERT_TRUE(PollUntil([&] { return view->LastActivity() != flushed; }, [&] { view->PollStep(); }));

    session.SetDriver(true, 0, 6);
    ASSERT_TRUE(PollUntil([&] { return view->Clusters().size() == 2; }, [&] { view->PollStep(); }));
    std::vector<SessionNotification> raised;
    const tarq_test::OpenLocatedList list(session);
    SessionSubscription listening(session, [&](const SessionNotification& n) {
        if (n.Code == kEventLocationParams)
            raised.push_back(n);
    });
    ASSERT_EQ(view->RaiseAllLocatedClusters(), 2);
    ASSERT_EQ(raised.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(raised[i].LocatedEvents.size(), 1u) << i;
        const auto& records = raised[i].LocatedEvents[0];
        ASSERT_EQ(records.size(), 3u) << "the hits of event " << i;
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(records[k].sequence, 3 * i + k);
    }
}

TEST(CylinderView, SettingsReloadTheSameVessel)
{
    RecordingSession session(RecordingSession::SmallShape());
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    const int32_t options[9] = {1200, 3000, 3, 4, 3, 0, 1400, 1, 900};
    ASSERT_EQ(view->SetOptions(options, 9), 1);
    TiXmlElement saved("KEMView");
    ASSERT_EQ(view->SaveSettings(&saved), 1);
    auto reloaded = MakeView<CKEMLocationView_Cylinder>(session);
    EXPECT_EQ(reloaded->LoadSettings(&saved), 0);
    const CylinderSurfGeometry a = view->Vessel(), b = reloaded->Vessel();
    EXPECT_EQ(b.Diameter, 1200);
    EXPECT_EQ(b.Length, 3000);
    EXPECT_EQ(b.RowCount, 3);
    EXPECT_EQ(b.ColCount, 4);
    EXPECT_EQ(b.RingStep, 1400);
    EXPECT_EQ(b.HeadArc, 900);
    EXPECT_EQ(b.Horizon, 0u);
    // Positions go through 18 decimals, images through whole millimetres.
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        ASSERT_EQ(b.Sensors[i].id < 1, a.Sensors[i].id < 1) << i;
        ASSERT_EQ(b.Images[i].id < 1, a.Images[i].id < 1) << i;
        if (a.Sensors[i].id >= 1) {
            EXPECT_EQ(b.Sensors[i].id, a.Sensors[i].id) << i;
            EXPECT_NEAR(b.Sensors[i].x, a.Sensors[i].x, 1e-12) << i;
            EXPECT_NEAR(b.Sensors[i].y, a.Sensors[i].y, 1e-12) << i;
            EXPECT_EQ(b.Sensors[i].z, a.Sensors[i].z) << i;
        }
        if (a.Images[i].id >= 1) {
            EXPECT_EQ(b.Images[i].id, a.Images[i].id) << i;
            EXPECT_EQ(b.Images[i].x, std::trunc(a.Images[i].x)) << i;
            EXPECT_EQ(b.Images[i].z, std::trunc(a.Images[i].z)) << i;
        }
    }
}

TEST(CylinderView, RefreshedSensorsMoveTheirImagesATurnOn)
{
    RecordingSession session(RecordingSession::SmallShape());
    CKEMLocationView_Cylinder bare(session);
    EXPECT_EQ(bare.ApplyLocationSettings(0), 0);
    auto view = MakeView<CKEMLocationView_Cylinder>(session);
    // Sensor 1 moved to 0.5 rad on its ring, as the sensor dialog does.
    SensorPlacement& s = view->VesselRecord()->Sensors[0];
    s.x = 750 * std::cos(0.5);
    s.y = 750 * std::sin(0.5);
    ASSERT_EQ(view->ApplyLocationSettings(0), 1);
    const SensorPlacement& image = view->Vessel().Images[0];
    EXPECT_NEAR(image.x, 2 * kPi * 750 + 0.5 * 750, 1e-6);
    EXPECT_EQ(image.z, 0.0);
}

} // namespace
