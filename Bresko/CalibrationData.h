#pragma once
#include <vector>

#include "Bresko.h"

// What the calibration dialog holds while it runs: the current and the initial sensors and
// pair records, the candidates, the location and target points and the reference velocity,
// with the edits the graphs ask for. No display here.
namespace bresko {

class CalibrationData {
public:
    CalibrationData();

    // -1 and no change for n < 1; else the pair count.
    int SetSensorCoordinate(const COORDINATE* sensors, int n);
    // -1 and no change unless n is the pair count; else 0.
    int SetHyperbola(const HYPERBOLA* records, int n);
    void SetVel(double velocity) { m_velocity = velocity; }
    int SetLocationOriCoordinate(int x, int y, int z);
    int SetLocationCoordinate(const COORDINATE* candidates, int n);
    // The target point and the pair values for it.
    int SetLocationCoordinate(int x, int y, int z);

    enum class Edit { Done, Refused, Ignored };
    // Refused with three sensors or fewer.
    Edit DeleteSensor(int index);
    // Index into the initial sensors; ignored when its channel is present already.
    Edit AddSensor(int initialIndex);
    void AddAllSensors();
    // Index into the candidates: location and target become it, sensors and records return
    // to the initial sets.
    Edit SelectLocationPoint(int index);
    // A new location point from outside: sensors and records return to the initial sets.
    void SetLocationPoint(double x, double y);
    void SetTargetPoint(double x, double y);

    // Frees every array; rearm: the next sensors and records are kept as initial sets again
    // (the dialog closed).
    void Clear(bool rearm);

    const std::vector<COORDINATE>& sensors() const { return m_sensors; }
    const std::vector<COORDINATE>& initialSensors() const { return m_initialSensors; }
    const std::vector<HYPERBOLA>& records() const { return m_records; }
    std::vector<HYPERBOLA>& records() { return m_records; }
    const std::vector<HYPERBOLA>& initialRecords() const { return m_initialRecords; }
    const std::vector<COORDINATE>& candidates() const { return m_candidates; }
    const COORDINATE& target() const { return m_target; }
    const COORDINATE& location() const { return m_location; }
    double velocity() const { return m_velocity; }
    int pairCount() const;

private:
    void restoreInitialSets();

    std::vector<COORDINATE> m_sensors;
    std::vector<COORDINATE> m_initialSensors;
    std::vector<HYPERBOLA> m_records;
    std::vector<HYPERBOLA> m_initialRecords;
    std::vector<COORDINATE> m_candidates;
    COORDINATE m_target{};
    COORDINATE m_location{};
    double m_velocity = 0;
    bool m_keepInitialSensors = true;
    bool m_keepInitialRecords = true;
};

} // namespace bresko
