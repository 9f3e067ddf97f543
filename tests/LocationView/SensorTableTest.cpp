// The sensor dialog's rows of every kind of location view, and how they are written back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LocationView/SensorTable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

LocationGeometry WithSensors(std::initializer_list<SensorPlacement> sensors)
{
    LocationGeometry g;
    int i = 0;
    for (const SensorPlacement& s : sensors)
        g.Placements[i++] = s;
    return g;
}

SensorPlacement At(int32_t id, double x, double y, double z)
{
    SensorPlacement p;
    p.id = id;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// A cylinder surface of diameter 1000 and length 2000 with the head model given.
LocationGeometry Cylinder(int model, std::initializer_list<SensorPlacement> sensors)
{
    LocationGeometry g = WithSensors(sensors);
    g.XLen = 1000;
    g.YLen = 2000;
    g.Model = model;
    return g;
}

TEST(SensorTable, RowsStopAtTheFirstFreePlacementAndLaterPlacementsAreFreedOnWriteBack)
{
    LocationGeometry g = WithSensors({At(4, 10, 20, 30), At(7, 40, 50, 60), At(0, 0, 0, 0), At(9, 70, 80, 90)});
    std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeCube, g);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].channel, 7);
    EXPECT_FLOAT_EQ(rows[1].z, 60.0f);

    SensorTableFromRows(kSensorModeCube, rows, g);
    EXPECT_EQ(g.Placements[1].id, 7);
    EXPECT_EQ(g.Placements[3].id, 0) << "the sensor behind the gap is gone";
}

TEST(SensorTable, PlainModesRoundTripAndTheLineDropsY)
{
    // Hidden columns keep their values: the plane's Z goes back as it came, in single precision.
    for (int mode : {kSensorModePlane, kSensorModeCube, kSensorModeLine}) {
        LocationGeometry g = WithSensors({At(3, 1234.56, 789.1, 45.25)});
        std::vector<CSenesorLocData> rows = SensorRowsFromTable(mode, g);
        ASSERT_EQ(rows.size(), 1u) << mode;
        rows[0].x = 100.5f;
        SensorTableFromRows(mode, rows, g);
        EXPECT_DOUBLE_EQ(g.Placements[0].x, 100.5) << mode;
        EXPECT_DOUBLE_EQ(g.Placements[0].y, mode == kSensorModeLine ? 0.0 : static_cast<double>(789.1f)) << mode;
        EXPECT_DOUBLE_EQ(g.Placements[0].z, 45.25) << mode;
    }
}

TEST(SensorTable, SphereIsShownInDegreesAndStoredInRadians)
{
    LocationGeometry g = WithSensors({At(2, kPi, kPi / 4, 0)});
    std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeSphere, g);
    EXPECT_FLOAT_EQ(rows[0].x, 180.0f);
    EXPECT_FLOAT_EQ(rows[0].y, 45.0f);
    rows[0].y = 90.0f;
    SensorTableFromRows(kSensorModeSphere, rows, g);
    EXPECT_NEAR(g.Placements[0].y, kPi / 2, 1e-6);
    EXPECT_NEAR(g.Placements[0].x, kPi, 1e-5);
}

TEST(SensorTable, ArcsRoundTheTankFloorAndTheSolidCylinder)
{
    // Tank floor of 2000 mm: a sensor at 90 degrees lies on an arc of 1000 x pi / 2.
    LocationGeometry tank = WithSensors({At(1, 0.0, 1000.0, 0.0)});
    tank.FDiameter = 2000.0;
    std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeTankFloor, tank);
    EXPECT_NEAR(rows[0].x, 1570.796, 0.01);
    rows[0].x = static_cast<float>(1000.0 * kPi); // half way round
    SensorTableFromRows(kSensorModeTankFloor, rows, tank);
    EXPECT_NEAR(tank.Placements[0].x, -1000.0, 1e-3);
    EXPECT_NEAR(tank.Placements[0].y, 0.0, 0.1);

    // Solid cylinder of 600 mm: arc and height, back to x, y on the rim and z.
    LocationGeometry solid = WithSensors({At(5, 0.0, -300.0, 250.0)});
    solid.XLen = 600;
    rows = SensorRowsFromTable(kSensorModeSolidCylinder, solid);
    EXPECT_NEAR(rows[0].x, 300.0 * 1.5 * kPi, 0.01) << "270 degrees";
    EXPECT_FLOAT_EQ(rows[0].y, 250.0f);
    rows[0].x = 0.0f;
    rows[0].y = 400.0f;
    SensorTableFromRows(kSensorModeSolidCylinder, rows, solid);
    EXPECT_NEAR(solid.Placements[0].x, 300.0, 1e-9);
    EXPECT_NEAR(solid.Placements[0].y, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(solid.Placements[0].z, 400.0);
}

// Where a drag leaves a sensor the dialog's single-precision rows cannot say exactly, and the
// floor's and solid cylinder's arcs say nothing of the distance from the axis: a row left as
// it was shown leaves the sensor, and the floor's angle, as they are.
TEST(SensorTable, RowsLeftAsShownMoveNothing)
{
    const SensorPlacement dragged = At(6, 123.456789012, -87.654321098, -14.5);
    for (int mode : {kSensorModeLine, kSensorModePlane, kSensorModeCube, kSensorModeSphere, kSensorModeTankFloor,
                     kSensorModeSolidCylinder}) {
        SCOPED_TRACE(mode);
        LocationGeometry g = WithSensors({At(2, 10.0, 20.0, 30.0), dragged});
        g.FDiameter = 1000.0;
        g.XLen = 1000;
        double angles[kMaxSensorPlacements] = {0.5, std::atan2(dragged.y, dragged.x) + 2 * kPi};
        std::vector<CSenesorLocData> rows = SensorRowsFromTable(mode, g, mode == kSensorModeTankFloor ? angles : nullptr);
        ASSERT_EQ(rows.size(), 2u);
        rows[0].x = 40.0f; // the other row typed over
        SensorTableFromRows(mode, rows, g, nullptr, mode == kSensorModeTankFloor ? angles : nullptr);
        EXPECT_EQ(g.Placements[1].id, dragged.id);
        EXPECT_EQ(g.Placements[1].x, dragged.x);
        EXPECT_EQ(g.Placements[1].y, dragged.y);
        EXPECT_EQ(g.Placements[1].z, dragged.z);
        EXPECT_EQ(angles[1], std::atan2(dragged.y, dragged.x) + 2 * kPi) << "a turn more than the direction, kept";
        EXPECT_NE(g.Placements[0].x, 10.0) << "the row typed over is taken";
    }
}

// Coordinates left as shown keep their sensor where it stands also when only its channel is
// typed over, and when a row above it was deleted: the rows below move up a place, and each
// still names the sensor it showed.
TEST(SensorTable, ShownCoordinatesKeepTheirSensorAfterAChannelEditOrADeletedRow)
{
    const SensorPlacement first = At(2, 10.0, 20.0, 30.0);
    const SensorPlacement dragged = At(6, 123.456789012, -87.654321098, -14.5);
    const SensorPlacement last = At(9, -321.987654321, 45.678901234, 7.25);
    for (int mode : {kSensorModeLine, kSensorModePlane, kSensorModeCube, kSensorModeSphere, kSensorModeTankFloor,
                     kSensorModeSolidCylinder}) {
        SCOPED_TRACE(mode);
        const auto setUp = [](LocationGeometry& g) {
            g.FDiameter = 1000.0;
            g.XLen = 1000;
        };
        const double draggedAngle = std::atan2(dragged.y, dragged.x) + 2 * kPi;
        const double lastAngle = std::atan2(last.y, last.x);
        const bool floor = mode == kSensorModeTankFloor;

        // The dragged sensor's channel typed over: it is channel 7 where it stood.
        LocationGeometry g = WithSensors({first, dragged});
        setUp(g);
        double angles[kMaxSensorPlacements] = {0.5, draggedAngle};
        std::vector<CSenesorLocData> rows = SensorRowsFromTable(mode, g, floor ? angles : nullptr);
        rows[1].channel = 7;
        SensorTableFromRows(mode, rows, g, nullptr, floor ? angles : nullptr);
        EXPECT_EQ(g.Placements[1].id, 7);
        EXPECT_EQ(g.Placements[1].x, dragged.x);
        EXPECT_EQ(g.Placements[1].y, dragged.y);
        EXPECT_EQ(g.Placements[1].z, dragged.z);
        EXPECT_EQ(angles[1], draggedAngle);

        // The first row deleted: the dragged sensor and the last one move up a place as they stood.
        LocationGeometry h = WithSensors({first, dragged, last});
        setUp(h);
        double hAngles[kMaxSensorPlacements] = {0.5, draggedAngle, lastAngle};
        rows = SensorRowsFromTable(mode, h, floor ? hAngles : nullptr);
        rows.erase(rows.begin());
        SensorTableFromRows(mode, rows, h, nullptr, floor ? hAngles : nullptr);
        for (size_t i = 0; i < 2; ++i) {
            const SensorPlacement& was = i == 0 ? dragged : last;
            EXPECT_EQ(h.Placements[i].id, was.id) << i;
            EXPECT_EQ(h.Placements[i].x, was.x) << i;
            EXPECT_EQ(h.Placements[i].y, was.y) << i;
            EXPECT_EQ(h.Placements[i].z, was.z) << i;
        }
        if (floor) {
            EXPECT_EQ(hAngles[0], draggedAngle);
            EXPECT_EQ(hAngles[1], lastAngle);
        }
        EXPECT_EQ(h.Placements[2].id, 0);
    }
}

TEST(SensorTable, CylinderUnrollsFromTheBottomPole)
{
    struct Case {
        int model;
        SensorPlacement sensor;
        float arc, axial;
    };
    const double cap = 1000.0 * kPi / 4.0; // the bottom head's unrolled length for D = 1000
    const Case cases[] = {
        // On the shell: the height, after the bottom head when there is one.
        {0, At(1, 500.0, 0.0, 100.0), 0.0f, 100.0f},
        {1, At(1, 500.0, 0.0, 100.0), 0.0f, 100.0f},
        {3, At(1, 500.0, 0.0, 100.0), 0.0f, static_cast<float>(100.0 + cap)},
        // A quarter round: the arc is r x pi / 2.
        {3, At(2, 0.0, 500.0, 0.0), static_cast<float>(250.0 * kPi), static_cast<float>(cap)},
        // The top pole: z x pi / 2 - L x 0.5708 + cap; a pole is taken 1 mm from the axis,
        // where (0, 0) lies a quarter round.
        {3, At(3, 0.0, 0.0, 2500.0), static_cast<float>(250.0 * kPi),
         static_cast<float>(2500.0 * kPi / 2 - 2000.0 * 0.5708 + cap)},
        // The bottom pole unrolls to 0.
        {2, At(4, 0.0, 0.0, -500.0), static_cast<float>(250.0 * kPi), 0.0f},
        // Half way down the bottom head (45 degrees): cap - r x pi / 4.
        {2, At(5, 500.0 * std::cos(kPi / 4), 0.0, -500.0 * std::sin(kPi / 4)), 0.0f,
         static_cast<float>(cap - 500.0 * kPi / 4)},
    };
    for (const Case& c : cases) {
        const std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeCylinder, Cylinder(c.model, {c.sensor}));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_NEAR(rows[0].x, c.arc, 0.05) << c.sensor.id << " model " << c.model;
        EXPECT_NEAR(rows[0].y, c.axial, 0.05) << c.sensor.id << " model " << c.model;
    }
}

TEST(SensorTable, CylinderRollsBackOntoTheObject)
{
    struct Case {
        int model;
        float arc, axial;
        double x, y, z, correctedAxial;
    };
    const double cap = 250.0 * kPi;
    const Case cases[] = {
        // Typed below the bottom: held at 0, the bottom pole 1 mm from the axis with a bottom
        // head, the bottom rim of the shell without one.
        {3, 0.0f, -5.0f, 1.0, 0.0, -500.0, 0.0},
        {0, 0.0f, -5.0f, 500.0, 0.0, 0.0, 0.0},
        // Typed beyond the top head: held at L + cap + r x pi, the top pole.
        {3, 0.0f, 9000.0f, 1.0, 0.0, 2500.0, 2000.0 + cap + 500.0 * kPi},
        // On the shell a quarter round.
        {3, static_cast<float>(250.0 * kPi), static_cast<float>(cap + 700.0), 0.0, 500.0, 700.0,
         cap + 700.0},
    };
    for (const Case& c : cases) {
        LocationGeometry g = Cylinder(c.model, {At(1, 0, 0, 0)});
        std::vector<CSenesorLocData> rows{{1, c.arc, c.axial, 0.0f, 0}};
        SensorTableFromRows(kSensorModeCylinder, rows, g);
        EXPECT_NEAR(g.Placements[0].x, c.x, 1e-3) << c.axial;
        EXPECT_NEAR(g.Placements[0].y, c.y, 1e-3) << c.axial;
        EXPECT_NEAR(g.Placements[0].z, c.z, 1e-2) << c.axial;
        EXPECT_NEAR(rows[0].y, c.correctedAxial, 1e-2) << "the row is corrected too";
    }
}

TEST(SensorTable, CylinderPositionsRoundTripOnHeadsAndBeyondTheShellsEnds)
{
    // Without heads a sensor placed past an end of the shell unrolls as if on a head and
    // comes back where it was.
    const SensorPlacement sensors[] = {
        At(1, 0.0, -500.0, 900.0),                   // shell
        At(2, 400.0, 0.0, 2300.0),                   // top head (rho 400)
        At(3, -300.0, 0.0, -400.0),                  // bottom head (rho 300)
    };
    for (int model : {0, 3}) {
        for (const SensorPlacement& s : sensors) {
            LocationGeometry g = Cylinder(model, {s});
            std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeCylinder, g);
            SensorTableFromRows(kSensorModeCylinder, rows, g);
            if (model == 0 && s.z < 0.0) {
                // Nothing lies below the shell without a bottom head: the rim.
                EXPECT_NEAR(g.Placements[0].z, 0.0, 0.05);
                continue;
            }
            EXPECT_NEAR(g.Placements[0].x, s.x, 0.1) << s.id << " model " << model;
            EXPECT_NEAR(g.Placements[0].y, s.y, 0.1) << s.id << " model " << model;
            EXPECT_NEAR(g.Placements[0].z, s.z, 0.1) << s.id << " model " << model;
        }
    }
    // Past the pole the radius would be imaginary: it is taken as the pole.
    LocationGeometry g = Cylinder(3, {At(1, 0.0, 0.0, -700.0)});
    std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeCylinder, g);
    ASSERT_TRUE(std::isfinite(rows[0].x) && std::isfinite(rows[0].y));
    SensorTableFromRows(kSensorModeCylinder, rows, g);
    EXPECT_NEAR(g.Placements[0].z, -500.0, 1e-3);
}

TEST(SensorTable, SecondTableFollowsSwappedChannelsOnce)
{
    LocationGeometry g = Cylinder(0, {At(1, 500, 0, 100), At(2, -500, 0, 100)});
    int32_t second[kMaxSensorPlacements] = {1, 2, 1, 0, 2};
    std::vector<CSenesorLocData> rows = SensorRowsFromTable(kSensorModeCylinder, g);
    std::swap(rows[0].channel, rows[1].channel);
    SensorTableFromRows(kSensorModeCylinder, rows, g, second);
    EXPECT_EQ(g.Placements[0].id, 2);
    EXPECT_EQ(g.Placements[1].id, 1);
    // Entries 0 and 2 went 1 -> 2 and were not taken back by the second row; the entry
    // after the first free one is not scanned.
    EXPECT_EQ(second[0], 2);
    EXPECT_EQ(second[1], 1);
    EXPECT_EQ(second[2], 2);
    EXPECT_EQ(second[4], 2);
}

TEST(SensorTable, RowsBeyondTheTableAreDropped)
{
    LocationGeometry g;
    std::vector<CSenesorLocData> rows(130, CSenesorLocData{9, 1.0f, 2.0f, 3.0f, 0});
    SensorTableFromRows(kSensorModeCube, rows, g);
    EXPECT_EQ(g.Placements[kMaxSensorPlacements - 1].id, 9);
}

} // namespace
