// The sphere graph on the null device: sizes, event cells on the 4-degree grid, sensor arrows
// and the drag of a sensor over the surface.
#include "GraphTestSupport.h"

#include "Graph3D/Engine/GraphInternals.h"
#include "Graph3D/SphereGraph.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace irr;
using namespace graph3d_test;

namespace {

using SphereGraph = Open<CKEMLocationGraphDraw_Sphere>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr int32_t kSize = 12407;   // 2R truncated
// Dividing by 2.0 keeps the half: 12407 / 2.0 = 6203.5, where integer division would give 6203.
constexpr double kR = kSize / 2.0;

// Gives each test a sized scene with a camera. If attaching fails, the fatal assertion in SetUp
// keeps the test body from running on a graph without a device.
class Sphere : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseBuildProgramFolder();
        ASSERT_TRUE(graph.AttachNull());
        graph.SetSize(kSize, kSize, kSize);
        graph.BuildScene();
        graph.SetupCamera();
    }

    core::position2di ScreenOf(const core::vector3df& at)
    {
        return graph.ScreenOf(at);
    }
    // Longitude runs from +X towards +Y and colatitude down from +Z, both in radians. With both at
    // pi / 2 the point is (0, r, 0), the side facing the camera. Callers pass a larger r for
    // things that stand out of the surface.
    static core::vector3df OnSurface(double lon, double colat, double r = kR)
    {
        return core::vector3df(static_cast<f32>(r * std::sin(colat) * std::cos(lon)),
                               static_cast<f32>(r * std::sin(colat) * std::sin(lon)),
                               static_cast<f32>(r * std::cos(colat)));
    }

    SphereGraph graph;
    SphereSensor sensors[kMaxSensorPlacements];
};

TEST_F(Sphere, DefaultSphereSizesMarkersCubesAndCamera)
{
    EXPECT_EQ(graph.GetMarkerSize(), 294);
    // 1.3 x 12407 from the centre, looking at it with the polar axis upright.
    EXPECT_NEAR(graph.Camera()->getPosition().Y, 16129.1, 0.01);
    EXPECT_EQ(graph.Camera()->getPosition().X, 0.f);
    EXPECT_EQ(graph.Camera()->getUpVector(), core::vector3df(0, 0, 1));
    EXPECT_EQ(graph.Camera()->getTarget(), core::vector3df(0, 0, 0));

    // An event on the equator at longitude 0: its cube stands 294 mm out of the surface.
    const uint64_t key = graph.AddEvent(0.f, static_cast<f32>(kPi / 2), 0.f);
    const CEventBatchSceneNode* batch = graph.EventBatch();
    ASSERT_NE(batch, nullptr);
    const core::vector3df centre = batch->GetSlotCentre(graph.Cells.at(key).Slot);
    // The cube's centre is one marker size above the surface: 6203.5 + 294 = 6497.5 along +X.
    EXPECT_NEAR(centre.X, kR + 294, 0.5);
    EXPECT_NEAR(centre.Y, 0, 0.5);
    EXPECT_NEAR(centre.Z, 0, 0.5);

    // The camera comes back after being moved.
    graph.Camera()->setPosition(core::vector3df(1, 2, 3));
    graph.ResetCamera();
    EXPECT_NEAR(graph.Camera()->getPosition().Y, 16129.1, 0.01);
}

TEST_F(Sphere, AnglesSnapToTheFourDegreeGridAndCellsOfTwentyDegrees)
{
    // Angles round to the nearest multiple of 4 degrees. 0.0349 rad is just under 2 degrees and
    // gives 0, while 0.035 is just over and gives 4. 6.27 rad, about 359.2 degrees, gives 360 and
    // is not wrapped to 0.
    const struct {
        double radians;
        int32_t degrees;
    } snaps[] = {{0.0349, 0}, {0.035, 4}, {0.1, 4}, {0.25, 16}, {0.5, 28}, {0.6, 36},
                 {6.2, 356},  {6.27, 360}, {177.5 * kDeg, 176}, {178.5 * kDeg, 180}};
    for (const auto& s : snaps)
        EXPECT_EQ(CKEMLocationGraphDraw_Sphere::SnapToCellDegrees(static_cast<float>(s.radians)), s.degrees)
            << s.radians;

    // The snapped degrees divided by 20 give the cell numbers held in the key's two middle 16-bit
    // groups. Longitude 6.2 snaps to 356 and gives 17 (0x11); colatitude 1.0 snaps to 56 and gives
    // 2.
    const struct {
        double lon, colat;
        uint64_t key;
    } keys[] = {
        {0.1, 0.5, 0x1000000000010000ull},
        {0.25, 0.6, 0x1000000000010000ull},
        {6.2, 1.0, 0x1000001100020000ull},
        // 359.2 degrees snaps to 360: a cell apart from longitude 0.
        {6.27, 1.0, 0x1000001200020000ull},
        {0.0, 177.5 * kDeg, 0x1000000000080000ull},
        {0.0, 178.5 * kDeg, 0x1000000000090000ull},
    };
    for (const auto& k : keys)
        EXPECT_EQ(graph.AddEvent(static_cast<f32>(k.lon), static_cast<f32>(k.colat), 0.f), k.key)
            << k.lon << "," << k.colat;
}

TEST_F(Sphere, NearbyEventsShareOneCubeColouredByCount)
{
    // The angles snap to (4, 28) and (16, 36) degrees, and dividing by 20 puts both events in cell
    // (0, 1).
    const uint64_t first = graph.AddEvent(0.1f, 0.5f, 0.f);
    const uint64_t second = graph.AddEvent(0.25f, 0.6f, 0.f);
    ASSERT_EQ(first, second);
    EXPECT_EQ(graph.Cells.size(), 1u);
    const auto& cell = graph.Cells.at(first);
    EXPECT_EQ(cell.Count, 2);
    EXPECT_EQ(graph.MaxCellCount, 2);
    EXPECT_EQ(graph.EventBatch()->GetSlotColour(cell.Slot).color, 0xFFD6C500u); // (214, 197, 0)
    // Counts the events, not the cells, so it is 2 although there is one cube.
    EXPECT_EQ(graph.GetEventsCount(), 2);
    // The cube stays where the cell's first event lies.
    const core::vector3df centre = graph.EventBatch()->GetSlotCentre(cell.Slot);
    const core::vector3df expected = OnSurface(0.1, 0.5, kR + 294);
    // A tolerance of 1 mm shows that the cube uses the event's own angles: moving longitude 0.1 to
    // its snapped 4 degrees would shift it by about 94 mm.
    EXPECT_NEAR(centre.X, expected.X, 1);
    EXPECT_NEAR(centre.Y, expected.Y, 1);
    EXPECT_NEAR(centre.Z, expected.Z, 1);

    graph.ClearScene();
    // The key was valid before the scene was cleared; now it names no cell, and the call has to
    // report that by returning false.
    EXPECT_FALSE(graph.SetEventNodeColour(first, 255, 0, 0, nullptr, nullptr, nullptr));
}

TEST_F(Sphere, DragWritesTheSurfaceAnglesIntoTheSensorTable)
{
    // Longitude comes out between 0 and 2 pi, so the third point gives 7 pi / 4 and not -pi / 4.
    // At the pole, where any longitude would fit, 0 is expected.
    const struct {
        double x, y, z;
        double lon, colat;
    } points[] = {
        {-kR, 0, 0, kPi, kPi / 2},
        {0, 0, kR, 0, 0},
        {kR / 2, -kR / 2, kR / std::sqrt(2.0), 7 * kPi / 4, kPi / 4},
    };
    for (const auto& p : points) {
        // -1 is outside the range of either angle, so an output left unwritten fails the checks.
        double lon = -1, colat = -1;
        CKEMLocationGraphDraw_Sphere::AnglesOfSurfacePoint({p.x, p.y, p.z}, kSize, lon, colat);
        EXPECT_NEAR(lon, p.lon, 1e-4) << p.x << "," << p.y << "," << p.z;
        EXPECT_NEAR(colat, p.colat, 1e-4) << p.x << "," << p.y << "," << p.z;
    }

    // Sensor 5 faces the camera on the equator; drag it 0.2 rad east and 0.1 rad north.
    sensors[0] = {5, kPi / 2, kPi / 2, 0, 0, 0, 2};
    sensors[1] = {-1, 1.0, 1.0, 0, 0, 0, 1}; // free
    graph.SetSphereSensors(sensors);
    // The entry with id -1 gets no marker.
    ASSERT_EQ(graph.SensorMarkers.size(), 1u);
    scene::ISceneNode* marker = graph.SensorMarkers[5];
    EXPECT_EQ(marker->getID(), 1005);
    const core::vector3df standing = OnSurface(kPi / 2, kPi / 2, kR + 294);
    EXPECT_NEAR(marker->getPosition().Y, standing.Y, 0.5);
    graph.RenderFrame();

    const core::position2di at = ScreenOf(OnSurface(kPi / 2, kPi / 2, kR + 294));
    // Aims at the marker's raised position, 294 above the surface, because hovering must hit the
    // arrow to select it before the button goes down.
    graph.PostMouseMove(at.X, at.Y);
    ASSERT_NE(graph.SelectedMarker, nullptr);
    // The middle button alone moves nothing.
    graph.PostMouseButton(GraphMouseButton::Middle, true, at.X, at.Y);
    EXPECT_EQ(sensors[0].longitude, kPi / 2);
    // The target has no raised radius: the drag follows the point on the sphere under the mouse.
    const core::position2di to = ScreenOf(OnSurface(kPi / 2 + 0.2, kPi / 2 - 0.1));
    EXPECT_TRUE(graph.PostMouseMove(to.X, to.Y));
    EXPECT_NEAR(sensors[0].longitude, kPi / 2 + 0.2, 0.01);
    EXPECT_NEAR(sensors[0].colatitude, kPi / 2 - 0.1, 0.01);
    // Only the angles are rewritten by a drag; the ring number stays as it was set.
    EXPECT_EQ(sensors[0].ring, 2);
    const core::vector3df moved = graph.SelectedMarker->getPosition();
    // The sphere's centre is the origin, so the length is the distance from it. The 5 mm tolerance
    // is far below the 294 mm the marker stood out before the drag.
    EXPECT_NEAR(moved.getLength(), kR, 5.0) << "dragged onto the surface itself";

    // Off the sphere the read-out shows the origin.
    graph.PostMouseButton(GraphMouseButton::Middle, false, to.X, to.Y);
    graph.PostMouseMove(2, 2);
    EXPECT_EQ(graph.GuiText(100), L"X:0.0 mm, Y:0.0 mm, Z:0.0 mm");
}

} // namespace
