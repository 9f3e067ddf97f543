#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Location/Layout.h"
#include "LocationFixtures.h"

using locfix::Sensor;
using Groups = std::vector<SensorIdList>;

TEST(LayoutDistance, EachGeometryMeasuresItsOwnWay)
{
    const double p[3] = {100.0, 200.0, 300.0};
    const double q[3] = {400.0, 600.0, -900.0};
    LayoutImp base;
    EXPECT_EQ(base.Distance(p, q), 0.0);
    EXPECT_DOUBLE_EQ(LineLayout().Distance(p, q), 300.0);
    EXPECT_DOUBLE_EQ(PlaneLayout().Distance(p, q), 500.0);
    EXPECT_DOUBLE_EQ(CylindricalSurfLayout().Distance(p, q), 500.0);
    EXPECT_DOUBLE_EQ(CubeLayout().Distance(p, q), 1300.0);
    EXPECT_DOUBLE_EQ(CylinderLayout().Distance(p, q), 1300.0);

    SphereLayout sphere;
    sphere.SetDimensions(1000.0, 0.0, 0.0);
    const double equatorA[3] = {0.0, 0.0, 0.0};
    const double equatorB[3] = {locfix::kPi / 2, 0.0, 0.0};
    const double pole[3] = {1.0, locfix::kPi / 2, 0.0};
    EXPECT_NEAR(sphere.Distance(equatorA, equatorB), 1000.0 * locfix::kPi / 2, 1e-9);
    EXPECT_NEAR(sphere.Distance(equatorB, pole), 1000.0 * locfix::kPi / 2, 1e-9);
    // Across the seam of longitude: 179° to -179° is 2° apart, not 358°.
    const double east[3] = {locfix::kPi * 179 / 180, 0.0, 0.0};
    const double west[3] = {-locfix::kPi * 179 / 180, 0.0, 0.0};
    EXPECT_NEAR(sphere.Distance(east, west), 1000.0 * locfix::kPi * 2 / 180, 1e-9);
}

TEST(LayoutDimensions, CylinderSurfaceUnpacksRowsAndModel)
{
    CylindricalSurfLayout surf;
    surf.SetDimensions(500.0, 3000.0, 402.0);
    EXPECT_EQ(surf.Radius(), 500.0);
    EXPECT_EQ(surf.Length(), 3000.0);
    EXPECT_EQ(surf.RowCount(), 4);
    EXPECT_EQ(surf.Model(), 2);
}

TEST(LayoutGroupOptions, FloorsAndCeilingApplyOnlyWhenAutomatic)
{
    PlaneLayout plane;
    CubeLayout cube;
    LineLayout line;
    EXPECT_EQ(cube.GroupMinimum(), 4);
    EXPECT_EQ(line.GroupMinimum(), 2);
    EXPECT_EQ(line.GroupMaximum(), 2);

    plane.SetGroupOptions(true, 1, 20);
    cube.SetGroupOptions(true, 1, 20);
    line.SetGroupOptions(true, 1, 20);
    EXPECT_EQ(plane.GroupMinimum(), 3);
    EXPECT_EQ(plane.GroupMaximum(), 8);
    EXPECT_EQ(cube.GroupMinimum(), 4);
    EXPECT_EQ(line.GroupMinimum(), 2);
    EXPECT_EQ(line.GroupMaximum(), 8);

    plane.SetGroupOptions(true, 5, 6);
    plane.SetGroupOptions(false, 1, 20);
    EXPECT_FALSE(plane.AutomaticGrouping());
    EXPECT_EQ(plane.GroupMinimum(), 5);
    EXPECT_EQ(plane.GroupMaximum(), 6);
}

TEST(LayoutGroups, NearestNeighboursFollowTheHeadWithTiesByAscendingId)
{
    PlaneLayout plane;
    // Sensor 7 and 2 share a position; 5 lies far out.
    locfix::AddSensors(plane, {Sensor(0, 7, 0, 0), Sensor(1, 5, 900, 0), Sensor(2, 2, 0, 0), Sensor(3, 4, 100, 0)});
    plane.BuildGroups();
    // Sensor 7's own group starts with 2, which shares its position and has the smaller id.
    const Groups expected = {{2, 7, 4, 5}, {4, 2, 7, 5}, {5, 4, 2, 7}, {2, 7, 4, 5}};
    EXPECT_EQ(plane.Groups(), expected);

    // An empty sensor list keeps the previous groups.
    plane.ClearSensors();
    plane.BuildGroups();
    EXPECT_EQ(plane.Groups(), expected);
}

TEST(LayoutGroups, OneSensorAndTheLastPlaceTie)
{
    PlaneLayout one;
    one.AddSensor(Sensor(0, 3, 10, 10));
    one.BuildGroups();
    EXPECT_EQ(one.Groups(), (Groups{{3}}));

    // Head 1 and six sensors along x take seven places; 12 (added first) and 9, both 700 mm
    // from the head, compete for the eighth: the smaller id wins.
    PlaneLayout many;
    for (int i = 0; i < 7; ++i)
        many.AddSensor(Sensor(i, i + 1, 100.0 * i, 0));
    many.AddSensor(Sensor(7, 12, 0, 700));
    many.AddSensor(Sensor(8, 9, 0, -700));
    many.BuildGroups();
    ASSERT_EQ(many.Groups().size(), 9u);
    EXPECT_EQ(many.Groups()[0], (SensorIdList{1, 2, 3, 4, 5, 6, 7, 9}));
}

TEST(LayoutGroups, UserGroupsGiveEveryMemberItsOwnHead)
{
    PlaneLayout plane;
    locfix::AddSensors(plane, {Sensor(0, 1, 0, 0), Sensor(1, 2, 1, 0), Sensor(2, 3, 2, 0), Sensor(3, 4, 3, 0)});
    plane.GroupSet().insert({1, 3, 4});
    plane.GroupSet().insert({1, 2});
    plane.SetGroupOptions(false, 0, 0);
    plane.BuildGroups();
    EXPECT_EQ(plane.Groups(), (Groups{{1, 2}, {2, 1}, {1, 3, 4}, {3, 1, 4}, {4, 1, 3}}));
}

TEST(LineLayoutGroups, NeighbourPairsFollowPositionNotAdditionOrder)
{
    LineLayout line;
    locfix::AddSensors(line, {Sensor(0, 3, 2000), Sensor(1, 1, 0), Sensor(2, 2, 700)});
    line.BuildGroups();
    EXPECT_EQ(line.GroupSet(), (std::set<SensorIdList>{{1, 2}, {2, 3}}));
    // Sensor 2's nearest is 1; it also heads a pair with its other neighbour, 3.
    EXPECT_EQ(line.Groups(), (Groups{{1, 2}, {2, 1}, {3, 2}, {2, 3}}));

    line.SetGroupOptions(false, 0, 0);
    line.BuildGroups();
    EXPECT_EQ(line.Groups(), (Groups{{1, 2}, {2, 1}, {2, 3}, {3, 2}}));
}

namespace {

// The groups whose head is `head`.
std::vector<SensorIdList> GroupsHeadedBy(const LayoutImp& layout, int32_t head)
{
    std::vector<SensorIdList> out;
    for (const SensorIdList& g : layout.Groups())
        if (!g.empty() && g[0] == head)
            out.push_back(g);
    return out;
}

uint32_t IndexOf(const LayoutImp& layout, int32_t id) { return layout.FindSensor(id)->index; }

} // namespace

TEST(CylinderSurfaceGroups, HeadFanAndRowStripWithMarkers)
{
    // Radius 100, length 1000, two rows (y = 1000 and y = 0), model 0: t0 = 1031.4, t1 = 500,
    // t2 = -10. Head sensor 9 above the top row; row 1: 1, 2, 3; row 2: 4, 5, 6.
    CylindricalSurfLayout surf;
    surf.SetDimensions(100.0, 1000.0, 200.0);
    locfix::AddSensors(surf, {Sensor(0, 9, 300, 1100), Sensor(1, 3, 500, 1000), Sensor(2, 1, 0, 1000),
                              Sensor(3, 2, 250, 1000), Sensor(4, 4, 100, 0), Sensor(5, 5, 350, 0),
                              Sensor(6, 6, 600, 0)});
    surf.SetGroupOptions(true, 3, 3);
    surf.BuildGroups();

    EXPECT_EQ(IndexOf(surf, 9), 1000u);  // lone head-region sensor
    EXPECT_EQ(IndexOf(surf, 1), 2002u);  // first of row 1
    EXPECT_EQ(IndexOf(surf, 4), 2004u);  // first of row 2
    EXPECT_EQ(IndexOf(surf, 2), 3u);

    // Top fan over a row of three: (9,1,2) (9,2,3) (9,3,1) -> sensor 9 heads three groups.
    EXPECT_EQ(GroupsHeadedBy(surf, 9).size(), 3u);
    // Row strip: row 2 starts further right (100 > 0), so it leads: triangles (4,1,2) (4,2,5)
    // (5,2,3) (5,3,6) (6,3,1) (6,1,4): 6 triangles of 3 groups, plus 9 from the fan.
    EXPECT_EQ(surf.Groups().size(), 27u);
    EXPECT_EQ(GroupsHeadedBy(surf, 4).size(), 3u);
    EXPECT_EQ(GroupsHeadedBy(surf, 6).size(), 3u);
    EXPECT_EQ(GroupsHeadedBy(surf, 1).size(), 5u);

    // A rebuild does not mark twice.
    surf.BuildGroups();
    EXPECT_EQ(IndexOf(surf, 9), 1000u);
    EXPECT_EQ(IndexOf(surf, 1), 2002u);
}

TEST(CylinderSurfaceGroups, HeadOverATwoSensorRowGivesOneTriangle)
{
    CylindricalSurfLayout surf;
    surf.SetDimensions(100.0, 1000.0, 100.0); // one row: t0 = 1031.4, t1 = -10
    locfix::AddSensors(surf, {Sensor(0, 1, 0, 1000), Sensor(1, 2, 300, 1000), Sensor(2, 7, 150, 1200)});
    surf.BuildGroups();
    EXPECT_EQ(surf.Groups(), (Groups{{1, 7, 2}, {2, 7, 1}, {7, 1, 2}}));
    EXPECT_EQ(IndexOf(surf, 7), 1002u);
    EXPECT_EQ(IndexOf(surf, 1), 2000u);
}

TEST(CylinderSurfaceGroups, HeadsAtBothEndsShiftTheRows)
{
    // Model 2: rows lie 1.57 x a higher; the bottom head sits below t2 = 0.8 x 1.57 x a.
    CylindricalSurfLayout surf;
    surf.SetDimensions(100.0, 1000.0, 202.0);
    locfix::AddSensors(surf, {Sensor(0, 1, 0, 1157), Sensor(1, 2, 300, 1157), Sensor(2, 3, 0, 157),
                              Sensor(3, 4, 300, 157), Sensor(4, 8, 150, 50)});
    surf.BuildGroups();
    EXPECT_EQ(IndexOf(surf, 8), 1004u);
    EXPECT_EQ(IndexOf(surf, 1), 2000u);
    EXPECT_EQ(IndexOf(surf, 3), 2002u);
    // Bottom fan over row 2 (3, 4): one triangle.
    EXPECT_EQ(GroupsHeadedBy(surf, 8), (Groups{{8, 3, 4}}));
}
