/*
 * Drives the plane solver with hand-made hit records and checks how it splits them into events and
 * what it reports. Records go in through SetInput, wait in a pending list and are turned into
 * results by Run, with separators closing the events. In these cases Run returns true where an
 * event was located and false where none was. What stays pending after a pass differs by case, so
 * several tests check the count as well.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Location/Layout.h"
#include "Location/Locate.h"
#include "LocationFixtures.h"

using locfix::Hit;
using locfix::Sensor;

namespace {

// A 1000 x 1000 plane with sensors 1..4 at the corners and the plane solver.
struct SquarePlane : ::testing::Test {
    SquarePlane()
    {
        // The solver is given the layout it belongs to and reads sensors and group limits from it.
        layout.SetSolver(std::make_unique<Locate2D>(&layout));
        locfix::AddSensors(layout, {Sensor(0, 1, 0, 0), Sensor(1, 2, 1000, 0), Sensor(2, 3, 1000, 1000),
                                    Sensor(3, 4, 0, 1000)});
        solver().SetVelocity(5.0);
    }
    Locate& solver() { return *layout.Solver(); }
    bool Feed(const std::vector<HitRecord>& batch)
    {
        solver().SetInput(batch.data(), static_cast<int32_t>(batch.size()));
        return solver().Run(results);
    }

    PlaneLayout layout;
    std::vector<LocationResult> results;
};

} // namespace

TEST_F(SquarePlane, ThreeHitsAndASeparatorMakeOneEvent)
{
    EXPECT_TRUE(Feed({Hit(1, 1, 100), Hit(2, 2, 100), Hit(3, 3, 100), MakeSeparatorRecord()}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].hits.size(), 3u);
    EXPECT_EQ(results[0].hits[2].sequence, 3u);
    EXPECT_EQ(solver().PendingCount(), 0u);
}

TEST_F(SquarePlane, TheSeparatorCountsTowardsTheGroupMinimum)
{
    // Two hits and the separator make three records, enough for this layout's minimum. Raised to 4
    // below, the same three records fall short and stay pending.
    EXPECT_TRUE(Feed({Hit(1, 1, 100), Hit(2, 2, 100), MakeSeparatorRecord()}));
    EXPECT_EQ(results.size(), 1u);

    layout.SetGroupOptions(true, 4, 8);
    results.clear();
    EXPECT_FALSE(Feed({Hit(3, 1, 100), Hit(4, 2, 100), MakeSeparatorRecord()}));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(solver().PendingCount(), 3u);
}

TEST_F(SquarePlane, AnOpenEventWaitsForTheBatchThatClosesIt)
{
    EXPECT_FALSE(Feed({Hit(1, 1, 100), Hit(2, 2, 100), Hit(3, 3, 100)}));
    EXPECT_EQ(solver().PendingCount(), 3u);
    // This pass sees six records: four hits, the separator and one late hit. The four equal times
    // put the source equally far from all corners, at (500, 500).
    EXPECT_TRUE(Feed({Hit(4, 4, 100), MakeSeparatorRecord(), Hit(5, 1, 900)}));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].hits.size(), 4u);
    EXPECT_NEAR(results[0].x, 500.0, 1e-3);
    EXPECT_NEAR(results[0].y, 500.0, 1e-3);
    // The hit after the last separator went with the pass.
    EXPECT_EQ(solver().PendingCount(), 0u);
}

TEST_F(SquarePlane, UnusableRecordsNeverReachAnEvent)
{
    // Sequence 2 has channel 0, and 3 and 4 have amplitudes of zero and below. That leaves 1, 5
    // and 6.
    EXPECT_TRUE(Feed({Hit(1, 1, 100), Hit(2, 0, 100), Hit(3, 2, 100, 0.0), Hit(4, 3, 100, -1.0),
                      Hit(5, 4, 100), Hit(6, 2, 120), MakeSeparatorRecord()}));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].hits.size(), 3u);
    EXPECT_EQ(results[0].hits[0].sequence, 1u);
    EXPECT_EQ(results[0].hits[1].sequence, 5u);
    EXPECT_EQ(results[0].hits[2].sequence, 6u);
}

TEST_F(SquarePlane, PeakTimeReplacesArrivalWhenAsked)
{
    HitRecord a = Hit(1, 1, 100.0);
    HitRecord b = Hit(2, 2, 180.0);
    b.peakUs = a.peakUs;
    // The time is chosen as records are taken in, so the type must be set before SetInput. Both
    // peaks are then 120 µs, although the arrivals are 100 and 180.
    solver().SetArriveTimeType(1);
    solver().SetInput(&a, 1);
    solver().SetInput(&b, 1);
    ASSERT_EQ(solver().PendingCount(), 2u);
    EXPECT_EQ(solver().Pending()[0].time, solver().Pending()[1].time);
    EXPECT_EQ(solver().Pending()[0].time, static_cast<double>(a.peakUs));
}

TEST_F(SquarePlane, EmptyAndUnplaceableEventsGiveNoResult)
{
    // Two separators in a row give an empty event; channel 9 has no sensor, so the last event
    // has one usable hit and is given up.
    EXPECT_FALSE(Feed({MakeSeparatorRecord(), MakeSeparatorRecord(), Hit(1, 1, 100), Hit(2, 9, 150),
                       MakeSeparatorRecord()}));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(solver().PendingCount(), 0u);
}

TEST_F(SquarePlane, AHitWithoutASensorIsLeftOut)
{
    const double source[3] = {300.0, 200.0, 0.0};
    std::vector<HitRecord> batch;
    uint32_t seq = 1;
    locfix::AppendEvent(batch, layout, source, solver().Velocity(), 1000.0, seq);
    // At 1010 µs this hit comes before the first real arrival, about 1072 µs, so using it would
    // shift the point. It still counts among the five hits listed in the result.
    batch.insert(batch.begin() + 1, Hit(99, 42, 1010.0));
    EXPECT_TRUE(Feed(batch));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].hits.size(), 5u);
    EXPECT_NEAR(results[0].x, 300.0, 0.01);
    EXPECT_NEAR(results[0].y, 200.0, 0.01);
}
