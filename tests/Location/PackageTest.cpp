/*
 * Gives hand-made points, event batches and group lists to the location packages and reads the
 * outcome back. Some tests call IsInside directly, which can move a point as well as accept it.
 * Others go through Process: a result inside the plate becomes a cluster with hits and record
 * copies, one outside stays a result, and an event without its separator waits for the next batch.
 * ReleaseRecords and Clear change what can still be read, so the order of calls matters. Chunked
 * storage, user groups and a batch that runs out of memory are covered too.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <utility>

#include "Location/LocatePackage.h"
#include "LocationFixtures.h"

using locfix::Hit;
using locfix::kPi;
using locfix::Sensor;

namespace {

// Runs IsInside on a copy of the point; returns whether it was accepted and the point after.
template <typename Package>
std::pair<bool, std::array<double, 3>> Inside(Package& package, std::array<double, 3> p)
{
    // Must run before p goes into the pair, as the call may write a corrected point through the
    // pointer.
    const bool accepted = package.IsInside(p.data());
    return {accepted, p};
}

} // namespace

// One geometry record serves four packages, each of which is tested against the lengths that
// matter for its shape.
TEST(PackageAcceptance, PlaneLineTankAndColumn)
{
    LocationGeometry g;
    g.XLen = 1000;
    g.YLen = 800;
    g.ZLen = 1500;
    g.FDiameter = 2000.0;
    CPlanarLocatePackage plane(&g);
    // The far corner itself counts as inside.
    EXPECT_TRUE(Inside(plane, {1000, 800, 0}).first);
    EXPECT_FALSE(Inside(plane, {1000.5, 10, 0}).first);
    EXPECT_FALSE(Inside(plane, {-0.1, 10, 0}).first);
    // The solver's micrometres beyond an edge put the point on it.
    EXPECT_EQ(Inside(plane, {-0.005, 800.004, 0}), std::make_pair(true, std::array<double, 3>{0, 800, 0}));
    // Comparisons with NaN are false, so a check that only looks for values beyond a limit would
    // let this point through.
    EXPECT_FALSE(Inside(plane, {NAN, 10, 0}).first);

    CLineLocatePackage line(&g);
    EXPECT_TRUE(Inside(line, {0, 0, 0}).first);
    EXPECT_TRUE(Inside(line, {1000, 0, 0}).first);
    // A hundredth of a millimetre over is already outside, while the plane above still takes
    // 0.005.
    EXPECT_FALSE(Inside(line, {1000.01, 0, 0}).first);

    CTankBotLocatePackage tank(&g);
    // 600 and 800 give a distance of exactly 1000, half of FDiameter, so the rim belongs to the
    // floor. With 801 it is about 1000.8.
    EXPECT_TRUE(Inside(tank, {-600, 800, 0}).first);
    EXPECT_FALSE(Inside(tank, {-600, 801, 0}).first);

    // Diameter 1000 around the axis, height read from the record when testing.
    CCylinderColumnLocatePackage column(&g);
    // The point is on the limit twice: 300 and 400 give the radius 500, and 1500 is the full
    // height.
    EXPECT_TRUE(Inside(column, {300, -400, 1500}).first);
    EXPECT_FALSE(Inside(column, {300, -401, 10}).first);
    g.ZLen = 1000;
    // A height of 1200 would fit the 1500 the column was built with; it fails because the record
    // now says 1000.
    EXPECT_FALSE(Inside(column, {0, 0, 1200}).first);
}

TEST(PackageAcceptance, CubeAcceptsNearMissesAndClampsThem)
{
    LocationGeometry g;
    g.XLen = 1000;
    g.YLen = 1000;
    g.ZLen = 500;
    CCubeLocatePackage cube(&g);
    // Both misses are moved onto the nearest face: x from -150 to 0 and z from 520 to 500. The y
    // value is inside and stays.
    const auto [accepted, p] = Inside(cube, {-150, 500, 520});
    EXPECT_TRUE(accepted);
    EXPECT_EQ(p, (std::array<double, 3>{0, 500, 500}));
    // The margin is limited: on the 1000 mm edge 150 over passes and 250 does not. On the 500 mm
    // edge 20 passes and 101 does not.
    EXPECT_FALSE(Inside(cube, {-250, 500, 250}).first);
    EXPECT_FALSE(Inside(cube, {500, 500, 601}).first);
}

TEST(PackageAcceptance, CylinderSurfaceFoldsTheEndsBackIn)
{
    LocationGeometry g;
    g.XLen = 1001; // a = 500 by integer division
    g.YLen = 3000;
    g.RowCount = 2;
    g.Model = 0;
    CCylinderSurfLocatePackage surf(&g);
    // Past the upper end the point is set to the length divided by 1.2, here 3000 / 1.2 = 2500.
    EXPECT_EQ(Inside(surf, {1000, 3300, 0}), std::make_pair(true, std::array<double, 3>{1000, 2500, 0}));
    // Below the lower end the height is mirrored, so -200 becomes 200.
    EXPECT_EQ(Inside(surf, {1000, -200, 0}), std::make_pair(true, std::array<double, 3>{1000, 200, 0}));
    // 700 mm past the end is too far to be folded back.
    EXPECT_FALSE(Inside(surf, {1000, 3700, 0}).first);
    // With a = 500 the circumference is about 3141.6, so x = 5000 is off the shell. The next check
    // shows that x = 0 is refused as well.
    EXPECT_FALSE(Inside(surf, {5000, 1000, 0}).first);
    EXPECT_FALSE(Inside(surf, {0, 1000, 0}).first);

    // With 500 added at each end, 3700 is now within the length and stays as it is. ApplyGeometry
    // has to follow the change of Model before points are tested.
    g.Model = 3; // heads at both ends lengthen the shell to 4000
    surf.ApplyGeometry();
    EXPECT_EQ(Inside(surf, {1000, 3700, 0}), std::make_pair(true, std::array<double, 3>{1000, 3700, 0}));
    // One head gives 3000 + 500 = 3500: 3400 stays, and 3600 goes to 3500 / 1.2, about 2916.7.
    g.Model = 1;
    surf.ApplyGeometry();
    EXPECT_EQ(Inside(surf, {1000, 3400, 0}), std::make_pair(true, std::array<double, 3>{1000, 3400, 0}));
    EXPECT_EQ(Inside(surf, {1000, 3600, 0}), std::make_pair(true, std::array<double, 3>{1000, 3500 / 1.2, 0}));
}

TEST(SpherePackage, ConvertsBetweenPolarAngleAndLatitude)
{
    LocationGeometry g;
    g.Radius = 1000.0;
    CSphereLocatePackage sphere(&g);
    sphere.AddSensor(Sensor(0, 1, 0.0, 0.0)); // north pole in the view's terms
    // AddSensor has already converted the position, so the layout holds longitude less pi and pi/2
    // less the polar angle.
    const LocateSensor& s = sphere.GetLayout()->Sensors()[0];
    EXPECT_DOUBLE_EQ(s.x, -kPi);
    EXPECT_DOUBLE_EQ(s.y, kPi / 2);
    // The way back: internal (0, 0), on the equator, is shown as (pi, pi/2).
    double p[3] = {0.0, 0.0, 0.0};
    sphere.ToDisplay(p);
    EXPECT_DOUBLE_EQ(p[0], kPi);
    EXPECT_DOUBLE_EQ(p[1], kPi / 2);
}

namespace {

// A 1000 x 1000 plane with corner sensors 1..4.
struct PlanePackage : ::testing::Test {
    // GoogleTest makes a new fixture for each test, so every test starts with sensor corners, a
    // velocity and no clusters.
    PlanePackage()
    {
        geometry.XLen = 1000;
        geometry.YLen = 1000;
        package = std::make_unique<CPlanarLocatePackage>(&geometry);
        package->AddSensor(Sensor(0, 1, 0, 0));
        package->AddSensor(Sensor(1, 2, 1000, 0));
        package->AddSensor(Sensor(2, 3, 1000, 1000));
        package->AddSensor(Sensor(3, 4, 0, 1000));
        package->GetSolver()->SetVelocity(3.2);
    }
    int Process(const std::vector<HitRecord>& batch)
    {
        return package->Process(batch.data(), static_cast<int>(batch.size()));
    }
    std::vector<HitRecord> EventAt(double x, double y, uint32_t firstSequence, double t0 = 1000.0)
    {
        const double source[3] = {x, y, 0.0};
        std::vector<HitRecord> batch;
        // The velocity must be the one set on the solver in the constructor, or the event would be
        // located elsewhere.
        locfix::AppendEvent(batch, *package->GetLayout(), source, 3.2, t0, firstSequence);
        return batch;
    }

    // Declared before the package, which is built with its address. Members are destroyed in
    // reverse order, so the record outlives the package.
    LocationGeometry geometry;
    std::unique_ptr<CPlanarLocatePackage> package;
};

} // namespace

// Two events from the same place stay two clusters of one event each; they are not merged.
TEST_F(PlanePackage, AcceptedResultsBecomeClustersWithRecordCopies)
{
    std::vector<HitRecord> batch = EventAt(250, 700, 10);
    const std::vector<HitRecord> same = EventAt(250, 700, 20, 9000.0);
    batch.insert(batch.end(), same.begin(), same.end());
    EXPECT_EQ(Process(batch), 0);

    ASSERT_EQ(package->ClusterCount(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const LocationCluster& c = package->Cluster(i);
        EXPECT_NEAR(c.x, 250, 0.01);
        EXPECT_NEAR(c.y, 700, 0.01);
        EXPECT_EQ(c.count, 1u);
        ASSERT_EQ(c.eventCount, 1u);
        const auto records = package->ClusterEventRecords(c, 0);
        ASSERT_EQ(records.size(), 4u);
        // The first hit numbers are 10 for cluster 0 and 20 for cluster 1, so each cluster refers
        // to its own event's records.
        EXPECT_EQ(records[0].sequence, 10u + 10 * i);
        EXPECT_EQ(package->ClusterEventHits(c, 0).size(), 4u);
    }
    EXPECT_EQ(package->LastCluster(), &package->Cluster(1));

    package->Clear();
    EXPECT_EQ(package->ClusterCount(), 0u);
    EXPECT_EQ(package->LastCluster(), nullptr);
    EXPECT_TRUE(package->Results().empty());
}

TEST_F(PlanePackage, RejectedResultsStayAsResultsOnly)
{
    // A source beyond the right edge: solved, but outside the plate.
    EXPECT_EQ(Process(EventAt(1100, 500, 1)), 0);
    // The result list still has the event, which shows that the solver found a position and only
    // the acceptance test turned it down.
    EXPECT_EQ(package->Results().size(), 1u);
    EXPECT_EQ(package->ClusterCount(), 0u);
}

TEST_F(PlanePackage, AnEventSplitOverTwoBatchesKeepsCopiesOfBoth)
{
    std::vector<HitRecord> event = EventAt(600, 400, 1);
    // Two hits without a separator leave the event open. The second part carries the other two
    // hits and the end.
    const std::vector<HitRecord> first(event.begin(), event.begin() + 2);
    const std::vector<HitRecord> second(event.begin() + 2, event.end());
    EXPECT_EQ(Process(first), 0);
    EXPECT_EQ(package->ClusterCount(), 0u);
    EXPECT_EQ(package->KeptHits().size(), 2u);

    EXPECT_EQ(Process(second), 0);
    ASSERT_EQ(package->ClusterCount(), 1u);
    const auto records = package->ClusterEventRecords(package->Cluster(0), 0);
    ASSERT_EQ(records.size(), 4u);
    // Hits kept from the first batch come before those of the second, in their original order.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(records[i].sequence, event[i].sequence);
    EXPECT_TRUE(package->KeptHits().empty());

    // An empty batch drops kept hits and makes no cluster.
    EXPECT_EQ(Process(first), 0);
    // The count is 0 here, so the two hits sent just before are dropped and the cluster made
    // earlier remains.
    EXPECT_EQ(Process({}), 0);
    EXPECT_TRUE(package->KeptHits().empty());
    EXPECT_EQ(package->ClusterCount(), 1u);
}

TEST_F(PlanePackage, ReleasedRecordsKeepTheirNumbersForACallerThatKeepsThem)
{
    // Two batches of two events, the records released after each, as a view keeps them.
    std::vector<HitRecord> kept;
    // First hit numbers are 0 and 10 in the first round, 100 and 110 in the second, so every event
    // can be told apart later.
    for (uint32_t batch = 0; batch < 2; ++batch) {
        std::vector<HitRecord> hits = EventAt(250, 700, 100 * batch);
        const std::vector<HitRecord> second = EventAt(600, 400, 100 * batch + 10, 9000.0);
        hits.insert(hits.end(), second.begin(), second.end());
        EXPECT_EQ(Process(hits), 0);
        // Checked before this round's records are added: 0 in the first round, 8 in the second.
        EXPECT_EQ(package->ReleasedRecordCount(), kept.size());
        // Has to come before ReleaseRecords, which empties the held list. Appending in this order
        // makes a record's number its index in kept.
        kept.insert(kept.end(), package->HeldRecords().begin(), package->HeldRecords().end());
        package->ReleaseRecords();
        EXPECT_TRUE(package->HeldRecords().empty());
    }
    ASSERT_EQ(package->ClusterCount(), 4u);
    // Four events of four hits; separators are not among the records.
    ASSERT_EQ(kept.size(), 16u);
    const uint32_t firstHits[4] = {0, 10, 100, 110};
    for (size_t i = 0; i < 4; ++i) {
        uint64_t first = 0, count = 0;
        package->ClusterEventRecordRange(package->Cluster(i), 0, first, count);
        ASSERT_EQ(count, 4u);
        // Numbers go on across the release: cluster 2 starts at 8, and kept[8] has sequence 100.
        EXPECT_EQ(first, 4 * i);
        EXPECT_EQ(kept[first].sequence, firstHits[i]);
        EXPECT_TRUE(package->ClusterEventRecords(package->Cluster(i), 0).empty()) << "released";
        // The located hits stay with the package after the records have gone.
        EXPECT_EQ(package->ClusterEventHits(package->Cluster(i), 0)[0].sequence, firstHits[i]);
    }
    // A clear numbers from 0 again.
    package->Clear();
    EXPECT_EQ(Process(EventAt(250, 700, 500)), 0);
    EXPECT_EQ(package->ReleasedRecordCount(), 0u);
    // Starts at 9 so that the 0 expected below must have been written by the call.
    uint64_t first = 9, count = 0;
    package->ClusterEventRecordRange(package->Cluster(0), 0, first, count);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(count, 4u);
}

TEST_F(PlanePackage, TheListsOfLocatedEventsGrowWithoutMovingWhatTheyHold)
{
    // A doubling array copies itself at every power of two: for a moment it needs its size
    // twice. The package's lists grow by chunks, and nothing in them moves.
    EXPECT_EQ(Process(EventAt(250, 700, 0)), 0);
    ASSERT_EQ(package->ClusterCount(), 1u);
    // These addresses are compared again after 3000 more events.
    const LocationCluster* first = &package->Cluster(0);
    const LocateHit* firstHits = package->ClusterEventHits(*first, 0).data();
    std::vector<HitRecord> batch;
    for (uint32_t e = 1; e <= 3000; ++e) {
        const std::vector<HitRecord> event = EventAt(250, 700, 10 * e, 1000.0 + 10000.0 * e);
        batch.insert(batch.end(), event.begin(), event.end());
        // Ten batches of 300 events. Releasing the records after each leaves the clusters and
        // their hits to grow.
        if (e % 300 == 0) {
            EXPECT_EQ(Process(batch), 0);
            package->ReleaseRecords();
            batch.clear();
        }
    }
    ASSERT_EQ(package->ClusterCount(), 3001u);
    EXPECT_EQ(&package->Cluster(0), first);
    EXPECT_EQ(package->ClusterEventHits(package->Cluster(0), 0).data(), firstHits);
    // The last event has e = 3000, so its first sequence is 10 x 3000.
    EXPECT_EQ(package->ClusterEventHits(package->Cluster(3000), 0)[0].sequence, 30000u);
}

TEST(ChunkedList, ElementsStayWhereTheyWereAddedAndARunLiesInOneChunk)
{
    // Eight elements per chunk keep the borders easy to reach.
    ChunkedList<int, 8> list;
    for (int i = 0; i < 6; ++i)
        list.push_back(i);
    const int* third = &list[2];
    // Three do not fit in the two left: the run starts the next chunk.
    const int run[3] = {100, 101, 102};
    EXPECT_EQ(list.AppendRun(run), 8u);
    // The two places skipped before the run count towards the size: 8 + 3 = 11.
    EXPECT_EQ(list.size(), 11u);
    // Fills indexes 11 to 50, which takes several new chunks.
    for (int i = 0; i < 40; ++i)
        list.push_back(i);
    EXPECT_EQ(third, &list[2]) << "growing moved nothing";
    EXPECT_EQ(list[2], 2);
    const std::span<const int> got = list.Run(8, 3);
    EXPECT_EQ(std::vector<int>(got.begin(), got.end()), (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(list[11], 0);
    EXPECT_EQ(list.back(), 39);
    // One more than a chunk holds. The returned index equals the size, so no element belongs to
    // it.
    const int tooLong[9] = {};
    EXPECT_EQ(list.AppendRun(tooLong), list.size()) << "longer than a chunk: not taken";
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST_F(PlanePackage, UserGroupsReplaceTheGroupSet)
{
    // Ids are given out of order on purpose; the set below must hold them ascending.
    SensorPlacement a[3];
    a[0].id = 4;
    a[1].id = 1;
    a[2].id = 2;
    SensorPlacement b[2];
    b[0].id = 3;
    b[1].id = 1;
    // The third value is the number of placements in the array that follows, three in a and two in
    // b.
    const SensorGroupEntry entries[2] = {{1, 1, 3, 48, a}, {2, 1, 2, 48, b}};
    package->GetLayout()->SetGroupOptions(false, 0, 0);
    package->GetLayout()->GroupSet().insert({7, 8});
    EXPECT_EQ(package->SetSensorGroups({2, entries}), 1);
    // The group {7, 8} put in beforehand is gone, so the call replaces the set and does not add to
    // it.
    EXPECT_EQ(package->GetLayout()->GroupSet(), (std::set<SensorIdList>{{1, 2, 4}, {1, 3}}));
    // Each member leads one list, with the others after it in ascending order: three lists from
    // {1, 2, 4} and two from {1, 3}.
    EXPECT_EQ(package->GetLayout()->Groups(),
              (std::vector<SensorIdList>{{1, 2, 4}, {2, 1, 4}, {4, 1, 2}, {1, 3}, {3, 1}}));
    package->ClearGroups();
    EXPECT_TRUE(package->GetLayout()->GroupSet().empty());
}

namespace {

// A plane package whose acceptance test runs out of memory once.
class StarvedPlanePackage : public CPlanarLocatePackage {
public:
    using CPlanarLocatePackage::CPlanarLocatePackage;
    bool IsInside(double* p) override
    {
        if (starve) {
            // Cleared before the throw, so that the next batch can succeed.
            starve = false;
            throw std::bad_alloc();
        }
        return CPlanarLocatePackage::IsInside(p);
    }
    bool starve = true;
};

} // namespace

TEST(PackageFailure, RunningOutOfMemoryFailsTheBatchAndNothingElse)
{
    LocationGeometry g;
    g.XLen = 1000;
    g.YLen = 1000;
    StarvedPlanePackage package(&g);
    for (const LocateSensor& s : {Sensor(0, 1, 0, 0), Sensor(1, 2, 1000, 0), Sensor(2, 3, 0, 1000)})
        package.AddSensor(s);
    package.GetSolver()->SetVelocity(3.2);
    // Equal times put the source at (500, 500), inside the plate, so the acceptance test is
    // reached and throws. The hit after the separator opens another event.
    const std::vector<HitRecord> batch = {Hit(1, 1, 100), Hit(2, 2, 100), Hit(3, 3, 100), MakeSeparatorRecord(),
                                          Hit(4, 1, 900)};
    // The exception ends inside Process and reaches the caller as -1.
    EXPECT_EQ(package.Process(batch.data(), static_cast<int>(batch.size())), -1);
    EXPECT_EQ(package.ClusterCount(), 0u);
    // The hit after the separator is not kept either, so the failed batch leaves nothing for the
    // next one.
    EXPECT_EQ(package.GetSolver()->PendingCount(), 0u);
    // The same batch now works. The last hit is still an open event and adds no cluster.
    EXPECT_EQ(package.Process(batch.data(), static_cast<int>(batch.size())), 0);
    EXPECT_EQ(package.ClusterCount(), 1u);
}
