// The solver groups nothing by time: an event is the run of hits between two separators, and
// every hit of it that has a sensor takes part in the solve, whatever time window the views set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Location/LocatePackage.h"
#include "LocationFixtures.h"

using locfix::Sensor;

namespace {

class SolverTimeWindow : public ::testing::TestWithParam<double> {};

TEST_P(SolverTimeWindow, EveryHitOfTheEventTakesPart)
{
    // A 1000 mm plate with sensors on its corners and one more on the right edge.
    LocationGeometry geometry;
    geometry.XLen = geometry.YLen = 1000;
    CPlanarLocatePackage package(&geometry);
    package.AddSensor(Sensor(0, 1, 0, 0));
    package.AddSensor(Sensor(1, 2, 1000, 0));
    package.AddSensor(Sensor(2, 3, 1000, 1000));
    package.AddSensor(Sensor(3, 4, 0, 1000));
    package.AddSensor(Sensor(4, 5, 1000, 500));
    package.GetSolver()->SetVelocity(3.2);
    package.GetSolver()->SetTimeWindow(GetParam());

    // The event from (250, 700) at 3.2 mm/µs reaches sensor 4 first (390.5 mm, 122.0 µs) and
    // sensor 2 last (1025.9 mm, 320.6 µs): 198.6 µs apart, more than a 100 µs window.
    const double sensors[5][2] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {1000, 500}};
    std::vector<HitRecord> batch;
    for (int k = 0; k < 5; ++k)
        batch.push_back(locfix::Hit(0, k + 1, 1000.0 + std::hypot(250 - sensors[k][0], 700 - sensors[k][1]) / 3.2));
    std::sort(batch.begin(), batch.end(), [](const HitRecord& a, const HitRecord& b) { return a.arrivalNs < b.arrivalNs; });
    uint32_t sequence = 1;
    for (HitRecord& h : batch)
        h.sequence = sequence++;
    batch.push_back(MakeSeparatorRecord());

    ASSERT_EQ(package.Process(batch.data(), static_cast<int>(batch.size())), 0);
    ASSERT_EQ(package.Results().size(), 1u);
    const LocationResult& r = package.Results().back();
    EXPECT_LT(std::hypot(r.x - 250, r.y - 700), 0.1);
    EXPECT_EQ(r.hits.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Windows, SolverTimeWindow, ::testing::Values(0.0, 100.0, 530.3));

TEST(SolverTimeWindowValue, NegativeMeansNone)
{
    LocationGeometry geometry;
    CPlanarLocatePackage package(&geometry);
    package.GetSolver()->SetTimeWindow(-5.0);
    EXPECT_EQ(package.GetSolver()->TimeWindow(), 0.0);
}

} // namespace
