// The graph core on the null device: cell keys, the colour ramp, marker sizes, event cells,
// hover marking, input and clearing.
#include "GraphTestSupport.h"

#include "Graph3D/Engine/GraphInternals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <vector>

using namespace irr;
using namespace graph3d_test;

namespace {

// Drives a graph by sizes, events, sensors, mouse and keys, and reads the outcome back from cells,
// batch slots, node colours and GUI texts. The usual order is attach, SetSize, BuildScene,
// SetupCamera, then events or sensors, and RenderFrame before anything is looked up by screen
// position, as the camera matrices must be up to date. GUI element 100 holds the position readout
// and 101 the event count. GraphCore only prepares the program folder; Markers adds a 1000 mm cube
// with two placed sensors. The mip level tests stand apart and work on textures and images without
// a graph.
class GraphCore : public ::testing::Test {
protected:
    void SetUp() override { UseBuildProgramFolder(); }
};

// A key is 0x1000000000000000 plus the X cell in the upper 32 bits, with the Y cell in bits 16 to
// 31 and the Z cell in the low 16. For 25.0, 39.6, 0 the cells are 1, 2 and 0, hence
// 0x1000000100020000.
TEST_F(GraphCore, CellKeysBinCoordinatesInto20mmCells)
{
    const CKEMLocationGraphDraw graph;
    // The rows fit adding 0.5, cutting to whole millimetres and dividing by 20 towards zero: 19.5
    // becomes 20, cell 1, while -20.4 becomes -19, still cell 0, and -30 becomes -29, cell -1.
    // Cell 0 is therefore wider than the others.
    const struct {
        double x, y, z;
        uint64_t key;
    } cases[] = {
        {0, 0, 0, 0x1000000000000000ull},        {19.4, 0, 0, 0x1000000000000000ull},
        {19.5, 0, 0, 0x1000000100000000ull},     {25.0, 39.6, 0, 0x1000000100020000ull},
        {1000, 1000, 1000, 0x1000003200320032ull}, {-20.4, 0, 0, 0x1000000000000000ull},
        {-30, 0, 0, 0x0FFFFFFF00000000ull},      {100, -25, 7, 0x10000004FFFF0000ull},
    };
    for (const auto& c : cases)
        EXPECT_EQ(graph.EncodeCellKey(c.x, c.y, c.z), c.key) << c.x << "," << c.y << "," << c.z;

    // 40000 mm wraps to -25536 before the division.
    CellIndex cell = graph.DecodeCellKey(graph.EncodeCellKey(40000, 45, -61));
    EXPECT_EQ(cell.X, -1276.f);
    EXPECT_EQ(cell.Y, 2.f);
    // Y stays 2 beside this negative Z, so Z takes nothing from the cell above it, unlike a
    // negative Y.
    EXPECT_EQ(cell.Z, -3.f);
    // A negative Y borrows from the upper half, as the key is a sum.
    cell = graph.DecodeCellKey(graph.EncodeCellKey(100, -25, 7));
    // 100 mm is cell 5, and the -1 in Y lowers it to 4 in the sum.
    EXPECT_EQ(cell.X, 4.f);
    EXPECT_EQ(cell.Y, -1.f);
}

// Index i starts at 2^i - 1, that is at 1, 3, 7, 15 and 31. So 3 to 6 share index 2 and 7 to 14
// share index 3; from 31 on the index stays 5, and a negative count gives 0.
TEST_F(GraphCore, ColourRampDoublesItsStepPerIndex)
{
    const int32_t names[] = {0, 1, 2, 3, 6, 7, 14, 15, 30, 31, 5000, -7};
    const int32_t indices[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 0};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        EXPECT_EQ(CKEMLocationGraphDraw::ColourIndex(names[i]), indices[i]) << names[i];
    EXPECT_EQ(CKEMLocationGraphDraw::ColourOfIndex(0), 0xFF68CB00u);
    EXPECT_EQ(CKEMLocationGraphDraw::ColourOfIndex(5), 0xFF6F0474u);

    // A node named by a negative count is coloured like one named "0".
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    scene::IMeshSceneNode* node = graph.Scene()->addSphereSceneNode(5.f, 8);
    node->setName("-3");
    graph.NodeNameColour(node);
    EXPECT_EQ(static_cast<video::S3DVertex*>(node->getMesh()->getMeshBuffer(0)->getVertices())[0].Color.color,
              CKEMLocationGraphDraw::ColourOfIndex(0));
}

TEST_F(GraphCore, MarkerSizesFollowTheObject)
{
    CKEMLocationGraphDraw base;
    base.SetSize(1000, 1000, 1000);
    EXPECT_EQ(base.GetMarkerSize(), 29);
    base.SetSize(50, 50, 50);
    EXPECT_EQ(base.GetMarkerSize(), 2);

    CubeGraph cube;
    // Only Z changes between the rows, which shows the size following that side: one millimetre,
    // 126 to 127, takes it from 2 to 3.
    const struct { int32_t z, size; } cubes[] = {{1000, 23}, {126, 2}, {127, 3}, {84, 2}};
    for (const auto& c : cubes) {
        cube.SetSize(1000, 1000, c.z);
        EXPECT_EQ(cube.GetMarkerSize(), c.size) << c.z;
    }

    // The cylinder takes the diagonal of its section once it has a device.
    CylinderGraph cylinder;
    cylinder.SetSize(1000, 3000, 3000);
    EXPECT_EQ(cylinder.GetMarkerSize(), 29);
    ASSERT_TRUE(cylinder.AttachNull());
    cylinder.SetSize(1000, 3000, 3000);
    EXPECT_EQ(cylinder.GetMarkerSize(), 75);
}

TEST_F(GraphCore, WithoutADeviceEveryOperationIsQuiet)
{
    CubeGraph graph;
    // Cell 0, 0, 0 already has the key 0x1000000000000000, which leaves 0 free to say that nothing
    // was added.
    EXPECT_EQ(graph.AddEvent(10, 10, 10), 0u);
    EXPECT_EQ(graph.GetEventsCount(), 0);
    graph.BuildScene();
    graph.SetupCamera();
    graph.RenderFrame();
    graph.ClearScene();
    EXPECT_EQ(graph.PickNodeUnderMouse(), nullptr);
    EXPECT_EQ(graph.AddCubeCamera(100, 1.5f, 0), nullptr);
    EXPECT_FALSE(graph.PostKey(0x52, true));
    GraphWindow gl;
    gl.driver = GraphWindow::Driver::OpenGL; // no window to draw into
    EXPECT_FALSE(graph.AttachToWindow(gl));
}

// Three events make two cells, and the cell rather than the event owns a batch slot. The test
// follows one cell from counting through highlight and restore to ClearScene, after which its key
// no longer finds anything.
TEST_F(GraphCore, EventsInOneCellShareASlotColouredByCount)
{
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetSize(1000, 1000, 1000);
    graph.BuildScene();
    graph.SetupCamera();
    // AddEvent is called with the graph's lock held, and the lock is given back before
    // RenderFrame.
    graph.Lock.Lock();
    const uint64_t first = graph.AddEvent(100, 100, 100);
    // 105, 102 and 110 mm divided by 20 all give 5, the cell of 100, 100, 100.
    EXPECT_EQ(graph.AddEvent(105, 102, 110), first);
    const uint64_t other = graph.AddEvent(500, 500, 500);
    graph.Lock.Unlock();

    EXPECT_NE(first, other);
    ASSERT_EQ(graph.Cells.size(), 2u);
    EXPECT_EQ(graph.Cells[first].Count, 2);
    EXPECT_EQ(graph.MaxCellCount, 2);
    EXPECT_EQ(graph.EventNodeCounter, 2);
    graph.RenderFrame();
    EXPECT_EQ(graph.GuiText(101), L"Events Count: 3 ");
    CEventBatchSceneNode* batch = graph.EventBatch();
    ASSERT_EQ(batch->GetSlotCount(), 2u); // no node per event
    // The colour follows the events beyond the first: a count of 2 gives ramp index 1, a count of
    // 1 gives index 0.
    EXPECT_EQ(batch->GetSlotColour(graph.Cells[first].Slot).color, CKEMLocationGraphDraw::ColourOfIndex(1));
    EXPECT_EQ(batch->GetSlotColour(graph.Cells[other].Slot).color, CKEMLocationGraphDraw::ColourOfIndex(0));

    // Highlight and restore as the views do.
    uint16_t r = 0, g = 0, b = 0;
    // The three pointers receive the colour the slot had before, here ramp index 1 as 214, 197, 0,
    // so that the caller can put it back. The red of 0x1FF does not fit a byte and shows as 0xFF.
    ASSERT_TRUE(graph.SetEventNodeColour(first, 0x1FF, 0, 0, &r, &g, &b));
    EXPECT_EQ(r, 214);
    EXPECT_EQ(g, 197);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(batch->GetSlotColour(graph.Cells[first].Slot).color, 0xFFFF0000u);
    ASSERT_TRUE(graph.SetEventNodeColour(first, r, g, b, nullptr, nullptr, nullptr));
    EXPECT_EQ(batch->GetSlotColour(graph.Cells[first].Slot).color, CKEMLocationGraphDraw::ColourOfIndex(1));

    graph.ClearScene();
    r = 7;
    // A key without a cell gives false and leaves the outputs as they were, so r keeps its 7.
    EXPECT_FALSE(graph.SetEventNodeColour(first, 1, 2, 3, &r, &g, &b));
    EXPECT_EQ(r, 7);
    EXPECT_EQ(graph.GetEventsCount(), 0);
    EXPECT_EQ(graph.MaxCellCount, 1);
    EXPECT_EQ(graph.EventNodeCounter, 0);
    EXPECT_EQ(graph.Gui(101), nullptr);

    // Adding after a clear starts a new batch and the count line returns with the scene.
    graph.BuildScene();
    graph.Lock.Lock();
    graph.AddEvent(100, 100, 100);
    graph.Lock.Unlock();
    graph.UpdateEventsCountText();
    EXPECT_EQ(graph.GuiText(101), L"Events Count: 1 ");
    EXPECT_EQ(graph.EventBatch()->GetSlotCount(), 1u);
}

// Each cell is a flat triangle: seen edge-on it would vanish, so it turns with the camera.
TEST_F(GraphCore, EventCellsFaceTheCameraAfterItTurns)
{
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetSize(1000, 1000, 1000);
    graph.BuildScene();
    graph.SetupCamera();
    graph.Lock.Lock();
    graph.AddEvent(100, 200, 300);
    graph.AddEvent(800, 700, 600);
    graph.Lock.Unlock();
    scene::ICameraSceneNode* camera = graph.GetDevice()->getSceneManager()->getActiveCamera();
    ASSERT_NE(camera, nullptr);
    CEventBatchSceneNode* batch = graph.EventBatch();
    const f32 radius = graph.GetMarkerSize() * 0.3f;

    const core::vector3df views[] = {{500, 500, -1500}, {2500, 500, 500}, {500, 2500, 400}};
    for (const core::vector3df& from : views) {
        camera->setPosition(from);
        camera->setTarget(core::vector3df(500, 500, 500));
        // RenderFrame turns the triangles to the camera's new direction, so their vertices are
        // read only after it.
        graph.RenderFrame();
        const core::vector3df forward = (camera->getTarget() - from).normalize();
        for (u32 slot = 0; slot < batch->GetSlotCount(); ++slot) {
            const video::S3DVertex* v = batch->GetSlotVertices(slot);
            const core::vector3df normal = (v[1].Pos - v[0].Pos).crossProduct(v[2].Pos - v[0].Pos).normalize();
            // The normal is compared with the view direction, not with the line from camera to
            // slot: the cells lie parallel to the image plane. The sign depends on the winding and
            // is dropped.
            EXPECT_NEAR(std::fabs(normal.dotProduct(forward)), 1.f, 1e-4f) << from.X << " slot " << slot;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(v[i].Pos.getDistanceFrom(batch->GetSlotCentre(slot)), radius, 1e-3f);
        }
    }
}

TEST_F(GraphCore, BuildSceneShowsTheTitleInChinese)
{
    CubeGraph graph;
    graph.SetTitle("立方体定位图");
    ASSERT_TRUE(graph.AttachNull());
    graph.BuildScene();
    EXPECT_EQ(std::wstring(graph.TitleText), L"\u7ACB\u65B9\u4F53\u5B9A\u4F4D\u56FE");
    EXPECT_EQ(graph.GuiText(100), L"X: Y: Z:");
    // An empty text means the count line exists but has not been filled; GuiText returns a
    // different text for a missing element.
    EXPECT_EQ(graph.GuiText(101), L"");
    gui::IGUIEnvironment* env = graph.GetDevice()->getGUIEnvironment();
    const std::string font = std::string(std::getenv("TARQ_HOME")) + "/media/simsun.ttc";
    ASSERT_NE(env->getFont(font.c_str()), nullptr);
    EXPECT_EQ(env->getSkin()->getFont(gui::EGDF_DEFAULT), env->getFont(font.c_str()));
    // A second build finds the registered fonts and makes none.
    graph.ClearScene();
    graph.BuildScene();
    EXPECT_EQ(env->getSkin()->getFont(gui::EGDF_DEFAULT), env->getFont(font.c_str()));
}

// A cube graph that counts its camera resets.
class ResetCounting : public CubeGraph {
public:
    void ResetCamera() override
    {
        ++Resets;
        CubeGraph::ResetCamera();
    }
    int Resets = 0;
};

TEST_F(GraphCore, HeldRKeyResetsTheCameraOnEveryKeyEvent)
{
    ResetCounting graph;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetupCamera();
    graph.PostKey(0x52, true);
    graph.PostKey(0x52, true); // auto-repeat
    graph.PostKey(0x41, true); // another key while R is down
    // The third reset comes from key 0x41, because R is still down at that event.
    EXPECT_EQ(graph.Resets, 3);
    EXPECT_TRUE(graph.IsKeyDown(0x41));
    // R goes up first, so neither release finds it held and the count stays at 3.
    graph.PostKey(0x52, false);
    graph.PostKey(0x41, false);
    EXPECT_EQ(graph.Resets, 3);
    EXPECT_FALSE(graph.IsKeyDown(0x52));
}

TEST_F(GraphCore, TinyResizesAreIgnored)
{
    CubeGraph graph;
    ASSERT_TRUE(graph.AttachNull());
    graph.SetupCamera();
    graph.OnResize(1, 300);
    graph.OnResize(300, 0);
    // Still the 800 x 600 that AttachNull asked for: one side of 0 or 1 pixels rejects the whole
    // resize.
    EXPECT_EQ(graph.GetDevice()->getVideoDriver()->getScreenSize(), core::dimension2d<u32>(800, 600));
    graph.OnResize(400, 100);
    EXPECT_EQ(graph.GetDevice()->getVideoDriver()->getScreenSize(), core::dimension2d<u32>(400, 100));
    EXPECT_FLOAT_EQ(graph.Camera()->getAspectRatio(), 4.f);
}

TEST_F(GraphCore, SoftwareFrameTakesTheLastSizeGivenBeforeIt)
{
    CubeGraph graph;
    GraphWindow window;
    window.driver = GraphWindow::Driver::Software;
    window.width = 28;
    window.height = 26;
    ASSERT_TRUE(graph.AttachToWindow(window));
    graph.SetSize(1000, 1000, 1000);
    graph.BuildScene();
    graph.SetupCamera();
    graph.OnResize(300, 200);
    graph.OnResize(420, 822);
    // The camera takes the new shape at once, while the frame is checked only after RenderFrame.
    EXPECT_FLOAT_EQ(graph.Camera()->getAspectRatio(), 420.f / 822.f);
    graph.RenderFrame();
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(graph.CopyFrame(pixels, width, height));
    EXPECT_EQ(width, 420);
    EXPECT_EQ(height, 822);
}

// Two software devices: one loads the panel texture the engine's way, the other through
// LoadTexture; every mip level must come out the same.
TEST_F(GraphCore, PanelTextureLevelsEqualTheEnginesOwn)
{
    auto softwareDevice = [] {
        static std::FILE* const nowhere = std::fopen("/dev/null", "w");
        SIrrlichtCreationParameters params;
        params.DeviceType = EIDT_CONSOLE;
        params.DriverType = video::EDT_BURNINGSVIDEO;
        params.LoggingLevel = ELL_NONE;
        params.WindowId = nowhere;
        params.WindowSize = core::dimension2d<u32>(64, 64);
        return createDeviceEx(params);
    };
    // Two devices are needed, as a driver returns an already loaded texture by its name and the
    // test could then compare it with itself.
    IrrlichtDevice* engine = softwareDevice();
    IrrlichtDevice* ours = softwareDevice();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(ours, nullptr);
    const std::string path = std::string(std::getenv("TARQ_BIN_DIR")) + "/media/CubeBG.jpg";
    video::ITexture* expected = engine->getVideoDriver()->getTexture(path.c_str());
    video::ITexture* actual = LoadTexture(ours->getVideoDriver(), path);
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(actual, nullptr);
    EXPECT_EQ(LoadTexture(ours->getVideoDriver(), path), actual); // loaded once per device
    ASSERT_TRUE(actual->hasMipMaps());
    u32 side = actual->getSize().Width;
    ASSERT_EQ(side, 256u);
    ASSERT_EQ(actual->getSize(), expected->getSize());
    // The software renderer keeps levels down to 2 x 2 pixels.
    for (u32 level = 0; side >= 2 && level < 8; ++level, side /= 2) {
        const auto* want = static_cast<const u32*>(expected->lock(video::ETLM_READ_ONLY, level));
        // Copied out while the lock is held, since the pointer may not be used after unlock.
        const std::vector<u32> wanted(want, want + side * side);
        expected->unlock();
        const auto* got = static_cast<const u32*>(actual->lock(video::ETLM_READ_ONLY, level));
        const std::vector<u32> gotten(got, got + side * side);
        actual->unlock();
        EXPECT_EQ(gotten, wanted) << "level " << level;
    }
    engine->drop();
    ours->drop();
}

// Each level truncates once, from the full image's sums: averaging the truncated level
// above would give 16 for the last pixel, not 17.
TEST_F(GraphCore, MipLevelsTruncateTheFullImagesBlockAverage)
{
    IrrlichtDevice* device = CreateQuietNullDevice();
    video::IImage* image = device->getVideoDriver()->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 2));
    const u32 red[2][4] = {{11, 12, 22, 23}, {12, 12, 23, 23}};
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 4; ++x)
            image->setPixel(x, y, video::SColor(255, red[y][x], 0, 0));
    // The first block sums to 47 and the second to 91, so the first level holds 11 and 22; all
    // eight pixels sum to 138, and 138 / 8 gives 17. The levels follow each other in one vector,
    // without the full image.
    const std::vector<u32> levels = BoxFilteredMipLevels(*image);
    EXPECT_EQ(levels, (std::vector<u32>{0xFF0B0000, 0xFF160000, 0xFF110000}));
    // Images from createImage belong to the caller and are dropped before the device.
    image->drop();

    image = device->getVideoDriver()->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(6, 2));
    EXPECT_TRUE(BoxFilteredMipLevels(*image).empty()); // not a power of two: the engine filters it
    image->drop();
    device->drop();
}

// Puts sensors 3 and 7 on the z = 0 face of a 1000 mm cube, with a frame drawn so that ScreenOf
// and hovering work from the first line of a test.
class Markers : public GraphCore {
protected:
    void SetUp() override
    {
        GraphCore::SetUp();
        ASSERT_TRUE(graph.AttachNull());
        graph.SetSize(1000, 1000, 1000);
        graph.BuildScene();
        graph.SetupCamera();
        sensors[0] = {500, 500, 0, 3};
        sensors[1] = {989, 500, 0, 7};
        sensors[2] = {100, 100, 0, 0};  // free
        sensors[3] = {200, 100, 0, -4}; // free
        // A drag writes new positions back into this array, so it must outlive the graph's use of
        // it.
        graph.SetSensors(sensors);
        graph.RenderFrame(); // places nodes and camera matrices
    }

    core::position2di ScreenOf(const core::vector3df& at)
    {
        return graph.ScreenOf(at);
    }
    video::SColor ColourOf(scene::ISceneNode* node)
    {
        auto* mesh = static_cast<scene::IMeshSceneNode*>(node)->getMesh();
        return static_cast<video::S3DVertex*>(mesh->getMeshBuffer(0)->getVertices())[0].Color;
    }

    CubeGraph graph;
    SensorPlacement sensors[kMaxSensorPlacements];
};

TEST_F(Markers, FreeEntriesGetNoMarker)
{
    ASSERT_EQ(graph.SensorMarkers.size(), 2u);
    scene::ISceneNode* marker = graph.SensorMarkers[3];
    // A marker's ID is 1000 plus its sensor number, and SensorMarkers is keyed by that number, not
    // by the table index.
    EXPECT_EQ(marker->getID(), 1003);
    EXPECT_EQ(marker->getPosition(), core::vector3df(500, 500, 0));
    EXPECT_EQ(marker->getRotation(), core::vector3df(-90, 0, 0));
    EXPECT_EQ(ColourOf(marker).color, 0xFF0000FFu);
    // Every marker shares the one cached arrow mesh.
    EXPECT_EQ(static_cast<scene::IMeshSceneNode*>(marker)->getMesh(),
              static_cast<scene::IMeshSceneNode*>(graph.SensorMarkers[7])->getMesh());
}

TEST_F(Markers, HoverMarksAMarkerRedAndLeavingTurnsItBlue)
{
    const core::position2di at = ScreenOf(core::vector3df(500, 500, 0));
    graph.PostMouseMove(at.X, at.Y);
    scene::ISceneNode* selected = graph.SelectedMarker;
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->getID(), 1003);
    EXPECT_EQ(ColourOf(selected).color, 0xFFFF0000u);
    EXPECT_EQ(graph.SensorMarkers[3], selected);
    EXPECT_EQ(graph.GuiText(100), L"X:500.0 mm, Y:500.0 mm, Z:0.0 mm");

    // The same marker again stays selected.
    EXPECT_EQ(graph.MarkPickedNode(selected), selected);

    graph.PostMouseMove(5, 5); // over nothing
    EXPECT_EQ(graph.SelectedMarker, nullptr);
    // Looked up again by number, so the check holds for whichever node now stands for sensor 3.
    EXPECT_EQ(ColourOf(graph.SensorMarkers[3]).color, 0xFF0000FFu);
    EXPECT_EQ(graph.SensorMarkers[3]->getPosition(), core::vector3df(500, 500, 0));
    EXPECT_EQ(graph.GuiText(100), L"X:0.0 mm, Y:0.0 mm, Z:0.0 mm");
}

TEST_F(Markers, DragPastTheRightEdgeMovesOntoTheSideFaceAndIntoTheTable)
{
    graph.RenderFrame();
    const core::position2di at = ScreenOf(core::vector3df(989, 500, 0));
    graph.PostMouseMove(at.X, at.Y);
    ASSERT_NE(graph.SelectedMarker, nullptr);
    ASSERT_EQ(graph.SelectedMarker->getID(), 1007);
    // The hover has selected the marker; with the middle button held, mouse moves now drag it.
    graph.PostMouseButton(GraphMouseButton::Middle, true, at.X, at.Y);

    // Along face 0 first: the marker follows the mouse on z = 0.
    const core::position2di inside = ScreenOf(core::vector3df(700, 400, 0));
    graph.PostMouseMove(inside.X, inside.Y);
    core::vector3df p = graph.SelectedMarker->getPosition();
    // The mouse position is a whole pixel, so the point on the face is met only to within 2 mm.
    EXPECT_NEAR(p.X, 700, 2);
    EXPECT_NEAR(p.Y, 400, 2);
    EXPECT_EQ(p.Z, 0);
    EXPECT_NEAR(sensors[1].x, 700, 2);

    // Back to the edge, then past it: within 30 mm of x = X it jumps onto face 1.
    const core::position2di edge = ScreenOf(core::vector3df(989, 500, 0));
    graph.PostMouseMove(edge.X, edge.Y);
    const core::position2di beyond = ScreenOf(core::vector3df(1150, 500, 0));
    EXPECT_TRUE(graph.PostMouseMove(beyond.X, beyond.Y));
    p = graph.SelectedMarker->getPosition();
    // 989 is 1000 less the inset of 11, half the marker size of 23 cut to a whole number. On face
    // 1 x stays there and the marker moves on in z.
    EXPECT_EQ(p.X, 989.f);
    EXPECT_GT(p.Z, 0.f);
    EXPECT_EQ(sensors[1].x, 989.0);
    EXPECT_EQ(sensors[1].z, static_cast<double>(p.Z));
    EXPECT_EQ(sensors[0].x, 500.0); // other sensors untouched

    // Face-to-face: having reached face 1, it stays on it while the mouse moves on.
    const core::position2di further = ScreenOf(core::vector3df(1200, 600, 0));
    graph.PostMouseMove(further.X, further.Y);
    EXPECT_EQ(graph.SelectedMarker->getPosition().X, 989.f);
    EXPECT_NE(graph.GuiText(100).find(L"X:989.0 mm"), std::wstring::npos);
}

// The events are slots of one batch; the mouse over one reads its cell's position.
template <class Graph>
std::wstring ReadoutOverEvent(const core::vector3df& event)
{
    Graph graph;
    // EXPECT and not ASSERT, which needs a function returning void.
    EXPECT_TRUE(graph.AttachNull());
    graph.SetSize(1000, 1000, 1000);
    graph.BuildScene();
    graph.SetupCamera();
    graph.AddEvent(event.X, event.Y, event.Z);
    graph.RenderFrame();
    const core::position2di at = graph.ScreenOf(event);
    graph.PostMouseMove(at.X, at.Y);
    EXPECT_EQ(graph.SelectedMarker, nullptr);
    return graph.GuiText(100);
}

TEST_F(GraphCore, HoveringALocatedEventReadsItsPosition)
{
    // Multiples of 20 mm keep their value when binned into cells, so the text equals the event's
    // position.
    EXPECT_EQ(ReadoutOverEvent<CubeGraph>({500, 500, 0}), L"X:500.0 mm, Y:500.0 mm, Z:0.0 mm");
    // The cylinder's camera looks down -y at the shell; the event sits on its near side.
    EXPECT_EQ(ReadoutOverEvent<CylinderGraph>({0, 500, 500}), L"X:0.0 mm, Y:500.0 mm, Z:500.0 mm");
}

TEST(BoxFaces, InsetBoundsAndClamping)
{
    CubeGraph graph;
    graph.SetSize(1000, 1000, 1000); // marker 23, inset 11
    EXPECT_TRUE(IsOnBoxFace(graph, 0, {300, 300, 0}));
    EXPECT_TRUE(IsOnBoxFace(graph, 1, {989, 300, 300}));
    EXPECT_FALSE(IsOnBoxFace(graph, 1, {989, 300, 0})); // on the edge with face 0
    EXPECT_TRUE(IsOnBoxFace(graph, 4, {300, 11, 300}));
    // 10.6 and 989.4 are within half a millimetre of the bounds 11 and 989, while the 10.4 below
    // is not.
    EXPECT_FALSE(IsOutsideBoxFace(graph, 0, {10.6, 989.4, 0}));
    EXPECT_TRUE(IsOutsideBoxFace(graph, 0, {10.4, 500, 0}));
    // A face number that the box does not have has no outside.
    EXPECT_FALSE(IsOutsideBoxFace(graph, 9, {-100, -100, -100}));
    GraphPoint p{1200, -50, 700};
    // Face 2 is the plane z = 1000, set without an inset; x and y are brought to the bounds 989
    // and 11.
    ClampToBoxFace(graph, 2, p);
    EXPECT_EQ(p.X, 989);
    EXPECT_EQ(p.Y, 11);
    EXPECT_EQ(p.Z, 1000);
    p = {300, 300, 400};
    ClampToBoxFace(graph, 5, p);
    EXPECT_EQ(p.Y, 11); // the side follows the point, not the face number
}

} // namespace
