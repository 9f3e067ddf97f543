// The main frame built from a saved layout offscreen, up to its painted window: an empty layout
// (the baseline) and one holding two 3D location views beside a hit list; the goal is the 3D
// layout at most 1.5 times the empty one. The 3D views draw their first frames when their
// polls ask, after the window is up; the last benchmark adds those frames.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <tinyxml.h>

#include "App/MainFrame.h"
#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "LocationView/LocationView.h"
#include "support/SavedLayouts.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"

namespace {

std::unique_ptr<CMainFrame> PaintedFrame(TiXmlDocument& layout, bool firstFrames)
{
    auto frame = std::make_unique<CMainFrame>();
    if (frame->OnCreate() != 0)
        return nullptr;
    frame->LoadLayout(layout.RootElement());
    frame->setGeometry(0, 0, 1280, 1024);
    frame->show();
    QApplication::processEvents();
    frame->repaint();
    if (firstFrames)
        for (CKEMLocationView_Cube* view : frame->findChildren<CKEMLocationView_Cube*>())
            view->GraphWidget()->RenderNow();
    return frame;
}

void BuildAndPaint(benchmark::State& state, const char* layout, bool firstFrames)
{
    TiXmlDocument document;
    document.Parse(layout);
    for (auto _ : state) {
        std::unique_ptr<CMainFrame> frame = PaintedFrame(document, firstFrames);
        if (!frame) {
            state.SkipWithError("the frame was not created");
            return;
        }
        state.PauseTiming();
        frame.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_BaselineEmptyLayout(benchmark::State& state)
{
    BuildAndPaint(state, tarq_test::kEmptyLayout, false);
}

void BM_LayoutWithTwo3DViewsAndHitList(benchmark::State& state)
{
    BuildAndPaint(state, tarq_test::kLayoutWithTwo3DViews, false);
}

void BM_LayoutWithTwo3DViewsAndTheirFirstFrames(benchmark::State& state)
{
    BuildAndPaint(state, tarq_test::kLayoutWithTwo3DViews, true);
}

} // namespace

BENCHMARK(BM_BaselineEmptyLayout)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LayoutWithTwo3DViewsAndHitList)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_LayoutWithTwo3DViewsAndTheirFirstFrames)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A program folder of its own, with the build's media (font and textures) in it.
    tarq_test::TempFolder home("tarq_startup_bench");
    std::error_code ec;
    std::filesystem::create_directory_symlink(std::filesystem::path(TARQ_BIN_DIR) / "media", home.Path() / "media", ec);
    setenv("TARQ_HOME", home.Path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
    QApplication app(argc, argv);
    ui::ScopedUiDispatcher dispatcher;
    g_LanguageIndex.store(0);
    g_SystemConfig.LangID = 4;
    IniCache::Load((home.Path() / "Config.Ini").string());
    BuildParamNameTable();
    RegisterLocationViewClasses();
    RegisterParamViewClasses();
    {
        // What the process does once (fonts, icons, the engine's libraries) is paid before
        // either layout is timed, whichever runs first.
        TiXmlDocument warmUp;
        warmUp.Parse(tarq_test::kLayoutWithTwo3DViews);
        PaintedFrame(warmUp, true).reset();
        QApplication::processEvents();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
