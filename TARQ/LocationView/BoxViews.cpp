// What makes a box view a cube or a solid cylinder: the default sensor layouts, the options
// of the ribbon and the object's diagonal.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "KEMView/ViewClasses.h"
#include "LocationView/CylinderSurfView.h"
#include "LocationView/LineViews.h"
#include "LocationView/LocationView.h"
#include "LocationView/SphereView.h"
#include "UiKit/Host.h"

namespace {

struct Point3 {
    double x, y, z;
};

// Fills the first points.size() placements and leaves the rest alone, so a caller going to fewer
// sensors has to clear the table first. The id source is asked with numbers counting from 1.
void Place(LocationGeometry& g, const std::vector<Point3>& points, const SensorIdSource& ids)
{
    for (size_t k = 0; k < points.size(); ++k) {
        SensorPlacement& p = g.Placements[k];
        p.x = points[k].x;
        p.y = points[k].y;
        p.z = points[k].z;
        p.id = ids(static_cast<int>(k) + 1);
    }
}

} // namespace

void SetDefaultGeometry(LocationGeometry& g)
{
    // Starting from a fresh record clears placements beyond the eight corners.
    g = LocationGeometry{};
    g.XLen = g.YLen = g.ZLen = 1000;
    const double corners[8][3] = {{0, 0, 0},       {1000, 0, 0},       {1000, 1000, 0},    {0, 1000, 0},
                                  {0, 0, 1000},    {1000, 0, 1000},    {1000, 1000, 1000}, {0, 1000, 1000}};
    for (int k = 0; k < 8; ++k) {
        g.Placements[k].x = corners[k][0];
        g.Placements[k].y = corners[k][1];
        g.Placements[k].z = corners[k][2];
        g.Placements[k].id = k + 1;
    }
}

// Returns -1 for a count outside 4 to 127, 0 for a count in that range without a layout, such as
// 5, and 1 once the sensors are placed. The geometry is written in the last case only.
int PlaceCubeSensors(LocationGeometry& g, int n, const SensorIdSource& ids)
{
    if (n < 4 || n > 127)
        return -1;
    // Halves in double precision from the integer extents.
    const double x = g.XLen, y = g.YLen, z = g.ZLen;
    const double hx = x / 2, hy = y / 2, hz = z / 2;
    std::vector<Point3> points;
    if (n == 4) {
        // In a 1000 mm cube this puts three sensors on the bottom at (0, 0), (1000, 0) and (500,
        // 1000), and one above the centre at z = 1000.
        points = {{0, 0, 0}, {x, 0, 0}, {hx, y, 0}, {hx, hy, z}};
    } else if (n == 6) {
        points = {{0, 0, 0}, {x, 0, 0}, {hx, y, 0}, {hx, 0, z}, {0, y, z}, {x, y, z}};
    } else if (n == 8 || n == 10 || n == 12 || n == 14) {
        points = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0}, {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z},
                  // the face centres: bottom, top, x = 0, x = X, y = 0, y = Y
                  {hx, hy, 0}, {hx, hy, z}, {0, hy, hz}, {x, hy, hz}, {hx, 0, hz}, {hx, y, hz}};
        // The list is ordered so that cutting it short gives the smaller layouts: 8 keeps the
        // corners, 10 adds bottom and top, 12 the two x faces, 14 the two y faces.
        points.resize(static_cast<size_t>(n));
    } else {
        return 0;
    }
    Place(g, points, ids);
    return 1;
}

// Coordinates are centred on the axis with the base at z = 0, unlike the cube, whose origin is a
// corner. XLen is read as the diameter, and the return codes match PlaceCubeSensors.
int PlaceSolidCylinderSensors(LocationGeometry& g, int n, const SensorIdSource& ids)
{
    if (n < 4 || n > 127)
        return -1;
    constexpr double pi = std::numbers::pi;
    const double r = g.XLen / 2.0;
    const double h = g.ZLen;
    struct Angle {
        double theta;
        double z;
    };
    std::vector<Angle> angles;
    // The upper pair is turned a quarter turn against the lower one, so the four sensors do not
    // share a plane. With diameter 1000 and height 2000 the third sensor sits at (0, 500, 2000).
    if (n == 4)
        angles = {{0, 0}, {pi, 0}, {pi / 2, h}, {3 * pi / 2, h}};
    else if (n == 6)
        angles = {{0, 0}, {2 * pi / 3, 0}, {4 * pi / 3, 0}, {pi / 3, h}, {pi, h}, {5 * pi / 3, h}};
    else if (n == 8)
        angles = {{0, 0}, {pi / 2, 0}, {pi, 0}, {3 * pi / 2, 0}, {0, h}, {pi / 2, h}, {pi, h}, {3 * pi / 2, h}};
    else
        return 0;
    std::vector<Point3> points;
    for (const Angle& a : angles)
        points.push_back({r * std::cos(a.theta), r * std::sin(a.theta), a.z});
    Place(g, points, ids);
    return 1;
}

CKEMLocationView_SolidCylinder::CKEMLocationView_SolidCylinder(IAcquisitionSession& session, QWidget* parent)
    : CKEMLocationView_Cube(session, parent)
{
    SetPollInterval(200);
}

CKEMLocationView_SolidCylinder::~CKEMLocationView_SolidCylinder()
{
    // Polling ends here, while this class's overrides are still in force; once the base destructor
    // runs, virtual calls no longer reach them.
    m_stopping = true;
    StopPolling();
}

std::unique_ptr<CKEMLocationGraphDraw> CKEMLocationView_SolidCylinder::MakeGraph() const
{
    auto graph = std::make_unique<CKEMLocationGraphDraw_Cylinder>();
    graph->Horizon = 0; // upright
    graph->Model = 0;
    return graph;
}

std::unique_ptr<CMultiSensorLocatePackage>
CKEMLocationView_SolidCylinder::MakePackage(const LocationGeometry* geometry) const
{
    return std::make_unique<CCylinderColumnLocatePackage>(geometry);
}

int CKEMLocationView_SolidCylinder::PlaceDefaultSensors(LocationGeometry& geometry, int count) const
{
    return PlaceSolidCylinderSensors(geometry, count, EnabledChannelIds());
}

// The longest straight line inside the cylinder, from a base edge to the opposite top edge:
// diameter 3000 and height 4000 give 5000.
double CKEMLocationView_SolidCylinder::Diagonal(const LocationGeometry& g) const
{
    const double x = g.XLen, z = g.ZLen;
    return std::sqrt(x * x + z * z);
}

// Expects diameter, height and sensor count in that order. The checks come before the first write,
// so a refusal with 0 leaves the current geometry as it was.
int CKEMLocationView_SolidCylinder::SetGeometryOptions(const int32_t* options, int)
{
    const int32_t diameter = options[0], height = options[1], count = options[2];
    if (diameter < 10 || height < 10)
        return 0;
    if (count > 8) {
        ui::messageBoxRes(284);
        return 0;
    }
    if (count < 4) {
        ui::messageBoxRes(285);
        return 0;
    }
    // The record is edited in place because the package holds a pointer to it. XLen and YLen both
    // take the diameter, which keeps the enclosing box square.
    m_geometry->XLen = diameter;
    m_geometry->YLen = diameter;
    m_geometry->ZLen = height;
    m_sensorCount = count;
    // Going from 8 sensors to 4 would otherwise leave the old entries 5 to 8 in the table.
    std::fill(std::begin(m_geometry->Placements), std::end(m_geometry->Placements), SensorPlacement{});
    PlaceDefaultSensors(*m_geometry, count);
    // The package, the registered sensors and the scene follow the geometry, so they are refreshed
    // after the placements are final.
    EnsurePackageLocked();
    RegisterSensorsLocked();
    RebuildSceneLocked();
    return 1;
}

int CKEMLocationView_SolidCylinder::GetGeometryOptions(int32_t* options, int& which) const
{
    // The order has to match what SetGeometryOptions reads, so that values fetched here can be
    // handed back unchanged.
    options[0] = m_geometry->XLen;
    options[1] = m_geometry->ZLen;
    options[2] = m_sensorCount;
    which = 3;
    return 1;
}

// The second name is not necessarily the direct C++ base: the cylinder view is built on
// CLocationMapView but is registered under the cube view's name.
void RegisterLocationViewClasses()
{
    RegisterViewClass<CKEMLocationView_Cube>(CKEMLocationView_Cube::kClassName, CKEMView::kClassName);
    RegisterViewClass<CKEMLocationView_SolidCylinder>(CKEMLocationView_SolidCylinder::kClassName,
                                                      CKEMLocationView_Cube::kClassName);
    RegisterViewClass<CKEMLocationView_Sphere>(CKEMLocationView_Sphere::kClassName, CKEMLocationView_Cube::kClassName);
    RegisterViewClass<CKEMLocationView_Cylinder>(CKEMLocationView_Cylinder::kClassName,
                                                 CKEMLocationView_Cube::kClassName);
    RegisterViewClass<CKEMLocationView_LineEx>(CKEMLocationView_LineEx::kClassName, CKEMLocationView_Cube::kClassName);
    RegisterViewClass<CKEMLocationView_Line>(CKEMLocationView_Line::kClassName, CKEMView::kClassName);
}
