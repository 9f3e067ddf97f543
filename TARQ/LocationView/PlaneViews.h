#pragma once
// The location views of flat objects: the plate (CKEMLocationView_Plane) and the tank floor
// (CKEMLocationView_TankFloor). Located events stand as columns over the floor's cells; a
// selection circle in the scene picks the clusters around a point for the hit list.
#include "LocationView/LocationView.h"

#include <array>
#include <utility>

class CKEMMultiChannelLocationSetDlg;

// The default grid of the plate: rows x columns filled row by row, every second row shifted by
// half a column (which rows: the stagger phase). -1 when fewer than 2 rows or columns or more
// than the placements hold (nothing placed), else 1.
int PlacePlaneSensors(LocationGeometry& geometry, int rows, int columns, int stagger, const SensorIdSource& ids);
// count sensors at equal angles on the rim of the tank floor, the first on +x, counter-clockwise;
// angles (radians) of the placements into angles when given. -1 for a count below 2 or above
// the placements (nothing placed), else 1.
int PlaceTankFloorSensors(LocationGeometry& geometry, int count, const SensorIdSource& ids, double* angles);

// What the plate and the tank floor share: the column graph, the selection circle and its pick.
class CFloorLocationView : public CKEMLocationView_Cube {
    Q_OBJECT
public:
    using CKEMLocationView_Cube::CKEMLocationView_Cube;

    CKEMLocationGraphDraw_Plane* FloorGraph() const { return static_cast<CKEMLocationGraphDraw_Plane*>(Graph()); }
    // The circle pick of a left press: in circle mode it fixes the circle and raises the
    // clusters near the floor point under the mouse (all of them when none is near); a press in
    // a fixed circle makes it follow the mouse again.
    void PickWithCircle();
    // Indexes of the clusters whose (x, y) lies within max(marker size, LocationRadius) of the
    // point; every cluster when none does.
    std::vector<size_t> ClustersNear(double x, double y) const;
    // The multi-sensor set-up, made on first use with the view as its owner and shown with the
    // view's sensors, its drawing range and the layout's grouping options; its OK hands the
    // groups to the view.
    void OpenMultiSensorSetup();
    CKEMMultiChannelLocationSetDlg* MultiSensorSetup() const { return m_multiSensorSetup; }

protected:
    // The set-up map's range: x min, x max, y min, y max.
    virtual std::array<int, 4> MultiSensorRange(const LocationGeometry& geometry) const = 0;
    void AfterEventBatchLocked() override;
    void OnGraphLeftPress() override { PickWithCircle(); }
    // "View Param" shows the selection circle following the mouse, or hides it.
    void OnViewParams() override;
    bool OffersMaxAmplitudeCalibration() const override { return true; }
    bool OffersSelectedPointCalibration() const override { return true; }
    // The floor point under the mouse.
    bool GroundPointAt(QPoint, float& x, float& y) const override;

private:
    // A child window of the view, deleted with it.
    CKEMMultiChannelLocationSetDlg* m_multiSensorSetup = nullptr;
};

class CKEMLocationView_Plane : public CFloorLocationView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_Plane";
    // Beyond this a plate's cells would not fit the cell key.
    static constexpr int32_t kMaxSide = kCellKeyReachFromZero;

    explicit CKEMLocationView_Plane(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_Plane() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void Poll() override;
    int SetOptions(const int32_t* options, int code) override;
    int LoadSettings(TiXmlElement* element) override;

protected:
    unsigned GraphNameId() const override { return 270; }
    void WriteGeometryAttributes(TiXmlElement* location) const override;
    std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const override;
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override;
    int PlaceDefaultSensors(LocationGeometry& geometry, int count) const override;
    double Diagonal(const LocationGeometry& geometry) const override;
    void GraphSize(const LocationGeometry& geometry, int32_t size[3]) const override;
    void MakeDefaultGeometry(LocationGeometry& geometry, int32_t& count) override;
    void AfterLocationSetUpLocked() override;
    int ReplayPollInterval() const override { return 1; }
    SceneSize ResetSceneSize() const override { return SceneSize::Kept; }
    // An event of one hit (no pair) is not calibrated on.
    int MinimumCalibrationPairs() const override { return 1; }
    bool LocateOnIdleCall() const override { return false; }
    int SetGeometryOptions(const int32_t* options, int code) override;
    int GetGeometryOptions(int32_t* options, int& which) const override;
    int BackgroundColorEntry() const override { return 106; }
    std::array<int, 4> MultiSensorRange(const LocationGeometry& g) const override { return {0, g.XLen, 0, g.YLen}; }

private:
    int32_t m_rows = 4;
    int32_t m_columns = 3;
    int32_t m_stagger = 1;
};

class CKEMLocationView_TankFloor : public CFloorLocationView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_TankFloor";
    // Beyond this the floor's cells would not fit the cell key (it is centred on 0).
    static constexpr int32_t kMaxSize = 2 * kCellKeyReach;

    explicit CKEMLocationView_TankFloor(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_TankFloor() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    int LoadSettings(TiXmlElement* element) override;
    // The angle of placement i (radians).
    double SensorAngle(int i) const;
    int GetSensorAngles(double* angles) const override;
    void SetSensorAngles(const double* angles) override;

protected:
    unsigned GraphNameId() const override { return 274; }
    void WriteGeometryAttributes(TiXmlElement* location) const override;
    const double* SensorAngles() const override;
    std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const override;
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override;
    int PlaceDefaultSensors(LocationGeometry& geometry, int count) const override;
    double Diagonal(const LocationGeometry& geometry) const override { return geometry.FDiameter; }
    void GraphSize(const LocationGeometry& geometry, int32_t size[3]) const override;
    std::chrono::milliseconds StepSleep() const override { return std::chrono::milliseconds(PollInterval()); }
    void MakeDefaultGeometry(LocationGeometry& geometry, int32_t& count) override;
    bool SizeGraphOnSetUp() const override { return true; }
    int SetGeometryOptions(const int32_t* options, int code) override;
    int GetGeometryOptions(int32_t* options, int& which) const override;
    bool MenuNeedsClusters() const override { return false; }
    std::array<int, 4> MultiSensorRange(const LocationGeometry& g) const override
    {
        return {-g.XYValueSum / 2, g.XYValueSum / 2, -g.XYValueSum / 2, g.XYValueSum / 2};
    }

private:
    // The position each angle was set with. A sensor dragged on the graph has moved from it;
    // its angle then follows the sensor's direction from the centre.
    void KeepAnglePositionsLocked(const LocationGeometry& geometry) const;
    void FollowDraggedSensorsLocked() const;

    // Placed by the const default placement, read and written under the package lock.
    mutable std::array<double, kMaxSensorPlacements> m_angles{};
    mutable std::array<std::pair<double, double>, kMaxSensorPlacements> m_anglePositions{};
};
