// Located events added to the cube graph and frames drawn by the software renderer. Adding is
// measured against the bare cell bookkeeping (key and hash map, no scene); frames with
// 100,000 events against the same scene without events. "nodes/event" counts the scene
// nodes the events added.
#include <benchmark/benchmark.h>

#include <irrlicht/irrlicht.h>

#include "Graph3D/Engine/GraphInternals.h"
#include "Graph3D/LocationGraphDraw.h"
#include "Platform/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kEvents = 100000;

struct Point {
    float x, y, z;
};

// Clustered: ten sources in a 1000 mm box with 40 mm scatter, as located events gather.
// Uniform: spread over the whole box, the worst case (about half the events get a cell).
std::vector<Point> MakeEvents(bool uniform)
{
    std::mt19937 random(7);
    std::vector<Point> events;
    events.reserve(kEvents);
    std::uniform_real_distribution<float> anywhere(0.f, 1000.f);
    std::normal_distribution<float> scatter(0.f, 40.f);
    Point sources[10];
    for (Point& s : sources)
        s = {anywhere(random), anywhere(random), anywhere(random)};
    for (int i = 0; i < kEvents; ++i) {
        if (uniform) {
            events.push_back({anywhere(random), anywhere(random), anywhere(random)});
        } else {
            const Point& s = sources[i % 10];
            events.push_back({s.x + scatter(random), s.y + scatter(random), s.z + scatter(random)});
        }
    }
    return events;
}

const std::vector<Point>& Events(bool uniform)
{
    static const std::vector<Point> clustered = MakeEvents(false);
    static const std::vector<Point> spread = MakeEvents(true);
    return uniform ? spread : clustered;
}

class Scene {
public:
    Scene()
    {
        GraphWindow window;
        window.driver = GraphWindow::Driver::Software;
        attached = graph.AttachToWindow(window);
        graph.SetTitle("立方体定位图");
        graph.SetSize(1000, 1000, 1000);
        graph.BuildScene();
        graph.SetupCamera();
        const double at[4][3] = {{100, 100, 0}, {900, 100, 0}, {900, 900, 0}, {100, 900, 0}};
        for (int i = 0; i < 4; ++i)
            sensors[i] = {at[i][0], at[i][1], at[i][2], i + 1};
        graph.SetSensors(sensors);
    }
    void Add(const std::vector<Point>& events)
    {
        std::lock_guard<CMyCriticalSection> hold(graph.Lock);
        for (const Point& p : events)
            benchmark::DoNotOptimize(graph.AddEvent(p.x, p.y, p.z));
    }
    size_t NodeCount() { return CountNodes(graph.GetDevice()->getSceneManager()->getRootSceneNode()); }
    const CEventBatchSceneNode* Batch()
    {
        for (irr::scene::ISceneNode* child : graph.GetDevice()->getSceneManager()->getRootSceneNode()->getChildren())
            if (const auto* batch = dynamic_cast<const CEventBatchSceneNode*>(child))
                return batch;
        return nullptr;
    }

    CKEMLocationGraphDraw_Cube graph;
    SensorPlacement sensors[kMaxSensorPlacements];
    bool attached = false;

private:
    static size_t CountNodes(irr::scene::ISceneNode* node)
    {
        size_t n = 1;
        for (irr::scene::ISceneNode* child : node->getChildren())
            n += CountNodes(child);
        return n;
    }
};

void BM_CellBookkeepingOnly(benchmark::State& state)
{
    const std::vector<Point>& events = Events(state.range(0) != 0);
    CKEMLocationGraphDraw keys;
    for (auto _ : state) {
        std::unordered_map<uint64_t, int> cells;
        for (const Point& p : events)
            ++cells[keys.EncodeCellKey(p.x, p.y, p.z)];
        benchmark::DoNotOptimize(cells.size());
    }
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEvents,
                                                    benchmark::Counter::kIsRate);
}

void BM_AddEvents(benchmark::State& state)
{
    const std::vector<Point>& events = Events(state.range(0) != 0);
    size_t nodesAdded = 0, cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        if (!scene->attached) {
            state.SkipWithError("no software device");
            return;
        }
        const size_t before = scene->NodeCount();
        state.ResumeTiming();
        scene->Add(events);
        state.PauseTiming();
        nodesAdded = scene->NodeCount() - before;
        cells = static_cast<size_t>(scene->graph.GetEventsCount());
        scene.reset();
        state.ResumeTiming();
    }
    (void)cells;
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEvents,
                                                    benchmark::Counter::kIsRate);
    state.counters["nodes/event"] = static_cast<double>(nodesAdded) / kEvents;
}

// range(0): 0 empty scene, 1 clustered events, 2 uniform events, 3 uniform events with the
// camera turning a little before every frame (the cells are turned and sorted out anew).
void BM_RenderFrame(benchmark::State& state)
{
    Scene scene;
    if (!scene.attached) {
        state.SkipWithError("no software device");
        return;
    }
    if (state.range(0) > 0)
        scene.Add(Events(state.range(0) >= 2));
    scene.graph.RenderFrame(); // textures and glyphs are loaded on the first frame
    irr::scene::ICameraSceneNode* camera = scene.graph.GetDevice()->getSceneManager()->getActiveCamera();
    const bool turning = state.range(0) == 3 && camera != nullptr;
    const irr::core::vector3df centre(500, 500, 500);
    const irr::core::vector3df start = camera ? camera->getPosition() - centre : irr::core::vector3df();
    float angle = 0.f;
    for (auto _ : state) {
        if (turning) {
            angle += 0.5f;
            irr::core::vector3df offset = start;
            offset.rotateXZBy(angle);
            camera->setPosition(centre + offset);
            camera->setTarget(centre);
        }
        scene.graph.RenderFrame();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    if (const CEventBatchSceneNode* batch = scene.Batch()) {
        state.counters["cells"] = batch->GetSlotCount();
        state.counters["drawn"] = batch->GetDrawnSlotCount(); // in the last frame
    }
}

BENCHMARK(BM_CellBookkeepingOnly)->ArgName("uniform")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddEvents)->ArgName("uniform")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RenderFrame)->ArgName("events")->Arg(0)->Arg(1)->Arg(2)->Arg(3)
    ->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // The media files live in the program folder of the build, beside the programs in bin/.
    if (std::getenv("TARQ_HOME") == nullptr) {
        const std::filesystem::path bin = platform::ProgramFolder().parent_path() / "bin";
        if (std::filesystem::exists(bin / "media"))
            setenv("TARQ_HOME", bin.c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
