/*
 * Builds the input for the location tests: sensors, hit records and whole events with known
 * arrival times. An event is made by turning each sensor's distance from a source into a time,
 * sorting by time and closing with a separator, so a solver given the same velocity should find
 * the source again. Distances are in mm and times in µs, which makes velocities mm/µs.
 */
#pragma once
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "Location/Layout.h"
#include "Location/Locate.h"

namespace locfix {

constexpr double kPi = 3.14159265358979323846;

inline HitRecord Hit(uint32_t sequence, int32_t channel, double timeUs, double amplitude = 60.0)
{
    HitRecord h;
    // Fields not set below read as zero.
    std::memset(&h, 0, sizeof h);
    h.sequence = sequence;
    h.channel = channel;
    h.amplitudeDb = amplitude;
    h.counts = 5;
    // All time fields derive from this one rounded value, so they agree. For 1234.5 µs it is
    // 1234500 ns, giving 1234 whole µs and 234500 ns past the millisecond.
    const auto ns = static_cast<uint64_t>(std::llround(timeUs * 1000.0));
    h.arrivalNs = ns;
    h.arrivalUs = ns / 1000;
    h.arrivalUsLow = static_cast<uint32_t>(h.arrivalUs);
    h.arrivalSubMsNs = static_cast<uint32_t>(ns % 1000000);
    h.peakNs = ns + 20000;
    h.peakUs = h.peakNs / 1000;
    h.endNs = ns + 500000;
    h.endUs = h.endNs / 1000;
    return h;
}

inline LocateSensor Sensor(uint32_t index, int32_t id, double x, double y = 0.0, double z = 0.0)
{
    LocateSensor s;
    s.index = index;
    s.id = id;
    s.x = x;
    s.y = y;
    s.z = z;
    return s;
}

inline void AddSensors(LayoutImp& layout, const std::vector<LocateSensor>& sensors)
{
    for (const LocateSensor& s : sensors)
        layout.AddSensor(s);
}

struct Arrival {
    int32_t id;
    double distance; // mm from the source
};

// One event from the given sensor distances: time = t0 + distance / v, hits in order of
// arrival, followed by a separator.
inline void AppendArrivals(std::vector<HitRecord>& out, std::vector<Arrival> arrivals, double velocity, double t0,
                           uint32_t& sequence)
{
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.distance < b.distance; });
    // The caller's counter advances once per hit and not for the separator, so numbering runs on
    // into the next event.
    for (const Arrival& a : arrivals)
        out.push_back(Hit(sequence++, a.id, t0 + a.distance / velocity));
    out.push_back(MakeSeparatorRecord());
}

// One event's hits from the exact distance model: time = t0 + distance / v, hits in order of
// arrival, followed by a separator.
inline void AppendEvent(std::vector<HitRecord>& out, const LayoutImp& layout, const double* source,
                        double velocity, double t0, uint32_t& sequence)
{
    // Hides the namespace's Arrival inside this function and holds a time instead of a distance.
    struct Arrival {
        int32_t id;
        double t;
    };
    std::vector<Arrival> arrivals;
    for (const LocateSensor& s : layout.Sensors())
        arrivals.push_back({s.id, t0 + layout.Distance(s.Position(), source) / velocity});
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.t < b.t; });
    for (const Arrival& a : arrivals)
        out.push_back(Hit(sequence++, a.id, a.t));
    out.push_back(MakeSeparatorRecord());
}

} // namespace locfix
