// The sphere's and the vessel's default sensors, unrolling and rolling back, and the map
// arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "LocationView/CylinderSurfView.h"
#include "LocationView/LocationMapView.h"
#include "LocationView/SphereView.h"

namespace {

// Checks the geometry behind the sphere and vessel maps against worked numbers, without opening a
// window. A placing function fills the sensor tables of a geometry struct from its sizes and
// counts, so a test changes those fields before it places. Map scales then turn angles or unrolled
// millimetres into pixels, and unrolling is held against rolling back. The header tests at the end
// plan rectangles from text widths alone, so no font affects them.
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// The numbering handed to PlaceCylinderSensors. It is called with positions counted from 1, so the
// sensor at index k gets id k + 1.
int32_t Ordinal(int k) { return k; }

TEST(SphereLayout, DefaultSphereHasThreeRingsAndTwoPoles)
{
    SphereGeometry g;
    ResetSphereGeometry(g);
    // The result 1 means that every sensor found a place: 6 + 8 + 6 on the rings and two poles
    // make 22.
    ASSERT_EQ(PlaceSphereSensors(g), 1);
    EXPECT_EQ(g.SensorTotal, 22);
    EXPECT_EQ(g.NorthPoleId, 21);
    EXPECT_EQ(g.SouthPoleId, 22);
    // Rings of 6, 8 and 6 at 45, 90 and 135 degrees; ring 2 starts half a step of ring 1 on.
    const struct {
        int first, count;
        double colatDeg, startDeg, stepDeg;
    } rings[] = {{0, 6, 45, 0, 60}, {6, 8, 90, 30, 45}, {14, 6, 135, 0, 60}};
    for (const auto& ring : rings)
        for (int j = 0; j < ring.count; ++j) {
            // For example id 8 is the second sensor of ring 2: index 6 + 1, longitude 30 + 45 = 75
            // degrees.
            const SphereSensor& s = g.Sensors[ring.first + j];
            EXPECT_EQ(s.id, ring.first + j + 1);
            EXPECT_NEAR(s.colatitude, ring.colatDeg * kDeg, 1e-12);
            EXPECT_NEAR(s.longitude, (ring.startDeg + j * ring.stepDeg) * kDeg, 1e-12) << s.id;
            EXPECT_EQ(s.ring, &ring - rings + 1);
        }
    EXPECT_EQ(g.Sensors[20].colatitude, 0.0);
    EXPECT_EQ(g.Sensors[21].colatitude, kPi);
    // Id 0 marks the end of the sphere's list; the vessel's lists below end with -1.
    EXPECT_EQ(g.Sensors[22].id, 0);
    // The equal-area projection about longitude π.
    EXPECT_EQ(g.Sensors[0].X, -13781);
    // X is 6203.5 x (longitude - π) x sin(colatitude) and Y is 6203.5 x (π/2 - colatitude),
    // rounded. At longitude 0 and colatitude 45 degrees that gives -13781 and 4872.
    EXPECT_EQ(g.Sensors[0].Y, 4872);
    EXPECT_EQ(g.Sensors[3].X, 0); // longitude π
    EXPECT_EQ(g.Sensors[6].X, -16241);
    EXPECT_EQ(g.Sensors[6].Y, 0);
    EXPECT_NEAR(g.Reference[1], kPi * 6203.5 / 4 / 2, 1e-9);
    EXPECT_NEAR(g.Rings[0].Offset, kPi * 6203.5 / 4 / 2, 1e-9);
    EXPECT_EQ(g.Rings[1].Offset, 0.0);
}

TEST(SphereLayout, FineDivisionStopsAt126RingSensorsAndKeepsThePoles)
{
    SphereGeometry g;
    g.Radius = 100000;
    g.RowCount = 32;
    // The result -1 reports that the rings were cut short. They stop at 126 so that the poles
    // still get the last two of the 128 places.
    EXPECT_EQ(PlaceSphereSensors(g), -1);
    EXPECT_EQ(g.SensorTotal, 128);
    EXPECT_EQ(g.NorthPoleId, 127);
    EXPECT_EQ(g.SouthPoleId, 128);
    EXPECT_EQ(g.Sensors[127].colatitude, kPi);

    g.RowCount = 1; // too few divisions: three
    // The count is corrected in the geometry itself, so the caller can see which division was
    // used.
    PlaceSphereSensors(g);
    EXPECT_EQ(g.RowCount, 3);
}

TEST(SphereLayout, MapPlacesAnglesInsideTheMargins)
{
    // The margins leave 1000 - 2 x 80 = 840 pixels for a full turn and 600 - 30 - 60 = 510 for
    // pole to pole. The centre is therefore at 80 + 420 = 500 and 30 + 255 = 285.
    const SphereMapScale m(1000, 600);
    EXPECT_EQ(m.mx, 80);
    EXPECT_EQ(m.mt, 30);
    EXPECT_EQ(m.mb, 60);
    EXPECT_EQ(m.ToPixel(0, 0), QPoint(80, 30)); // the north pole on the top edge
    EXPECT_EQ(m.ToPixel(2 * kPi, kPi), QPoint(920, 540));
    EXPECT_EQ(m.ToPixel(kPi, kPi / 2), QPoint(500, 285));
}

TEST(CylinderLayout, DefaultVesselHasTwoRingsAndTwoSensorsOnEachHead)
{
    CylinderSurfGeometry g;
    SetDefaultCylinderGeometry(g);
    EXPECT_EQ(g.MapHeight, 3856);
    PlaceCylinderSensors(g, Ordinal);
    // Distance from the axis of a head sensor 675 mm beyond the shell edge, on a head of radius
    // 750: the root of 750² - 675², about 326.9.
    const double h = 1500 * std::sqrt(0.0475);
    const struct {
        int32_t kind;
        double x, y, z;
    } expected[] = {
        {kShellSensor, 750, 0, 0},
        {kShellSensor, -750, 0, 0},
        {kShellSensor, 0, 750, 1500},
        {kShellSensor, 0, -750, 1500},
        {kStartHeadSensor, 0, h, -675},
        {kStartHeadSensor, 0, -h, -675},
        {kFarHeadSensor, -h, 0, 2175},
        {kFarHeadSensor, h * std::cos(kPi + 3), h * std::sin(kPi + 3), 2175},
    };
    for (int k = 0; k < 8; ++k) {
        const SensorPlacement& s = g.Sensors[k];
        EXPECT_EQ(s.id, k + 1);
        EXPECT_EQ(s.extra, expected[k].kind) << k;
        EXPECT_NEAR(s.x, expected[k].x, 1e-9) << k;
        EXPECT_NEAR(s.y, expected[k].y, 1e-9) << k;
        EXPECT_NEAR(s.z, expected[k].z, 1e-9) << k;
    }
    EXPECT_EQ(g.Sensors[8].id, -1);
    EXPECT_EQ(g.RowSteps[0], 750);
    EXPECT_EQ(g.RowSteps[1], 1500);
    EXPECT_EQ(g.RowSteps[2], 675);
    // One image per ring, a turn beyond its first sensor.
    EXPECT_EQ(g.Images[0].id, 1);
    EXPECT_NEAR(g.Images[0].x, kPi * 1500, 1e-9);
    EXPECT_EQ(g.Images[1].id, 3);
    // The second ring starts a quarter turn round, taken here as the whole number 1178 and not
    // 1178.1.
    EXPECT_NEAR(g.Images[1].x, 1178 + kPi * 1500, 1e-9);
    EXPECT_EQ(g.Images[1].z, 1500);
    EXPECT_EQ(g.Images[2].id, -1);

    const CylinderMapScale map(g, 1100, 480);
    // 7500 mm is more than the girth of about 4712, so the farthest image, at about 5890, is still
    // on the map. Height 3856 is the shell's 1500 plus 1178 for each head. Unlike on the sphere's
    // map, the vertical axis runs upwards: v = 0 is at pixel 440.
    EXPECT_EQ(map.X, 7500);
    EXPECT_EQ(map.Y, 3856);
    EXPECT_EQ(map.ToPixel(0, 0), QPointF(50, 440));
    EXPECT_EQ(map.ToPixel(7500, 3856), QPointF(1050, 40));
}

TEST(CylinderLayout, MoreColumnsPutOnePoleOnEachHeadWithImagesAlongTheHeadLine)
{
    CylinderSurfGeometry g;
    SetDefaultCylinderGeometry(g);
    g.ColCount = 4;
    g.HeadArc = 1000;
    PlaceCylinderSensors(g, Ordinal);
    // 8 shell sensors, then the two poles.
    EXPECT_EQ(g.Sensors[8].extra, kStartHeadSensor);
    EXPECT_EQ(g.Sensors[8].z, -750);
    EXPECT_EQ(g.Sensors[9].extra, kFarHeadSensor);
    EXPECT_EQ(g.Sensors[9].z, 1500 + 750);
    EXPECT_EQ(g.Sensors[10].id, -1);
    // Images: two rings, then three of each pole.
    for (int j = 1; j <= 3; ++j) {
        const SensorPlacement& start = g.Images[1 + j];
        EXPECT_EQ(start.id, 9);
        EXPECT_NEAR(start.x, (j + 0.5) * 1178, 1e-9);
        // The images lie on the head line, HeadArc (1000) beyond the shell edge, while the poles
        // themselves stand at the head's radius of 750.
        EXPECT_EQ(start.z, -1000);
        const SensorPlacement& far = g.Images[4 + j];
        EXPECT_EQ(far.id, 10);
        EXPECT_NEAR(far.x, (1 + j) * 1178, 1e-9);
        EXPECT_EQ(far.z, 2500);
    }
}

TEST(CylinderLayout, NoHeadsNoOffsetAndTheMapIsTheShell)
{
    CylinderSurfGeometry g;
    SetDefaultCylinderGeometry(g);
    g.Model = 0;
    // The defaults filled in a height that includes both heads. With it at 0 the map scale falls
    // back to the shell's length.
    g.MapHeight = 0;
    PlaceCylinderSensors(g, Ordinal);
    EXPECT_EQ(g.StartOffset(), 0);
    EXPECT_EQ(g.Sensors[4].id, -1);
    EXPECT_EQ(CylinderMapScale(g, 600, 400).Y, 1500);
}

TEST(CylinderLayout, UnrolledSensorsRollBackToWhereTheyAre)
{
    CylinderSurfGeometry g;
    SetDefaultCylinderGeometry(g);
    PlaceCylinderSensors(g, Ordinal);
    // Shell sensor 3 at 90 degrees on the far ring: u a quarter turn, v past the start head.
    const UnrolledPoint shell = UnrollSensor(g, g.Sensors[2], true);
    EXPECT_NEAR(shell.u, kPi / 2 * 750, 1e-9);
    EXPECT_EQ(shell.v, 1178 + 1500);
    // Start-head sensor 5: v is the start offset less its meridian from the shell edge.
    const UnrolledPoint head = UnrollSensor(g, g.Sensors[4], true);
    EXPECT_NEAR(head.v, 1178 - 750 * std::acos(1500 * std::sqrt(0.0475) / 750), 1e-9);
    // By the head line instead.
    g.HeadArc = 839;
    EXPECT_EQ(UnrollSensor(g, g.Sensors[4], false).v, 1178 - 839);
    EXPECT_EQ(UnrollSensor(g, g.Sensors[6], false).v, 1178 + 1500 + 839);

    // Sensors 0 to 3 are on the shell, 4 and 5 on the start head. RollBack gets only u and v, so v
    // must tell them apart: 338 lies below the start offset of 1178, the shell's 1178 and 2678 do
    // not.
    for (int k : {0, 1, 2, 3, 4, 5}) {
        const SensorPlacement& s = g.Sensors[k];
        const UnrolledPoint p = UnrollSensor(g, s, true);
        const GraphPoint back = RollBack(g, p.u, p.v);
        // Head radii and the start offset are cut to whole millimetres.
        EXPECT_NEAR(back.X, s.x, 1.0) << k;
        EXPECT_NEAR(back.Y, s.y, 1.0) << k;
        EXPECT_NEAR(back.Z, s.z, 0.1) << k;
    }
}

TEST(MapHeader, ReadOutsKeepTheirPlacesUntilTheyMeetAndWrapBeforeTheUnit)
{
    // An 800-pixel map: read-outs from 50, 200 and 400, 14 pixels high; the unit 18 high.
    const struct {
        const char* what;
        int unitWidth;
        std::vector<int> widths;
        // A unit 110 wide would reach 830 from its usual place at 720, so it is drawn back to 800
        // - 2 - 110 = 688.
        int unitLeft;
        // Read-outs keep 6 pixels apart: one from 50, 180 wide, ends at 230 and moves the next
        // from 200 to 236. The 300 wide one would end at 700, inside the unit, so it goes to the
        // second line at its first place, 50. One wider than the map starts at 0.
        std::vector<QPoint> at;
        bool oneLine;
    } cases[] = {
        {"all at their places", 60, {100, 150, 200}, 720, {{50, 5}, {200, 5}, {400, 5}}, true},
        {"unit kept inside", 110, {100, 150, 200}, 688, {{50, 5}, {200, 5}, {400, 5}}, true},
        {"pushed on by the one before", 110, {180, 150, 200}, 688, {{50, 5}, {236, 5}, {400, 5}}, true},
        {"into the unit: next line", 110, {100, 150, 300}, 688, {{50, 5}, {200, 5}, {50, 20}}, false},
        {"wider than the map", 110, {900}, 688, {{0, 20}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MapHeaderItem> items;
        const int places[] = {50, 200, 400};
        for (size_t i = 0; i < c.widths.size(); ++i)
            items.push_back({places[i], c.widths[i]});
        const MapHeaderPlan plan = PlanMapHeader(800, QSize(c.unitWidth, 18), 14, items);
        EXPECT_EQ(plan.unit, QRect(c.unitLeft, 2, c.unitWidth, 18));
        ASSERT_EQ(plan.readouts.size(), c.at.size());
        for (size_t i = 0; i < c.at.size(); ++i)
            EXPECT_EQ(plan.readouts[i], QRect(c.at[i], QSize(c.widths[i], 14))) << i;
        EXPECT_EQ(plan.oneLine, c.oneLine);
    }
}

TEST(MapHeader, TrailingBlanksTakeTheRoomBeforeTheNextTextAndNoMore)
{
    // The same map: the blanks widen a read-out up to the next one or the unit, 6 pixels
    // apart, and never move a text; on a line of its own up to 2 pixels from the edge.
    const struct {
        const char* what;
        std::vector<int> widths, padded;
        // Each box is as wide as the padded text or the room, whichever is less, but never
        // narrower than the text. From 50 the room ends at 200 - 6, giving 144; before the unit at
        // 720 it ends at 714, giving 314; on the second line it ends at 798, giving 748.
        std::vector<QRect> boxes;
    } cases[] = {
        {"all room",
         {100, 150, 200},
         {120, 160, 240},
         {{50, 5, 120, 14}, {200, 5, 160, 14}, {400, 5, 240, 14}}},
        {"up to the next and to the unit",
         {100, 150, 200},
         {180, 300, 400},
         {{50, 5, 144, 14}, {200, 5, 194, 14}, {400, 5, 314, 14}}},
        {"pushed on: none",
         {180, 150, 200},
         {200, 150, 200},
         {{50, 5, 180, 14}, {236, 5, 150, 14}, {400, 5, 200, 14}}},
        {"second line to the edge",
         {100, 150, 320},
         {100, 150, 900},
         {{50, 5, 100, 14}, {200, 5, 150, 14}, {50, 20, 748, 14}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MapHeaderItem> items;
        const int places[] = {50, 200, 400};
        for (size_t i = 0; i < c.widths.size(); ++i)
            items.push_back({places[i], c.widths[i], c.padded[i]});
        const MapHeaderPlan plan = PlanMapHeader(800, QSize(60, 18), 14, items);
        ASSERT_EQ(plan.readouts.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i)
            EXPECT_EQ(plan.readouts[i], c.boxes[i]) << i;
    }
}

} // namespace
