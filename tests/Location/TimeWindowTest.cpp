// The solver's time window: a hit later than the window after the event's first hit cannot come
// from the event's source and is left out of the solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Location/LocatePackage.h"
#include "LocationFixtures.h"

using locfix::Sensor;

namespace {

struct WindowCase {
    const char* name;
    double windowUs;
    bool located; // within 0.1 mm of the source
};

class SolverTimeWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SolverTimeWindow, LateHitTakesPartOnlyInsideTheWindow)
{
    // A 1000 mm plate with sensors on its corners and one more on the right edge; the wave
    // crosses the plate (1414 mm at 3.2 mm/µs) in 442 µs.
    LocationGeometry geometry;
    geometry.XLen = geometry.YLen = 1000;
    CPlanarLocatePackage package(&geometry);
    package.AddSensor(Sensor(0, 1, 0, 0));
    package.AddSensor(Sensor(1, 2, 1000, 0));
    package.AddSensor(Sensor(2, 3, 1000, 1000));
    package.AddSensor(Sensor(3, 4, 0, 1000));
    package.AddSensor(Sensor(4, 5, 1000, 500));
    package.GetSolver()->SetVelocity(3.2);
    package.GetSolver()->SetTimeWindow(GetParam().windowUs);

    // The event from (250, 700): the corner sensors on time, sensor 5 hit by something else
    // 900 µs after the first arrival.
    uint32_t sequence = 1;
    std::vector<HitRecord> batch;
    const double t0 = 1000.0;
    std::vector<HitRecord> hits;
    const double corners[4][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    double first = 1e9;
    for (int k = 0; k < 4; ++k) {
        const double d = std::hypot(250 - corners[k][0], 700 - corners[k][1]);
        hits.push_back(locfix::Hit(0, k + 1, t0 + d / 3.2));
        first = std::min(first, t0 + d / 3.2);
    }
    std::sort(hits.begin(), hits.end(), [](const HitRecord& a, const HitRecord& b) { return a.arrivalNs < b.arrivalNs; });
    hits.push_back(locfix::Hit(0, 5, first + 900.0));
    for (HitRecord& h : hits) {
        h.sequence = sequence++;
        batch.push_back(h);
    }
    batch.push_back(MakeSeparatorRecord());
    ASSERT_EQ(package.Process(batch.data(), static_cast<int>(batch.size())), 0);
    ASSERT_EQ(package.Results().size(), 1u);
    const LocationResult& r = package.Results().back();
    const double error = std::hypot(r.x - 250, r.y - 700);
    if (GetParam().located)
        EXPECT_LT(error, 0.1);
    else
        EXPECT_GT(error, 20.0);
}

// 530.3 µs is the plate's window: its diagonal / 3.2 x 1.2.
INSTANTIATE_TEST_SUITE_P(Cases, SolverTimeWindow,
                         ::testing::Values(WindowCase{"NoWindow", 0.0, false}, WindowCase{"PlateWindow", 530.3, true},
                                           WindowCase{"WiderThanTheLateHit", 950.0, false}),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST(SolverTimeWindowValue, NegativeMeansNone)
{
    LocationGeometry geometry;
    CPlanarLocatePackage package(&geometry);
    package.GetSolver()->SetTimeWindow(-5.0);
    EXPECT_EQ(package.GetSolver()->TimeWindow(), 0.0);
}

} // namespace
