#pragma once
// The sphere view: sensors in rings of equal colatitude plus one at each pole, located points
// as longitude and colatitude (radians) in the 3D graph and in degrees in the lists, and a
// longitude/colatitude map.
#include <QPoint>

#include <cstdint>
#include <memory>

#include "Graph3D/SphereGraph.h"
#include "LocationView/LocationMapView.h"

// One ring of sensors of the sphere record.
struct SphereRing {
    int32_t Count = 0;
    double Arc = 0.0;    // mm between neighbouring rings
    double Offset = 0.0; // half the arc on odd rings
    int32_t Reserved[2] = {};
    double Reference = 0.0;
    uint8_t Zero = 0;
};

constexpr int kMaxSphereRings = 99;
// Ring sensors stop here; the two poles always follow.
constexpr int kMaxSphereRingSensors = 126;

struct SphereGeometry {
    uint32_t RecordSize = 0;
    double Radius = 6203.5;      // mm
    double Volume = 999.99763;   // m³, only kept
    double RadiusMetres = 6.2035; // fixed
    uint32_t Flag = 1;
    uint32_t Words[5] = {0, 1, 120, 60, 1};
    double Reference[2] = {2436.0, 2436.0};
    int32_t RowCount = 4; // the meridian's divisions; rings on the inner division lines
    SphereRing Rings[kMaxSphereRings] = {};
    uint32_t Words2[2] = {1, 1};
    int32_t NorthPoleId = 0;
    int32_t SouthPoleId = 0;
    int32_t SensorTotal = 0;
    SphereSensor Sensors[kMaxSensorPlacements] = {};
};

// The fixed fields, R = 6203.5 mm and 4 divisions; the sensors with their poles and total, and
// the volume, are kept.
void ResetSphereGeometry(SphereGeometry& geometry);
// Places the rings and the poles for the record's division count: 1, or -1 when the ring
// sensors reached their limit.
int PlaceSphereSensors(SphereGeometry& geometry);
// m³ of a sphere of the radius in mm.
double SphereVolume(double radiusMm);

// The map's pixels: longitude to the right from the left edge, colatitude down from the top.
struct SphereMapScale {
    int mx = 0, mt = 0, mb = 0;
    int W = 0, H = 0;
    double fx = 0.0, fy = 0.0; // pixels per radian
    SphereMapScale(int w, int h);
    QPoint ToPixel(double longitude, double colatitude) const;
};

class CKEMLocationView_Sphere : public CLocationMapView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_Sphere";

    explicit CKEMLocationView_Sphere(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_Sphere() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    // radius (mm), layer count, volume (m³): 1 applied, 0 refused.
    int SetSphereOptions(const double* options, int code) override;
    int GetSphereOptions(double* options, int& which) override;

    SphereGeometry Sphere() const;
    // The record the graph drags sensors in (read it on the UI thread).
    SphereGeometry* SphereRecord() { return m_sphere.get(); }
    // The sensor dialog's table: the record's sensors as longitude (x) and colatitude (y) in
    // radians.
    LocationGeometry SensorTable() const override;
    void SetSensorPlacements(const SensorPlacement* placements) override;

protected:
    unsigned GraphNameId() const override { return 273; }
    std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const override;
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override;
    // The solver's window is the filter's cap alone.
    double Diagonal(const LocationGeometry&) const override;
    int SetGeometryOptions(const int32_t*, int) override { return 0; }
    int GetGeometryOptions(int32_t*, int&) const override { return 0; }
    void RebuildSceneLocked(SceneSize size) override;
    bool HasSurfaceLocked() const override { return m_sphere != nullptr; }
    void NewSurfaceLocked() override;
    void EnsureSurfaceLocked() override;
    void ApplySurfaceLocked(SurfaceChange change) override;
    void WriteSurfaceAttributes(TiXmlElement* location) const override;
    void WriteSurfaceSensors(TiXmlElement* location) const override;
    bool ReadSurfaceAttributes(const TiXmlElement* location) override;
    void ReadSurfaceSensors(const TiXmlElement* location) override;
    // Longitude and colatitude in radians, as the graph takes them.
    GraphPoint ScenePoint(const LocationCluster& c) const override { return {c.x, c.y, c.z}; }
    // Degrees, as every text of the view.
    void ToShownUnits(double* point) const override;
    bool ListsSelectedPointEntry() const override { return true; }

    QPointF MapPosition(const LocationCluster& cluster, QSize size) const override;
    void DrawMapBase(QPainter& painter, QSize size) override;
    void DrawCircle(QPainter& painter, QSize size) override;
    bool InCircle(QPointF point, QSize size) const override;
    unsigned UnitTextId() const override { return 438; }
    QFont ReadoutFont(QSize size) const override { return MapFont(size, 60, 600); }

private:
    // Under m_packageLock: the package's radius and sensors from the record.
    void ApplySphereLocked();
    int CirclePixels(int width) const;

    std::unique_ptr<SphereGeometry> m_sphere;
};
