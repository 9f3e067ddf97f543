// Cube and cylinder graphs, their scene nodes and camera placement on the null device.
#include "GraphTestSupport.h"

#include "Graph3D/Engine/CameraAnimators.h"
#include "Graph3D/Engine/SceneNodes.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>

using namespace irr;
using namespace graph3d_test;

namespace {

// Checks the three components apart with non-fatal expectations, so a failure shows which axes are
// off. The default tolerance of 0.01 absorbs float rounding in coordinates of a few thousand.
void ExpectNear(const core::vector3df& actual, const core::vector3df& expected, float tolerance = 0.01f)
{
    EXPECT_NEAR(actual.X, expected.X, tolerance);
    EXPECT_NEAR(actual.Y, expected.Y, tolerance);
    EXPECT_NEAR(actual.Z, expected.Z, tolerance);
}

// The folder is set before a test body runs, so it is in place when the graph attaches its device.
class Shapes : public ::testing::Test {
protected:
    void SetUp() override { UseBuildProgramFolder(); }
};

TEST_F(Shapes, CubeCameraLooksAtTheBoxCentreAndResets)
{
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetSize(1000, 1000, 1000);
    graph.BuildScene();
    graph.SetupCamera();
    scene::ICameraSceneNode* camera = graph.Camera();
    ASSERT_NE(camera, nullptr);
    // The camera stands on the box's centre line, 500 + 1237.18 = 1737.18 in front of the centre
    // along -Z.
    ExpectNear(camera->getPosition(), core::vector3df(500, 500, -1237.18f));
    ExpectNear(camera->getTarget(), core::vector3df(500, 500, 500));
    EXPECT_EQ(camera->getFarValue(), 1000000.f);
    // This has to be fatal: the next statement dereferences begin(), which is not valid for an
    // empty list, and its cast is unchecked.
    ASSERT_EQ(camera->getAnimators().size(), 1u);
    auto* animator = static_cast<scene::ISceneNodeAnimatorCameraFPS*>(*camera->getAnimators().begin());
    EXPECT_EQ(animator->getMoveSpeed(), 1.5f);
    EXPECT_EQ(animator->getRotateSpeed(), 100.f);

    // Position and up vector both get values unlike the ones from SetupCamera, so the checks below
    // pass only if ResetCamera restores both.
    camera->setPosition(core::vector3df(1, 2, 3));
    camera->setUpVector(core::vector3df(0, 0, 1));
    graph.ResetCamera();
    ExpectNear(camera->getPosition(), core::vector3df(500, 500, -1237.18f));
    ExpectNear(camera->getUpVector(), core::vector3df(0, 1, 0));
}

TEST_F(Shapes, BoxLabelsStepInTenthsOfEachSide)
{
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    // The three sides cover the cases of the integer step side / 10: 1000 divides evenly into 100,
    // 1234 is cut to 123, and 7 gives 0.
    graph.SetSize(1000, 1234, 7);
    graph.BuildScene();
    scene::ISceneNode* box = graph.Scene()->getSceneNodeFromId(1);
    ASSERT_NE(box, nullptr);
    // Eleven steps, 0 to 10, on three axes make 33 labels, stored as y, x, z for one step after
    // another.
    const std::vector<BoxLabel> labels = CCubeBGSceneNode::Labels(1000, 1234, 7);
    ASSERT_EQ(labels.size(), 33u);
    // The box carries them as text nodes, in that order.
    size_t n = 0;
    for (scene::ISceneNode* child : box->getChildren()) {
        // Stops before labels[n] is read past its end if the box has more children than labels;
        // the count check after the loop catches too few.
        ASSERT_LT(n, labels.size());
        EXPECT_EQ(child->getType(), scene::ESNT_TEXT);
        EXPECT_EQ(child->getID(), labels[n].Id);
        EXPECT_EQ(child->getPosition(), labels[n].Position);
        ++n;
    }
    EXPECT_EQ(n, labels.size());
    // Step i starts at index 3 * i, so the last step reads indices 30 to 32. The ids of
    // neighbouring axes meet at 20 and 30 (y ends where x starts, x ends where z starts), so
    // labels are told apart by their order rather than by id alone.
    for (int i = 0; i <= 10; ++i) {
        const BoxLabel& y = labels[3 * i];
        const BoxLabel& x = labels[3 * i + 1];
        const BoxLabel& z = labels[3 * i + 2];
        EXPECT_EQ(y.Id, i + 10);
        EXPECT_EQ(x.Id, i + 20);
        EXPECT_EQ(z.Id, i + 30);
        // X side 1000: steps of 100 at y = -0.02 Y.
        EXPECT_EQ(x.Text, i == 10 ? L"1000 mm" : std::to_wstring(i * 100));
        ExpectNear(x.Position, core::vector3df(i * 100.f, -24.68f, 0));
        // Y side 1234: steps of 123, the last at 1230 rather than 1234.
        EXPECT_EQ(y.Text, i == 10 ? L"1230 mm" : std::to_wstring(i * 123));
        // The -20 is 0.02 of the X side of 1000, as the X labels are set off by 0.02 of the Y
        // side: 0.02 * 1234 = 24.68.
        ExpectNear(y.Position, core::vector3df(-20, i * 123.f, 0));
        // Z side under 10 mm: every label is 0 at the origin.
        EXPECT_EQ(z.Text, i == 10 ? L"0 mm" : L"0");
        ExpectNear(z.Position, core::vector3df(0, 0, 0));
    }
}

TEST_F(Shapes, BoxNodeHasItsTwentyTwoVertices)
{
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetSize(300, 200, 100);
    graph.BuildScene();
    auto* box = static_cast<CCubeBGSceneNode*>(graph.Scene()->getSceneNodeFromId(1));
    ASSERT_NE(box, nullptr);
    // The box has one corner at the origin and is not centred on it, so its upper corner equals
    // the size.
    EXPECT_EQ(box->getBoundingBox(), core::aabbox3df(0, 0, 0, 300, 200, 100));
    EXPECT_EQ(box->GetVertices()[6].Pos, core::vector3df(300, 200, 100));
    EXPECT_EQ(box->GetVertices()[9].TCoords, core::vector2df(1, 0));
    // The colour is packed as alpha, red, green, blue: white with alpha 0x80, about half
    // transparent.
    EXPECT_EQ(box->GetVertices()[0].Color.color, 0x80FFFFFFu);
    // Resizing with the node present rebuilds it in place.
    graph.SetSize(400, 200, 100);
    // The pointer taken before the resize is used again on purpose: it stays valid only because
    // SetSize keeps the node and changes its contents.
    EXPECT_EQ(box->getBoundingBox().MaxEdge.X, 400.f);
}

TEST_F(Shapes, CylinderMeshCounts)
{
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    scene::ISceneManager* smgr = graph.Scene();
    // With 16 segments, closing the top adds one vertex and 396 - 297 = 99 indices, that is 33
    // triangles.
    const struct { bool closeTop; u32 vertices, indices; } cases[] = {{true, 70, 396}, {false, 69, 297}};
    for (const auto& c : cases) {
        // The new node starts with a reference owned by this test, and its parent takes another.
        // The drop() at the end of the turn gives up only the test's own, so the node lives on
        // under the root node.
        auto* node = new scene::CCylinderSceneNode(smgr->getRootSceneNode(), smgr, 0, 50.f, 200.f, 16,
                                                   video::SColor(0xFFFFFFFF), c.closeTop);
        scene::IMeshBuffer* buffer = node->getMesh()->getMeshBuffer(0);
        EXPECT_EQ(buffer->getVertexCount(), c.vertices);
        EXPECT_EQ(buffer->getIndexCount(), c.indices);
        // An index equal to or above the vertex count would make a driver read beyond the vertex
        // buffer.
        for (u32 i = 0; i < buffer->getIndexCount(); ++i)
            ASSERT_LT(buffer->getIndices()[i], c.vertices);
        node->drop();
    }

    // The two nodes differ only in the last argument, so a difference between their meshes comes
    // from mirroring.
    auto* plain = new scene::CCylinderSceneNode(smgr->getRootSceneNode(), smgr, 0, 50.f, 200.f, 16,
                                                video::SColor(0xFFFFFFFF), true, core::vector3df(0),
                                                core::vector3df(0), core::vector3df(1), false);
    auto* mirrored = new scene::CCylinderSceneNode(smgr->getRootSceneNode(), smgr, 0, 50.f, 200.f, 16,
                                                   video::SColor(0xFFFFFFFF), true, core::vector3df(0),
                                                   core::vector3df(0), core::vector3df(1), true);
    // Negating Z leaves the extent of a cylinder centred on its axis unchanged, so the boxes
    // cannot tell the two apart and the vertices must.
    EXPECT_EQ(plain->getBoundingBox(), mirrored->getBoundingBox());
    auto* a = static_cast<video::S3DVertex*>(plain->getMesh()->getMeshBuffer(0)->getVertices());
    auto* b = static_cast<video::S3DVertex*>(mirrored->getMesh()->getMeshBuffer(0)->getVertices());
    // Rules out a vertex at Z = 0, which would equal its own negation and let the next check pass
    // without any mirroring.
    EXPECT_GT(a[4].Pos.Z, 1.f);
    EXPECT_EQ(a[4].Pos.Z, -b[4].Pos.Z);
    EXPECT_EQ(a[4].Pos.X, b[4].Pos.X);
    // Mirroring flips the facing: the first side triangle's normal points outwards only when plain.
    auto outwards = [](const video::S3DVertex* v, const u16* i) {
        // The cross product of two edges gives the triangle's normal, whose sign depends on the
        // order of the indices. Its dot product with the centroid, Y set to 0 because the
        // cylinder's axis runs along Y, is positive when the normal points away from the axis.
        const core::vector3df n = (v[i[1]].Pos - v[i[0]].Pos).crossProduct(v[i[2]].Pos - v[i[0]].Pos);
        const core::vector3df centre = (v[i[0]].Pos + v[i[1]].Pos + v[i[2]].Pos) / 3.f;
        return n.dotProduct(core::vector3df(centre.X, 0, centre.Z)) > 0;
    };
    EXPECT_NE(outwards(a, plain->getMesh()->getMeshBuffer(0)->getIndices()),
              outwards(b, mirrored->getMesh()->getMeshBuffer(0)->getIndices()));
    plain->drop();
    mirrored->drop();
}

TEST_F(Shapes, CylinderSurfaceGraphPlacesArrowsCameraAndCaps)
{
    CylinderGraph graph;
    graph.SetTitle("Cylinder Location Graph");
    // Set before BuildScene, which reads the settings; with this model the two end nodes, ids 2
    // and 3, are expected below.
    graph.Model = 3;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetSize(1000, 3000, 3000);
    EXPECT_EQ(graph.GetMarkerSize(), 75);
    graph.BuildScene();
    graph.SetupCamera();
    SensorPlacement sensors[kMaxSensorPlacements];
    // Table index 5 and sensor id 9 differ on purpose: the marker is looked up by 9 later, so
    // markers go by id and not by place in the table.
    sensors[5] = {0, 500, 1000, 9};
    graph.SetSensors(sensors);

    EXPECT_FALSE(graph.IsSolidCylinder());
    ASSERT_NE(graph.Scene()->getSceneNodeFromId(2), nullptr);
    // One end node sits at the far end of the shell, z = 3000, the length given to SetSize.
    ExpectNear(graph.Scene()->getSceneNodeFromId(2)->getPosition(), core::vector3df(0, 0, 3000));
    ASSERT_NE(graph.Scene()->getSceneNodeFromId(3), nullptr);
    auto* cylinder = graph.Scene()->getSceneNodeFromId(0);
    ASSERT_NE(cylinder, nullptr);
    EXPECT_GT(static_cast<video::S3DVertex*>(static_cast<scene::IMeshSceneNode*>(cylinder)->getMesh()
                                                 ->getMeshBuffer(0)->getVertices())[4].Pos.Z, 0.f); // not mirrored

    scene::ISceneNode* arrow = graph.SensorMarkers[9];
    ASSERT_NE(arrow, nullptr);
    // The arrow's height is 0.69 of the marker size: 0.69 * 75 = 51.75.
    EXPECT_NEAR(arrow->getBoundingBox().MaxEdge.Y - arrow->getBoundingBox().MinEdge.Y, 51.75f, 0.01f);
    // Pointing radially away from the axis: the arrow's local up becomes +Y here.
    core::vector3df up(0, 1, 0);
    core::matrix4 rotation;
    rotation.setRotationDegrees(arrow->getRotation());
    rotation.rotateVect(up);
    ExpectNear(up, core::vector3df(0, 1, 0), 0.001f);

    scene::ICameraSceneNode* camera = graph.Camera();
    // The camera looks at the middle of the length, z = 1500, from the +Y side. Its distance of
    // 3794.73 equals 1.2 * sqrt(1000² + 3000²).
    ExpectNear(camera->getPosition(), core::vector3df(0, 3794.73f, 1500), 0.02f);
    ExpectNear(camera->getTarget(), core::vector3df(0, 0, 1500));
    ExpectNear(camera->getUpVector(), core::vector3df(0, 0, 1));
    auto* animator = *camera->getAnimators().begin();
    // Both casts together settle the kind of animator: a standing cylinder gets the sphere one and
    // not the cylinder one, which the lying cylinder in the next test uses.
    EXPECT_NE(dynamic_cast<scene::CCameraSceneNodeAnimatorSphere*>(animator), nullptr);
    EXPECT_EQ(dynamic_cast<scene::CCameraSceneNodeAnimatorCylinder*>(animator), nullptr);
    EXPECT_FLOAT_EQ(static_cast<scene::ISceneNodeAnimatorCameraFPS*>(animator)->getMoveSpeed(), 4.6875f);
}

TEST_F(Shapes, SolidCylinderIsMirroredAndLyingOneUsesTheCylinderCamera)
{
    // Both the English and the Chinese title must be taken as a solid cylinder. A new graph in
    // each turn keeps the first title's scene from affecting the second.
    for (const char* title : {"Solid Cylinder Graph", "柱体定位图"}) {
        CylinderGraph graph;
        graph.SetTitle(title);
        // Laid down, the cylinder needs a different up vector: the camera check below expects +X
        // where the standing one has +Z.
        graph.Horizon = 1;
        graph.Model = 4; // no caps
        ASSERT_TRUE(graph.AttachNull());
        graph.SetSize(400, 400, 800);
        graph.BuildScene();
        graph.SetupCamera();
        EXPECT_TRUE(graph.IsSolidCylinder());
        EXPECT_EQ(graph.Scene()->getSceneNodeFromId(2), nullptr);
        EXPECT_EQ(graph.Scene()->getSceneNodeFromId(3), nullptr);
        auto* cylinder = static_cast<scene::IMeshSceneNode*>(graph.Scene()->getSceneNodeFromId(0));
        // Vertex 4 is the one compared in the mesh test, where its Z is positive on a plain mesh
        // and negative on a mirrored one.
        EXPECT_LT(static_cast<video::S3DVertex*>(cylinder->getMesh()->getMeshBuffer(0)->getVertices())[4].Pos.Z, 0.f);
        ExpectNear(graph.Camera()->getUpVector(), core::vector3df(1, 0, 0));
        EXPECT_NE(dynamic_cast<scene::CCameraSceneNodeAnimatorCylinder*>(*graph.Camera()->getAnimators().begin()),
                  nullptr);
    }
}

// A sensor stays on the vessel of 1000 mm by 3000 mm with both heads: one on the shell moves
// over it and stops at its end; one on the far head, 400 mm from the axis (so 300 mm above the
// shell's end), moves round that ring only, also with the mouse past the head's outline.
TEST_F(Shapes, CylinderSensorsAreDraggedOverTheVesselOnly)
{
    constexpr double kQuarter = 1.5707963267948966;
    CylinderGraph graph;
    graph.SetTitle("Cylinder Location Graph");
    graph.Model = 3;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetSize(1000, 3000, 3000);
    graph.BuildScene();
    graph.SetupCamera();
    SensorPlacement sensors[kMaxSensorPlacements];
    sensors[0] = {0, 500, 1000, 9};
    sensors[1] = {0, 400, 3300, 12};
    // The graph writes dragged positions back into this array, which the checks below read, so it
    // must stay alive while the graph is in use.
    graph.SetSensors(sensors);
    graph.RenderFrame();
    // Follows a user's order: hover to select the marker, press, move, release. The ASSERTs leave
    // only this lambda, so after a failed one the test body still goes on to its next checks.
    auto drag = [&](const core::vector3df& from, const core::vector3df& to, int id) {
        const core::position2di a = graph.ScreenOf(from), b = graph.ScreenOf(to);
        graph.PostMouseMove(a.X, a.Y);
        ASSERT_NE(graph.SelectedMarker, nullptr);
        // A marker's id is its sensor's id plus 1000, so sensor 9 is 1009.
        ASSERT_EQ(graph.SelectedMarker->getID(), id + 1000);
        graph.PostMouseButton(GraphMouseButton::Middle, true, a.X, a.Y);
        graph.PostMouseMove(b.X, b.Y);
        graph.PostMouseButton(GraphMouseButton::Middle, false, b.X, b.Y);
    };

    // Up the shell past its end, to where the far head shows (0, 500, 3300): held at z = 3000.
    drag(core::vector3df(0, 500, 1000), core::vector3df(0, 500, 3300), 9);
    // The radius is held far more tightly than x, because the sensor is put back on the shell
    // while x depends on the whole pixel the mouse was rounded to.
    EXPECT_NEAR(std::hypot(sensors[0].x, sensors[0].y), 500.0, 1e-9);
    EXPECT_NEAR(sensors[0].x, 0.0, 10.0);
    // Exact, since the height is limited to the shell's length and not left at what the mouse
    // position gives.
    EXPECT_EQ(sensors[0].z, 3000.0);
    // Turned with it: still pointing away from the axis.
    core::vector3df up(0, 1, 0);
    core::matrix4 rotation;
    rotation.setRotationDegrees(graph.SensorMarkers[9]->getRotation());
    rotation.rotateVect(up);
    // Dividing by the radius of 500 turns the sensor's x and y into the unit vector away from the
    // axis.
    ExpectNear(up, core::vector3df(static_cast<f32>(sensors[0].x / 500), static_cast<f32>(sensors[0].y / 500), 0),
               0.001f);

    // Round the head's ring to 60 degrees, (400 cos 60, 400 sin 60, 3300) = (200, 346.4, 3300),
    // within a pixel (about 10 mm there).
    const core::position2di at = graph.ScreenOf(core::vector3df(0, 400, 3300));
    // Done step by step instead of with drag, because the button must stay down for the second
    // move further on.
    graph.PostMouseMove(at.X, at.Y);
    ASSERT_NE(graph.SelectedMarker, nullptr);
    ASSERT_EQ(graph.SelectedMarker->getID(), 1012);
    graph.PostMouseButton(GraphMouseButton::Middle, true, at.X, at.Y);
    const core::position2di sixty = graph.ScreenOf(core::vector3df(200, 346.41f, 3300));
    graph.PostMouseMove(sixty.X, sixty.Y);
    EXPECT_NEAR(sensors[1].x, 200.0, 10.0);
    EXPECT_NEAR(sensors[1].y, 346.4, 10.0);
    EXPECT_NEAR(std::hypot(sensors[1].x, sensors[1].y), 400.0, 1e-3);
    EXPECT_EQ(sensors[1].z, 3300.0);
    // On to where the mouse is beside the head, level with it at 45 degrees: the sensor turns
    // towards it round its ring.
    const core::position2di beside =
        graph.ScreenOf(core::vector3df(700 * std::cos(kQuarter / 2), 700 * std::sin(kQuarter / 2), 3300));
    // The target is 700 from the axis, outside both the ring of 400 and the shell of 500, so the
    // mouse points past the vessel.
    graph.PostMouseMove(beside.X, beside.Y);
    const double turn = std::atan2(sensors[1].y, sensors[1].x);
    EXPECT_GT(turn, 0.0);
    // kQuarter * 2 / 3 is 60 degrees, where the last move left the sensor. Being at least 0.1 rad
    // below that, under about 54 degrees, proves it turned back towards 45.
    EXPECT_LT(turn, kQuarter * 2 / 3 - 0.1);
    EXPECT_NEAR(std::hypot(sensors[1].x, sensors[1].y), 400.0, 1e-3);
    EXPECT_EQ(sensors[1].z, 3300.0);
}

} // namespace
