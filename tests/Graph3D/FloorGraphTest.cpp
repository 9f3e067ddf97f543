// The planar and tank-floor graphs on the null device: cells and columns, the count scale,
// the floor backgrounds, markers, camera, ground point, circle and sensor drag.
#include "GraphTestSupport.h"

#include "Graph3D/Engine/FloorNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace irr;
using namespace graph3d_test;

namespace {

using PlaneGraph = Open<CKEMLocationGraphDraw_Plane>;
using TankGraph = Open<CKEMLocationGraphDraw_TankFloor>;

void ExpectNear(const core::vector3df& actual, const core::vector3df& expected, float tolerance = 0.01f)
{
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
    EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

class FloorGraphs : public ::testing::Test {
protected:
    void SetUp() override { UseBuildProgramFolder(); }

    // A 1000 x 1000 plate (marker size 29, cells 8.7 mm) with its scene built.
    static void BuildPlate(PlaneGraph& graph, SensorPlacement* sensors = nullptr)
    {
        ASSERT_TRUE(graph.AttachNull());
        graph.SetColumnMode(1);
        graph.SetSize(1000, 1000, 1414);
        graph.BuildScene();
        graph.SetupCamera();
        if (sensors != nullptr)
            graph.SetSensors(sensors);
    }
    // The 1000 mm tank floor (marker size 23) with its scene, camera and sensors.
    static void BuildTank(TankGraph& graph, SensorPlacement* sensors)
    {
        ASSERT_TRUE(graph.AttachNull());
        graph.SetSize(1500, 1500, 1000);
        graph.BuildScene();
        graph.SetupCamera();
        graph.SetSensors(sensors);
    }
    static CFloorBGSceneNode* Floor(PlaneGraph& graph)
    {
        return dynamic_cast<CFloorBGSceneNode*>(graph.Scene()->getSceneNodeFromId(1));
    }
    static scene::IMeshSceneNode* Column(PlaneGraph& graph, uint64_t key)
    {
        return static_cast<scene::IMeshSceneNode*>(graph.Cells.at(key).Node);
    }
    static u32 ColumnColour(PlaneGraph& graph, uint64_t key)
    {
        scene::IMeshBuffer* buffer = Column(graph, key)->getMesh()->getMeshBuffer(0);
        return static_cast<video::S3DVertex*>(buffer->getVertices())[0].Color.color;
    }
};

TEST_F(FloorGraphs, CoordinatesSnapToHalfACellAboveTheCellsLowerEdge)
{
    // w = 29 x 0.3 = 8.7 mm; truncation towards zero makes cell 0 reach from -8.7 to 8.7.
    const struct { float v; int32_t snapped; } cases[] = {
        {0.f, 4}, {4.3f, 4}, {8.6f, 4}, {8.8f, 4}, {-3.f, 4}, {17.4f, 13}, {25.f, 21}, {-9.f, -4}, {100.f, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(SnapToCell(c.v, 29 * 0.3f), c.snapped) << c.v;

    PlaneGraph graph;
    BuildPlate(graph);
    ASSERT_EQ(graph.GetMarkerSize(), 29);
    // 4 and 13 are both in 20-mm key cell 0: one column, standing where the first put it.
    const uint64_t a = graph.AddEvent(4.3f, 0.f, 0.f);
    const uint64_t b = graph.AddEvent(17.4f, 0.f, 0.f);
    EXPECT_EQ(a, b);
    ASSERT_EQ(graph.Cells.size(), 1u);
    EXPECT_EQ(graph.Cells.at(a).Count, 2);
    EXPECT_EQ(graph.GetMaxCellCount(), 2);
    ExpectNear(Column(graph, a)->getPosition(), core::vector3df(4, 4, -4.35f));
    EXPECT_EQ(graph.GetEventsCount(), 2);
    graph.UpdateEventsCountText();
    EXPECT_EQ(graph.GuiText(101), L"Events Count: 2"); // no trailing blank on the floors
    // A coordinate past the key's reach stays in the edge cell instead of wrapping around.
    // The plate's coordinates are never negative, so its cells keep keys of their own up to
    // 65516 mm; the floor is centred on 0 and reaches 32766 mm either way.
    EXPECT_EQ(graph.AddEvent(70000.f, 10.f, 0.f), graph.AddEvent(65516.f, 10.f, 0.f));
    const uint64_t beyondHalf = graph.AddEvent(40000.f, 10.f, 0.f);
    for (float x : {32766.f, 65516.f, 10.f, 25536.f})
        EXPECT_NE(beyondHalf, graph.AddEvent(x, 10.f, 0.f)) << x;
    EXPECT_EQ(graph.AddEvent(-70000.f, 10.f, 0.f), graph.AddEvent(0.f, 10.f, 0.f));
    TankGraph floor;
    ASSERT_TRUE(floor.AttachNull());
    floor.SetColumnMode(1);
    floor.SetSize(1500, 1500, 1000);
    floor.BuildScene();
    EXPECT_EQ(floor.AddEvent(40000.f, 10.f, 0.f), floor.AddEvent(32766.f, 10.f, 0.f));
    EXPECT_EQ(floor.AddEvent(-40000.f, 10.f, 0.f), floor.AddEvent(-50000.f, 10.f, 0.f));
    EXPECT_NE(floor.AddEvent(-40000.f, 10.f, 0.f), floor.AddEvent(40000.f, 10.f, 0.f));
}

TEST_F(FloorGraphs, ColumnsTakeHeightAndColourFromTheirCountAtEveryUpdate)
{
    PlaneGraph graph;
    BuildPlate(graph);
    struct Case { float x; int count; float h; u32 colour; };
    // Height scale 500 mm over a count scale of 50: h = count / 50 x 500 / 10, at least 1;
    // colour index floor(log2(count + 1)).
    const Case cases[] = {{100, 1, 1, CKEMLocationGraphDraw::ColourOfIndex(1)},
                          {300, 10, 10, CKEMLocationGraphDraw::ColourOfIndex(3)},
                          {500, 50, 50, CKEMLocationGraphDraw::ColourOfIndex(5)}};
    uint64_t keys[3] = {};
    for (int i = 0; i < 3; ++i)
        for (int n = 0; n < cases[i].count; ++n)
            keys[i] = graph.AddEvent(cases[i].x, 100.f, 0.f);
    // Until the batch's update every column is the new green cube of the cell width.
    for (uint64_t key : keys) {
        EXPECT_EQ(ColumnColour(graph, key), CKEMLocationGraphDraw::ColourOfIndex(0));
        ExpectNear(Column(graph, key)->getScale(), core::vector3df(0.87f, 0.87f, 0.87f));
    }
    graph.UpdateEventColumns(500, 50);
    for (int i = 0; i < 3; ++i) {
        scene::IMeshSceneNode* column = Column(graph, keys[i]);
        EXPECT_FLOAT_EQ(column->getScale().Z, cases[i].h);
        EXPECT_FLOAT_EQ(column->getPosition().Z, -5 * cases[i].h - 10);
        EXPECT_FLOAT_EQ(column->getScale().X, 0.87f);
        EXPECT_EQ(ColumnColour(graph, keys[i]), cases[i].colour);
    }
    // A column highlighted from the list of located events: the next batch, which counts in
    // another cell only, recolours every column from its count.
    uint16_t r = 0, g = 0, b = 0;
    ASSERT_TRUE(graph.SetEventNodeColour(keys[0], 255, 0, 0, &r, &g, &b));
    EXPECT_EQ(ColumnColour(graph, keys[0]), 0xFFFF0000u);
    graph.AddEvent(300.f, 100.f, 0.f);
    graph.UpdateEventColumns(500, 50);
    EXPECT_FLOAT_EQ(Column(graph, keys[1])->getScale().Z, 11.f);
    EXPECT_EQ(ColumnColour(graph, keys[0]), cases[0].colour);
    EXPECT_EQ(ColumnColour(graph, keys[1]), CKEMLocationGraphDraw::ColourOfIndex(3));
    EXPECT_EQ(ColumnColour(graph, keys[2]), cases[2].colour);
    // A count scale below 1 counts as 30 on the plate: 11 / 30 x 300 / 10 = 11, 50 / 30 x 300 / 10 = 50.
    graph.UpdateEventColumns(300, 0);
    EXPECT_FLOAT_EQ(Column(graph, keys[1])->getScale().Z, 11.f);
    EXPECT_FLOAT_EQ(Column(graph, keys[2])->getScale().Z, 50.f);
    EXPECT_FLOAT_EQ(ColumnHeightFactor(10, 0, 200, 20), 10.f); // the tank's default of 20
}

TEST_F(FloorGraphs, CountScaleRoundsUpToFiftiesAndRelabels)
{
    PlaneGraph graph;
    BuildPlate(graph);
    CFloorBGSceneNode* floor = Floor(graph);
    ASSERT_NE(floor, nullptr);
    auto labels = [&] {
        std::wstring text;
        for (const std::wstring& label : floor->GetCountLabelTexts())
            text += label + L" ";
        return text;
    };
    EXPECT_EQ(labels(), L"20 40 60 80 100 ");
    const struct { s32 value; s32 max; const wchar_t* text; } cases[] = {
        {1, 50, L"10 20 30 40 50 "}, {51, 100, L"20 40 60 80 100 "}, {100, 100, L"20 40 60 80 100 "},
        {0, 0, L"0 0 0 0 0 "}};
    for (const auto& c : cases) {
        floor->SetLabelStep(c.value);
        EXPECT_EQ(floor->GetLabelMax(), c.max) << c.value;
        EXPECT_EQ(labels(), c.text) << c.value;
    }

    // The views' batch: the scale follows the fullest cell, and a column of the top count
    // reaches the wall's top: 50 events with the scale at 50 stand 500 mm (-10 ... -510).
    uint64_t key = 0;
    for (int n = 0; n < 50; ++n)
        key = graph.AddEvent(600.f, 600.f, 0.f);
    ASSERT_TRUE(graph.UpdateColumnsToCountScale());
    EXPECT_EQ(floor->GetLabelMax(), 50);
    EXPECT_FLOAT_EQ(Column(graph, key)->getScale().Z, 50.f);
    EXPECT_FLOAT_EQ(Column(graph, key)->getPosition().Z - 5 * 50.f, -510.f);
}

TEST_F(FloorGraphs, PlateBackgroundDimensionsAndLabels)
{
    PlaneGraph graph;
    BuildPlate(graph);
    CFloorBGSceneNode* floor = Floor(graph);
    ASSERT_NE(floor, nullptr);
    EXPECT_FLOAT_EQ(floor->GetLift(), -10.f);
    EXPECT_DOUBLE_EQ(floor->GetAxisHeight(), 500.0);
    EXPECT_EQ(floor->getBoundingBox(), core::aabbox3df(0, 0, 0, 1000, 1000, 0));
    const std::vector<BoxLabel> labels = CPlaneBGSceneNode::Labels(1000, 1000, 500.0, 100);
    ASSERT_EQ(labels.size(), 27u);
    for (int i = 0; i <= 10; ++i) {
        const BoxLabel& y = labels[2 * i];
        const BoxLabel& x = labels[2 * i + 1];
        EXPECT_EQ(x.Text, i == 10 ? L"1000 X(mm)" : std::to_wstring(i * 100));
        EXPECT_EQ(x.Id, i + 20);
        ExpectNear(x.Position, core::vector3df(i * 100.f, -20, 0));
        EXPECT_EQ(y.Text, i == 10 ? L"1000 Y(mm)" : std::to_wstring(i * 100));
        ExpectNear(y.Position, core::vector3df(1020, i * 100.f, 0));
    }
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(labels[21 + k].Text, std::to_wstring(20 * k));
        EXPECT_EQ(labels[21 + k].Id, k + 49);
        ExpectNear(labels[21 + k].Position, core::vector3df(0, -13, -100.f * k));
    }
    // The node carries exactly these labels as its text children.
    size_t texts = 0;
    for (scene::ISceneNode* child : floor->getChildren())
        texts += child->getType() == scene::ESNT_TEXT;
    EXPECT_EQ(texts, labels.size());

    // A smaller plate: m / 100 = 4, so the lift stays at its floor of 5 mm.
    PlaneGraph small;
    ASSERT_TRUE(small.AttachNull());
    small.SetSize(400, 300, 500);
    small.BuildScene();
    EXPECT_FLOAT_EQ(Floor(small)->GetLift(), -5.f);
    EXPECT_DOUBLE_EQ(Floor(small)->GetAxisHeight(), 200.0);
}

TEST_F(FloorGraphs, TankFloorBackgroundRimAndLabels)
{
    TankGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetColumnMode(1);
    graph.SetSize(1500, 1500, 1000);
    EXPECT_EQ(graph.GetMarkerSize(), 23); // 1000 x 0.72 / 800 x 33 x 0.8 = 23.76
    graph.BuildScene();
    auto* floor = dynamic_cast<CTankFloorBGSceneNode*>(graph.Scene()->getSceneNodeFromId(1));
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->getBoundingBox(), core::aabbox3df(-750, -750, 0, 750, 750, 0));
    EXPECT_DOUBLE_EQ(floor->GetAxisHeight(), 525.0);
    EXPECT_FLOAT_EQ(floor->GetLift(), -15.f);
    const video::S3DVertex* v = floor->GetVertices();
    // The rim: radius 500 from +x, clockwise seen from the viewer's side, closed.
    ExpectNear(v[4].Pos, core::vector3df(500, 0, -15));
    ExpectNear(v[4 + 16].Pos, core::vector3df(0, -500, -15));
    ExpectNear(v[4 + 64].Pos, core::vector3df(500, 0, -15));
    for (int k = 0; k < CTankFloorBGSceneNode::kRimPoints; ++k)
        EXPECT_NEAR(v[4 + k].Pos.getLength() * v[4 + k].Pos.getLength() - 225.f, 250000.f, 1.f);

    const std::vector<BoxLabel> labels = CTankFloorBGSceneNode::Labels(1500, 1500, 525.0, 100);
    for (int i = 0; i <= 10; ++i) {
        const BoxLabel& x = labels[2 * i + 1];
        const int value = -750 + 150 * i;
        EXPECT_EQ(x.Text, i == 10 ? L"750 X(mm)" : std::to_wstring(value));
        ExpectNear(x.Position, core::vector3df(value - 15.f, -780, 0));
        ExpectNear(labels[2 * i].Position, core::vector3df(780, static_cast<f32>(value), 0));
    }
    ExpectNear(labels[22].Position, core::vector3df(-750, -790, -105));

    // Columns of the tank stand on the node counter's ids, named "0".
    const uint64_t key = graph.AddEvent(100.f, -200.f, 0.f);
    auto* column = static_cast<scene::ISceneNode*>(graph.Cells.at(key).Node);
    EXPECT_EQ(column->getID(), 10000);
    EXPECT_STREQ(column->getName(), "0");
    EXPECT_FLOAT_EQ(column->getPosition().Z, -11.5f);
    graph.UpdateEventsCountText();
    EXPECT_EQ(graph.GuiText(101), L"Events Count: 1");
}

TEST_F(FloorGraphs, MarkersCameraAndGroundPoint)
{
    SensorPlacement plate[kMaxSensorPlacements] = {};
    plate[0] = {500, 500, 0, 7};
    plate[1] = {100, 900, 0, 8};
    PlaneGraph graph;
    BuildPlate(graph, plate);
    ASSERT_EQ(graph.SensorMarkers.size(), 2u);
    scene::ISceneNode* marker = graph.Scene()->getSceneNodeFromId(1007);
    ASSERT_NE(marker, nullptr);
    ExpectNear(marker->getPosition(), core::vector3df(500, 500, -8.7f));
    ExpectNear(marker->getRotation(), core::vector3df(90, 0, 0));
    // Camera over the plate's centre at 1.2 diagonals; a reset puts it back.
    scene::ICameraSceneNode* camera = graph.Camera();
    ExpectNear(camera->getPosition(), core::vector3df(500, 500, -1696.8f));
    ExpectNear(camera->getTarget(), core::vector3df(500, 500, 0));
    camera->setPosition(core::vector3df(0, 0, -10));
    graph.ResetCamera();
    ExpectNear(camera->getPosition(), core::vector3df(500, 500, -1696.8f));

    // The pixel that shows the camera's target on the floor looks at it (once a frame has set
    // the view); the picture stands below the lines at the top, so that is below the centre.
    graph.Scene()->drawAll();
    const core::position2di target = graph.ScreenOf(camera->getTarget());
    EXPECT_EQ(target.X, 400);
    EXPECT_GT(target.Y, 300);
    graph.MouseX = target.X;
    graph.MouseY = target.Y;
    GraphPoint p;
    ASSERT_TRUE(graph.ScreenToGroundPoint(p));
    // Within half a pixel, about 1.1 mm of the plate in this window.
    EXPECT_NEAR(p.X, 500, 1.5);
    EXPECT_NEAR(p.Y, 500, 1.5);
    EXPECT_NEAR(p.Z, 0, 1e-3);

    // The tank floor marks only the first 64 placements; its camera starts farther than a reset.
    SensorPlacement tank[kMaxSensorPlacements] = {};
    for (int i = 0; i < 70; ++i)
        tank[i] = {static_cast<double>(i), 0, 0, i + 1};
    TankGraph floor;
    ASSERT_NO_FATAL_FAILURE(BuildTank(floor, tank));
    EXPECT_EQ(floor.SensorMarkers.size(), 64u);
    ExpectNear(floor.Scene()->getSceneNodeFromId(1001)->getPosition(), core::vector3df(0, 0, -11.5f));
    ExpectNear(floor.Camera()->getPosition(), core::vector3df(0, 0, -1500));
    floor.ResetCamera();
    ExpectNear(floor.Camera()->getPosition(), core::vector3df(0, 0, -1000));
}

// A hovered marker becomes the red arrow of the marker size in every dimension (a cylinder of
// radius 29 and height 29 for a 1000 mm plate, 23 for the 1000 mm tank); leaving it brings
// back the flat blue disc (4.35 mm high for the plate).
TEST_F(FloorGraphs, HoveredMarkerIsTheRedArrowOfTheMarkerSize)
{
    const auto hover = [](auto& graph, const core::vector3df& at, float size, float discHeight) {
        graph.RenderFrame(); // absolute positions and camera matrices for picking
        const core::position2di p = graph.ScreenOf(at);
        graph.PostMouseMove(p.X, p.Y);
        auto* selected = static_cast<scene::IMeshSceneNode*>(graph.SelectedMarker);
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->getID(), 1007);
        scene::IMeshCache* cache = graph.Scene()->getMeshCache();
        EXPECT_EQ(core::stringc(cache->getMeshName(selected->getMesh()).getPath()), "Arrow1");
        const core::vector3df extent = selected->getMesh()->getBoundingBox().getExtent();
        ExpectNear(extent, core::vector3df(2 * size, size, 2 * size));
        const video::S3DVertex* v =
            static_cast<const video::S3DVertex*>(selected->getMesh()->getMeshBuffer(0)->getVertices());
        EXPECT_EQ(v[0].Color.color, 0xFFFF0000u);
        ExpectNear(selected->getPosition(), graph.SensorMarkers[7]->getPosition());
        ExpectNear(selected->getRotation(), core::vector3df(90, 0, 0));

        graph.PostMouseMove(2, 2);
        ASSERT_EQ(graph.SelectedMarker, nullptr);
        auto* marker = static_cast<scene::IMeshSceneNode*>(graph.SensorMarkers[7]);
        EXPECT_EQ(core::stringc(cache->getMeshName(marker->getMesh()).getPath()), "Arrow");
        EXPECT_NEAR(marker->getMesh()->getBoundingBox().getExtent().Y, discHeight, 0.01f);
    };
    SensorPlacement plate[kMaxSensorPlacements] = {};
    plate[0] = {500, 500, 0, 7};
    PlaneGraph graph;
    BuildPlate(graph, plate);
    hover(graph, core::vector3df(500, 500, 0), 29.f, 29 * 0.3f * 0.5f);

    SensorPlacement tank[kMaxSensorPlacements] = {};
    tank[0] = {0, 0, 0, 7};
    TankGraph floor;
    ASSERT_NO_FATAL_FAILURE(BuildTank(floor, tank));
    hover(floor, core::vector3df(0, 0, 0), 23.f, 23 * 0.3f * 0.5f);
}

TEST_F(FloorGraphs, CircleFollowsTheMouseInCircleModeAndAnswersInside)
{
    PlaneGraph graph;
    BuildPlate(graph);
    graph.Scene()->drawAll();
    EXPECT_FALSE(graph.IsCircleVisible());
    EXPECT_EQ(graph.CircleRadius(), 100);
    const core::position2di middle = graph.ScreenOf(core::vector3df(500, 500, 0));
    graph.PostMouseMove(middle.X, middle.Y);
    EXPECT_FALSE(graph.IsMouseInCircle()) << "hidden";

    graph.SetDisplayMode(1);
    graph.SetCircleVisible(1);
    graph.SetCircleRadius(50);
    graph.PostMouseMove(middle.X, middle.Y);
    const GraphPoint centre = graph.CircleCentre();
    EXPECT_NEAR(centre.X, 500, 1.5);
    EXPECT_NEAR(centre.Y, 500, 1.5);
    EXPECT_FLOAT_EQ(static_cast<float>(centre.Z), -3.f); // -1 - 1000 / 500
    EXPECT_TRUE(graph.IsMouseInCircle());
    const std::wstring readout = graph.GuiText(100);
    EXPECT_EQ(readout.rfind(L"X:", 0), 0u) << std::string(readout.begin(), readout.end());
    EXPECT_NE(readout.find(L" mm, Y:"), std::wstring::npos);

    // Fixed circle: the mouse leaves it.
    graph.SetDisplayMode(0);
    graph.PostMouseMove(middle.X + 300, middle.Y);
    EXPECT_NEAR(graph.CircleCentre().X, centre.X, 1e-3);
    EXPECT_FALSE(graph.IsMouseInCircle());
    graph.SetCircleVisible(0);
    EXPECT_FALSE(graph.IsCircleVisible());
}

TEST_F(FloorGraphs, MiddleButtonDragsASensorWithinThePlateOnly)
{
    SensorPlacement plate[kMaxSensorPlacements] = {};
    plate[0] = {500, 500, 0, 7};
    plate[5] = {500, 500, 0, 7}; // a second placement of the same sensor moves with it
    PlaneGraph graph;
    BuildPlate(graph, plate);
    graph.Scene()->drawAll(); // absolute positions for picking
    const core::position2di at = graph.ScreenOf(core::vector3df(500, 500, 0));
    graph.PostMouseMove(at.X, at.Y);
    ASSERT_NE(graph.SelectedMarker, nullptr);
    EXPECT_EQ(graph.SelectedMarker->getID(), 1007);

    graph.PostMouseButton(GraphMouseButton::Middle, true, at.X, at.Y);
    EXPECT_TRUE(graph.PostMouseMove(at.X + 60, at.Y));
    EXPECT_GT(plate[0].x, 510);
    EXPECT_NEAR(plate[0].y, 500, 1.5);
    EXPECT_DOUBLE_EQ(plate[0].z, -14.5);
    EXPECT_EQ(plate[5].x, plate[0].x);
    // Far off the plate the sensor stays where it was.
    const double x = plate[0].x;
    EXPECT_FALSE(graph.PostMouseMove(5000, at.Y));
    EXPECT_EQ(plate[0].x, x);
}

} // namespace
