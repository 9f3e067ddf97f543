// The cube view with located events, and the location-node list, in real windows.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>

#include <cstdlib>
#include <filesystem>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"
#include "LocationShots.h"
#include "LocationViewSupport.h"
#include "UiKit/Res.h"

using namespace locview_test;
using tarq_test::RecordingSession;

namespace {

// The view and the list as a person sees them, in Chinese and in English.
void ShootCubeViewAndNodeList(const char* viewFile, const char* listFile)
{
    // The events take the six sources in turn, so 120 events give 20 at each place, all inside the
    // 1000 mm box.
    const std::vector<Source> sources = {{300, 400, 550}, {700, 250, 650}, {500, 500, 500}, {420, 380, 300},
                                         {150, 800, 200}, {850, 850, 850}};
    RecordingSession session(KnownSourcesShape(120, sources));
    ASSERT_TRUE(session.Ready());
    // The frame registers itself as the view frame, so it has to exist before ShowLocationNodes.
    // Declared ahead of the view, it also outlives it.
    ListFrame frame;
    CKEMLocationView_Cube view(session);
    view.resize(800, 600);
    view.move(0, 0);
    view.setWindowTitle(QStringLiteral("LocationView"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.SetUpLocation();
    auto settings = CubeSettings();
    ASSERT_EQ(view.LoadSettings(settings.get()), 1);
    // 120 events of eight hits make 960. Sampling is reported as stopped, without which the last
    // event would not close and the count would stay short of 120.
    session.SetDriver(true, 0, 960);
    view.ShowLocationNodes(ui::str(271));
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == 120; }, [&] { view.PollStep(); }));
    ASSERT_TRUE(PollUntil([&] { return frame.dialog.Model().rowCount() == 120; }, [&] { frame.dialog.DrainQueue(); }));
    for (int i = 0; i < 3; ++i) {
        view.GraphWidget()->RenderNow();
        QTest::qWait(50);
    }
    // The plain colour is the 192 grey from CubeSettings. ShotInk looks at every second pixel both
    // ways, and a failed capture gives -1, which fails here too.
    EXPECT_GT(ShotInk(view, viewFile, QColor(192, 192, 192)), 500);

    frame.dialog.resize(360, 400);
    // The shot is cut out of the screen, so the list stands to the right of the 800 pixel wide
    // view.
    frame.dialog.move(820, 0);
    frame.dialog.setWindowTitle(ui::str(271));
    frame.dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame.dialog));
    QTest::qWait(100);
    EXPECT_GT(ShotInk(frame.dialog, listFile, frame.dialog.palette().color(QPalette::Base)), 200);
}

TEST(LocationViewShots, CubeViewWithEventsAndNodeListInBothLanguages)
{
    // With the variable empty, the pictures would land in the working directory.
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    const int savedLanguage = g_LanguageIndex;
    g_LanguageIndex = 0;
    ShootCubeViewAndNodeList("locationview_cube_zh.png", "locationview_nodes_zh.png");
    const char* bin = std::getenv("TARQ_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // Loaded for the English pass only, and unloaded before the saved language returns.
    ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
    g_LanguageIndex = 1;
    ShootCubeViewAndNodeList("locationview_cube_en.png", "locationview_nodes_en.png");
    UnloadResourceLibrary();
    g_LanguageIndex = savedLanguage;
}

} // namespace
