// The plate and the tank floor: default layouts, options, settings, the circle pick and the
// column update after each batch.
#include "LocationView/PlaneViews.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>

#include "KEMCommon/SettingsXml.h"
#include "LocationView/MultiChannelLocationSetDlg.h"
#include "UiKit/Host.h"

namespace {

// Both the plate and the tank floor check against this, and the tank floor also uses it on the
// count read from settings.
constexpr int kMinSensors = 2;

} // namespace

// Fills g.Placements row by row and returns 1, or returns -1 with nothing written when the grid is
// too small or holds too many sensors. Rows run from 0 to YLen inclusive, while columns are XLen /
// columns apart, so the last one stays short of XLen and leaves room for the half-column shift.
// The abs around the remainder is needed because a negative stagger can give -1.
int PlacePlaneSensors(LocationGeometry& g, int rows, int columns, int stagger, const SensorIdSource& ids)
{
    // At least two rows keep the divisor rows - 1 below from being zero. The product is formed in
    // 64 bits so that large inputs cannot wrap round and slip under the limit.
    if (rows < 2 || columns < 2 || static_cast<int64_t>(rows) * columns > kMaxSensorPlacements)
        return -1;
    const int64_t x = g.XLen, y = g.YLen;
    for (int r = 0; r < rows; ++r) {
        // Every second row is shifted by half a column: the rows with p = 1.
        const int p = std::abs((stagger + r + 1) % 2);
        for (int c = 0; c < columns; ++c) {
            // Row-major slot number; the id source is asked with the same number counted from 1.
            const int k = columns * r + c;
            SensorPlacement& s = g.Placements[k];
            // Cut to whole units. With XLen 1000, 3 columns and stagger 1, row 0 has p = 0 and
            // gets 0, 333, 666; row 1 has p = 1 and gets 166, 500, 833.
            s.x = static_cast<double>(static_cast<int64_t>((p * 0.5 + c) * static_cast<double>(x) / columns));
            // Multiplying before the integer division puts the last row exactly on YLen: 4 rows
            // over 1000 give 0, 333, 666, 1000.
            s.y = static_cast<double>(y * r / (rows - 1));
            s.z = 0.0;
            s.id = ids(k + 1);
        }
    }
    return 1;
}

// Spreads the sensors evenly on a circle of FDiameter around the origin, the first at (r, 0) and
// the rest following by growing angle. When angles is given it must have room for count values, in
// radians; a refused count leaves it and the placements untouched.
int PlaceTankFloorSensors(LocationGeometry& g, int count, const SensorIdSource& ids, double* angles)
{
    if (count < kMinSensors || count > kMaxSensorPlacements)
        return -1;
    const double r = g.FDiameter / 2.0;
    for (int i = 0; i < count; ++i) {
        // Dividing by count, not count - 1, keeps the last sensor off the first: 5 sensors stand
        // at 0, 72, 144, 216 and 288 degrees.
        const double theta = 2.0 * std::numbers::pi * i / count;
        SensorPlacement& s = g.Placements[i];
        s.x = std::cos(theta) * r;
        s.y = std::sin(theta) * r;
        s.z = 0.0;
        s.id = ids(i + 1);
        if (angles != nullptr)
            angles[i] = theta;
    }
    return 1;
}

// ---- shared by the flat views ----

void CFloorLocationView::OpenMultiSensorSetup()
{
    // Made on first use and kept for later openings. The handler captures this, which holds
    // because the dialog is a child of the view and is deleted with it.
    if (m_multiSensorSetup == nullptr) {
        m_multiSensorSetup = new CKEMMultiChannelLocationSetDlg(this);
        m_multiSensorSetup->SetGroupsHandler([this](CKEMMultiChannelLocationSetDlg& dialog, const SensorGroupList& groups) {
            ApplySensorGroups(dialog.AutoGroup(), dialog.MinSensors(), dialog.MaxSensors(), groups);
        });
    }
    // The geometry and grouping options are copied under the lock and the dialog is opened after
    // its release, so the package is not locked while the dialog works. Without a package or
    // layout the dialog starts with automatic grouping and both limits 0.
    LocationGeometry geometry;
    bool automatic = true;
    int32_t minimum = 0, maximum = 0;
    {
        std::lock_guard lock(m_packageLock);
        EnsureGeometryLocked();
        geometry = *m_geometry;
        if (const LayoutImp* layout = m_package != nullptr ? m_package->GetLayout() : nullptr) {
            automatic = layout->AutomaticGrouping();
            minimum = layout->GroupMinimum();
            maximum = layout->GroupMaximum();
        }
    }
    const std::array<int, 4> range = MultiSensorRange(geometry);
    m_multiSensorSetup->Open(geometry.Placements, range[0], range[1], range[2], range[3], automatic, minimum, maximum);
}

void CFloorLocationView::AfterEventBatchLocked()
{
    // Once per batch: the count scale follows the fullest cell and every column follows it.
    if (CKEMLocationGraphDraw_Plane* graph = FloorGraph())
        graph->UpdateColumnsToCountScale();
}

// Gives the indexes of the clusters closer to (x, y) than the pick radius, or of all clusters when
// none is that close. The result is therefore empty only when there is no package or it has no
// clusters.
std::vector<size_t> CFloorLocationView::ClustersNear(double x, double y) const
{
    const int32_t marker = Graph() != nullptr ? Graph()->GetMarkerSize() : 0;
    // The larger of marker size and location radius counts, so a small radius still covers the
    // drawn marker. Squared distances are compared strictly: with radius 50, a cluster offset by
    // (30, 40) gives 2500 and is left out.
    const int64_t r = std::max<int64_t>(marker, m_paramFilter.LocationRadius);
    const double r2 = static_cast<double>(r * r);
    std::vector<size_t> near;
    std::lock_guard lock(m_packageLock);
    if (m_package == nullptr)
        return near;
    const size_t count = m_package->ClusterCount();
    for (size_t i = 0; i < count; ++i) {
        const LocationCluster& c = m_package->Cluster(i);
        const double dx = c.x - x, dy = c.y - y;
        if (dx * dx + dy * dy < r2)
            near.push_back(i);
    }
    if (near.empty())
        for (size_t i = 0; i < count; ++i)
            near.push_back(i);
    return near;
}

// The widget position passed in is ignored; the graph supplies the ground point itself. On false,
// x and y are left as they were.
bool CFloorLocationView::GroundPointAt(QPoint, float& x, float& y) const
{
    CKEMLocationGraphDraw_Plane* graph = FloorGraph();
    GraphPoint p;
    if (graph == nullptr || !graph->ScreenToGroundPoint(p))
        return false;
    x = static_cast<float>(p.X);
    y = static_cast<float>(p.Y);
    return true;
}

// Switches between two states: a display mode other than 0 is set to 0 and the clusters near the
// ground point are reported; in mode 0, a mouse inside the circle brings mode 1 back.
void CFloorLocationView::PickWithCircle()
{
    CKEMLocationGraphDraw_Plane* graph = FloorGraph();
    if (graph == nullptr)
        return;
    if (graph->GetDisplayMode() != 0) {
        GraphPoint p;
        {
            // The graph lock ends with this block, before ClustersNear takes the package lock, so
            // this method does not hold both at once. If no ground point is found, p is reset so
            // that a half-written point is not used.
            std::lock_guard graphLock(graph->Lock);
            graph->SetDisplayMode(0);
            if (!graph->ScreenToGroundPoint(p))
                p = GraphPoint{};
        }
        RaiseLocatedClusters(ClustersNear(p.X, p.Y));
    } else if (graph->IsMouseInCircle()) {
        std::lock_guard graphLock(graph->Lock);
        graph->SetDisplayMode(1);
    }
    RequestRender();
}

// Toggles the circle. The radius is read from the filter each time the circle is shown, so a
// changed location radius appears at the next showing.
void CFloorLocationView::OnViewParams()
{
    CKEMLocationGraphDraw_Plane* graph = FloorGraph();
    if (graph == nullptr)
        return;
    {
        std::lock_guard graphLock(graph->Lock);
        if (graph->IsCircleVisible()) {
            graph->SetDisplayMode(0);
            graph->SetCircleVisible(0);
        } else {
            graph->SetDisplayMode(1);
            graph->SetCircleVisible(1);
            graph->SetCircleRadius(m_paramFilter.LocationRadius);
        }
    }
    RequestRender();
}

// ---- plate ----

CKEMLocationView_Plane::CKEMLocationView_Plane(IAcquisitionSession& session, QWidget* parent)
    : CFloorLocationView(session, parent)
{
    // In milliseconds: the pause Poll makes after a step that found nothing.
    SetPollInterval(200);
}

CKEMLocationView_Plane::~CKEMLocationView_Plane()
{
    // Polling has to end here and not in the base class, because Poll and the geometry overrides
    // belong to this class and are gone once this destructor has finished.
    m_stopping = true;
    StopPolling();
}

std::unique_ptr<CKEMLocationGraphDraw> CKEMLocationView_Plane::MakeGraph() const
{
    auto graph = std::make_unique<CKEMLocationGraphDraw_Plane>();
    graph->SetColumnMode(1);
    return graph;
}

std::unique_ptr<CMultiSensorLocatePackage> CKEMLocationView_Plane::MakePackage(const LocationGeometry* geometry) const
{
    return std::make_unique<CPlanarLocatePackage>(geometry);
}

// The count must equal rows times columns, here 12, because PlaceDefaultSensors works from the row
// and column members.
void CKEMLocationView_Plane::MakeDefaultGeometry(LocationGeometry& g, int32_t& count)
{
    g = LocationGeometry{};
    g.XLen = g.YLen = 1000;
    m_rows = 4;
    m_columns = 3;
    m_stagger = 1;
    count = m_rows * m_columns;
}

// The count argument is ignored: m_rows, m_columns and m_stagger decide the layout and must be set
// before this is called.
int CKEMLocationView_Plane::PlaceDefaultSensors(LocationGeometry& geometry, int) const
{
    return PlacePlaneSensors(geometry, m_rows, m_columns, m_stagger, EnabledChannelIds());
}

double CKEMLocationView_Plane::Diagonal(const LocationGeometry& g) const
{
    const double x = g.XLen, y = g.YLen;
    return std::sqrt(x * x + y * y);
}

// The third size is the plate's diagonal cut to a whole number, 1414 for a 1000 by 1000 plate.
void CKEMLocationView_Plane::GraphSize(const LocationGeometry& g, int32_t size[3]) const
{
    size[0] = g.XLen;
    size[1] = g.YLen;
    size[2] = static_cast<int32_t>(Diagonal(g));
}

void CKEMLocationView_Plane::AfterLocationSetUpLocked()
{
    SetTimeWindowLocked(static_cast<double>(m_paramFilter.EDT));
}

// An interval of 0 or less still sleeps 1 ms.
void CKEMLocationView_Plane::Poll()
{
    // A backlog is read without pauses; with nothing new (or nothing the store could give)
    // the step waits its interval instead of spinning.
    if (!PollStep())
        PollingThread().Sleep(std::chrono::milliseconds(std::max(PollInterval(), 1)));
}

// With kOptionsTakeUpSettings the geometry stays as it is and options may be null; any other code
// needs the five values of SetGeometryOptions. A refusal returns 0 before the location parameters
// and time window are applied.
int CKEMLocationView_Plane::SetOptions(const int32_t* options, int code)
{
    std::lock_guard lock(m_packageLock);
    EnsureGeometryLocked();
    if (code != kOptionsTakeUpSettings && (options == nullptr || SetGeometryOptions(options, code) == 0))
        return 0;
    ApplyLocationParametersLocked();
    SetTimeWindowLocked(static_cast<double>(m_paramFilter.EDT));
    return 1;
}

// Takes XLen, YLen, rows, columns and stagger, the order in which GetGeometryOptions returns them.
// All checks come before the first assignment, so a refused set leaves the layout unchanged. The
// caller holds m_packageLock.
int CKEMLocationView_Plane::SetGeometryOptions(const int32_t* options, int)
{
    const int32_t x = options[0], y = options[1], rows = options[2], columns = options[3], stagger = options[4];
    if (x < 10 || y < 10 || rows < 2 || columns < 2)
        return 0;
    // Formed in 64 bits: 70000 rows by 70000 columns would overflow 32.
    const int64_t sensors = static_cast<int64_t>(rows) * columns;
    if (sensors < kMinSensors) {
        ui::messageBoxRes(285);
        return 0;
    }
    if (sensors > kMaxSensorPlacements) {
        ui::messageBoxRes(284);
        return 0;
    }
    // Too long a side is refused without a message, unlike too many sensors.
    if (x > kMaxSide || y > kMaxSide)
        return 0;
    m_geometry->XLen = x;
    m_geometry->YLen = y;
    // Stored before the sensors are placed anew, since PlaceDefaultSensors reads these members and
    // not the count.
    m_rows = rows;
    m_columns = columns;
    m_stagger = stagger;
    m_sensorCount = static_cast<int32_t>(sensors);
    PlaceSensorsAnewLocked(m_sensorCount);
    return 1;
}

int CKEMLocationView_Plane::GetGeometryOptions(int32_t* options, int& which) const
{
    options[0] = m_geometry->XLen;
    options[1] = m_geometry->YLen;
    options[2] = m_rows;
    options[3] = m_columns;
    options[4] = m_stagger;
    // Tells the caller how many values were written; options must have room for them.
    which = 5;
    return 1;
}

// LoadSettings reads these same attribute names, with the stagger under "Left", so a name has to
// be changed in both places.
void CKEMLocationView_Plane::WriteGeometryAttributes(TiXmlElement* location) const
{
    location->SetAttribute("RowCount", m_rows);
    location->SetAttribute("ColCount", m_columns);
    location->SetAttribute("XLen", m_geometry->XLen);
    location->SetAttribute("YLen", m_geometry->YLen);
    location->SetAttribute("Left", m_stagger);
}

int CKEMLocationView_Plane::LoadSettings(TiXmlElement* element)
{
    std::lock_guard lock(m_packageLock);
    EnsureGeometryLocked();
    const TiXmlElement* location = element != nullptr ? element->FirstChildElement("Location") : nullptr;
    if (location == nullptr)
        return 0;
    ReadIntAttribute(location, "RowCount", m_rows);
    ReadIntAttribute(location, "ColCount", m_columns);
    ReadIntAttribute(location, "XLen", m_geometry->XLen);
    ReadIntAttribute(location, "YLen", m_geometry->YLen);
    ReadIntAttribute(location, "Left", m_stagger);
    ReadColourAttributes(location);
    if (m_geometry->XLen < 10 || m_geometry->YLen < 10 || m_rows < 2 || m_columns < 2 ||
        m_geometry->XLen > kMaxSide || m_geometry->YLen > kMaxSide)
        return 0;
    // The plate keeps no sensor angles, hence the null pointer.
    ReadSensorElements(location, *m_geometry, nullptr);
    m_paramFilter.ReadXml(location, "ParamFilter");
    EnsurePackageLocked();
    RegisterSensorsLocked();
    ApplySolverParametersLocked();
    // Groups are formed afresh from the loaded filter's limits, always automatically, and copied
    // back into the filter so that it and the layout hold the same list. This has to follow the
    // registration of the sensors, which the groups are built from.
    if (LayoutImp* layout = m_package->GetLayout()) {
        m_package->ClearGroups();
        layout->SetGroupOptions(true, m_paramFilter.MinSensorCount, m_paramFilter.MaxSensorCount);
        layout->BuildGroups();
        m_paramFilter.SensorGroups = layout->Groups();
    }
    RebuildSceneLocked(SceneSize::Fit);
    return 1;
}

// ---- tank floor ----

CKEMLocationView_TankFloor::CKEMLocationView_TankFloor(IAcquisitionSession& session, QWidget* parent)
    : CFloorLocationView(session, parent)
{
    SetPollInterval(200);
}

CKEMLocationView_TankFloor::~CKEMLocationView_TankFloor()
{
    // As for the plate, polling must end while this class's overrides and angle arrays still
    // exist.
    m_stopping = true;
    StopPolling();
}

std::unique_ptr<CKEMLocationGraphDraw> CKEMLocationView_TankFloor::MakeGraph() const
{
    auto graph = std::make_unique<CKEMLocationGraphDraw_TankFloor>();
    // The same three sizes that GraphSize yields for the default geometry.
    graph->SetSize(1500, 1500, 1000);
    graph->SetColumnMode(1);
    return graph;
}

std::unique_ptr<CMultiSensorLocatePackage>
CKEMLocationView_TankFloor::MakePackage(const LocationGeometry* geometry) const
{
    return std::make_unique<CTankBotLocatePackage>(geometry);
}

// The angles are cleared and the positions recorded together, so that FollowDraggedSensorsLocked
// does not take the new geometry for a drag.
void CKEMLocationView_TankFloor::MakeDefaultGeometry(LocationGeometry& g, int32_t& count)
{
    g = LocationGeometry{};
    g.XYValueSum = 1500;
    g.FDiameter = 1000.0;
    count = 5;
    m_angles.fill(0.0);
    KeepAnglePositionsLocked(g);
}

int CKEMLocationView_TankFloor::PlaceDefaultSensors(LocationGeometry& geometry, int count) const
{
    // Clearing first keeps slots beyond count from holding angles of an earlier, larger layout.
    m_angles.fill(0.0);
    const int placed = PlaceTankFloorSensors(geometry, count, EnabledChannelIds(), m_angles.data());
    KeepAnglePositionsLocked(geometry);
    return placed;
}

void CKEMLocationView_TankFloor::GraphSize(const LocationGeometry& g, int32_t size[3]) const
{
    size[0] = g.XYValueSum;
    size[1] = g.XYValueSum;
    size[2] = static_cast<int32_t>(g.FDiameter);
}

// Takes range, diameter and sensor count. Members change only after all checks have passed; a
// range or diameter outside its limits is refused without a message, a wrong count with one.
int CKEMLocationView_TankFloor::SetGeometryOptions(const int32_t* options, int)
{
    const int32_t range = options[0], diameter = options[1], count = options[2];
    if (range < 10 || range > std::min(120000, kMaxSize) || diameter < 10 || diameter > std::min(120000, kMaxSize))
        return 0;
    // A count that places fewer than two sensors, a negative one included, is too small.
    if (count < kMinSensors) {
        ui::messageBoxRes(285);
        return 0;
    }
    if (count > kMaxSensorPlacements) {
        ui::messageBoxRes(284);
        return 0;
    }
    m_geometry->XYValueSum = range;
    m_geometry->FDiameter = diameter;
    m_sensorCount = count;
    PlaceSensorsAnewLocked(count);
    return 1;
}

int CKEMLocationView_TankFloor::GetGeometryOptions(int32_t* options, int& which) const
{
    options[0] = m_geometry->XYValueSum;
    // A fraction is dropped: a diameter of 1000.5 loaded from settings is returned as 1000.
    options[1] = static_cast<int32_t>(m_geometry->FDiameter);
    options[2] = m_sensorCount;
    which = 3;
    return 1;
}

// Records where each sensor stood when its angle was last known. FollowDraggedSensorsLocked
// compares against this, so whoever sets angles or moves sensors together with them must call it
// afterwards.
void CKEMLocationView_TankFloor::KeepAnglePositionsLocked(const LocationGeometry& geometry) const
{
    for (size_t i = 0; i < m_anglePositions.size(); ++i)
        m_anglePositions[i] = {geometry.Placements[i].x, geometry.Placements[i].y};
}

// Brings the stored angles up to date on demand: only a sensor whose position differs from the
// recorded one gets its angle recomputed. Unmoved sensors keep the angle that was loaded or set,
// even if it does not match their position. The caller holds m_packageLock.
void CKEMLocationView_TankFloor::FollowDraggedSensorsLocked() const
{
    if (m_geometry == nullptr)
        return;
    constexpr double kTurn = 2.0 * std::numbers::pi;
    for (size_t i = 0; i < m_angles.size(); ++i) {
        const SensorPlacement& p = m_geometry->Placements[i];
        // Exact comparison of doubles works here because the recorded values are plain copies of
        // the placements, not recalculated ones.
        if (p.id < 1 || std::pair{p.x, p.y} == m_anglePositions[i])
            continue;
        // atan2 gives -pi to pi, while the placement uses 0 to 2 pi, so negative results get a
        // full turn: a sensor at (0, -500) goes from -pi/2 to 3 pi/2, about 4.712.
        double angle = std::atan2(p.y, p.x);
        if (angle < 0.0)
            angle += kTurn;
        m_angles[i] = angle;
        m_anglePositions[i] = {p.x, p.y};
    }
}

double CKEMLocationView_TankFloor::SensorAngle(int i) const
{
    std::lock_guard lock(m_packageLock);
    FollowDraggedSensorsLocked();
    // An index outside the table gives 0.0, which is also a valid angle.
    return i >= 0 && i < kMaxSensorPlacements ? m_angles[static_cast<size_t>(i)] : 0.0;
}

// Copies the whole table, not just m_sensorCount entries, so the buffer must be as large as
// m_angles.
int CKEMLocationView_TankFloor::GetSensorAngles(double* angles) const
{
    std::lock_guard lock(m_packageLock);
    FollowDraggedSensorsLocked();
    std::copy(m_angles.begin(), m_angles.end(), angles);
    return 1;
}

// Takes no lock and hands out the member array itself, so the caller should hold m_packageLock for
// as long as it reads through the pointer.
const double* CKEMLocationView_TankFloor::SensorAngles() const
{
    FollowDraggedSensorsLocked();
    return m_angles.data();
}

// Reads kMaxSensorPlacements values whatever the sensor count. The sensors do not move; recording
// their present positions keeps the next angle query from replacing the given angles with computed
// ones.
void CKEMLocationView_TankFloor::SetSensorAngles(const double* angles)
{
    std::lock_guard lock(m_packageLock);
    std::copy(angles, angles + kMaxSensorPlacements, m_angles.begin());
    if (m_geometry != nullptr)
        KeepAnglePositionsLocked(*m_geometry);
}

void CKEMLocationView_TankFloor::WriteGeometryAttributes(TiXmlElement* location) const
{
    location->SetAttribute("XYValueSum", m_geometry->XYValueSum);
    // Written as a double so that a fractional diameter survives saving.
    settings_xml::SetDouble(location, "FDiameter", m_geometry->FDiameter);
    location->SetAttribute("SensorSum", m_sensorCount);
}

int CKEMLocationView_TankFloor::LoadSettings(TiXmlElement* element)
{
    std::lock_guard lock(m_packageLock);
    EnsureGeometryLocked();
    const TiXmlElement* location = element != nullptr ? element->FirstChildElement("Location") : nullptr;
    if (location == nullptr)
        return 0;
    // Read into locals first, so that an oversized range or diameter leaves the members alone. The
    // negated comparison below also turns away a diameter that is not a number.
    int32_t range = m_geometry->XYValueSum, count = m_sensorCount;
    double diameter = m_geometry->FDiameter;
    ReadIntAttribute(location, "XYValueSum", range);
    settings_xml::GetDouble(location, "FDiameter", diameter);
    ReadIntAttribute(location, "SensorSum", count);
    // Sizes whose cells the graph cannot key apart are refused before anything changes.
    if (range > kMaxSize || !(diameter <= kMaxSize))
        return 0;
    m_geometry->XYValueSum = range;
    m_geometry->FDiameter = diameter;
    m_sensorCount = count;
    if (range < 10 || diameter < 10.0 || count < kMinSensors)
        return 0;
    ReadColourAttributes(location);
    m_angles.fill(0.0);
    ReadSensorElements(location, *m_geometry, m_angles.data());
    for (SensorPlacement& p : m_geometry->Placements)
        p.z = 0.0;
    // Must follow the reading of the sensors: the loaded positions become the reference, and the
    // loaded angles stand until a sensor is moved.
    KeepAnglePositionsLocked(*m_geometry);
    m_paramFilter.ReadXml(location, "ParamFilter");
    EnsurePackageLocked();
    RegisterSensorsLocked();
    ApplyLocationParametersLocked();
    RebuildSceneLocked(SceneSize::Fit);
    return 0;
}
