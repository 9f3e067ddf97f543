// The cylinder-surface view: sensor placement on the vessel, unrolling and rolling back,
// options, settings and the flat map.
#include "LocationView/CylinderSurfView.h"

#include <QPainter>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "KEMCommon/SettingsXml.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"

namespace {

constexpr double kPi = std::numbers::pi;

// The kind goes into extra, where UnrollSensor and the map drawing look to tell shell sensors from
// head sensors.
void PlaceAt(SensorPlacement& s, int32_t id, int32_t kind, double x, double y, double z)
{
    s.id = id;
    s.extra = kind;
    s.x = x;
    s.y = y;
    s.z = z;
}

// The vessel's integer attributes of the "Location" element.
struct VesselAttribute {
    const char* name;
    // A member pointer lets writing and reading walk the same table, so a field added there is
    // saved and loaded together.
    int32_t CylinderSurfGeometry::*field;
};
// Several stored names differ from the fields they fill: XLen holds the diameter, RowSpacing the
// map height and ColSpacing the ring step. Changing a name here would cut the link to settings
// already saved.
constexpr VesselAttribute kVesselAttributes[] = {
    {"RowCount", &CylinderSurfGeometry::RowCount},  {"ColCount", &CylinderSurfGeometry::ColCount},
    {"XLen", &CylinderSurfGeometry::Diameter},      {"YLen", &CylinderSurfGeometry::Length},
    {"Model", &CylinderSurfGeometry::Model},        {"RowSpacing", &CylinderSurfGeometry::MapHeight},
    {"ArcLength", &CylinderSurfGeometry::HeadArc},  {"ColSpacing", &CylinderSurfGeometry::RingStep},
};

// The used entries of a table end at the first free one.
int UsedEntries(const SensorPlacement* table)
{
    // Ids 5, 7, -1, 9 count as two entries; whatever follows the gap is left out.
    int n = 0;
    while (n < kMaxSensorPlacements && table[n].id >= 1)
        ++n;
    return n;
}

} // namespace

int32_t CylinderSurfGeometry::StartOffset() const
{
    // The start head unrolls to a quarter of the circumference, and v counts from its pole, so the
    // first ring lies this far up. A diameter of 1000 gives 785 after truncation.
    return HasStartHead() ? static_cast<int32_t>(kPi * Diameter / 4) : 0;
}

void SetDefaultCylinderGeometry(CylinderSurfGeometry& g)
{
    g = CylinderSurfGeometry{};
    const auto quarter = static_cast<int32_t>(kPi * g.Diameter / 4);
    g.MapHeight = g.Length + quarter + quarter;
}

// Places ring after ring from z = 0, then the start head, then the far head, and numbers sensors
// in that order. Images are the repeats drawn on the flat map and carry the id of the sensor they
// repeat. With RingStep 0 the row count must be at least 2, because the length is divided by rows
// - 1.
void PlaceCylinderSensors(CylinderSurfGeometry& g, const SensorIdSource& ids)
{
    for (SensorPlacement* table : {g.Sensors, g.Images})
        for (int i = 0; i < kMaxSensorPlacements; ++i) {
            table[i] = SensorPlacement{};
            // -1 marks an entry as free, which is where UsedEntries stops.
            table[i].id = -1;
        }
    std::fill(std::begin(g.RowSteps), std::end(g.RowSteps), 0);
    const int rows = g.RowCount, cols = g.ColCount;
    const double d = g.Diameter, length = g.Length, r = d / 2;
    // A given ring step wins; otherwise the rings share the length evenly in whole millimetres.
    // Length 1000 with 4 rows gives 333, so the last ring sits at 999.
    const int32_t s = g.RingStep != 0 ? g.RingStep : static_cast<int32_t>(length / (rows - 1));
    // With more than two columns a head has one sensor at its pole, a full radius out; with two
    // columns it has a pair lower down. For diameter 1000 that is 500 or 450.
    const int32_t h = cols > 2 ? g.Diameter / 2 : static_cast<int32_t>(0.9 * (g.Diameter / 2));
    // Callers refuse more rings than the row steps hold.
    if (rows + 1 > kMaxRowSteps)
        return;
    // Entry 0 belongs to the start head, entries 1 to rows - 1 to the gaps between rings and entry
    // rows to the far head, hence the need for rows + 1 entries.
    g.RowSteps[0] = g.HasStartHead() ? g.Diameter / 2 : 0;
    for (int i = 1; i < rows; ++i)
        g.RowSteps[i] = s;
    g.RowSteps[rows] = g.HasFarHead() ? h : 0;

    g.ColumnSpacing = static_cast<int32_t>(kPi * d / cols);
    const double spacing = g.ColumnSpacing;
    const double a = 2 * kPi / cols;
    int k = 0;     // sensors placed
    int image = 0; // images placed
    const double lastRing = static_cast<double>(s) * (rows - 1);
    const double zEnd = lastRing + g.RowSteps[rows];
    for (int i = 0; i < rows; ++i) {
        const int p = i % 2;
        const double z = static_cast<double>(s) * i;
        // Repeats the ring's first sensor one full turn further on. k has not advanced yet, so the
        // image gets the same id as the sensor placed next.
        PlaceAt(g.Images[image++], ids(k + 1), kShellSensor, spacing * p / 2 + kPi * d, z, z);
        for (int j = 0; j < cols; ++j) {
            // Odd rings are turned by half a column: with 4 columns ring 0 starts at 0 degrees and
            // ring 1 at 45.
            const double angle = (j + p / 2.0) * a;
            PlaceAt(g.Sensors[k], ids(k + 1), kShellSensor, r * std::cos(angle), r * std::sin(angle), z);
            if (++k == kMaxSensorPlacements)
                return;
        }
    }
    // At a height of 0.45 d this radius puts the pair on the sphere of the head, since 0.45² +
    // 0.0475 = 0.25, the square of half the diameter.
    const double headRadius = d * std::sqrt(0.0475);
    auto placeHead = [&](int32_t kind, double angle, double secondAngle, double headZ, double poleZ,
                         const std::function<void(int j, SensorPlacement& image)>& placeImage) {
        const int32_t id = ids(k + 1);
        if (cols > 2) {
            // A sensor at the pole has no direction of its own, so x and y store the unit vector
            // of its angle. UnrollSensor divides by a radius of at least 1 and gets the angle
            // back.
            PlaceAt(g.Sensors[k++], id, kind, std::cos(angle), std::sin(angle), poleZ);
            for (int j = 1; j < cols && image < kMaxSensorPlacements; ++j) {
                SensorPlacement& im = g.Images[image++];
                im.id = id;
                im.extra = kind;
                placeImage(j, im);
            }
        } else {
            PlaceAt(g.Sensors[k++], id, kind, headRadius * std::cos(angle), headRadius * std::sin(angle), headZ);
            if (k < kMaxSensorPlacements) {
                // The second sensor of a pair is a real one with its own id, whereas the images
                // above reuse the id of the pole sensor.
                PlaceAt(g.Sensors[k], ids(k + 1), kind, headRadius * std::cos(secondAngle),
                        headRadius * std::sin(secondAngle), headZ);
                ++k;
            }
        }
    };
    if (g.HasStartHead()) {
        placeHead(kStartHeadSensor, a / 2, a / 2 + kPi, -0.45 * d, -d / 2, [&](int j, SensorPlacement& im) {
            // Continues the pole sensor's column. With diameter 1000 and 4 columns the sensor lies
            // near u = 392 and its images at 1177.5, 1962.5 and 2747.5.
            im.x = (j + 0.5) * spacing;
            im.y = -kPi * d / 4;
            im.z = -g.HeadArc;
        });
        if (k >= kMaxSensorPlacements)
            return;
    }
    if (g.HasFarHead()) {
        // Turns the head against the last ring. With 3 rows that ring starts at 0 and the head at
        // half a column; with 4 rows the ring is staggered and the head starts at a whole column.
        const int odd = (rows + 1) % 2;
        const double b = (odd + 1) * kPi / cols;
        // The second head sensor sits 3 rad on, not half a turn.
        placeHead(kFarHeadSensor, b, b + 3.0, zEnd, zEnd, [&](int j, SensorPlacement& im) {
            im.x = ((odd + 1) / 2.0 + j) * spacing;
            // For zEnd = length + d / 2 this reduces to length + pi x d / 4, the top of the
            // unrolled head without the start offset.
            im.y = zEnd * kPi / 2 - length * (kPi - 2) / 2;
            im.z = length + g.HeadArc;
        });
    }
}

// Turns a sensor's position into flat coordinates: u runs around the shell, v along the vessel
// from the start head's pole. On a head, meridianRule chooses between the true arc for the
// sensor's height and the fixed HeadArc; it also makes the result depend on z alone and not on the
// stored kind.
UnrolledPoint UnrollSensor(const CylinderSurfGeometry& g, const SensorPlacement& s, bool meridianRule)
{
    const double big = g.Diameter / 2.0;
    const double length = g.Length;
    const double o = g.StartOffset();
    UnrolledPoint out;
    double r = big;
    // The heads are treated as half spheres: with diameter 1000, z = -300 gives r = 400. The max
    // keeps the root defined for a z beyond the pole.
    if (s.z < 0)
        r = std::sqrt(std::max(big * big - s.z * s.z, 0.0));
    else if (s.z > length)
        r = std::sqrt(std::max(big * big - (s.z - length) * (s.z - length), 0.0));
    if (!meridianRule && s.extra == kShellSensor)
        r = big;
    out.r = r;
    const double ra = std::max(r, 1.0);
    // acos covers half a turn, and the sign of y picks the other half: x = 0 with y = -500 ends up
    // at three quarters of a turn. The clamp absorbs positions slightly off the radius, for which
    // acos would return NaN.
    double theta = std::acos(std::clamp(s.x / ra, -1.0, 1.0));
    if (s.y < 0)
        theta = -theta;
    theta = std::fmod(theta + 2 * kPi, 2 * kPi);
    out.theta = theta;
    out.u = theta * g.Diameter / 2.0;
    if (r >= big) {
        out.v = o + s.z;
    } else if (!meridianRule) {
        out.v = s.z < 0 ? o - g.HeadArc : g.HeadArc + length + o;
    } else if (r >= 1) {
        // Arc from the rim to the sensor: r = 400 on a radius of 500 gives 500 x acos(0.8), about
        // 322, so a sensor at z = -300 has v near 463.
        const double m = big * std::acos(r / big);
        out.v = s.z < 0 ? o - m : length + m + o;
    } else {
        // A pole: its meridian is a quarter turn of the head.
        out.v = s.z < 0 ? s.z * kPi / 2 + o : s.z * kPi / 2 + o - 0.5708 * length;
    }
    return out;
}

// Takes flat coordinates back to space, choosing start head, far head or shell by v. On the start
// head v / big is the angle from the pole: radius 500 and v = 392.7 give r = 353 and z near
// -353.6.
GraphPoint RollBack(const CylinderSurfGeometry& g, double u, double v)
{
    const double big = g.Diameter / 2.0;
    const double length = g.Length;
    const double o = g.StartOffset();
    double r = 0, z = 0;
    if (v < o) {
        const double t = v / big;
        r = std::trunc(big * std::sin(t));
        z = -big * std::cos(t);
    } else if (v > length + o) {
        const double t = (v - o - length) / big;
        r = std::trunc(big * std::cos(t));
        z = big * std::sin(t) + length;
    } else {
        r = std::trunc(big);
        z = v - o;
    }
    // At a pole the radius would be 0 and the direction lost, so it is held at 1.
    r = std::max(r, 1.0);
    // u was unrolled on the shell's radius, also for points on a head.
    const double angle = u / big;
    return {r * std::cos(angle), r * std::sin(angle), z};
}

CylinderMapScale::CylinderMapScale(const CylinderSurfGeometry& g, int w, int height) : h(height)
{
    // One turn takes about 3.14 diameters; the remaining width shows the images that lie beyond
    // it.
    X = 5.0 * g.Diameter;
    if (g.MapHeight != 0) {
        Y = g.MapHeight;
    } else {
        const auto quarter = static_cast<int32_t>(kPi * g.Diameter / 4);
        int32_t y = g.Length;
        if (g.HasStartHead())
            y += quarter;
        if (g.HasFarHead())
            y += quarter;
        Y = y;
    }
    // Millimetres per pixel inside a frame with 50 pixel margins at the sides and 40 above and
    // below. Diameter 1000 on a width of 1100 gives 5. The max keeps a tiny window from dividing
    // by zero or turning the scale negative.
    sx = X / std::max(w - 100, 1);
    sy = Y / std::max(h - 80, 1);
}

CKEMLocationView_Cylinder::CKEMLocationView_Cylinder(IAcquisitionSession& session, QWidget* parent)
    : CLocationMapView(session, parent)
{
    SetPollInterval(200);
}

CKEMLocationView_Cylinder::~CKEMLocationView_Cylinder()
{
    m_stopping = true;
    StopPolling();
}

std::unique_ptr<CKEMLocationGraphDraw> CKEMLocationView_Cylinder::MakeGraph() const
{
    return std::make_unique<CKEMLocationGraphDraw_Cylinder>();
}

std::unique_ptr<CMultiSensorLocatePackage> CKEMLocationView_Cylinder::MakePackage(const LocationGeometry* geometry) const
{
    return std::make_unique<CCylinderSurfLocatePackage>(geometry);
}

double CKEMLocationView_Cylinder::Diagonal(const LocationGeometry&) const
{
    if (m_vessel == nullptr)
        return 0.0;
    // Measured on the unrolled shell, so the full circumference counts as width.
    const double turn = kPi * m_vessel->Diameter;
    const double length = m_vessel->Length;
    return std::sqrt(turn * turn + length * length);
}

double CKEMLocationView_Cylinder::CalibrationDiagonal(const LocationGeometry&) const
{
    if (m_vessel == nullptr)
        return 0.0;
    // Uses the diameter in place of the circumference: 3000 by 4000 gives 5000 here, but about
    // 10238 in Diagonal.
    return std::hypot(double(m_vessel->Diameter), double(m_vessel->Length));
}

void CKEMLocationView_Cylinder::NewSurfaceLocked()
{
    m_vessel = std::make_unique<CylinderSurfGeometry>();
    SetDefaultCylinderGeometry(*m_vessel);
    PlaceCylinderSensors(*m_vessel, EnabledChannelIds());
}

// Keeps an existing vessel and otherwise creates one with default sizes. Unlike NewSurfaceLocked
// it places no sensors.
void CKEMLocationView_Cylinder::EnsureSurfaceLocked()
{
    if (m_vessel != nullptr)
        return;
    m_vessel = std::make_unique<CylinderSurfGeometry>();
    SetDefaultCylinderGeometry(*m_vessel);
}

void CKEMLocationView_Cylinder::ApplySurfaceLocked(SurfaceChange change)
{
    switch (change) {
    case SurfaceChange::SetUp:
        // The head arc comes from the placed head sensors.
        ApplyVesselLocked(true, true);
        // ApplyVesselLocked has to run first, as it fills ComputedHeadArc from the head sensors.
        m_vessel->HeadArc = m_vessel->ComputedHeadArc;
        break;
    case SurfaceChange::Loaded:
        // Sensors read from settings come without their kind, and the meridian rule does not need
        // it.
        ApplyVesselLocked(true, false);
        break;
    case SurfaceChange::Refreshed:
        ApplyVesselLocked(false, false);
        // Images follow the sensor positions, so they are moved on a refresh, when the sensor
        // table may have been changed separately.
        MoveImagesWithTheirSensorsLocked();
        break;
    }
}

// Copies the vessel's sizes into the geometry record and refills the package's layout with the
// unrolled sensors. m_vessel must exist. Without a layout the sizes are still copied but no sensor
// is registered.
void CKEMLocationView_Cylinder::ApplyVesselLocked(bool meridianRule, bool computeHeadArc)
{
    CylinderSurfGeometry& g = *m_vessel;
    m_geometry->XLen = g.Diameter;
    m_geometry->YLen = g.Length;
    m_geometry->RowCount = g.RowCount;
    m_geometry->Model = g.Model;
    EnsurePackageLocked();
    LayoutImp* layout = m_package->GetLayout();
    if (layout == nullptr)
        return;
    layout->ClearSensors();
    const double o = g.StartOffset();
    uint32_t index = 0;
    for (const SensorPlacement& s : g.Sensors) {
        if (s.id < 1)
            continue;
        const UnrolledPoint p = UnrollSensor(g, s, meridianRule);
        // The first head sensor met decides, and a value found earlier is kept. For a pair on a
        // vessel of diameter 1000, r is about 218 and the arc 559.
        if (computeHeadArc && g.ComputedHeadArc == 0 && (s.extra == kStartHeadSensor || s.extra == kFarHeadSensor)) {
            if (p.r >= 1)
                g.ComputedHeadArc = static_cast<int32_t>(g.Diameter / 2.0 * std::acos(p.r / (g.Diameter / 2.0)));
            else if (s.z < 0)
                g.ComputedHeadArc = static_cast<int32_t>(o - p.v);
            else
                // The far pole's meridian, whether or not a start head shifts v.
                g.ComputedHeadArc = static_cast<int32_t>(p.v - g.Length - o);
        }
        LocateSensor sensor;
        // Counts registered sensors and not table slots, so free entries leave no gaps in the
        // index.
        sensor.index = index++;
        sensor.id = s.id;
        sensor.x = p.u;
        sensor.y = p.v;
        // The flat layout needs no third coordinate; this field carries the diameter instead.
        sensor.z = g.Diameter;
        sensor.extra = s.extra;
        layout->AddSensor(sensor);
    }
}

void CKEMLocationView_Cylinder::RebuildSceneLocked(SceneSize size)
{
    if (m_graph == nullptr || m_vessel == nullptr)
        return;
    {
        std::lock_guard graphLock(m_graph->Lock);
        // The cast holds because MakeGraph creates exactly this type.
        auto& graph = static_cast<CKEMLocationGraphDraw_Cylinder&>(*m_graph);
        graph.ClearScene();
        // Without Fit the scene is rebuilt at the size set before.
        if (size == SceneSize::Fit)
            graph.SetSize(m_vessel->Diameter, m_vessel->Length, m_vessel->Length);
        graph.Horizon = static_cast<int32_t>(m_vessel->Horizon);
        graph.Model = m_vessel->Model;
        graph.BuildScene();
        graph.SetupCamera();
        graph.SetSensors(m_vessel->Sensors);
        m_graphHasSensors = true;
    }
    m_highlightedPoint = 0;
    ClearPoints();
    RequestRender();
}

GraphPoint CKEMLocationView_Cylinder::ScenePoint(const LocationCluster& c) const
{
    // Cluster coordinates are flat ones, the same u and v the sensors were registered with.
    return RollBack(*m_vessel, c.x, c.y);
}

int CKEMLocationView_Cylinder::SetGeometryOptions(const int32_t* o, int)
{
    const int32_t diameter = o[0], length = o[1], rows = o[2], cols = o[3], model = o[4];
    const int32_t headArc = o[8];
    if (diameter < 10 || length < 10 || rows < 2 || cols < 2)
        return 0;
    // An arc to the head's pole is longer than the radius and at most a quarter circumference: for
    // diameter 1000 the values 501 to 785 pass. Model 0 skips the test.
    if (model != 0 && !(diameter / 2.0 < headArc && headArc <= diameter * kPi / 4))
        return 0;
    // Multiplied in 64 bits so that huge inputs cannot overflow and slip under the limit.
    if (static_cast<int64_t>(rows) * cols > kMaxSensorPlacements) {
        ui::messageBoxRes(284);
        return 0;
    }
    // Two rings would share one height past the last row step.
    if (rows + 1 > kMaxRowSteps)
        return 0;
    if (m_vessel == nullptr) {
        m_vessel = std::make_unique<CylinderSurfGeometry>();
        SetDefaultCylinderGeometry(*m_vessel);
    }
    CylinderSurfGeometry& g = *m_vessel;
    g.RecordSize = sizeof(CylinderSurfGeometry);
    g.Diameter = diameter;
    g.Length = length;
    g.RowCount = rows;
    g.ColCount = cols;
    g.Model = model;
    g.MapHeight = o[5];
    g.RingStep = o[6];
    g.HeadArc = headArc;
    g.ColumnSpacing = 0;
    // The option has the opposite sense to the field; GetGeometryOptions turns it back.
    g.Horizon = o[7] == 0 ? 1 : 0;
    PlaceCylinderSensors(g, EnabledChannelIds());
    // The head arc was given by the user, so it is used as it stands and not derived from the
    // sensors.
    ApplyVesselLocked(false, false);
    RebuildSceneLocked(SceneSize::Fit);
    update();
    return 1;
}

int CKEMLocationView_Cylinder::GetGeometryOptions(int32_t* o, int& which) const
{
    if (m_vessel == nullptr)
        return 0;
    const CylinderSurfGeometry& g = *m_vessel;
    o[0] = g.Diameter;
    o[1] = g.Length;
    o[2] = g.RowCount;
    o[3] = g.ColCount;
    o[4] = g.Model;
    o[5] = g.MapHeight;
    o[6] = g.RingStep;
    o[7] = g.Horizon == 0 ? 1 : 0;
    // Falls back to the arc derived from the sensors when none was set.
    o[8] = g.HeadArc > 0 ? g.HeadArc : g.ComputedHeadArc;
    which = 9;
    return 1;
}

void CKEMLocationView_Cylinder::MoveImagesWithTheirSensorsLocked()
{
    CylinderSurfGeometry& g = *m_vessel;
    const double big = g.Diameter / 2.0;
    const double o = g.StartOffset();
    const int images = UsedEntries(g.Images);
    for (const SensorPlacement& s : g.Sensors) {
        if (s.id < 1)
            continue;
        const UnrolledPoint p = UnrollSensor(g, s, false);
        // The count restarts for each sensor, so its images are laid out one, two, three steps
        // further on in table order.
        int n = 0;
        for (int i = 0; i < images; ++i) {
            SensorPlacement& im = g.Images[i];
            if (im.id != s.id)
                continue;
            ++n;
            // Images lie whole turns (or column steps on a head) beyond the sensor.
            const double turn = p.r >= 0.9999 * big ? 2 * kPi * p.r : kPi * g.Diameter / g.ColCount;
            im.x = n * turn + p.theta * g.Diameter / 2.0;
            // The start offset is taken off because DrawMapBase adds it again.
            im.y = im.z = p.v - o;
        }
    }
}

void CKEMLocationView_Cylinder::Reset(int code)
{
    CLocationMapView::Reset(code);
    // The scene is redrawn by the reset; the map is the view's own picture.
    if (code == 1 && IsMapShown())
        ui::post(this, [this] { update(); });
}

CylinderSurfGeometry CKEMLocationView_Cylinder::Vessel() const
{
    std::lock_guard lock(m_packageLock);
    return m_vessel != nullptr ? *m_vessel : CylinderSurfGeometry{};
}

LocationGeometry CKEMLocationView_Cylinder::SensorTable() const
{
    std::lock_guard lock(m_packageLock);
    // Copies diameter, length, model and sensors; the other fields, RowCount among them, keep
    // their defaults.
    LocationGeometry table;
    if (m_vessel == nullptr)
        return table;
    table.XLen = m_vessel->Diameter;
    table.YLen = m_vessel->Length;
    table.Model = m_vessel->Model;
    std::copy(std::begin(m_vessel->Sensors), std::end(m_vessel->Sensors), table.Placements);
    return table;
}

// The array must hold kMaxSensorPlacements entries. This replaces the table alone: the layout, the
// scene and the images stay as they are until the vessel is applied again.
void CKEMLocationView_Cylinder::SetSensorPlacements(const SensorPlacement* placements)
{
    std::lock_guard lock(m_packageLock);
    if (m_vessel != nullptr)
        std::copy(placements, placements + kMaxSensorPlacements, m_vessel->Sensors);
}

int CKEMLocationView_Cylinder::GetSecondSensorIds(int32_t* ids) const
{
    std::lock_guard lock(m_packageLock);
    if (m_vessel == nullptr)
        return 0;
    for (int i = 0; i < kMaxSensorPlacements; ++i)
        ids[i] = m_vessel->Images[i].id;
    return 1;
}

// Expects kMaxSensorPlacements ids. An id below 1 ends the part of the table that is drawn and
// saved, even when later entries are set.
void CKEMLocationView_Cylinder::SetSecondSensorIds(const int32_t* ids)
{
    std::lock_guard lock(m_packageLock);
    if (m_vessel == nullptr)
        return;
    for (int i = 0; i < kMaxSensorPlacements; ++i)
        m_vessel->Images[i].id = ids[i];
}

void CKEMLocationView_Cylinder::WriteSurfaceAttributes(TiXmlElement* location) const
{
    for (const VesselAttribute& a : kVesselAttributes)
        settings_xml::SetInt(location, a.name, (*m_vessel).*a.field);
    settings_xml::SetInt(location, "Horizon", static_cast<int32_t>(m_vessel->Horizon));
}

void CKEMLocationView_Cylinder::WriteSurfaceSensors(TiXmlElement* location) const
{
    const CylinderSurfGeometry& g = *m_vessel;
    for (int i = 0; i < UsedEntries(g.Sensors); ++i) {
        const SensorPlacement& s = g.Sensors[i];
        TiXmlElement* e = settings_xml::AddChild(location, "Sensor");
        settings_xml::SetInt(e, "SensorId", s.id);
        settings_xml::SetDouble(e, "SensorX", s.x);
        settings_xml::SetDouble(e, "SensorY", s.y);
        settings_xml::SetDouble(e, "SensorZ", s.z);
    }
    for (int i = 0; i < UsedEntries(g.Images); ++i) {
        const SensorPlacement& s = g.Images[i];
        TiXmlElement* e = settings_xml::AddChild(location, "SensorEx");
        settings_xml::SetInt(e, "SensorId", s.id);
        // Image positions are stored as whole millimetres, so 1177.5 comes back as 1177; sensors
        // keep their fractions.
        settings_xml::SetInt(e, "SensorX", static_cast<int32_t>(s.x));
        settings_xml::SetInt(e, "SensorY", static_cast<int32_t>(s.y));
        settings_xml::SetInt(e, "SensorZ", static_cast<int32_t>(s.z));
    }
}

bool CKEMLocationView_Cylinder::ReadSurfaceAttributes(const TiXmlElement* location)
{
    CylinderSurfGeometry& g = *m_vessel;
    g.RecordSize = sizeof(CylinderSurfGeometry);
    g.Horizon = 0;
    for (const VesselAttribute& a : kVesselAttributes)
        settings_xml::GetInt(location, a.name, g.*a.field);
    settings_xml::GetInt(location, "Horizon", g.Horizon);
    // Sizes that the placement could not work with make the load fail. The vessel already holds
    // the values read by then.
    return g.Diameter >= 10 && g.Length >= 10 && g.RowCount >= 2 && g.ColCount >= 2;
}

void CKEMLocationView_Cylinder::ReadSurfaceSensors(const TiXmlElement* location)
{
    auto readTable = [&](const char* name, SensorPlacement* table) {
        // Clearing first gives unused slots id 0 and drops sensors left from an earlier vessel.
        // Elements beyond the table's size are ignored.
        std::fill(table, table + kMaxSensorPlacements, SensorPlacement{});
        int n = 0;
        for (const TiXmlElement* e = location->FirstChildElement(name); e != nullptr && n < kMaxSensorPlacements;
             e = e->NextSiblingElement(name)) {
            SensorPlacement& s = table[n++];
            settings_xml::GetInt(e, "SensorId", s.id);
            settings_xml::GetDouble(e, "SensorX", s.x);
            settings_xml::GetDouble(e, "SensorY", s.y);
            settings_xml::GetDouble(e, "SensorZ", s.z);
        }
    };
    readTable("Sensor", m_vessel->Sensors);
    readTable("SensorEx", m_vessel->Images);
}

QPointF CKEMLocationView_Cylinder::MapPosition(const LocationCluster& c, QSize size) const
{
    return CylinderMapScale(*m_vessel, size.width(), size.height()).ToPixel(c.x, c.y);
}

std::vector<double> CKEMLocationView_Cylinder::MapScaleLocked() const
{
    if (m_vessel == nullptr)
        return {};
    // X and Y do not depend on the window, so a size of 1 by 1 will do.
    const CylinderMapScale m(*m_vessel, 1, 1);
    return {m.X, m.Y};
}

void CKEMLocationView_Cylinder::DrawMapBase(QPainter& painter, QSize size)
{
    std::lock_guard lock(m_packageLock);
    if (m_vessel == nullptr)
        return;
    const CylinderSurfGeometry& g = *m_vessel;
    const int w = size.width(), h = size.height();
    const CylinderMapScale m(g, w, h);
    const QPen framePen(QColor(0, 0, 255), 2);
    const QPen gridPen(QColor(0, 192, 192), 1, Qt::DotLine);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(framePen);
    painter.drawRect(QRect(QPoint(50, 40), QPoint(w - 50, h - 40)));
    painter.setFont(MapFont(size, 60, 600));
    const int ascent = painter.fontMetrics().ascent();
    for (int i = 0; i <= 9; ++i) {
        // The lines run from the top down while the labels count from the bottom: with Y = 3000
        // and a height of 680, i = 1 is drawn at pixel 100 and labelled 2700.
        const int y = static_cast<int>(40 + (i * m.Y / 10) / m.sy);
        painter.setPen(framePen);
        painter.drawLine(45, y, 50, y);
        if (i >= 1) {
            painter.setPen(gridPen);
            painter.drawLine(50, y, w - 50, y);
        }
        painter.setPen(Qt::black);
        painter.drawText(5, y - 7 + ascent, QString::number(static_cast<int>((10 * m.Y - i * m.Y) / 10)));
    }
    for (int j = 1; j <= 10; ++j) {
        const int x = static_cast<int>(50 + (j * m.X / 10) / m.sx);
        painter.setPen(framePen);
        painter.drawLine(x, h - 40, x, h - 35);
        if (j < 10) {
            painter.setPen(gridPen);
            painter.drawLine(x, h - 40, x, 40);
        }
        painter.setPen(Qt::black);
        painter.drawText(x - 13, h - 35 + ascent, QString::number(static_cast<int>(j * m.X / 10)));
    }
    painter.drawText(5, h - 35 + ascent, ui::str(436));

    const double big = g.Diameter / 2.0;
    const double o = g.StartOffset();
    auto box = [&](double left, double top, int id, QColor fill) {
        const QRectF r(left, top, 16, 14);
        painter.fillRect(r, fill);
        painter.setPen(QColor(0, 0, 255));
        painter.drawText(QPointF(r.left(), r.top() + ascent), QString::number(id));
    };
    for (const SensorPlacement& s : g.Sensors) {
        if (s.id < 1)
            continue;
        const UnrolledPoint p = UnrollSensor(g, s, true);
        double v = o + s.z;
        // Head sensors are drawn at the fixed arc, level with their images, whatever their exact
        // height on the head.
        if (p.r < big && s.extra != kShellSensor)
            v = s.z < 0 ? o - g.HeadArc : o + g.Length + g.HeadArc;
        // 42 is the left margin of 50 less half the box width, and 7 is half its height, so the
        // box is centred on the sensor.
        box((p.theta * g.Diameter / 2) / m.sx + 42, (h - 40) - v / m.sy - 7, s.id, QColor(0, 255, 255));
    }
    for (int i = 0; i < UsedEntries(g.Images); ++i) {
        const SensorPlacement& im = g.Images[i];
        box(im.x / m.sx + 42, (h - 40) - (o + im.z) / m.sy - 7, im.id, QColor(192, 192, 0));
    }
}

void CKEMLocationView_Cylinder::DrawCircle(QPainter& painter, QSize size)
{
    const CylinderMapScale m(*m_vessel, size.width(), size.height());
    const double radius = m_paramFilter.LocationRadius;
    // A circle still following the mouse is drawn in the grid's colour, a placed one in black.
    painter.setPen(QPen(m_circleFollows ? QColor(0, 192, 192) : QColor(Qt::black), 1));
    painter.setBrush(Qt::NoBrush);
    // The axes have different scales, so a circle on the vessel becomes an ellipse: a radius of
    // 500 mm at 5 and 2.5 mm per pixel is 100 by 200 pixels.
    painter.drawEllipse(QPointF(m_circleCentre), radius / m.sx, radius / m.sy);
}

bool CKEMLocationView_Cylinder::InCircle(QPointF point, QSize size) const
{
    const CylinderMapScale m(*m_vessel, size.width(), size.height());
    const double rx = m_paramFilter.LocationRadius / m.sx, ry = m_paramFilter.LocationRadius / m.sy;
    // Inside when the distances to the two foci add up to less than the long axis.
    const double c = std::sqrt(std::abs(rx * rx - ry * ry));
    const QPointF f1 = rx >= ry ? QPointF(m_circleCentre.x() - c, m_circleCentre.y())
                                : QPointF(m_circleCentre.x(), m_circleCentre.y() - c);
    const QPointF f2 = rx >= ry ? QPointF(m_circleCentre.x() + c, m_circleCentre.y())
                                : QPointF(m_circleCentre.x(), m_circleCentre.y() + c);
    const double d1 = std::hypot(point.x() - f1.x(), point.y() - f1.y());
    const double d2 = std::hypot(point.x() - f2.x(), point.y() - f2.y());
    return d1 + d2 < 2 * std::max(rx, ry);
}
