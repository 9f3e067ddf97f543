#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Bresko.h"

// Four sensors on a 3000 x 4000 mm rectangle and their six pair records, in pair order.
namespace bresko_test {

inline COORDINATE Point(int id, double x, double y)
{
    COORDINATE c{};
    c.id = id;
    c.x = x;
    c.y = y;
    return c;
}

inline HYPERBOLA Record(int a, int b, int deltaT, unsigned color = 0x123456)
{
    HYPERBOLA r{};
    r.channelA = a;
    r.channelB = b;
    r.deltaT = deltaT;
    r.color = color;
    return r;
}

inline std::vector<COORDINATE> FourSensors()
{
    return {Point(1, 0, 0), Point(2, 3000, 0), Point(3, 0, 4000), Point(4, 3000, 4000)};
}

// Seen from (0, 0) the path differences are 3000, 4000, 5000, 1000, 2000 and 1000 mm.
inline std::vector<HYPERBOLA> SixRecords()
{
    return {Record(1, 2, 500), Record(1, 3, -1000), Record(1, 4, 3),
            Record(2, 3, 0),   Record(4, 2, 300),   Record(3, 4, -7)};
}

// A dialog given the reference velocity 5000 m/s, the four sensors with their six records
// and the location point (0, 0).
template <typename Dialog>
void GiveFourSensors(Dialog& dlg)
{
    dlg.SetVel(5000);
    const auto sensors = FourSensors();
    const auto records = SixRecords();
    ASSERT_EQ(dlg.SetSensorCoordinate(sensors.data(), 4), 6);
    ASSERT_EQ(dlg.SetHyperbola(records.data(), 6), 0);
    dlg.SetLocationOriCoordinate(0, 0, 0);
}

} // namespace bresko_test
