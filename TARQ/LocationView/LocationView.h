#pragma once
// The location views of solid bodies: the box (CKEMLocationView_Cube, on which every location
// view is patterned) and the solid cylinder. A view owns a geometry record, a location package
// built on it and a 3D graph; its polling thread reads new hits in batches, groups them with
// the view's own filter, locates them and shows every new cluster in the graph and the
// location-node list.
#include <QPoint>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Graph3D/LocationGraphDraw.h"
#include "KEMView/KEMView.h"
#include "Location/LocatePackage.h"
#include "Location/LocationGeometry.h"
#include "LocationView/LocatedRecordFile.h"
#include "LocationView/LocationCalibration.h"
#include "LocationView/LocationExport.h"
#include "Platform/CriticalSection.h"

class CLocationGraphWidget;
class TiXmlElement;
struct CChannelConfigGridRow;

// Default sensor layouts. ids(k) gives the id of placement k (1-based). -1 for a count below 4
// or above 127 (nothing placed), 0 for a count the layout does not cover, else 1.
using SensorIdSource = std::function<int32_t(int k)>;
int PlaceCubeSensors(LocationGeometry& geometry, int count, const SensorIdSource& ids);
int PlaceSolidCylinderSensors(LocationGeometry& geometry, int count, const SensorIdSource& ids);
// A new record: 1000 mm each way, eight sensors with ids 1 to 8 on the box corners.
void SetDefaultGeometry(LocationGeometry& geometry);
// The solver's time window: min(diagonal / velocity x 1.2, EDT) in µs; EDT for a velocity
// that is not positive.
double LocationTimeWindow(double diagonal, float velocity, int32_t edt);
// The view settings' integer attribute into value; a missing one leaves value as it was.
void ReadIntAttribute(const TiXmlElement* element, const char* name, int32_t& value);
// One "Sensor" element per placement up to the first free one, coordinates in whole millimetres;
// with angles, each carries "SensorAngle" (angles[k] of placement k) instead of "SensorZ".
void WriteSensorElements(TiXmlElement* location, const LocationGeometry& geometry, const double* angles = nullptr);
// Clears the placements and fills them from the "Sensor" elements in document order, at most
// 128; a missing attribute keeps the value of the sensor before. With angles, "SensorAngle"
// goes to angles[k] in place of "SensorZ".
void ReadSensorElements(const TiXmlElement* location, LocationGeometry& geometry, double* angles = nullptr);
// Empties the package's layout of sensors and adds every placement with an id above 0, in
// table order, converted to the solver's coordinates; with a firstCount of 0 or more, the
// first firstCount placements whatever their ids instead.
void RegisterPlacedSensors(CMultiSensorLocatePackage& package, const LocationGeometry& geometry, int firstCount = -1);

class CKEMLocationView_Cube : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_Cube";
    static constexpr uint32_t kBatchHits = 1500;
    static constexpr int kHitBufferRecords = 5000;
    static constexpr auto kIdleFlush = std::chrono::milliseconds(400);

    explicit CKEMLocationView_Cube(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_Cube() override;

    const char* GetRuntimeClassName() const override { return kClassName; }
    void OnInitialUpdate() override;
    void HighlightPoint(uint64_t eventId) override;
    void Reset(int code) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;
    int SetOptions(const int32_t* options, int code) override;
    int GetOptions(int32_t* options, int& which) override;
    int ApplyLocationSettings(int code) override;
    void OnViewCommand(int code, int argument) override;
    void Poll() override;
    // "located n": the events the view located (its table's rows).
    QString ShownRecords() const override;

    // Geometry, package and graph with the defaults, without polling; OnInitialUpdate does
    // this and then starts the polling thread.
    virtual void SetUpLocation();
    // One poll step without its sleep (the polling thread runs it after the sleep). True when
    // it took new hits from the store, so a backlog is worth reading on at once.
    bool PollStep();
    // The context menu at a screen position.
    virtual void OnContextMenu(QPoint globalPos);
    // "View Param": raises the located-cluster event for each of the given clusters (indexes in
    // the package's list, in the order given) with the kept hits of its events, as long as the
    // lists of located hits take more (the most they show, from the session); says how many
    // were left out. Returns how many were raised.
    int RaiseLocatedClusters(const std::vector<size_t>& clusters);
    int RaiseAllLocatedClusters();
    // The "C" key: clears the view and stops it taking hits until the next reset.
    void ClearAndHold();

    // Velocity calibration on a located event and the table of located events
    // (LocationViewCalibration.cpp).
    void CalibrateWithMaxAmplitudePoint();
    void CalibrateWithSelectedPoint(float x, float y);
    // velocity in m/s; a value that is not positive changes nothing.
    void ApplyCalibratedVelocity(double velocity);
    void ExportLocatedEvents();
    // The sensor table the frame's sensor dialog edits, as the placements of a geometry that
    // also carries the dimensions the dialog's rows are worked from: the view's geometry,
    // unless the view keeps its sensors in a record of its own.
    virtual LocationGeometry SensorTable() const { return Geometry(); }
    // That table written back under the view's lock; the view takes it at its next
    // ApplyLocationSettings.
    virtual void SetSensorPlacements(const SensorPlacement* placements);
    // Changes the view's own parameter filter under the view's lock; the view applies the
    // location parameters at its next set-up.
    void EditParamFilter(const std::function<void(HitEventFilter&)>& edit) override;
    // A second sensor table whose ids follow the first one's (the cylinder surface's): 1
    // with the 128 ids, 0 for a view without one.
    virtual int GetSecondSensorIds(int32_t*) const { return 0; }
    virtual void SetSecondSensorIds(const int32_t*) {}
    // The angles (radians) of the placements round the circle the sensors stand on, for a
    // view that keeps them beside its sensor table (the tank floor's): 1 with the 128 angles,
    // 0 for a view without.
    virtual int GetSensorAngles(double*) const { return 0; }
    virtual void SetSensorAngles(const double*) {}
    // The multi-sensor set-up's OK: its grouping options and its groups go to the package's
    // layout, and the layout's groups to the filter, which forms only events they can locate.
    void ApplySensorGroups(bool automatic, int32_t minimum, int32_t maximum, const SensorGroupList& groups);

    // Read-outs, taken under the view's lock.
    LocationGeometry Geometry() const;
    // The sensors the package's layout locates with, and its sensor groups.
    std::vector<LocateSensor> RegisteredSensors() const;
    std::vector<SensorIdList> SensorGroups() const;
    int32_t SensorCount() const;
    double TimeWindow() const;
    uint32_t NextHit() const;
    uint32_t LastFetched() const;
    // When the hit processing last ran (with hits, or idle).
    std::chrono::steady_clock::time_point LastActivity() const;
    virtual std::vector<LocationCluster> Clusters() const;
    CKEMLocationGraphDraw* Graph() const { return m_graph.get(); }
    CLocationGraphWidget* GraphWidget() const { return m_graphWidget; }
    uint32_t BackgroundColor() const;
    uint64_t HighlightedPoint() const { return m_highlightedPoint; }

protected:
    // A scene rebuild sizes the graph to the object first (Fit) or keeps its size (Kept).
    enum class SceneSize { Fit, Kept };

    // What the solid-cylinder view changes.
    virtual unsigned GraphNameId() const { return 271; }
    // nullptr for a view that draws itself, without a 3D graph.
    virtual std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const;
    // A new record with the shape's defaults and its sensor count (a shape may keep layout
    // options of its own beside it).
    virtual void MakeDefaultGeometry(LocationGeometry& geometry, int32_t& count);
    virtual std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const;
    virtual int PlaceDefaultSensors(LocationGeometry& geometry, int count) const;
    virtual double Diagonal(const LocationGeometry& geometry) const;
    // The sleep before every step.
    virtual std::chrono::milliseconds StepSleep() const { return std::chrono::milliseconds(100); }
    // Called first in SetUpLocation, and last under its lock.
    virtual void BeforeLocationSetUp() {}
    virtual void AfterLocationSetUpLocked() {}
    // The size handed to the graph's SetSize.
    virtual void GraphSize(const LocationGeometry& geometry, int32_t size[3]) const;
    // Whether the idle call (no new hits) locates an event the grouping completed.
    virtual bool LocateOnIdleCall() const { return true; }
    // After the markers of a batch were added, under the graph's lock.
    virtual void AfterEventBatchLocked() {}
    // A left press on the graph, before the view is selected.
    virtual void OnGraphLeftPress() {}
    // Whether the menu greys its entries 100 to 103 while nothing is located, and what its
    // "View Param" does.
    virtual bool MenuNeedsClusters() const { return true; }
    // The located-events table under the view's lock, a stretch at a time: its rows, and rows
    // [first, first + count) added to rows (the package's clusters).
    virtual size_t LocatedRowCountLocked() const;
    virtual void LocatedRowsLocked(size_t first, size_t count, std::vector<LocatedEventRow>& rows) const;
    virtual void OnViewParams() { RaiseAllLocatedClusters(); }
    virtual int BackgroundColorEntry() const { return 110; }
    virtual bool SizeGraphOnSetUp() const { return false; }
    virtual bool ReadFilterBeforeGroups() const { return false; }
    // The scene a reset rebuilds: sized to the object, or keeping the graph's size.
    virtual SceneSize ResetSceneSize() const { return SceneSize::Fit; }
    // The poll interval a reset sets while a replay driver is current.
    virtual int ReplayPollInterval() const { return 30; }
    // Shows one new cluster in the graph and the location-node list; the graph's lock is held.
    virtual void ShowClusterLocked(const LocationCluster& cluster);
    // After a batch added clusters (the map views repaint).
    virtual void OnClustersAdded() {}
    // Geometry options from the ribbon (size other than 16), under the lock: 1 applied, 0 refused.
    virtual int SetGeometryOptions(const int32_t* options, int code);
    virtual int GetGeometryOptions(int32_t* options, int& which) const;
    // Whether the poll step takes hits of a channel (1 to 128).
    virtual bool TakesChannel(int32_t channel) const { return true; }
    // Shows clusters [first, end) of the package, under the lock on the polling thread.
    virtual void ShowNewClustersLocked(size_t first, size_t end);

    // Which calibrations the context menu offers.
    virtual bool OffersMaxAmplitudeCalibration() const { return false; }
    virtual bool OffersSelectedPointCalibration() const { return false; }
    // The fewest sensor pairs an event needs for the calibration dialog to open.
    virtual int MinimumCalibrationPairs() const { return 0; }
    // The size that bounds the time window after a calibration.
    virtual double CalibrationDiagonal(const LocationGeometry& geometry) const { return Diagonal(geometry); }
    // A located cluster's position as the exported table gives it (the package's own units).
    virtual void ToExportUnits(LocatedEventRow&) const {}
    // The object's point under a screen position, for the selected-point calibration.
    virtual bool GroundPointAt(QPoint, float&, float&) const { return false; }
    // Chooses the event under the view's lock, among those the predicate accepts.
    using EventChooser = std::function<std::optional<LocatedEventRef>(const CalibrationUsable&)>;
    // The message when no event's records are held by the view or the store.
    static constexpr unsigned kNoCalibrationEventText = 680;
    // The notice when the chosen event's records are held by neither and another event
    // stands in: the places of both.
    static constexpr unsigned kStandInEventText = 760;
    // The message when a calibrated velocity cannot locate the recording again: the store let it go.
    static constexpr unsigned kNotLocatedAgainText = 681;
    // The notice of a pick whose events the lists could not all show: the most hits they
    // show, the events listed and those left out.
    static constexpr unsigned kEventsLeftOutText = 770;
    void RunCalibration(const EventChooser& chooseEvent, bool chooseFirst);

    // The sensor id of placement k from the session's channel rows.
    SensorIdSource EnabledChannelIds() const;
    // The colour dialog on the background of the view and its graph.
    void ChooseBackgroundColor();
    // The graph and the widget it draws in, made once and attached.
    void MakeGraphWidget();
    // Under m_packageLock.
    void EnsureGeometryLocked();
    void EnsurePackageLocked();
    void RegisterSensorsLocked();
    // The default layout of count sensors in place of the placements, registered and shown.
    void PlaceSensorsAnewLocked(int count);
    // The background colour, written to and read from the "Location" element (a missing
    // component stays as it was).
    void WriteColourAttributes(TiXmlElement* location) const;
    // What each shape writes before the colour into "Location", and the sensors' angles its
    // "Sensor" elements carry (none: their z).
    virtual void WriteGeometryAttributes(TiXmlElement* location) const;
    virtual const double* SensorAngles() const { return nullptr; }
    void ReadColourAttributes(const TiXmlElement* location);
    void ApplyLocationParametersLocked();
    void ApplySolverParametersLocked();
    // The solver's time window in µs, kept for TimeWindow().
    void SetTimeWindowLocked(double us);
    virtual void RebuildSceneLocked(SceneSize size);
    int ProcessHitsLocked(HitRecord* hits, int count);
    // The record copies the view keeps of one located event, in the order they were made,
    // under the view's lock. Empty for a number that cannot be read.
    std::vector<HitRecord> KeptRecordsLocked(const LocationCluster& cluster, uint32_t event) const;
    // Whether every hit of the event has its record kept.
    bool KeepsRecordsLocked(const LocationCluster& cluster, uint32_t event) const;
    // The event's records in the order of its hits: the kept copies, and for a hit without
    // one the record read back from the store by sequence number, without the view's lock; a
    // hit found in neither is left out.
    std::vector<HitRecord> EventRecords(std::span<const LocateHit> hits, const std::vector<HitRecord>& kept);
    // The records of located hits read back from the store by sequence number, without the
    // view's lock; a hit the store no longer holds is left out.
    std::vector<HitRecord> ReadBackRecords(std::span<const LocateHit> hits);
    void RequestRender();
    // Raises the picked clusters, clusterAt(k) being the index of the k-th of picked.
    int RaisePickedClusters(size_t picked, const std::function<size_t(size_t)>& clusterAt);

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Guards the geometry record, the package and its layout, the filter's grouping state and
    // the fetch position: the polling thread holds it for a whole step, the UI thread for
    // every rebuild, clear and read of the clusters.
    mutable CMyCriticalSection m_packageLock;
    std::unique_ptr<LocationGeometry> m_geometry;
    std::unique_ptr<CMultiSensorLocatePackage> m_package;
    int32_t m_sensorCount = 8;
    double m_timeWindow = 0.0;
    uint32_t m_nextHit = 0;
    // The next step starts at the first hit held: 0 is one of the numbers once they wrap.
    bool m_fromFirst = true;
    // Cleared with the C key: no hit is taken until the next reset.
    bool m_held = false;
    uint32_t m_lastFetched = 0;
    // Counts the moves of m_nextHit from outside the polling thread, so that a step that read
    // the store without the lock drops a batch of the position before.
    uint64_t m_rewinds = 0;
    std::vector<HitRecord> m_hits; // the hit buffer: read, filtered and grouped in place
    // The records the package lets go of, numbered as the package numbers its copies.
    LocatedRecordFile m_keptRecords;
    std::chrono::steady_clock::time_point m_lastActivity{};

    std::unique_ptr<CKEMLocationGraphDraw> m_graph;
    CLocationGraphWidget* m_graphWidget = nullptr;
    bool m_graphHasSensors = false;
    std::atomic<bool> m_renderPending{false};
    std::atomic<bool> m_stopping{false};
    int m_red = 192;
    int m_green = 192;
    int m_blue = 192;
    uint16_t m_savedMarker[3] = {0, 0, 0};
};

class CKEMLocationView_SolidCylinder : public CKEMLocationView_Cube {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMLocationView_SolidCylinder";

    explicit CKEMLocationView_SolidCylinder(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMLocationView_SolidCylinder() override;

    const char* GetRuntimeClassName() const override { return kClassName; }

protected:
    unsigned GraphNameId() const override { return 276; }
    std::unique_ptr<CKEMLocationGraphDraw> MakeGraph() const override;
    std::unique_ptr<CMultiSensorLocatePackage> MakePackage(const LocationGeometry* geometry) const override;
    int PlaceDefaultSensors(LocationGeometry& geometry, int count) const override;
    double Diagonal(const LocationGeometry& geometry) const override;
    std::chrono::milliseconds StepSleep() const override { return std::chrono::milliseconds(PollInterval()); }
    void BeforeLocationSetUp() override { m_paramFilter.SoundVelocity = 3.2f; }
    bool SizeGraphOnSetUp() const override { return true; }
    bool ReadFilterBeforeGroups() const override { return true; }
    int SetGeometryOptions(const int32_t* options, int code) override;
    int GetGeometryOptions(int32_t* options, int& which) const override;
};

// Registers the location views by class name; start-up calls it once.
void RegisterLocationViewClasses();
