/*
 * Runs the line, plane and sphere solvers without a package: each batch goes in through SetInput
 * and the located events come out of Run. Most events are synthetic, with arrival times computed
 * from a known source and the solver's own velocity, so the answer must lead back to that source.
 * The others are written by hand to reach limits such as clamped delays, channels without a
 * sensor, searches that do not settle and positions too far from the sensors. Where no position
 * can be given, the result list stays empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Location/Layout.h"
#include "Location/Locate.h"
#include "LocationFixtures.h"

using locfix::Hit;
using locfix::kPi;
using locfix::Sensor;

namespace {

// The solver is handed a pointer into the batch, so the batch must live until Run returns. Batches
// here end with a separator, which keeps an open event from reaching the next call.
std::vector<LocationResult> RunBatch(Locate& solver, const std::vector<HitRecord>& batch)
{
    std::vector<LocationResult> results;
    solver.SetInput(batch.data(), static_cast<int32_t>(batch.size()));
    solver.Run(results);
    return results;
}

} // namespace

// ---- line ----

struct LineCase {
    const char* name;
    int32_t firstId; // the sensor hit first
    // Time of the other sensor's hit after the first one; it may be negative.
    double secondDelayUs;
    double velocity;
    double expectedX;
    // Differs from secondDelayUs only when the delay is longer than sound needs between the
    // sensors.
    double expectedSecondDelay; // as copied into the result
};

class LineSolver : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSolver, PlacesTheSourceBetweenTheFirstTwoHits)
{
    const LineCase& c = GetParam();
    LineLayout line;
    locfix::AddSensors(line, {Sensor(0, 1, 0), Sensor(1, 2, 1000)});
    line.Solver()->SetVelocity(c.velocity);
    const int32_t secondId = c.firstId == 1 ? 2 : 1;
    // Channel 3 has no sensor and its time is earlier than the others, yet it must neither join
    // the pair nor change the order.
    const auto results = RunBatch(*line.Solver(), {Hit(7, c.firstId, 1000.0), Hit(8, secondId, 1000.0 + c.secondDelayUs),
                                                  Hit(9, 3, 5.0), MakeSeparatorRecord()});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_NEAR(results[0].x, c.expectedX, 1e-9);
    EXPECT_EQ(results[0].y, 0.0);
    ASSERT_EQ(results[0].hits.size(), 3u);
    // Only the difference is compared, as the expected value is the delay and not a time of day.
    EXPECT_NEAR(results[0].hits[1].time - results[0].hits[0].time, c.expectedSecondDelay, 1e-9);
    EXPECT_EQ(results[0].hits[2].time, 5.0); // rides along unchanged
}

// The position is half of 1000 less the path difference when sensor 1 is first: 100 µs x 5 gives
// (1000 - 500) / 2 = 250. A delay of 300 µs would mean 1500 mm, more than the distance between the
// sensors, so it is cut to 1000 / 5 = 200 and x is 0. From sensor 2 the 250 is measured from the
// other end.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSolver,
    ::testing::Values(LineCase{"Inside", 1, 100.0, 5.0, 250.0, 100.0},
                      LineCase{"BeyondTheFirstSensorIsClamped", 1, 300.0, 5.0, 0.0, 200.0},
                      LineCase{"SwappedSensors", 2, 100.0, 5.0, 750.0, 100.0},
                      LineCase{"NegativeDifferenceUsedAsIs", 1, -100.0, 5.0, 750.0, -100.0},
                      LineCase{"ZeroVelocityGivesTheMiddle", 1, 300.0, 0.0, 500.0, 300.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineSolverEdges, SharedPositionAndMissingSensors)
{
    LineLayout line;
    // Sensors 1 and 2 share a position, so there is no line between them to divide and the answer
    // is the position itself.
    locfix::AddSensors(line, {Sensor(0, 1, 400), Sensor(1, 2, 400), Sensor(2, 3, 1000)});
    line.Solver()->SetVelocity(5.0);
    auto results = RunBatch(*line.Solver(), {Hit(1, 1, 10), Hit(2, 2, 10), MakeSeparatorRecord()});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].x, 400.0);

    // Channel 9 has no sensor: the pair is made of the next hit that has one.
    results = RunBatch(*line.Solver(), {Hit(1, 9, 0), Hit(2, 1, 0), Hit(3, 3, 20), MakeSeparatorRecord()});
    ASSERT_EQ(results.size(), 1u);
    // Sensors 1 and 3 with 20 µs x 5 = 100 mm between their paths give (400 + 1000 - 100) / 2 =
    // 650.
    EXPECT_NEAR(results[0].x, 650.0, 1e-9);
    // The hit of channel 9 is not used for the position but still belongs to the event.
    EXPECT_EQ(results[0].hits.size(), 3u);

    // One usable hit: the event is given up.
    results = RunBatch(*line.Solver(), {Hit(1, 9, 0), Hit(2, 1, 0), MakeSeparatorRecord()});
    EXPECT_TRUE(results.empty());
    // The event is dropped, not held back for hits of a later batch.
    EXPECT_EQ(line.Solver()->PendingCount(), 0u);
}

// ---- plane ----

namespace {

// Hit times are whole nanoseconds: a few micrometres of travel at 3.2 mm/µs.
constexpr double kTimeGrainMm = 0.01;

struct PlaneFixture {
    explicit PlaneFixture(const std::vector<LocateSensor>& sensors)
    {
        // The solver has to be in place first, since the velocity is set on whichever solver the
        // layout holds.
        layout.SetSolver(std::make_unique<Locate2D>(&layout));
        locfix::AddSensors(layout, sensors);
        layout.Solver()->SetVelocity(3.2);
    }
    std::vector<LocationResult> LocateSource(double x, double y)
    {
        const double source[3] = {x, y, 0.0};
        std::vector<HitRecord> batch;
        uint32_t seq = 0;
        // Uses the velocity given to the solver above; another value would shift the answer.
        locfix::AppendEvent(batch, layout, source, 3.2, 5000.0, seq);
        return RunBatch(*layout.Solver(), batch);
    }
    PlaneLayout layout;
};

const std::vector<LocateSensor> kSquare = {Sensor(0, 1, 0, 0), Sensor(1, 2, 1000, 0), Sensor(2, 3, 1000, 1000),
                                           Sensor(3, 4, 0, 1000)};
// Two rows of three on a 3000 x 2000 plate.
const std::vector<LocateSensor> kSixOnAPlate = {Sensor(0, 1, 0, 0),     Sensor(1, 2, 1500, 0),
                                                Sensor(2, 3, 3000, 0),  Sensor(3, 4, 0, 2000),
                                                Sensor(4, 5, 1500, 2000), Sensor(5, 6, 3000, 2000)};

} // namespace

TEST(PlaneSolver, FindsSyntheticSourcesWithFourAndSixSensors)
{
    // (250, 700) brings the search down to the resolution of doubles before the values settle.
    const double sources[][2] = {{500, 500}, {120, 870}, {910, 60}, {333, 640}, {780, 420}, {250, 700}};
    PlaneFixture four(kSquare);
    PlaneFixture six(kSixOnAPlate);
    for (const auto& s : sources) {
        auto r = four.LocateSource(s[0], s[1]);
        ASSERT_EQ(r.size(), 1u) << s[0] << "," << s[1];
        // One nanosecond of travel is 0.0032 mm, so the tolerance allows for about three.
        EXPECT_NEAR(r[0].x, s[0], kTimeGrainMm);
        EXPECT_NEAR(r[0].y, s[1], kTimeGrainMm);
        EXPECT_EQ(r[0].z, 0.0);

        // The factors spread the same points over the larger plate: (910, 60) becomes (2457, 114),
        // still between the sensors.
        r = six.LocateSource(s[0] * 2.7, s[1] * 1.9);
        ASSERT_EQ(r.size(), 1u) << s[0] * 2.7 << "," << s[1] * 1.9;
        EXPECT_NEAR(r[0].x, s[0] * 2.7, kTimeGrainMm);
        EXPECT_NEAR(r[0].y, s[1] * 1.9, kTimeGrainMm);
    }
}

TEST(PlaneSolver, EqualTimesStayAtTheCentroid)
{
    PlaneFixture square(kSquare);
    auto r = RunBatch(*square.layout.Solver(),
                      {Hit(1, 1, 50), Hit(2, 2, 50), Hit(3, 3, 50), Hit(4, 4, 50), MakeSeparatorRecord()});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].x, 500.0, 1e-6);
    EXPECT_NEAR(r[0].y, 500.0, 1e-6);

    // Two sensors 1000 mm apart with equal times: anywhere on the bisector x = 500 fits, and
    // the search stops on it near its start.
    r = RunBatch(*square.layout.Solver(), {Hit(1, 1, 50), Hit(2, 2, 50), MakeSeparatorRecord()});
    ASSERT_EQ(r.size(), 1u);
    // Only x is fixed by two equal times, so it is checked closely. For y a loose range around the
    // starting value 0 is all that can be expected.
    EXPECT_NEAR(r[0].x, 500.0, 1e-3);
    EXPECT_NEAR(r[0].y, 0.0, 10.0);
}

TEST(PlaneSolver, ASearchThatCannotSettleGivesNoResult)
{
    // Every distance to the sensor with the NaN position is NaN, so no step can bring the search
    // to rest. It must still end, and without a result.
    PlaneFixture square({Sensor(0, 1, 0, 0), Sensor(1, 2, std::nan(""), 0), Sensor(2, 3, 0, 1000)});
    const auto r = RunBatch(*square.layout.Solver(), {Hit(1, 1, 50), Hit(2, 2, 60), Hit(3, 3, 70),
                                                     MakeSeparatorRecord()});
    EXPECT_TRUE(r.empty());
}

// ---- sphere ----

namespace {

struct SphereFixture {
    explicit SphereFixture(const std::vector<LocateSensor>& sensors)
    {
        // The radius of 2000 turns the angles into path lengths, so it is needed before events are
        // made.
        layout.SetDimensions(2000.0, 0.0, 0.0);
        layout.SetSolver(std::make_unique<Locate2D_Sphere>(&layout));
        locfix::AddSensors(layout, sensors);
        layout.Solver()->SetVelocity(3.2);
    }
    // Both angles are in radians and in the layout's own terms, longitude and latitude.
    std::vector<LocationResult> LocateSource(double lon, double lat)
    {
        const double source[3] = {lon, lat, 0.0};
        std::vector<HitRecord> batch;
        uint32_t seq = 0;
        locfix::AppendEvent(batch, layout, source, 3.2, 5000.0, seq);
        return RunBatch(*layout.Solver(), batch);
    }
    SphereLayout layout;
};

} // namespace

TEST(SphereSolver, FindsSyntheticSourcesIncludingAcrossTheSeam)
{
    // Four sensors around the equator band near longitude 0, and four straddling the seam.
    SphereFixture front({Sensor(0, 1, -0.4, -0.3), Sensor(1, 2, 0.4, -0.3), Sensor(2, 3, 0.4, 0.3),
                         Sensor(3, 4, -0.4, 0.3)});
    // Between 2.9 and -2.9 the short way leads over pi and is about 0.48 wide. Taken as plain
    // numbers the box would span 5.8.
    SphereFixture seam({Sensor(0, 1, 2.9, -0.3), Sensor(1, 2, -2.9, -0.3), Sensor(2, 3, -2.9, 0.3),
                        Sensor(3, 4, 2.9, 0.3)});
    // The offset -0.25 lies just outside the seam sensors, at about 2.892, and must still be
    // found.
    const double offsets[][2] = {{0.0, 0.0}, {0.2, 0.1}, {-0.25, -0.2}, {0.1, -0.05}};
    for (const auto& o : offsets) {
        auto r = front.LocateSource(o[0], o[1]);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_NEAR(r[0].x, o[0], 1e-3);
        EXPECT_NEAR(r[0].y, o[1], 1e-3);

        // The same offsets around longitude pi, answered within -pi ... pi.
        double lon = kPi + o[0];
        // An offset of 0.2 gives about 3.342, which becomes about -2.942.
        if (lon > kPi)
            lon -= 2 * kPi;
        r = seam.LocateSource(lon, o[1]);
        ASSERT_EQ(r.size(), 1u);
        // At offset 0 the answer may be pi or -pi, the same meridian, so whole turns are taken off
        // before comparing.
        EXPECT_NEAR(std::remainder(r[0].x - lon, 2 * kPi), 0.0, 1e-3);
        EXPECT_GE(r[0].x, -kPi);
        EXPECT_LE(r[0].x, kPi);
        EXPECT_NEAR(r[0].y, o[1], 1e-3);
    }
}

TEST(SphereSolver, SolutionsOutsideTheWidenedSensorBoxAreRejected)
{
    // Longitudes 0 ... 0.5: a source at 0.6 lies 20 % of the width beyond the sensors.
    SphereFixture sphere({Sensor(0, 1, 0.0, -0.25), Sensor(1, 2, 0.5, -0.25), Sensor(2, 3, 0.5, 0.25),
                          Sensor(3, 4, 0.0, 0.25)});
    // 0.54 is 0.04 past a box 0.5 wide, or 8 %, and is still accepted.
    EXPECT_EQ(sphere.LocateSource(0.54, 0.0).size(), 1u);
    EXPECT_TRUE(sphere.LocateSource(0.6, 0.0).empty());

    // The pole is equally far from all three sensors, about 21.6 mm. They share one latitude, so
    // their box has no height and the pole, about 0.011 above it, is refused.
    SphereFixture polar({Sensor(0, 1, 0.0, 1.56), Sensor(1, 2, 2.0, 1.56), Sensor(2, 3, -2.0, 1.56)});
    EXPECT_TRUE(polar.LocateSource(0.0, kPi / 2).empty());
}
