#pragma once
// The cylinder-surface view: a vessel shell of diameter D and length L with optional heads.
// Sensors sit in rings on the shell and on the heads; the surface is cut along one generatrix
// and laid flat, so every sensor and located point has an arc coordinate u and an axial
// coordinate v (mm). The package solves in that plane; the view rolls results back onto the
// vessel for the 3D graph and can show the flat plane as a map.
#include <QPoint>

#include <cstdint>
#include <memory>

#include "LocationView/LocationMapView.h"

// Sensor kinds (SensorPlacement::extra).
constexpr int32_t kStartHeadSensor = 10;
constexpr int32_t kShellSensor = 11;
constexpr int32_t kFarHeadSensor = 12;
// Row steps 0 to rows: more rings than this cannot be laid out.
constexpr int kMaxRowSteps = 50;

struct CylinderSurfGeometry {
    uint32_t RecordSize = 0;
    int32_t Diameter = 1500;
    int32_t Length = 1500;
    int32_t RowCount = 2;
    int32_t ColCount = 2;
    int32_t ColumnSpacing = 0; // arc between neighbours of a ring
    int32_t RowSteps[kMaxRowSteps] = {};
    uint32_t Horizon = 0;
    int32_t Model = 3;    // heads: 0 none, 1 far end, 2 start, 3 both
    int32_t RingStep = 0; // 0: L / (rows - 1)
    int32_t HeadArc = 0;  // meridian from the shell edge to the head's sensor line
    int32_t MapHeight = 3856;
    // 3D positions (the vessel's axis is z, the shell from 0 to L) and their images on the flat
    // map (x = u, y a copy of v, z = v from the shell edge); extra is the kind.
    SensorPlacement Sensors[kMaxSensorPlacements] = {};
    SensorPlacement Images[kMaxSensorPlacements] = {};
    int32_t ComputedHeadArc = 0;

    bool HasStartHead() const { return Model == 2 || Model == 3; }
    bool HasFarHead() const { return Model == 1 || Model == 3; }
    // v of the shell's start edge: a quarter meridian when a start head lies before it.
    int32_t StartOffset() const;
};

// The table's defaults, both sensor tables and the row steps empty.
void SetDefaultCylinderGeometry(CylinderSurfGeometry& geometry);
// Rings, heads and their map images with ids(k) for sensor k (from 1).
void PlaceCylinderSensors(CylinderSurfGeometry& geometry, const SensorIdSource& ids);

// A sensor unrolled to (u, v).
struct UnrolledPoint {
    double u = 0.0, v = 0.0;
    double r = 0.0;     // the ring radius at its height
    double theta = 0.0; // polar angle, 0 ... 2π
};
// meridianRule: head sensors by the meridian arc of their ring (as placed and loaded), else
// by the head line at the head arc (as set from the ribbon and the sensor dialog).
UnrolledPoint UnrollSensor(const CylinderSurfGeometry& geometry, const SensorPlacement& sensor, bool meridianRule);
// A located (u, v) back on the vessel.
GraphPoint RollBack(const CylinderSurfGeometry& geometry, double u, double v);

// The flat map's extent (mm) and scales (mm per pixel) for a view of w x h pixels.
struct CylinderMapScale {
    double X = 0.0, Y = 0.0;
    double sx = 1.0, sy = 1.0;
    int h = 0;
    CylinderMapScale(const CylinderSurfGeometry& geometry, int w, int h);
    QPointF ToPixel(double u, double v) const { return {50 + u / sx, (h - 40) - v / sy}; }
};

class CKEMLocationView_Cylinder : public CLocationMapView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_Cylinder";

    explicit CKEMLocationView_Cylinder(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_Cylinder() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    // Also clears the map when it is shown.
    void Reset(int code) override;

    CylinderSurfGeometry Vessel() const;
    // The record the sensor dialog edits (on the UI thread).
    CylinderSurfGeometry* VesselRecord() { return m_vessel.get(); }
    // The sensor dialog's tables: the vessel's sensors (3D positions with the diameter,
    // length and head model) and its map images ("SensorEx") as the second table.
    LocationGeometry SensorTable() const override;
    void SetSensorPlacements(const SensorPlacement* placements) override;
    int GetSecondSensorIds(int32_t* ids) const override;
    void SetSecondSensorIds(const int32_t* ids) override;

protected:
    unsigned GraphNameId() const override { return 275; }
    std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const override;
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override;
    double Diagonal(const LocationGeometry& geometry) const override;
    int ReplayPollInterval() const override { return 15; }
    SceneSize ResetSceneSize() const override { return SceneSize::Kept; }
    // Only hits go to the package: an empty call would drop the records it keeps for an
    // event still open.
    bool LocateOnIdleCall() const override { return false; }
    // D, L, rows, columns, head model, map height, ring step, vertical, head arc.
    int SetGeometryOptions(const int32_t* options, int code) override;
    int GetGeometryOptions(int32_t* options, int& which) const override;
    void RebuildSceneLocked(SceneSize size) override;
    bool HasSurfaceLocked() const override { return m_vessel != nullptr; }
    void NewSurfaceLocked() override;
    void EnsureSurfaceLocked() override;
    void ApplySurfaceLocked(SurfaceChange change) override;
    void WriteSurfaceAttributes(TiXmlElement* location) const override;
    void WriteSurfaceSensors(TiXmlElement* location) const override;
    bool ReadSurfaceAttributes(const TiXmlElement* location) override;
    void ReadSurfaceSensors(const TiXmlElement* location) override;
    // The unrolled point rolled back onto the vessel.
    GraphPoint ScenePoint(const LocationCluster& c) const override;
    // On the event of the largest hit, in the unrolled plane the package locates in (its
    // sensors and the cluster's (u, v)).
    bool OffersMaxAmplitudeCalibration() const override { return true; }
    // After a calibration the window spans the shell's diameter and length, not the unrolled
    // turn the set-up uses.
    double CalibrationDiagonal(const LocationGeometry& geometry) const override;

    QPointF MapPosition(const LocationCluster& cluster, QSize size) const override;
    // The map's extent in millimetres, which its scales follow.
    std::vector<double> MapScaleLocked() const override;
    void DrawMapBase(QPainter& painter, QSize size) override;
    void DrawCircle(QPainter& painter, QSize size) override;
    bool InCircle(QPointF point, QSize size) const override;
    unsigned UnitTextId() const override { return 437; }
    QFont ReadoutFont(QSize size) const override { return MapFont(size, 30, 300); }
    QString ChannelListTail() const override { return QString(10, QLatin1Char(' ')); }

private:
    // Under m_packageLock: the package's dimensions and sensors from the record.
    void ApplyVesselLocked(bool meridianRule, bool computeHeadArc);
    // The map images of each sensor, whole turns (or head column steps) beyond it.
    void MoveImagesWithTheirSensorsLocked();

    std::unique_ptr<CylinderSurfGeometry> m_vessel;
};
