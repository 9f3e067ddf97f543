/*
 * Holds the sensors, pair records, candidates, location and target of the calibration and edits
 * them so that the records match the number of sensor pairs. The first arrays given after arming
 * are also kept as initial sets, from which removed sensors come back. Sensors have to be set
 * before records, because SetHyperbola checks its count against them.
 */
#include "CalibrationData.h"

#include <climits>

#include "PairGeometry.h"

namespace bresko {

namespace {

// Stands in for a pair that has no record: no sensor carries this channel.
HYPERBOLA missingRecord()
{
    HYPERBOLA r{};
    r.channelA = INT_MIN;
    r.channelB = INT_MIN;
    return r;
}

} // namespace

CalibrationData::CalibrationData() = default;

int CalibrationData::pairCount() const
{
    return PairCount(static_cast<int>(m_sensors.size()));
}

// Returns the number of pairs, the count SetHyperbola then expects, or -1 with nothing changed.
// The edits below pass through here too; with the flag already down they leave the initial set
// whole.
int CalibrationData::SetSensorCoordinate(const COORDINATE* sensors, int n)
{
    if (n < 1 || sensors == nullptr)
        return -1;
    m_sensors.assign(sensors, sensors + n);
    if (m_keepInitialSensors) {
        m_initialSensors = m_sensors;
        m_keepInitialSensors = false;
    }
    return PairCount(n);
}

int CalibrationData::SetHyperbola(const HYPERBOLA* records, int n)
{
    if (n != pairCount() || (n > 0 && records == nullptr))
        return -1;
    m_records.assign(records, records + n);
    // The copy is taken before ApplyPalette runs, so the initial records stay as the caller gave
    // them.
    if (m_keepInitialRecords) {
        m_initialRecords = m_records;
        m_keepInitialRecords = false;
    }
    ApplyPalette(m_records);
    return 0;
}

int CalibrationData::SetLocationOriCoordinate(int x, int y, int z)
{
    m_location.x = x;
    m_location.y = y;
    m_location.z = z;
    return 0;
}

int CalibrationData::SetLocationCoordinate(const COORDINATE* candidates, int n)
{
    if (n < 1 || candidates == nullptr)
        return -1;
    m_candidates.assign(candidates, candidates + n);
    return 0;
}

int CalibrationData::SetLocationCoordinate(int x, int y, int z)
{
    m_target.x = x;
    m_target.y = y;
    m_target.z = z;
    // The pair values are computed from the sensors, records and velocity held now, so those must
    // be set before the target.
    if (!m_sensors.empty())
        ComputePairValues(m_sensors, m_records, m_target.x, m_target.y, m_velocity);
    return 0;
}

// The pair check comes first, so with three sensors even a bad index is Refused. With four sensors
// and six records, the three records naming the removed channel go and three remain.
CalibrationData::Edit CalibrationData::DeleteSensor(int index)
{
    if (pairCount() <= 3)
        return Edit::Refused;
    if (index < 0 || static_cast<size_t>(index) >= m_sensors.size())
        return Edit::Ignored;
    const int channel = m_sensors[static_cast<size_t>(index)].id;
    // A copy is needed, because SetSensorCoordinate assigns to m_sensors and a vector must not be
    // assigned from its own elements.
    std::vector<COORDINATE> sensors = m_sensors;
    sensors.erase(sensors.begin() + index);
    const int pairs = SetSensorCoordinate(sensors.data(), static_cast<int>(sensors.size()));
    std::vector<HYPERBOLA> records;
    for (const HYPERBOLA& r : m_records)
        if (r.channelA != channel && r.channelB != channel && static_cast<int>(records.size()) < pairs)
            records.push_back(r);
    // Records the caller never gave leave holes; the list stays one record per pair.
    records.resize(static_cast<size_t>(pairs), missingRecord());
    SetHyperbola(records.data(), pairs);
    return Edit::Done;
}

CalibrationData::Edit CalibrationData::AddSensor(int initialIndex)
{
    if (initialIndex < 0 || static_cast<size_t>(initialIndex) >= m_initialSensors.size())
        return Edit::Ignored;
    const COORDINATE added = m_initialSensors[static_cast<size_t>(initialIndex)];
    // A sensor still in the list is not added twice.
    for (const COORDINATE& s : m_sensors)
        if (s.id == added.id)
            return Edit::Ignored;
    std::vector<COORDINATE> before = m_sensors;
    std::vector<COORDINATE> sensors = m_sensors;
    sensors.push_back(added);
    const int pairs = SetSensorCoordinate(sensors.data(), static_cast<int>(sensors.size()));
    std::vector<HYPERBOLA> records = m_records;
    // One record is added for each sensor present before: going from four to five sensors turns
    // six records into 6 + 4 = 10. They come from the initial records, as DeleteSensor dropped
    // them from the current ones.
    for (const COORDINATE& s : before) {
        const int found = FindRecord(m_initialRecords, s.id, added.id);
        records.push_back(found >= 0 ? m_initialRecords[static_cast<size_t>(found)] : missingRecord());
    }
    records.resize(static_cast<size_t>(pairs), missingRecord());
    SetHyperbola(records.data(), pairs);
    return Edit::Done;
}

// Puts back the first sensors and records, undoing removals; without initial sensors it changes
// nothing. Sensors go first so that the record count is checked against the restored set.
void CalibrationData::restoreInitialSets()
{
    if (m_initialSensors.empty())
        return;
    const std::vector<COORDINATE> sensors = m_initialSensors;
    std::vector<HYPERBOLA> records = m_initialRecords;
    const int pairs = SetSensorCoordinate(sensors.data(), static_cast<int>(sensors.size()));
    records.resize(static_cast<size_t>(pairs), missingRecord());
    SetHyperbola(records.data(), pairs);
}

void CalibrationData::AddAllSensors()
{
    restoreInitialSets();
}

CalibrationData::Edit CalibrationData::SelectLocationPoint(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_candidates.size())
        return Edit::Ignored;
    // Location and target both become the candidate, z included, whereas SetLocationPoint leaves
    // the target alone.
    m_location = m_candidates[static_cast<size_t>(index)];
    m_target = m_location;
    restoreInitialSets();
    return Edit::Done;
}

void CalibrationData::SetLocationPoint(double x, double y)
{
    m_location.x = x;
    m_location.y = y;
    restoreInitialSets();
}

// z is kept, and the records are not recomputed; the dialog works out its rows from the new target
// itself.
void CalibrationData::SetTargetPoint(double x, double y)
{
    m_target.x = x;
    m_target.y = y;
}

// Velocity, location and target survive. With rearm the next sensors and records given become the
// initial sets; without it the two flags keep their state.
void CalibrationData::Clear(bool rearm)
{
    m_sensors.clear();
    m_initialSensors.clear();
    m_records.clear();
    m_initialRecords.clear();
    m_candidates.clear();
    if (rearm) {
        m_keepInitialSensors = true;
        m_keepInitialRecords = true;
    }
}

} // namespace bresko
