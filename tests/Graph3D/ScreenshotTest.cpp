// The cube and cylinder graphs in a real window, drawn by the software renderer and by OpenGL,
// saved for a person to look at.
#include "BuildProgramFolder.h"
#include "SceneFixtures.h"

#include "Graph3D/Widget/LocationGraphWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace graph3d_test;

namespace {

class QtApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "Graph3D_xvfb";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new QtApp);

struct Shot {
    const char* file;
    bool cylinder;
    CLocationGraphWidget::Renderer renderer;
};

class Screenshots : public ::testing::TestWithParam<Shot> {
protected:
    void SetUp() override { UseBuildProgramFolder(); }
};

// Builds the scene as a view does, shows it and saves the screen.
TEST_P(Screenshots, GraphWithSensorsAndEvents)
{
    const Shot shot = GetParam();
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    const QDir dir(QString::fromLocal8Bit(artifacts));
    ASSERT_TRUE(QDir().mkpath(dir.path()));

    std::unique_ptr<CKEMLocationGraphDraw> graph;
    SensorPlacement sensors[kMaxSensorPlacements];
    if (shot.cylinder) {
        auto cylinder = std::make_unique<CKEMLocationGraphDraw_Cylinder>();
        cylinder->SetTitle("柱面定位图");
        cylinder->Model = 3;
        graph = std::move(cylinder);
    } else {
        graph = std::make_unique<CKEMLocationGraphDraw_Cube>();
        graph->SetTitle("立方体定位图");
    }
    CLocationGraphWidget widget(*graph);
    widget.resize(800, 600);
    widget.move(0, 0);
    widget.setWindowTitle("Graph3D");
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(widget.AttachGraph(shot.renderer));
    if (shot.renderer == CLocationGraphWidget::Renderer::Automatic &&
        widget.Driver() != GraphWindow::Driver::OpenGL)
        GTEST_SKIP() << "no OpenGL on this X server";

    if (shot.cylinder) {
        graph->SetSize(1000, 3000, 3000);
        graph->BuildScene();
        graph->SetupCamera();
        CylinderSensors(sensors, 500, 3000);
        graph->SetSensors(sensors);
        AddSurfaceClusters(*graph, 500, 3000);
    } else {
        graph->SetSize(1000, 1000, 1000);
        graph->BuildScene();
        graph->SetupCamera();
        CubeSensors(sensors);
        graph->SetSensors(sensors);
        AddClusters(*graph, 500, 500, 500, 30);
    }
    for (int i = 0; i < 3; ++i) {
        widget.RenderNow();
        QTest::qWait(50);
    }
    QApplication::processEvents();
    widget.RenderNow();

    const QString path = dir.filePath(QString::fromUtf8(shot.file));
    ASSERT_EQ(QProcess::execute("import", {"-window", "root", path}), 0);
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    // Not blank: the grey background, the body, coloured event cells and the dark title.
    int background = 0, coloured = 0, titleInk = 0;
    for (int y = 0; y < 600; y += 2)
        for (int x = 0; x < 800; x += 2) {
            const QColor c = image.pixelColor(x, y);
            background += c == QColor(192, 192, 192);
            coloured += c.saturation() > 120 && c.value() > 60;
            if (y >= 10 && y < 30 && x >= 10 && x < 200)
                titleInk += c.value() < 64;
        }
    EXPECT_GT(background, 800 * 600 / 4 / 20) << shot.file;
    EXPECT_GT(coloured, 20) << shot.file;
    EXPECT_GT(titleInk, 10) << shot.file;
}

INSTANTIATE_TEST_SUITE_P(
    Graph3D, Screenshots,
    ::testing::Values(Shot{"graph3d_cube_software.png", false, CLocationGraphWidget::Renderer::Software},
                      Shot{"graph3d_cube_opengl.png", false, CLocationGraphWidget::Renderer::Automatic},
                      Shot{"graph3d_cylinder_software.png", true, CLocationGraphWidget::Renderer::Software},
                      Shot{"graph3d_cylinder_opengl.png", true, CLocationGraphWidget::Renderer::Automatic}),
    [](const ::testing::TestParamInfo<Shot>& info) {
        std::string name = info.param.file;
        name = name.substr(8, name.size() - 12);
        return name;
    });

} // namespace
