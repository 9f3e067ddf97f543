// The event batch on the software renderer: cells that cannot show are not drawn, and
// leaving them out changes no pixel.
#include "GraphTestSupport.h"

#include "Graph3D/Engine/GraphInternals.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace irr;
using namespace graph3d_test;

namespace {

class EventBatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseBuildProgramFolder();
        GraphWindow window;
        window.driver = GraphWindow::Driver::Software;
        ASSERT_TRUE(graph.AttachToWindow(window));
        graph.SetSize(1000, 1000, 1000);
        graph.BuildScene();
        graph.SetupCamera();
        camera = graph.Camera();
        ASSERT_NE(camera, nullptr);
    }
    void Add(float x, float y, float z)
    {
        graph.Lock.Lock();
        graph.AddEvent(x, y, z);
        graph.Lock.Unlock();
    }
    void Look(const core::vector3df& from, const core::vector3df& at)
    {
        camera->setPosition(from);
        camera->setTarget(at);
    }
    std::vector<uint32_t> Frame()
    {
        graph.RenderFrame();
        std::vector<uint32_t> pixels;
        int32_t width = 0, height = 0;
        EXPECT_TRUE(graph.CopyFrame(pixels, width, height));
        return pixels;
    }

    CubeGraph graph;
    scene::ICameraSceneNode* camera = nullptr;
};

TEST_F(EventBatch, LeavingOutHiddenCellsChangesNoPixel)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> anywhere(0.f, 1000.f);
    for (int i = 0; i < 20000; ++i)
        Add(anywhere(random), anywhere(random), anywhere(random));
    // Cells on the grid lie in common planes seen along an axis: equal depths.
    for (float x = 10; x < 1000; x += 60)
        for (float y = 10; y < 1000; y += 60)
            for (float z = 10; z < 1000; z += 60)
                Add(x, y, z);
    CEventBatchSceneNode* batch = graph.EventBatch();

    const struct {
        core::vector3df from, at;
    } views[] = {
        {{500, 500, -1237}, {500, 500, 500}},  // as placed
        {{-900, 1800, -700}, {500, 500, 500}}, // from a corner
        {{2500, 500, 500}, {500, 500, 500}},   // along an axis
        {{500, 500, 200}, {480, 530, 900}},    // inside: cells behind and beside the camera
    };
    for (const auto& view : views) {
        Look(view.from, view.at);
        batch->SetHiddenSlotsDropped(true);
        const std::vector<uint32_t> culled = Frame();
        EXPECT_LT(batch->GetDrawnSlotCount(), batch->GetSlotCount() * 9 / 10) << view.from.X;
        batch->SetHiddenSlotsDropped(false);
        const std::vector<uint32_t> all = Frame();
        ASSERT_EQ(batch->GetDrawnSlotCount(), batch->GetSlotCount());
        size_t differ = 0;
        for (size_t i = 0; i < all.size(); ++i)
            differ += all[i] != culled[i];
        EXPECT_EQ(differ, 0u) << view.from.X << "," << view.from.Y << "," << view.from.Z;
    }
}

TEST_F(EventBatch, HiddenCellShowsOnceTheCameraMovesAside)
{
    Look({500, 500, -200}, {500, 500, 500});
    Add(500, 500, 0);
    Add(500, 500, 400); // right behind the first
    CEventBatchSceneNode* batch = graph.EventBatch();
    graph.RenderFrame();
    EXPECT_TRUE(batch->IsSlotDrawn(0));
    EXPECT_FALSE(batch->IsSlotDrawn(1));

    // Added after the view was sorted out: drawn until the many new slots are sorted out.
    Add(500, 500, 200);
    EXPECT_TRUE(batch->IsSlotDrawn(2));
    graph.RenderFrame();
    EXPECT_FALSE(batch->IsSlotDrawn(2));

    Look({1500, 500, 200}, {500, 500, 200});
    graph.RenderFrame();
    for (u32 slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(batch->IsSlotDrawn(slot)) << slot;

    Look({500, 500, -200}, {500, 500, 500});
    graph.RenderFrame();
    EXPECT_TRUE(batch->IsSlotDrawn(0));
    EXPECT_FALSE(batch->IsSlotDrawn(1));
    EXPECT_FALSE(batch->IsSlotDrawn(2));
}

} // namespace
