// A saved layout with two 3D location views and a hit list, restored into the frame on a real
// X screen: every 3D view shows its scene, in both languages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include <tinyxml.h>

#include "App/MainFrame.h"
#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "LocationView/LocationView.h"
#include "support/SavedLayouts.h"
#include "support/Screenshots.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"

#include "support/XErrors.h"

namespace {

namespace fs = std::filesystem;

class LayoutShot : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* bin = std::getenv("TARQ_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        // The graphs read their font and textures from the program folder.
        fs::create_directory_symlink(fs::path(bin) / "media", m_home.Path() / "media");
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        IniCache::Load((m_home.Path() / "Config.Ini").string());
        RegisterLocationViewClasses();
        RegisterParamViewClasses();
    }
    void TearDown() override
    {
        g_SystemConfig.LangID = 4;
        ::unsetenv("TARQ_HOME");
    }

    // The frame with the layout of two 3D views restored, shown on the screen.
    static void ShowFrameWithTwo3DViews(std::unique_ptr<CMainFrame>& frame)
    {
        frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(frame->OnCreate(), 0);
        TiXmlDocument layout;
        layout.Parse(tarq_test::kLayoutWithTwo3DViews);
        ASSERT_EQ(frame->LoadLayout(layout.RootElement()), 1);
        frame->setGeometry(0, 0, 1280, 1024);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
};

TEST_F(LayoutShot, BothRestored3DViewsShowTheirScenes)
{
    tarq_test::InBothLanguages([](const QString& language) {
        g_SystemConfig.LangID = language == QLatin1String("en") ? 9 : 4;
        BuildParamNameTable();
        std::unique_ptr<CMainFrame> frame;
        ShowFrameWithTwo3DViews(frame);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        QList<CLocationGraphWidget*> graphs;
        for (CKEMLocationView_Cube* view : frame->findChildren<CKEMLocationView_Cube*>())
            graphs.append(view->GraphWidget());
        ASSERT_EQ(graphs.size(), 2);
        // What the views' polls ask for, a few frames each.
        for (int i = 0; i < 3; ++i) {
            for (CLocationGraphWidget* graph : graphs) {
                ASSERT_TRUE(graph->IsAttached());
                graph->RenderNow();
            }
            QTest::qWait(30);
        }
        const QString path = tarq_test::ArtifactPath("layout_two_3d_views_" + language + ".png");
        ASSERT_EQ(QProcess::execute("import", {"-window", "root", path}), 0);
        const QImage shot(path);
        ASSERT_FALSE(shot.isNull());
        for (CLocationGraphWidget* graph : graphs) {
            const QRect area(graph->mapToGlobal(QPoint(0, 0)), graph->size());
            const std::string where = language.toStdString() + " view at " + std::to_string(area.x());
            ASSERT_TRUE(shot.rect().contains(area)) << where;
            std::map<QRgb, int> colours;
            int black = 0, pixels = 0;
            for (int y = area.top(); y <= area.bottom(); y += 2)
                for (int x = area.left(); x <= area.right(); x += 2) {
                    const QColor c = shot.pixelColor(x, y);
                    ++colours[c.rgb()];
                    black += c.value() < 16;
                    ++pixels;
                }
            int commonest = 0;
            for (const auto& [rgb, count] : colours)
                commonest = std::max(commonest, count);
            EXPECT_LT(black, pixels / 4) << where;
            EXPECT_LT(commonest, pixels * 9 / 10) << where << ": nearly one colour";
        }
    });
}

// Closing the window destroys every native window in it, the ones the 3D views' devices
// draw into among them: the views must let their devices go before. Made current on a
// window that was gone, the GL read no size for it, and the program hung or corrupted its
// heap on the way out.
TEST_F(LayoutShot, ClosingTheFrameLetsTheGraphsGoWhileTheirWindowsExist)
{
    QApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<CMainFrame> frame;
    ShowFrameWithTwo3DViews(frame);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (CKEMLocationView_Cube* view : frame->findChildren<CKEMLocationView_Cube*>()) {
        ASSERT_TRUE(view->GraphWidget()->IsAttached());
        view->GraphWidget()->RenderNow();
    }

    const tarq_test::XErrorCount xErrors;
    ASSERT_TRUE(frame->close());
    QApplication::processEvents();
    frame.reset();
    QApplication::processEvents();
    EXPECT_EQ(xErrors.Errors(), 0);
    QApplication::setQuitOnLastWindowClosed(true);
}

} // namespace
