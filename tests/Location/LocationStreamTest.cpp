// Hit streams from known sources go through the location view's road: the hit filter's event
// grouping, then the package. Every source must come out as a cluster at its place.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "KEMCommon/HitEventFilter.h"
#include "Location/LocatePackage.h"
#include "LocationFixtures.h"

using locfix::kPi;
using locfix::Sensor;

namespace {

using DistanceFn = std::function<double(const LocateSensor& sensor, const double* source)>;

// A place in the coordinates the distance function of the test expects. Axes a geometry does not
// use stay 0, since ExpectClustersAt compares all three.
struct Source {
    double p[3];
};

// Hands a hit stream to GroupEvents in small batches as a view would, each grouped batch to the
// package, flushes at the end and returns the clusters.
std::vector<LocationCluster> LocateRecords(CMultiSensorLocatePackage& package, HitEventFilter& filter,
                                           const std::vector<HitRecord>& stream)
{
    // Grouping works in place, so the hits are copied out of the const stream into a buffer of the
    // size the filter names, not one of five records.
    std::vector<HitRecord> buffer(HitEventFilter::kGroupBufferRecords);
    // One round trip: GroupEvents works on the copied hits, then Process reads the same buffer. A
    // failed EXPECT_EQ is noted and the feeding goes on, so later batches still reach the package.
    auto feed = [&](const HitRecord* hits, int n) {
        std::copy(hits, hits + n, buffer.begin());
        int count = n;
        filter.GroupEvents(buffer.data(), count);
        EXPECT_EQ(package.Process(buffer.data(), count), 0);
    };
    // Five is not a multiple of the events' sizes, so events are cut at batch borders. With eight
    // hits per event, the second batch holds hits 6 to 8 of the first event and hits 1 and 2 of
    // the next.
    constexpr size_t kBatch = 5;
    // The last batch may be short: 32 hits make six batches of five and one of two.
    for (size_t at = 0; at < stream.size(); at += kBatch)
        feed(stream.data() + at, static_cast<int>(std::min(kBatch, stream.size() - at)));
    // No later hit follows the last event, so this empty call has to close it. With n = 0 the copy
    // has an empty range and the null pointer is not read.
    feed(nullptr, 0);

    // The order of the package is kept, because the callers compare cluster i with source i.
    std::vector<LocationCluster> clusters;
    for (size_t i = 0; i < package.ClusterCount(); ++i)
        clusters.push_back(package.Cluster(i));
    return clusters;
}

// Feeds the arrivals of every source, 10 ms apart, through LocateRecords.
std::vector<LocationCluster> LocateStream(CMultiSensorLocatePackage& package, HitEventFilter& filter,
                                          const std::vector<Source>& sources, const DistanceFn& distance)
{
    // The caller must have built the groups before this point: the filter is given them as they
    // stand now.
    LayoutImp& layout = *package.GetLayout();
    filter.SensorGroups = layout.Groups();
    // One velocity serves the filter, the solver and the arrival times made below. If they
    // differed, the solver would turn the time differences into wrong distances.
    const double velocity = filter.SoundVelocity;
    package.GetSolver()->SetVelocity(velocity);
    package.GetSolver()->SetArriveTimeType(static_cast<uint32_t>(filter.ArriveTimeType));

    // All sources go into one stream without marks between them, so finding the event borders is
    // part of what is tested.
    std::vector<HitRecord> stream;
    uint32_t sequence = 0;
    for (size_t e = 0; e < sources.size(); ++e) {
        std::vector<locfix::Arrival> arrivals;
        // Every sensor of the layout hears every source; any limit on the hits per event is left
        // to the filter.
        for (const LocateSensor& s : layout.Sensors())
            arrivals.push_back({s.id, distance(s, sources[e].p)});
        // The first source starts at 10000 µs, the second at 20000 µs, so the gaps between events
        // are wide compared with the travel times inside one.
        locfix::AppendArrivals(stream, arrivals, velocity, 10000.0 * (e + 1), sequence);
        stream.pop_back(); // the filter decides where events end
    }
    return LocateRecords(package, filter, stream);
}

// Takes the distance from the layout under test, so the arrival times follow its own metric. The
// cylinder surface test uses a separate formula instead.
double LayoutDistance(const LayoutImp& layout, const LocateSensor& s, const double* source)
{
    return layout.Distance(s.Position(), source);
}

// Sources and clusters are matched by index, so the events must be located in the order they were
// fed. The tolerance holds for each axis by itself, in the unit of that axis.
void ExpectClustersAt(const std::vector<LocationCluster>& clusters, const std::vector<Source>& expected,
                      double tolerance)
{
    // Keeps the loop within both lists. A failure here leaves only this helper; the calling test
    // runs on.
    ASSERT_EQ(clusters.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(clusters[i].x, expected[i].p[0], tolerance) << "source " << i;
        EXPECT_NEAR(clusters[i].y, expected[i].p[1], tolerance) << "source " << i;
        EXPECT_NEAR(clusters[i].z, expected[i].p[2], tolerance) << "source " << i;
    }
}

} // namespace

// Eight corner sensors surround the sources, and the distance is taken through the volume.
TEST(LocationStream, CubeWithEightSensors)
{
    LocationGeometry g;
    g.XLen = g.YLen = g.ZLen = 1000;
    CCubeLocatePackage package(&g);
    // The three lowest bits of i choose the corner: i = 5 is binary 101 and gives (1000, 0, 1000)
    // on channel 6.
    for (int i = 0; i < 8; ++i)
        package.AddSensor(Sensor(i, i + 1, 1000.0 * (i & 1), 1000.0 * ((i >> 1) & 1), 1000.0 * ((i >> 2) & 1)));
    package.GetLayout()->SetGroupOptions(true, 4, 8);
    package.GetLayout()->BuildGroups();
    HitEventFilter filter;
    const std::vector<Source> sources = {{{500, 500, 500}}, {{300, 600, 450}}, {{700, 250, 650}}, {{420, 380, 300}}};
    const LayoutImp& layout = *package.GetLayout();
    const auto clusters = LocateStream(package, filter, sources, [&](const LocateSensor& s, const double* p) {
        return LayoutDistance(layout, s, p);
    });
    // Sources and sensors share the edge length of 1000 mm, so a tolerance of 1 mm is a thousandth
    // of the cube.
    ExpectClustersAt(clusters, sources, 1.0);
    // Eight records per event show that no hit was lost where a batch border cut the event.
    for (const LocationCluster& c : clusters)
        EXPECT_EQ(package.ClusterEventRecords(c, 0).size(), 8u);
}

// Sensors sit on the shell while the sources lie inside the body, one of them on the axis.
TEST(LocationStream, SolidCylinder)
{
    LocationGeometry g;
    g.XLen = 1000; // diameter, axis through the origin
    g.ZLen = 1500;
    CCylinderColumnLocatePackage package(&g);
    // Two rings of four, the upper one turned by 45 degrees. For i = 5 the angle is 90 + 45 = 135
    // degrees at height 1400, which is about (-354, 354, 1400).
    for (int i = 0; i < 8; ++i) {
        const double angle = kPi / 2 * (i % 4) + (i < 4 ? 0.0 : kPi / 4);
        package.AddSensor(Sensor(i, i + 1, 500 * std::cos(angle), 500 * std::sin(angle), i < 4 ? 100.0 : 1400.0));
    }
    package.GetLayout()->SetGroupOptions(true, 4, 8);
    package.GetLayout()->BuildGroups();
    HitEventFilter filter;
    // All lie well within the radius of 500: the second is about 180 mm from the axis, the third
    // about 233 mm.
    const std::vector<Source> sources = {{{0, 0, 750}}, {{150, -100, 500}}, {{-200, 120, 1000}}};
    const LayoutImp& layout = *package.GetLayout();
    ExpectClustersAt(LocateStream(package, filter, sources,
                                  [&](const LocateSensor& s, const double* p) { return LayoutDistance(layout, s, p); }),
                     sources, 1.0);
}

// Positions are given on the unrolled shell: x runs along the circumference, y along the axis.
TEST(LocationStream, CylinderSurfaceWithTwoRowsAndAHead)
{
    // Diameter 1000 (radius 500), 1000 long, two rows of six and one head sensor above them.
    LocationGeometry g;
    g.XLen = 1000;
    g.YLen = 1000;
    g.RowCount = 2;
    g.Model = 0;
    CCylinderSurfLocatePackage package(&g);
    // The circumference, about 3141.59 mm, is where x meets 0 again.
    const double C = kPi * 1000.0;
    uint32_t index = 0;
    // Sensors in a row are C / 6, about 523.6 mm, apart and the lower row is shifted by half a
    // step: for k = 0 the upper one is at x = 0, the lower at about 261.8. The index runs on
    // through both rows, while channels are 1 to 6 and 11 to 16.
    for (int k = 0; k < 6; ++k) {
        package.AddSensor(Sensor(index++, k + 1, k * C / 6, 1000, 1000));
        package.AddSensor(Sensor(index++, k + 11, (k + 0.5) * C / 6, 0, 1000));
    }
    package.AddSensor(Sensor(index++, 21, C / 2, 1400, 1000));
    package.GetLayout()->SetGroupOptions(true, 3, 8);
    package.GetLayout()->BuildGroups();
    HitEventFilter filter;

    // Around the shell, including both sides of the seam at x = 0.
    const std::vector<Source> sources = {{{300, 500, 0}}, {{1500, 350, 0}}, {{C - 90, 600, 0}},
                                         {{60, 420, 0}}, {{2400, 700, 0}}};
    // Goes the shorter way round. From a sensor at x = 0 to the source at C - 90, dx is first
    // about 3051.6 and then C - dx = 90. Written out here so that the result does not rest on the
    // layout's own distance.
    auto unrolled = [C](const LocateSensor& s, const double* p) {
        double dx = std::abs(s.x - p[0]);
        dx = std::min(dx, C - dx);
        return std::hypot(dx, s.y - p[1]);
    };
    const auto clusters = LocateStream(package, filter, sources, unrolled);
    // ExpectClustersAt does not fit here, as it would compare x without regard to the seam, so the
    // count is checked separately.
    ASSERT_EQ(clusters.size(), sources.size());
    // The remainder takes whole circumferences off the difference: x = 3201.59 for the source at
    // 60 differs by 3141.59, which leaves 0.
    for (size_t i = 0; i < sources.size(); ++i) {
        // Across the seam the located x may lie one circumference on.
        EXPECT_NEAR(std::remainder(clusters[i].x - sources[i].p[0], 6.28318 * 500), 0.0, 1.0) << i;
        EXPECT_NEAR(clusters[i].y, sources[i].p[1], 1.0) << i;
    }
}

// Each block has its own package. The tank and the plane can share one filter because LocateStream
// gives it new groups each time and flushes it at the end.
TEST(LocationStream, TankFloorPlaneAndLine)
{
    HitEventFilter filter;
    {
        LocationGeometry g;
        g.FDiameter = 3000.0; // centre at the origin
        g.XYValueSum = 3000;
        CTankBotLocatePackage tank(&g);
        // A ring of radius 1200, one sensor every 60 degrees. The rim source at (0, -1500)
        // therefore lies 300 mm outside the ring, between the sensors at 240 and 300 degrees.
        for (int i = 0; i < 6; ++i)
            tank.AddSensor(Sensor(i, i + 1, 1200 * std::cos(kPi / 3 * i), 1200 * std::sin(kPi / 3 * i)));
        tank.GetLayout()->BuildGroups();
        // The last one lies on the floor's rim.
        const std::vector<Source> sources = {{{0, 0, 0}}, {{-400, 250, 0}}, {{600, -500, 0}}, {{0, -1500, 0}}};
        const LayoutImp& layout = *tank.GetLayout();
        ExpectClustersAt(LocateStream(tank, filter, sources,
                                      [&](const LocateSensor& s, const double* p) { return LayoutDistance(layout, s, p); }),
                         sources, 1.0);
    }
    {
        // The plate has a sensor on each corner, so its edges are also the limits of the sensor
        // area.
        LocationGeometry g;
        g.XLen = 1000;
        g.YLen = 1000;
        CPlanarLocatePackage plane(&g);
        plane.AddSensor(Sensor(0, 1, 0, 0));
        plane.AddSensor(Sensor(1, 2, 1000, 0));
        plane.AddSensor(Sensor(2, 3, 1000, 1000));
        plane.AddSensor(Sensor(3, 4, 0, 1000));
        plane.GetLayout()->BuildGroups();
        // The last three lie on the plate's edges.
        const std::vector<Source> sources = {{{500, 500, 0}}, {{120, 870, 0}}, {{910, 60, 0}},
                                             {{0, 500, 0}},   {{1000, 250, 0}}, {{600, 1000, 0}}};
        const LayoutImp& layout = *plane.GetLayout();
        ExpectClustersAt(LocateStream(plane, filter, sources,
                                      [&](const LocateSensor& s, const double* p) { return LayoutDistance(layout, s, p); }),
                         sources, 1.0);
    }
    {
        LocationGeometry g;
        g.XLen = 2000;
        CLineLocatePackage line(&g);
        line.AddSensor(Sensor(0, 1, 0));
        line.AddSensor(Sensor(1, 2, 2000));
        line.GetLayout()->BuildGroups();
        HitEventFilter pairs;
        // A line of two sensors gives two hits per event, so the filter has to let pairs pass.
        pairs.MinSensorCount = 2;
        // For the source at 250 the paths are 250 and 1750 mm. Their difference of 1500 gives (0 +
        // 2000 - 1500) / 2 = 250.
        const std::vector<Source> sources = {{{250, 0, 0}}, {{1000, 0, 0}}, {{1730, 0, 0}}};
        const LayoutImp& layout = *line.GetLayout();
        ExpectClustersAt(LocateStream(line, pairs, sources,
                                      [&](const LocateSensor& s, const double* p) { return LayoutDistance(layout, s, p); }),
                         sources, 1.0);
    }
}

// A line set up as the linear view does it: pairs grouped automatically, 3.2 mm/µs. Each case
// gives the hits of one event in the order they come, as (channel, µs after the event's start).
struct LineEventCase {
    // Also becomes the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // The largest position must come last, because the line's length is taken from the back.
    std::vector<double> sensorX; // sensor k + 1 at sensorX[k]
    // With equal times this order alone says which sensor was first.
    std::vector<std::pair<int32_t, double>> hits;
    double expectedX;
    // GoogleTest finds this by argument lookup and prints the name for a failed case instead of
    // the raw bytes.
    friend void PrintTo(const LineEventCase& c, std::ostream* os) { *os << c.name; }
};

class LineThroughGrouping : public ::testing::TestWithParam<LineEventCase> {};

TEST_P(LineThroughGrouping, LocatesBetweenTheFirstSensorAndTheNeighbourHeardNext)
{
    const LineEventCase& c = GetParam();
    LocationGeometry g;
    // The length is a whole number and the cast cuts off fractions; the cases end at 4000 and
    // 2000.
    g.XLen = static_cast<int32_t>(c.sensorX.back());
    CLineLocatePackage line(&g);
    for (size_t k = 0; k < c.sensorX.size(); ++k)
        line.AddSensor(Sensor(static_cast<uint32_t>(k), static_cast<int32_t>(k + 1), c.sensorX[k]));
    // Groups of exactly two match the filter's limits of two hits per event below.
    line.GetLayout()->SetGroupOptions(true, 2, 2);
    line.GetLayout()->BuildGroups();
    HitEventFilter pairs;
    pairs.MinSensorCount = 2;
    pairs.MaxSensorCount = 2;
    pairs.SensorGroups = line.GetLayout()->Groups();
    // LocateRecords does not pass on a velocity as LocateStream does, so the solver gets the 3.2
    // behind the cases' times here.
    line.GetSolver()->SetVelocity(3.2);

    std::vector<HitRecord> stream;
    uint32_t sequence = 0;
    for (const auto& [channel, us] : c.hits)
        stream.push_back(locfix::Hit(sequence++, channel, 10000.0 + us));
    const auto clusters = LocateRecords(line, pairs, stream);
    // Exactly one: in the five-hit case the three later hits must not form a cluster of their own.
    ASSERT_EQ(clusters.size(), 1u);
    // The tolerance can be this small because the times are whole nanoseconds, such as 156250 for
    // 156.25 µs, and lose nothing when stored.
    EXPECT_NEAR(clusters[0].x, c.expectedX, 1e-9);
}

// Sensors every 1000 mm; a source half-way between two of them reaches both after 500 mm, 156.25 µs.
const std::vector<double> kFiveSensors = {0, 1000, 2000, 3000, 4000};

// The middle cases come in both orders. Equal times leave no path difference, so the answer is the
// midpoint, (2000 + 3000) / 2 = 2500, whichever sensor is first.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineThroughGrouping,
    ::testing::Values(
        LineEventCase{"MiddleLowerChannelFirst", kFiveSensors, {{3, 156.25}, {4, 156.25}}, 2500.0},
        LineEventCase{"MiddleUpperChannelFirst", kFiveSensors, {{4, 156.25}, {3, 156.25}}, 2500.0},
        LineEventCase{"FirstPairLowerChannelFirst", kFiveSensors, {{1, 156.25}, {2, 156.25}}, 500.0},
        LineEventCase{"FirstPairUpperChannelFirst", kFiveSensors, {{2, 156.25}, {1, 156.25}}, 500.0},
        LineEventCase{"LastPairLowerChannelFirst", kFiveSensors, {{4, 156.25}, {5, 156.25}}, 3500.0},
        LineEventCase{"LastPairUpperChannelFirst", kFiveSensors, {{5, 156.25}, {4, 156.25}}, 3500.0},
        // Every sensor hears it: 2 and 5 after 1500 mm, 1 after 2500 mm.
        LineEventCase{"WholeLineHearsTheMiddle",
                      kFiveSensors,
                      {{3, 156.25}, {4, 156.25}, {2, 468.75}, {5, 468.75}, {1, 781.25}},
                      2500.0},
        // 2496.8 mm: 496.8 mm to sensor 3, 503.2 mm to sensor 4; (2000 + 3000 - 2 x 3.2) / 2.
        LineEventCase{"JustBelowTheMiddle", kFiveSensors, {{3, 155.25}, {4, 157.25}}, 2496.8},
        // Sensors at 0, 700, 2000 and a source at 1100 mm: sensor 2 after 400 mm, 3 after 900 mm,
        // 1 after 1100 mm; (700 + 2000 - 156.25 x 3.2) / 2.
        LineEventCase{"FartherNeighbourHeardNext",
                      {0, 700, 2000},
                      {{2, 125.0}, {3, 281.25}, {1, 343.75}},
                      1100.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocationStream, Sphere)
{
    LocationGeometry g;
    g.Radius = 2000.0;
    CSphereLocatePackage sphere(&g);
    // View coordinates: longitude around pi, polar angle around pi/2 (the equator).
    const double lon[4] = {kPi - 0.4, kPi + 0.4, kPi + 0.4, kPi - 0.4};
    // Paired with lon, this makes a rectangle of corners 0.8 wide and 0.6 high around the point
    // where the equator meets longitude pi.
    const double polar[4] = {kPi / 2 - 0.3, kPi / 2 - 0.3, kPi / 2 + 0.3, kPi / 2 + 0.3};
    for (int i = 0; i < 4; ++i)
        sphere.AddSensor(Sensor(i, i + 1, lon[i], polar[i]));
    sphere.GetLayout()->BuildGroups();
    HitEventFilter filter;
    const std::vector<Source> shown = {{{kPi, kPi / 2, 0}}, {{kPi + 0.2, kPi / 2 - 0.1, 0}},
                                       {{kPi - 0.25, kPi / 2 + 0.2, 0}}};
    const LayoutImp& layout = *sphere.GetLayout();
    // The layout holds its sensors in internal coordinates, so the source is converted before the
    // distance is taken: (pi, pi/2) becomes (0, 0). The conversion writes in place, hence the
    // copy.
    const auto clusters = LocateStream(sphere, filter, shown, [&](const LocateSensor& s, const double* p) {
        double internal[3] = {p[0], p[1], 0.0};
        sphere.ToInternal(internal);
        return LayoutDistance(layout, s, internal);
    });
    // Clusters come back in view coordinates. The tolerance is in radians: 0.001 at radius 2000 is
    // 2 mm along the surface.
    ExpectClustersAt(clusters, shown, 1e-3);
}
