// The default sensor layouts and the solver's time window of the box views.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "KEMCommon/ChannelConfigGridRow.h"
#include "LocationView/LocationView.h"

namespace {

struct P {
    double x, y, z;
};

// Starts from the default geometry, then empties each placement, so an id of 0 in a slot
// afterwards means that the layout under test put nothing there.
LocationGeometry Box(int x, int y, int z)
{
    LocationGeometry g;
    SetDefaultGeometry(g);
    g.XLen = x;
    g.YLen = y;
    g.ZLen = z;
    for (SensorPlacement& p : g.Placements)
        p = SensorPlacement{};
    return g;
}

// Gives sensor k the id k. The layouts number their sensors from 1, so slot 0 ends up with id 1,
// which is what ExpectPlaced checks.
int32_t Plain(int k)
{
    return k;
}

// Reads one slot past the expected positions, so the geometry needs more placements than the
// layout has sensors.
void ExpectPlaced(const LocationGeometry& g, const std::vector<P>& expected)
{
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(g.Placements[k].x, expected[k].x, 1e-9) << "placement " << k + 1;
        EXPECT_NEAR(g.Placements[k].y, expected[k].y, 1e-9) << "placement " << k + 1;
        EXPECT_NEAR(g.Placements[k].z, expected[k].z, 1e-9) << "placement " << k + 1;
        EXPECT_EQ(g.Placements[k].id, static_cast<int32_t>(k + 1));
    }
    EXPECT_EQ(g.Placements[expected.size()].id, 0) << "nothing placed after the layout";
}

TEST(BoxLayout, CubeLayoutsByCount)
{
    LocationGeometry g = Box(1000, 600, 400);
    // Three sensors stand on the bottom, and the fourth is over the middle of the top: 1000 / 2 =
    // 500, 600 / 2 = 300.
    ASSERT_EQ(PlaceCubeSensors(g, 4, Plain), 1);
    ExpectPlaced(g, {{0, 0, 0}, {1000, 0, 0}, {500, 600, 0}, {500, 300, 400}});

    g = Box(1000, 600, 400);
    ASSERT_EQ(PlaceCubeSensors(g, 6, Plain), 1);
    // The top triangle is the bottom one turned round: its single sensor is at y = 0 and its pair
    // at y = 600.
    ExpectPlaced(g, {{0, 0, 0}, {1000, 0, 0}, {500, 600, 0}, {500, 0, 400}, {0, 600, 400}, {1000, 600, 400}});

    // The last six of fourteen sit on the face centres: bottom, top, x = 0, x = X, y = 0, y = Y.
    g = Box(1001, 600, 400);
    // The odd length shows that halves keep their fraction: 1001 / 2 = 500.5.
    ASSERT_EQ(PlaceCubeSensors(g, 14, Plain), 1);
    ExpectPlaced(g, {{0, 0, 0},
                     {1001, 0, 0},
                     {1001, 600, 0},
                     {0, 600, 0},
                     {0, 0, 400},
                     {1001, 0, 400},
                     {1001, 600, 400},
                     {0, 600, 400},
                     {500.5, 300, 0},
                     {500.5, 300, 400},
                     {0, 300, 200},
                     {1001, 300, 200},
                     {500.5, 0, 200},
                     {500.5, 600, 200}});
}

TEST(BoxLayout, UncoveredAndOutOfRangeCountsPlaceNothing)
{
    // These counts are within the accepted range of 4 to 127 but have no layout, which gives 0
    // rather than the -1 for a count outside it.
    for (int n : {9, 5, 15, 127}) {
        LocationGeometry g = Box(1000, 1000, 1000);
        EXPECT_EQ(PlaceCubeSensors(g, n, Plain), 0) << n;
        EXPECT_EQ(g.Placements[0].id, 0) << n;
    }
    for (int n : {3, 128, -1}) {
        LocationGeometry g = Box(1000, 1000, 1000);
        EXPECT_EQ(PlaceCubeSensors(g, n, Plain), -1) << n;
        EXPECT_EQ(PlaceSolidCylinderSensors(g, n, Plain), -1) << n;
        EXPECT_EQ(g.Placements[0].id, 0) << n;
    }
    LocationGeometry g = Box(800, 800, 1500);
    EXPECT_EQ(PlaceSolidCylinderSensors(g, 7, Plain), 0);
    EXPECT_EQ(g.Placements[0].id, 0);
}

TEST(BoxLayout, SensorIdsFollowTheEnabledChannelRows)
{
    std::vector<CChannelConfigGridRow> rows(16);
    for (int i = 0; i < 16; ++i)
        rows[i].ChannelId = static_cast<int16_t>(i + 1);
    rows[1].Exsisted = rows[3].Exsisted = rows[7].Exsisted = 1; // channels 2, 4 and 8
    LocationGeometry g = Box(1000, 600, 400);
    // The lambda adds 1 to the channel found, so channels 2, 4 and 8 become ids 3, 5 and 9. The
    // fourth request goes one past channel 8, to 9, and gives id 10.
    ASSERT_EQ(PlaceCubeSensors(g, 4, [&](int k) { return NthEnabledChannel(rows, k) + 1; }), 1);
    EXPECT_EQ(g.Placements[0].id, 3);
    EXPECT_EQ(g.Placements[1].id, 5);
    EXPECT_EQ(g.Placements[2].id, 9);
    EXPECT_EQ(g.Placements[3].id, 10); // no fourth enabled row: on after the last one

    const std::vector<CChannelConfigGridRow> none(16);
    // With no row enabled the result is k - 1, so the ids run 1, 2, 3 and so on, as with Plain.
    EXPECT_EQ(NthEnabledChannel(none, 1) + 1, 1);
    EXPECT_EQ(NthEnabledChannel(none, 6) + 1, 6);
}

TEST(BoxLayout, SolidCylinderRims)
{
    constexpr double pi = std::numbers::pi;
    LocationGeometry g = Box(800, 800, 1500);
    ASSERT_EQ(PlaceSolidCylinderSensors(g, 8, Plain), 1);
    for (int k = 0; k < 8; ++k) {
        // Sensors 0 to 3 go round the bottom rim in quarter turns, and 4 to 7 repeat the same
        // angles on the top rim. The radius is half of 800.
        const double theta = pi / 2 * (k % 4);
        EXPECT_NEAR(g.Placements[k].x, 400 * std::cos(theta), 1e-9) << k;
        EXPECT_NEAR(g.Placements[k].y, 400 * std::sin(theta), 1e-9) << k;
        EXPECT_EQ(g.Placements[k].z, k < 4 ? 0.0 : 1500.0) << k;
    }
    g = Box(800, 800, 1500);
    ASSERT_EQ(PlaceSolidCylinderSensors(g, 4, Plain), 1);
    // Two sensors face each other on the bottom rim, and two on the top rim a quarter turn away.
    // The coordinates filled in from g equal themselves, so only the others are tested.
    ExpectPlaced(g, {{400, 0, 0}, {-400, g.Placements[1].y, 0}, {g.Placements[2].x, 400, 1500},
                     {g.Placements[3].x, -400, 1500}});
}

// The window is the diagonal over the velocity, times 1.2, and the third argument caps it: 5000 /
// 3.2 x 1.2 = 1875, cut to 1000 in the first case and kept under 3000 in the second. At velocity 0
// the cap itself is the result.
TEST(BoxLayout, TimeWindow)
{
    // Solid cylinder D = 3000, H = 4000: diagonal 5000.
    EXPECT_DOUBLE_EQ(LocationTimeWindow(5000.0, 3.2f, 1000), 1000.0);
    // The velocity is widened from float as in the call, since 3.2f is not exactly 3.2 and the
    // plain double would give a slightly different quotient.
    EXPECT_DOUBLE_EQ(LocationTimeWindow(5000.0, 3.2f, 3000), 5000.0 / static_cast<double>(3.2f) * 1.2);
    EXPECT_NEAR(LocationTimeWindow(5000.0, 3.2f, 3000), 1875.0, 1e-3);
    // Cube 1000 mm each way.
    EXPECT_NEAR(LocationTimeWindow(std::sqrt(3e6), 3.2f, 1000), 649.52, 0.01);
    // A velocity of 0 from a bad settings file does not divide.
    EXPECT_DOUBLE_EQ(LocationTimeWindow(5000.0, 0.0f, 700), 700.0);
}

} // namespace
