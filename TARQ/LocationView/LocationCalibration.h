#pragma once
// Velocity calibration on one located event: the event's sensors, the time differences of
// every pair of its hits and its located position go to the calibration library's dialog,
// and the velocity the user accepts comes back.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bresko.h"
#include "KEMCommon/HitRecord.h"

class CMultiSensorLocatePackage;
struct LocationCluster;
class QWidget;

// The event handed over: the position of its cluster and the records of one of its events.
struct CalibrationEvent {
    double x = 0.0;
    double y = 0.0;
    std::vector<HitRecord> hits;
};

// One event of a package: its cluster's place in the list and its place in the cluster.
struct LocatedEventRef {
    size_t cluster = 0;
    uint32_t event = 0;
};
// Whether the calibration can use an event (its records are held).
using CalibrationUsable = std::function<bool(const LocationCluster& cluster, uint32_t event)>;

// Among the usable events, the one holding the hit of largest positive amplitude (the first
// met on a tie), walking clusters and their events in order; nothing when none qualifies.
std::optional<LocatedEventRef> EventOfMaxAmplitude(const CMultiSensorLocatePackage& package,
                                                   const CalibrationUsable& usable);
// The first usable event of the first cluster within radius of (px, py) that has one.
std::optional<LocatedEventRef> EventNearPoint(const CMultiSensorLocatePackage& package, float px, float py,
                                              int radius, const CalibrationUsable& usable);

// A located coordinate as the dialog takes and shows it: cut towards zero, held to the range
// of its integers.
int CalibrationCoordinate(double v);

// Where a sensor id lies in the plane the dialog compares distances in; false when no
// sensor carries the id.
using SensorPositionLookup = std::function<bool(int32_t id, double& x, double& y)>;

struct CalibrationInput {
    std::vector<COORDINATE> sensors;
    std::vector<HYPERBOLA> pairs;
    COORDINATE location{};
};

// The records of the event; 0, or the first channel without a sensor (nothing built then).
// Pairs run (0,1), (0,2) ... (1,2) ...; dT is the first hit's time minus the second's, arrival
// times for arrival-time type 0, peak times otherwise.
int32_t BuildCalibrationInput(const CalibrationEvent& event, const SensorPositionLookup& sensors, int arriveTimeType,
                              CalibrationInput& out);

// The dialog as the views call it, so that tests can stand in for the library.
class IVelocityCalibrationDialog {
public:
    virtual ~IVelocityCalibrationDialog() = default;
    virtual void InitData(QWidget* owner) = 0;
    virtual void SetVel(double velocity) = 0;
    virtual int SetSensorCoordinate(const COORDINATE* sensors, int n) = 0;
    virtual int SetHyperbola(const HYPERBOLA* pairs, int n) = 0;
    virtual int SetLocationOriCoordinate(int x, int y, int z) = 0;
    virtual int SetLocationCoordinate(const COORDINATE* points, int n) = 0;
    virtual int SetLocationCoordinate(int x, int y, int z) = 0;
    virtual int DoModal() = 0;
    virtual double ReturnVel() = 0;
};

// Makes the dialog for a language identifier (4 Chinese, else English).
using CalibrationDialogFactory = std::function<std::unique_ptr<IVelocityCalibrationDialog>(int languageId)>;
// The library's dialog unless a test installed another factory.
std::unique_ptr<IVelocityCalibrationDialog> MakeCalibrationDialog(int languageId);
// An empty factory restores the library's dialog.
void SetCalibrationDialogFactory(CalibrationDialogFactory factory);

// What a calibration run needs of the view.
struct CalibrationRequest {
    QWidget* owner = nullptr;
    float soundVelocity = 0.0f; // mm per µs
    int arriveTimeType = 0;
    // The plane view gives up on an event of one hit (no pair); the others show it.
    int minimumPairs = 0;
    SensorPositionLookup sensors;
};

// Runs the dialog on a dialog already made and initialised, with the event: the sensors,
// pairs and positions, then the modal run. The accepted velocity in m/s, or nothing when the
// event has no hit or a hit has no sensor (the user told), or the user did not accept.
std::optional<double> RunCalibrationDialog(IVelocityCalibrationDialog& dialog, const CalibrationEvent& event,
                                           const CalibrationRequest& request);
// The dialog's first three calls: made, given its owner, given the velocity in m/s.
std::unique_ptr<IVelocityCalibrationDialog> OpenCalibrationDialog(const CalibrationRequest& request);
