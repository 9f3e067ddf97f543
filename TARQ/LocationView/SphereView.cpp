// The sphere view: its record and default sensors, options, settings and map.
#include "LocationView/SphereView.h"

#include <QPainter>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

#include "KEMCommon/SettingsXml.h"
#include "UiKit/Res.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegrees = 180.0 / kPi;

// X is the distance from the central meridian, shortened by the sine of the colatitude, and Y the
// height above the equator, both in the unit of r. With r = 1000, a sensor on the equator at
// longitude 3π/2 has dl = 1.5708 and gets X = 1571, Y = 0. At a pole the sine is practically 0, so
// X becomes 0 whatever the longitude.
void ComputeProjection(double r, SphereSensor& s)
{
    // Sinusoidal projection with its central meridian at longitude π.
    const double dl = s.longitude - kPi;
    // Adding half a unit in the direction of dl makes the cast, which cuts towards zero, round to
    // the nearest integer on both sides of the meridian.
    const double sign = dl > 0 ? 1.0 : (dl < 0 ? -1.0 : 0.0);
    s.X = dl == 0.0 ? 0 : static_cast<int32_t>(r * std::sin(s.colatitude) * dl + sign * 0.5);
    s.Y = static_cast<int32_t>(std::lround((kPi / 2 - s.colatitude) * r));
}

// An angle as the settings keep it: radians x 100000, cut towards zero. An angle read from
// the settings (n / 100000) multiplies back to a hair below n, which is n itself: cut, it
// would lose a unit at every load and save.
int32_t SettingsAngle(double radians)
{
    // For example π/2 scales to 157079.63 and is cut to 157079. Read back as 1.57079 it scales to
    // within 1e-6 of 157079, so the next save writes 157079 again.
    const double scaled = radians * 100000.0;
    const double nearest = std::round(scaled);
    return static_cast<int32_t>(std::abs(scaled - nearest) < 1e-6 ? nearest : std::trunc(scaled));
}

// The settings keep neither ring numbers nor pole ids: they follow from where the sensors
// stand, ring k on the meridian's k-th inner division line (colatitude k pi / n) and the
// poles at colatitude 0 and pi. The settings cut angles to 1e-5 rad and the sensor dialog
// narrows degrees to floats, so each edit and restart may move a sensor down by 1e-5 rad: the
// tolerance outlasts many of them and stays far below the narrowest ring spacing (pi / 100).
void RestoreRingsAndPoles(SphereGeometry& g)
{
    constexpr double kTolerance = 1e-3;
    const int n = g.RowCount;
    g.NorthPoleId = 0;
    g.SouthPoleId = 0;
    g.SensorTotal = 0;
    for (SphereSensor& s : g.Sensors) {
        s.ring = 0;
        if (s.id < 1)
            continue;
        // Counted before the position is tested, so a sensor standing off all division lines still
        // belongs to the total.
        ++g.SensorTotal;
        const long line = std::lround(s.colatitude * n / kPi);
        if (std::abs(s.colatitude - static_cast<double>(line) * kPi / n) > kTolerance)
            continue;
        // The first sensor in table order found on a pole becomes that pole; a further one there
        // keeps ring 0 and is treated as an ordinary sensor.
        if (line == 0 && g.NorthPoleId == 0)
            g.NorthPoleId = s.id;
        else if (line == n && g.SouthPoleId == 0)
            g.SouthPoleId = s.id;
        else if (line > 0 && line < n)
            s.ring = static_cast<int32_t>(line);
    }
}

} // namespace

void ResetSphereGeometry(SphereGeometry& g)
{
    // Volume and the sensor table survive; radius, row count and rings return to the values of a
    // fresh record. A caller must therefore set its own radius and row count after this call, not
    // before.
    SphereGeometry defaults;
    defaults.Volume = g.Volume;
    // The poles and the total go with the sensor table they describe.
    std::copy(std::begin(g.Sensors), std::end(g.Sensors), std::begin(defaults.Sensors));
    defaults.NorthPoleId = g.NorthPoleId;
    defaults.SouthPoleId = g.SouthPoleId;
    defaults.SensorTotal = g.SensorTotal;
    g = defaults;
    // Set after the assignment, which would otherwise overwrite it.
    g.RecordSize = sizeof(SphereGeometry);
}

double SphereVolume(double radiusMm)
{
    // Millimetres become metres first, so the result is in cubic metres: a radius of 1000 gives
    // about 4.19. The factor is 4π/3.
    const double r = radiusMm / 1000.0;
    return 4.1887902047863905 * r * r * r;
}

// Fills the table ring by ring from north to south, then adds the two poles. RowCount is the
// number of colatitude steps, so there are RowCount - 1 rings; a value below 2 is replaced by 3.
// With RowCount 4 the rings take 6, 8 and 6 sensors with ids 1 to 20, and the poles get 21 and 22.
// When the rings reach their limit the result is -1, but the sensors placed so far and both poles
// stay in the table.
int PlaceSphereSensors(SphereGeometry& g)
{
    if (g.RowCount < 2)
        g.RowCount = 3;
    const int n = g.RowCount;
    std::fill(std::begin(g.Sensors), std::end(g.Sensors), SphereSensor{});
    std::fill(std::begin(g.Rings), std::end(g.Rings), SphereRing{});
    const double r = g.Radius;
    const double d = kPi / n;
    const double arc = d * r;
    int placed = 0;
    int result = 1;
    double previous[2] = {0.0, 0.0};
    for (int k = 1; k < n && result == 1; ++k) {
        const double theta = k * d;
        // The ring's circumference divided by the distance between rings, rounded, so neighbours
        // stand about equally far apart in both directions. The radius cancels out, leaving 2n
        // sin(theta): for n = 4, ring 1 has 5.66, rounded to 6.
        const int m = std::max(static_cast<int>(2 * kPi * r * std::sin(theta) / arc + 0.5), 2);
        const double step = 2 * kPi / m;
        // Odd rings start at longitude 0, even rings halfway between the first two sensors of the
        // ring before, which staggers them. For n = 4, ring 1 has sensors at 0 and 60 degrees, so
        // ring 2 starts at 30.
        const double start = k % 2 == 1 ? 0.0 : (previous[0] + previous[1]) / 2;
        for (int j = 0; j < m; ++j) {
            if (placed == kMaxSphereRingSensors) {
                result = -1;
                break;
            }
            // start is below one full turn and so is j * step, hence a single subtraction brings
            // the longitude back under 2π.
            double lon = j * step + start;
            if (lon >= 2 * kPi)
                lon -= 2 * kPi;
            if (j < 2)
                previous[j] = lon;
            // placed is raised before it is used as the id, so ids count from 1 and entry i holds
            // id i + 1.
            SphereSensor& s = g.Sensors[placed++];
            s.id = placed;
            s.longitude = lon;
            s.colatitude = theta;
            s.ring = k;
        }
        if (k - 1 < kMaxSphereRings) {
            SphereRing& ring = g.Rings[k - 1];
            ring.Count = 10;
            ring.Arc = kPi * r / n;
            ring.Offset = k % 2 == 1 ? ring.Arc / 2 : 0.0;
            ring.Reference = g.Reference[0];
        }
    }
    // The poles take the two entries right after the last ring sensor, so the limit on ring
    // sensors must leave two free places. The table stays without gaps, which WriteSurfaceSensors
    // needs because it stops at the first empty entry.
    SphereSensor& north = g.Sensors[placed];
    north.id = placed + 1;
    SphereSensor& south = g.Sensors[placed + 1];
    south.id = placed + 2;
    south.colatitude = kPi;
    g.NorthPoleId = north.id;
    g.SouthPoleId = south.id;
    g.SensorTotal = placed + 2;
    for (int i = 0; i < g.SensorTotal; ++i)
        ComputeProjection(r, g.Sensors[i]);
    g.Reference[1] = arc / 2;
    return result;
}

// The map keeps margins of 8% at the left and right, 5% at the top and 10% at the bottom; fx and
// fy are pixels per radian. A 1000 x 600 widget gets mx = 80, mt = 30, mb = 60, W = 840 and H =
// 510. The later initialisers read the earlier members, so the class has to declare them in this
// order.
SphereMapScale::SphereMapScale(int w, int h)
    : mx(static_cast<int>(0.08 * w)), mt(static_cast<int>(0.05 * h)), mb(static_cast<int>(0.1 * h)), W(w - 2 * mx),
      H(h - mt - mb), fx(W / (2 * kPi)), fy(H / kPi)
{
}

// Colatitude 0 lands on the top edge of the frame and π on the bottom edge, so north is up;
// longitude runs from left to right.
QPoint SphereMapScale::ToPixel(double longitude, double colatitude) const
{
    return {static_cast<int>(fx * longitude + 0.5) + mx, static_cast<int>(fy * colatitude + 0.5) + mt};
}

CKEMLocationView_Sphere::CKEMLocationView_Sphere(IAcquisitionSession& session, QWidget* parent)
    : CLocationMapView(session, parent)
{
    SetPollInterval(200);
}

CKEMLocationView_Sphere::~CKEMLocationView_Sphere()
{
    // Polling has to end here: once this destructor is done, virtual calls no longer reach the
    // sphere's overrides.
    m_stopping = true;
    StopPolling();
}

std::unique_ptr<CKEMLocationGraphDraw> CKEMLocationView_Sphere::MakeGraph() const
{
    return std::make_unique<CKEMLocationGraphDraw_Sphere>();
}

std::unique_ptr<CMultiSensorLocatePackage> CKEMLocationView_Sphere::MakePackage(const LocationGeometry* geometry) const
{
    return std::make_unique<CSphereLocatePackage>(geometry);
}

double CKEMLocationView_Sphere::Diagonal(const LocationGeometry&) const
{
    return std::numeric_limits<double>::infinity();
}

// Replaces any existing record and places default sensors, whereas EnsureSurfaceLocked keeps a
// record that exists and leaves a new one without placed sensors.
void CKEMLocationView_Sphere::NewSurfaceLocked()
{
    m_sphere = std::make_unique<SphereGeometry>();
    ResetSphereGeometry(*m_sphere);
    PlaceSphereSensors(*m_sphere);
}

void CKEMLocationView_Sphere::EnsureSurfaceLocked()
{
    if (m_sphere == nullptr)
        m_sphere = std::make_unique<SphereGeometry>();
}

void CKEMLocationView_Sphere::ApplySurfaceLocked(SurfaceChange)
{
    ApplySphereLocked();
}

// Carries the sphere record into the locating side: the radius into m_geometry, the used sensors
// into the package's layout. m_geometry and m_sphere must exist and the package lock must be held.
// Without a layout only the radius is passed on.
void CKEMLocationView_Sphere::ApplySphereLocked()
{
    m_geometry->Radius = m_sphere->Radius;
    EnsurePackageLocked();
    LayoutImp* layout = m_package->GetLayout();
    if (layout == nullptr)
        return;
    // The whole set is added anew below, so the old sensors have to go first.
    layout->ClearSensors();
    uint32_t index = 0;
    for (const SphereSensor& s : m_sphere->Sensors) {
        if (s.id < 1)
            continue;
        LocateSensor sensor;
        // Numbers only the used entries: an empty entry is skipped without leaving a gap in the
        // layout's indexes.
        sensor.index = index++;
        sensor.id = s.id;
        sensor.x = s.longitude;
        sensor.y = s.colatitude;
        // The longitude and colatitude are converted in place, which must happen before the sensor
        // is handed to the layout.
        m_package->ToInternal(&sensor.x);
        layout->AddSensor(sensor);
    }
}

void CKEMLocationView_Sphere::RebuildSceneLocked(SceneSize size)
{
    if (m_graph == nullptr || m_sphere == nullptr)
        return;
    {
        // Taken while the caller already holds the package lock. Other code that needs both must
        // use the same order, package before graph, or the two can deadlock.
        std::lock_guard graphLock(m_graph->Lock);
        const auto side = static_cast<int32_t>(2 * m_sphere->Radius);
        m_graph->ClearScene();
        // The size is set between clearing and building, and only for Fit; otherwise the graph
        // keeps the one it has. The side is the sphere's diameter.
        if (size == SceneSize::Fit)
            m_graph->SetSize(side, side, side);
        m_graph->BuildScene();
        m_graph->SetupCamera();
        static_cast<CKEMLocationGraphDraw_Sphere&>(*m_graph).SetSphereSensors(m_sphere->Sensors);
        m_graphHasSensors = true;
    }
    m_highlightedPoint = 0;
    ClearPoints();
    RequestRender();
}

// Radians to degrees, so π/2 is shown as 90.
void CKEMLocationView_Sphere::ToShownUnits(double* p) const
{
    for (int i = 0; i < 3; ++i)
        p[i] *= kDegrees;
}

// Takes the radius, the number of sensor layers and the volume. Returns 0 and leaves everything as
// it was when the pointer is null or a value is out of range, else 1.
int CKEMLocationView_Sphere::SetSphereOptions(const double* options, int)
{
    if (options == nullptr)
        return 0;
    const double radius = options[0];
    // Cut before the range test: 3.9 layers count as 3, and 0.5 becomes 0 and is refused.
    const double layers = std::trunc(options[1]);
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too.
    if (!(radius >= 10) || !(layers >= 1 && layers <= 31))
        return 0;
    {
        std::lock_guard lock(m_packageLock);
        if (m_sphere == nullptr)
            m_sphere = std::make_unique<SphereGeometry>();
        if (m_geometry == nullptr)
            m_geometry = std::make_unique<LocationGeometry>();
        // The order matters: the reset would undo a new radius or row count, the placement works
        // from both, and the layout and the scene take the sensors it places.
        ResetSphereGeometry(*m_sphere);
        m_sphere->Radius = radius;
        m_sphere->Volume = options[2];
        // Layers are the rings between the poles; n rings divide the meridian into n + 1 steps.
        // GetSphereOptions takes the 1 off again.
        m_sphere->RowCount = static_cast<int32_t>(layers) + 1;
        PlaceSphereSensors(*m_sphere);
        ApplySphereLocked();
        RebuildSceneLocked(SceneSize::Fit);
        ApplyLocationParametersLocked();
    }
    update();
    return 1;
}

int CKEMLocationView_Sphere::GetSphereOptions(double* options, int& which)
{
    std::lock_guard lock(m_packageLock);
    if (m_sphere == nullptr || options == nullptr)
        return 0;
    options[0] = std::trunc(m_sphere->Radius);
    options[1] = m_sphere->RowCount - 1;
    options[2] = m_sphere->Volume;
    which = 3;
    return 1;
}

// Returns a copy made under the lock, so the caller can read it while the view goes on changing
// its own record.
SphereGeometry CKEMLocationView_Sphere::Sphere() const
{
    std::lock_guard lock(m_packageLock);
    return m_sphere != nullptr ? *m_sphere : SphereGeometry{};
}

// The sphere's sensors in the common table form: x is the longitude and y the colatitude, both in
// radians, which the sensor dialog's rows turn into degrees. Entries keep their index, empty ones
// too, as SetSensorPlacements matches by index.
LocationGeometry CKEMLocationView_Sphere::SensorTable() const
{
    std::lock_guard lock(m_packageLock);
    LocationGeometry table;
    if (m_sphere == nullptr)
        return table;
    table.Radius = m_sphere->Radius;
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        const SphereSensor& s = m_sphere->Sensors[i];
        table.Placements[i].id = s.id;
        table.Placements[i].x = s.longitude;
        table.Placements[i].y = s.colatitude;
    }
    return table;
}

// placements must hold kMaxSensorPlacements entries in the order of SensorTable. Only the record
// changes here; the layout and the scene get the new sensors through ApplySphereLocked and
// RebuildSceneLocked.
void CKEMLocationView_Sphere::SetSensorPlacements(const SensorPlacement* placements)
{
    std::lock_guard lock(m_packageLock);
    if (m_sphere == nullptr)
        return;
    SphereGeometry& g = *m_sphere;
    // The poles are known by their channels, which the dialog may change.
    const int32_t north = g.NorthPoleId;
    // Both old ids are kept because the loop overwrites the record's. If poles 21 and 22 swap
    // channels, the first step sets NorthPoleId to 22; comparing the next sensor, still 22, with
    // that new value would take it for the north pole.
    const int32_t south = g.SouthPoleId;
    for (int i = 0; i < kMaxSensorPlacements; ++i) {
        SphereSensor& s = g.Sensors[i];
        const SensorPlacement& p = placements[i];
        if (s.id >= 1 && s.id == north)
            g.NorthPoleId = p.id;
        else if (s.id >= 1 && s.id == south)
            g.SouthPoleId = p.id;
        // The projection's X and Y are the placement's and stay as they are.
        s.id = p.id;
        s.longitude = p.x;
        s.colatitude = p.y;
    }
}

void CKEMLocationView_Sphere::WriteSurfaceAttributes(TiXmlElement* location) const
{
    // Whole millimetres, as the ribbon gives the radius; read back as a double.
    settings_xml::SetInt(location, "Radius", static_cast<int32_t>(m_sphere->Radius));
    settings_xml::SetInt(location, "RowCount", m_sphere->RowCount);
    settings_xml::SetDouble(location, "Volume", m_sphere->Volume);
}

// Ends at the first entry without an id, so used sensors must stand together at the front of the
// table. A colatitude of π is written as 314159.
void CKEMLocationView_Sphere::WriteSurfaceSensors(TiXmlElement* location) const
{
    for (const SphereSensor& s : m_sphere->Sensors) {
        if (s.id < 1)
            break;
        TiXmlElement* sensor = settings_xml::AddChild(location, "Sensor");
        settings_xml::SetInt(sensor, "SensorId", s.id);
        settings_xml::SetInt(sensor, "SensorLon", SettingsAngle(s.longitude));
        settings_xml::SetInt(sensor, "SensorLat", SettingsAngle(s.colatitude));
        settings_xml::SetInt(sensor, "SensorX", s.X);
        settings_xml::SetInt(sensor, "SensorY", s.Y);
        settings_xml::SetInt(sensor, "SensorV", s.V);
    }
}

// Needs an existing m_sphere, as EnsureSurfaceLocked provides. The result is false for a radius
// below 10 or fewer than 2 rows, the same lower limits SetSphereOptions sets with its minimum of
// one layer.
bool CKEMLocationView_Sphere::ReadSurfaceAttributes(const TiXmlElement* location)
{
    ResetSphereGeometry(*m_sphere);
    settings_xml::GetDouble(location, "Radius", m_sphere->Radius);
    settings_xml::GetInt(location, "RowCount", m_sphere->RowCount);
    // The radius has to be read by now, because a missing volume is worked out from it.
    if (!settings_xml::GetDouble(location, "Volume", m_sphere->Volume))
        m_sphere->Volume = SphereVolume(m_sphere->Radius);
    return m_sphere->Radius >= 10 && m_sphere->RowCount >= 2;
}

void CKEMLocationView_Sphere::ReadSurfaceSensors(const TiXmlElement* location)
{
    // Emptied first, so that settings with fewer sensors leave none of the earlier ones behind.
    std::fill(std::begin(m_sphere->Sensors), std::end(m_sphere->Sensors), SphereSensor{});
    int placed = 0;
    for (const TiXmlElement* e = location->FirstChildElement("Sensor"); e != nullptr && placed < kMaxSensorPlacements;
         e = e->NextSiblingElement("Sensor")) {
        SphereSensor& s = m_sphere->Sensors[placed++];
        int32_t lon = 0, lat = 0;
        settings_xml::GetInt(e, "SensorId", s.id);
        settings_xml::GetInt(e, "SensorLon", lon);
        settings_xml::GetInt(e, "SensorLat", lat);
        settings_xml::GetInt(e, "SensorX", s.X);
        settings_xml::GetInt(e, "SensorY", s.Y);
        settings_xml::GetInt(e, "SensorV", s.V);
        s.longitude = lon / 100000.0;
        s.colatitude = lat / 100000.0;
    }
    // Works from RowCount, so ReadSurfaceAttributes has to run before this method.
    RestoreRingsAndPoles(*m_sphere);
}

// The cluster's x and y are taken as longitude and colatitude in radians, on the same scale as the
// sensors in DrawMapBase.
QPointF CKEMLocationView_Sphere::MapPosition(const LocationCluster& c, QSize size) const
{
    return SphereMapScale(size.width(), size.height()).ToPixel(c.x, c.y);
}

int CKEMLocationView_Sphere::CirclePixels(int width) const
{
    const double radius = m_sphere != nullptr ? m_sphere->Radius : 6203.5;
    // Uses the full widget width, margins included. A LocationRadius of 100 on a sphere of radius
    // 1000 in a 1000 pixel wide widget gives 31 pixels.
    return static_cast<int>(m_paramFilter.LocationRadius * width / (kPi * radius));
}

void CKEMLocationView_Sphere::DrawMapBase(QPainter& painter, QSize size)
{
    const int w = size.width(), h = size.height();
    const SphereMapScale m(w, h);
    const QPen framePen(QColor(0, 0, 255), 2);
    const QPen gridPen(QColor(0, 192, 192), 1, Qt::DotLine);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(framePen);
    painter.drawRect(m.mx, m.mt, m.W, m.H);
    painter.setFont(MapFont(size, 60, 600));
    // drawText places text by its baseline; adding the ascent lets the code below give the top
    // edge instead.
    const int ascent = painter.fontMetrics().ascent();
    for (int i = 0; i <= 10; ++i) {
        const int y = static_cast<int>(m.mt + i * (kPi / 10) * m.fy);
        painter.setPen(framePen);
        painter.drawLine(m.mx - 5, y, m.mx, y);
        if (i >= 1 && i <= 9) {
            painter.setPen(gridPen);
            painter.drawLine(m.mx, y, m.mx + m.W, y);
        }
        painter.setPen(Qt::black);
        painter.drawText(5, y - 7 + ascent, QString::number(18 * i));
    }
    for (int j = 0; j <= 10; ++j) {
        // A tenth of a full turn for each step, hence labels 36 degrees apart.
        const int x = static_cast<int>(m.mx + j * (kPi / 5) * m.fx);
        painter.setPen(framePen);
        painter.drawLine(x, h - m.mb + 5, x, h - m.mb);
        if (j >= 1 && j <= 9) {
            painter.setPen(gridPen);
            painter.drawLine(x, h - m.mb, x, m.mt);
        }
        painter.setPen(Qt::black);
        painter.drawText(x - 10, h - m.mb + 5 + ascent, QString::number(36 * j));
    }

    // The frame and grid depend on the widget size alone; the lock is needed from here on, where
    // the sensor record is read.
    std::lock_guard lock(m_packageLock);
    if (m_sphere == nullptr)
        return;
    const SphereGeometry& g = *m_sphere;
    auto box = [&](QPoint at, int id, QColor fill) {
        const QRect r(at.x() - 8, at.y() - 7, 16, 14);
        painter.fillRect(r, fill);
        painter.setPen(QColor(0, 0, 255));
        painter.drawText(r.left(), r.top() + ascent, QString::number(id));
    };
    const SphereSensor* north = nullptr;
    const SphereSensor* south = nullptr;
    std::vector<const SphereSensor*> ring1;
    for (const SphereSensor& s : g.Sensors) {
        if (s.id < 1)
            continue;
        // Poles are recognised by channel and drawn after the loop, since their copies need the
        // spacing of ring 1, known only when all sensors have been seen.
        if (s.id == g.NorthPoleId)
            north = &s;
        else if (s.id == g.SouthPoleId)
            south = &s;
        else
            box(m.ToPixel(s.longitude, s.colatitude), s.id, QColor(0, 255, 255));
        if (s.ring == 1)
            ring1.push_back(&s);
    }
    // A pole stands for a whole edge of the map: copies along it, half a step apart.
    if (ring1.size() < 2 || north == nullptr || south == nullptr)
        return;
    // The pixel distance between the first two sensors of ring 1. With six of them 60 degrees
    // apart and the poles at longitude 0, the loop draws five copies of each pole, at 30, 90, 150,
    // 210 and 270 degrees; the first has the colour of ordinary sensors.
    const double p = std::abs(ring1[1]->longitude - ring1[0]->longitude) * m.fx;
    for (const SphereSensor* pole : {north, south}) {
        const QPoint at = m.ToPixel(pole->longitude, pole->colatitude);
        for (size_t c = 0; c + 1 < ring1.size(); ++c)
            box(QPoint(at.x() + static_cast<int>(p / 2 + c * p), at.y()), pole->id,
                c == 0 ? QColor(0, 255, 255) : QColor(192, 192, 0));
    }
}

void CKEMLocationView_Sphere::DrawCircle(QPainter& painter, QSize size)
{
    // The minimum of 5 pixels keeps a small circle visible and applies to the drawing only;
    // InCircle uses the plain radius.
    const int r = std::max(5, CirclePixels(size.width()));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(m_circleCentre, r, r);
}

bool CKEMLocationView_Sphere::InCircle(QPointF point, QSize size) const
{
    const double r = CirclePixels(size.width());
    const double dx = point.x() - m_circleCentre.x(), dy = point.y() - m_circleCentre.y();
    // Compares squares, which saves the root. The comparison is strict, so with a radius of 0 not
    // even the centre is inside.
    return dx * dx + dy * dy < r * r;
}
