// The cube and cylinder graphs in a real window, drawn by the software renderer and by OpenGL,
// saved for a person to look at.
#include "BuildProgramFolder.h"
#include "SceneFixtures.h"
#include "support/Screenshots.h"

#include "Graph3D/Widget/LocationGraphWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <memory>
#include <vector>

#include "support/XErrors.h"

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

std::unique_ptr<CKEMLocationGraphDraw> MakeGraph(bool cylinder)
{
    if (!cylinder) {
        auto cube = std::make_unique<CKEMLocationGraphDraw_Cube>();
        cube->SetTitle("立方体定位图");
        return cube;
    }
    auto graph = std::make_unique<CKEMLocationGraphDraw_Cylinder>();
    graph->SetTitle("柱面定位图");
    graph->Model = 3;
    return graph;
}

// The scene as a view builds it, with sensors and events.
void BuildScene(CKEMLocationGraphDraw& graph, bool cylinder, SensorPlacement* sensors)
{
    if (cylinder) {
        graph.SetSize(1000, 3000, 3000);
        graph.BuildScene();
        graph.SetupCamera();
        CylinderSensors(sensors, 500, 3000);
        graph.SetSensors(sensors);
        AddSurfaceClusters(graph, 500, 3000);
    } else {
        graph.SetSize(1000, 1000, 1000);
        graph.BuildScene();
        graph.SetupCamera();
        CubeSensors(sensors);
        graph.SetSensors(sensors);
        AddClusters(graph, 500, 500, 500, 30);
    }
}

// The screen area of a widget as the X server shows it.
QImage ShootArea(const QWidget& widget, const char* file)
{
    const QString path = tarq_test::ArtifactPath(QString::fromUtf8(file));
    const QPoint at = widget.mapToGlobal(QPoint(0, 0));
    const QString crop = QStringLiteral("%1x%2+%3+%4").arg(widget.width()).arg(widget.height()).arg(at.x()).arg(at.y());
    if (QProcess::execute("import", {"-window", "root", "-crop", crop, path}) != 0)
        return QImage();
    return QImage(path);
}

// Builds the scene as a view does, shows it and saves the screen.
TEST_P(Screenshots, GraphWithSensorsAndEvents)
{
    const Shot shot = GetParam();
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    const QDir dir(QString::fromLocal8Bit(artifacts));
    ASSERT_TRUE(QDir().mkpath(dir.path()));

    std::unique_ptr<CKEMLocationGraphDraw> graph = MakeGraph(shot.cylinder);
    SensorPlacement sensors[kMaxSensorPlacements];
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

    BuildScene(*graph, shot.cylinder, sensors);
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

// The pixels that differ between two pictures of the same size.
int CountDiffering(const QImage& a, const QImage& b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Each OpenGL device has a context of its own. The engine's calls of a graph whose context
// was not current went to the other device's: its window kept an old picture (or none,
// black), and its calls upset the texture and state caches of the other device.
TEST(OpenGLGraphs, TwoGraphsDrawTheirOwnScenesInTurn)
{
    UseBuildProgramFolder();
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    std::unique_ptr<CKEMLocationGraphDraw> cube = MakeGraph(false);
    std::unique_ptr<CKEMLocationGraphDraw> cylinder = MakeGraph(true);
    SensorPlacement cubeSensors[kMaxSensorPlacements];
    SensorPlacement cylinderSensors[kMaxSensorPlacements];
    CLocationGraphWidget first(*cube);
    CLocationGraphWidget second(*cylinder);
    first.setGeometry(0, 0, 480, 360);
    second.setGeometry(520, 0, 480, 360);
    for (QWidget* w : {static_cast<QWidget*>(&first), static_cast<QWidget*>(&second)}) {
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    const auto draw = [](CLocationGraphWidget& widget) {
        for (int i = 0; i < 3; ++i) {
            widget.RenderNow();
            QTest::qWait(30);
        }
    };
    ASSERT_TRUE(first.AttachGraph());
    if (first.Driver() != GraphWindow::Driver::OpenGL)
        GTEST_SKIP() << "no OpenGL on this X server";
    BuildScene(*cube, false, cubeSensors);
    draw(first);
    // The second device is current once it is made.
    ASSERT_TRUE(second.AttachGraph());
    ASSERT_EQ(second.Driver(), GraphWindow::Driver::OpenGL);
    BuildScene(*cylinder, true, cylinderSensors);
    draw(second);
    const QImage alone = ShootArea(second, "graph3d_cylinder_opengl_alone.png");
    ASSERT_FALSE(alone.isNull());

    // Both draw in turn, as during acquisition; the first one's scene changed meanwhile.
    cube->SetBackground(255, 255, 255);
    for (int i = 0; i < 3; ++i) {
        draw(first);
        draw(second);
    }
    const QImage firstShot = ShootArea(first, "graph3d_cube_opengl_beside.png");
    const QImage secondShot = ShootArea(second, "graph3d_cylinder_opengl_beside.png");
    ASSERT_EQ(secondShot.size(), alone.size());
    const int area = firstShot.width() * firstShot.height();
    EXPECT_GT(tarq_test::CountPixels(firstShot, qRgb(255, 255, 255)), area / 4) << "the first graph shows its new background";
    EXPECT_LT(tarq_test::CountPixels(firstShot, qRgb(192, 192, 192)), area / 100) << "and no longer the old one";
    EXPECT_LT(CountDiffering(alone, secondShot), area / 100) << "the second graph draws as it did alone";
}

// The process's open sockets: its connections to the X server among them.
int OpenSockets()
{
    int sockets = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        sockets += std::filesystem::read_symlink(fd.path(), ec).string().rfind("socket:", 0) == 0;
    }
    return sockets;
}

// Eight 3D views in one window, closed one by one while the others go on drawing, as when
// a group of views or the program closes. A graph's device and context must go with its
// widget: made current again on a window that is gone, the GL sized its buffers from a
// window it could not read (an X error), and the program hung or corrupted its heap. Each
// device's own connection to the X server closes with it.
TEST(OpenGLGraphs, ViewsClosedOneByOneTakeTheirDevicesAlong)
{
    UseBuildProgramFolder();
    const int socketsBefore = OpenSockets();
    struct View {
        std::unique_ptr<CKEMLocationGraphDraw> graph;
        QWidget* pane = nullptr;
        CLocationGraphWidget* widget = nullptr;
        SensorPlacement sensors[kMaxSensorPlacements];
    };
    QWidget window;
    window.setGeometry(0, 0, 1200, 900);
    std::vector<std::unique_ptr<View>> views;
    for (int i = 0; i < 8; ++i) {
        auto view = std::make_unique<View>();
        view->graph = MakeGraph(i % 2 == 1);
        view->pane = new QWidget(&window);
        view->pane->setGeometry(i % 3 * 400, i / 3 * 300, 390, 290);
        view->widget = new CLocationGraphWidget(*view->graph, view->pane);
        view->widget->setGeometry(0, 0, 390, 290);
        views.push_back(std::move(view));
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (size_t i = 0; i < views.size(); ++i) {
        View& view = *views[i];
        ASSERT_TRUE(view.widget->AttachGraph());
        if (view.widget->Driver() != GraphWindow::Driver::OpenGL)
            GTEST_SKIP() << "no OpenGL on this X server";
        BuildScene(*view.graph, i % 2 == 1, view.sensors);
        view.widget->RenderNow();
    }

    const tarq_test::XErrorCount xErrors;
    while (!views.empty()) {
        View& closed = *views.front();
        // The view's window goes, with the graph's widget in it; Qt's requests reach the
        // server before the graph object itself is deleted.
        delete closed.pane;
        QApplication::processEvents();
        EXPECT_EQ(closed.graph->GetDevice(), nullptr);
        closed.graph.reset();
        views.erase(views.begin());
        for (const std::unique_ptr<View>& open : views)
            open->widget->RenderNow();
    }
    QApplication::processEvents();
    EXPECT_EQ(xErrors.Errors(), 0);
    EXPECT_EQ(OpenSockets(), socketsBefore);
}

} // namespace
