// The plate with three columns of rising colour and the tank floor in a real window, drawn by
// the software renderer and by OpenGL, saved for a person to look at.
#include "BuildProgramFolder.h"
#include "support/Screenshots.h"

#include "Graph3D/Widget/LocationGraphWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <memory>
#include <mutex>

namespace {

// Draws the plate or the tank floor in a real widget, grabs the X screen into an image file and
// counts pixels in it. Each FloorShot picks the graph type, the renderer and the file name for one
// run of the test. The run attaches the graph to the exposed window, sets the size, builds scene,
// camera and sensors, adds the columns and then tilts the view, because the pixel check needs the
// columns seen from the side.
struct FloorShot {
    const char* file;
    bool tank;
    CLocationGraphWidget::Renderer renderer;
};

class FloorScreenshots : public ::testing::TestWithParam<FloorShot> {
protected:
    void SetUp() override { graph3d_test::UseBuildProgramFolder(); }
};

// Columns of 1, 3 and 12 events: colour indexes 1, 2 and 3 of the ramp, rising heights.
void AddColumns(CKEMLocationGraphDraw_Plane& graph, const float at[3][2])
{
    // Held over the adding and the update together, so no other holder of the lock meets columns
    // whose counts have changed but whose heights have not.
    std::lock_guard<CMyCriticalSection> hold(graph.Lock);
    // The colour index is floor(log2(count + 1)), so 2, 4 and 13 give 1, 2 and 3.
    const int counts[3] = {1, 3, 12};
    for (int k = 0; k < 3; ++k)
        for (int n = 0; n < counts[k]; ++n)
            graph.AddEvent(at[k][0], at[k][1], 0.f);
    // Until this update new columns are green cubes of the cell width, and the ramp colours would
    // be missing.
    graph.UpdateColumnsToCountScale();
}

TEST_P(FloorScreenshots, FloorWithSensorsAndColumns)
{
    const FloorShot shot = GetParam();
    std::unique_ptr<CKEMLocationGraphDraw_Plane> graph;
    if (shot.tank) {
        graph = std::make_unique<CKEMLocationGraphDraw_TankFloor>();
        graph->SetTitle("罐底定位图");
    } else {
        graph = std::make_unique<CKEMLocationGraphDraw_Plane>();
        graph->SetTitle("平面定位图");
    }
    graph->SetColumnMode(1);
    // Entries left zero get no marker. The graph keeps using this array after SetSensors, so it
    // must outlive the drawing.
    SensorPlacement sensors[kMaxSensorPlacements] = {};
    CLocationGraphWidget widget(*graph);
    widget.resize(800, 600);
    // The grab covers the whole screen and the check reads its top left 800 x 600 pixels, so the
    // widget must lie there.
    widget.move(0, 0);
    widget.setWindowTitle("Graph3D");
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    ASSERT_TRUE(widget.AttachGraph(shot.renderer));
    // Automatic may settle on another driver, whose picture must not be saved under an OpenGL
    // name.
    if (shot.renderer == CLocationGraphWidget::Renderer::Automatic &&
        widget.Driver() != GraphWindow::Driver::OpenGL)
        GTEST_SKIP() << "no OpenGL on this X server";

    if (shot.tank) {
        graph->SetSize(1500, 1500, 1000);
        for (int i = 0; i < 5; ++i) {
            const double a = 2 * 3.14159265358979 * i / 5;
            sensors[i] = {500 * std::cos(a), 500 * std::sin(a), 0, i + 1};
        }
    } else {
        graph->SetSize(1000, 1000, 1414);
        const double grid[12][2] = {{0, 0},   {333, 0},    {666, 0},    {166, 333}, {500, 333},  {833, 333},
                                    {0, 666}, {333, 666}, {666, 666}, {166, 1000}, {500, 1000}, {833, 1000}};
        for (int i = 0; i < 12; ++i)
            sensors[i] = {grid[i][0], grid[i][1], 0, i + 1};
    }
    graph->BuildScene();
    graph->SetupCamera();
    graph->SetSensors(sensors);
    // The plate counts from a corner, 0 to 1000, while the tank floor is centred on 0 and so takes
    // negative coordinates.
    const float plate[3][2] = {{250, 250}, {500, 600}, {750, 400}};
    const float floor[3][2] = {{-250, -100}, {0, 150}, {200, -200}};
    AddColumns(*graph, shot.tank ? floor : plate);
    // Tilted by a drag with the left button, as a person would, so the columns stand out.
    widget.RenderNow();
    graph->PostMouseButton(GraphMouseButton::Left, true, 400, 300);
    widget.RenderNow();
    for (int y = 290; y >= 240; y -= 10) {
        graph->PostMouseMove(400, y);
        widget.RenderNow();
    }
    graph->PostMouseButton(GraphMouseButton::Left, false, 400, 240);
    // The grab reads the screen, not the widget, so the last frame needs time to get there.
    for (int i = 0; i < 3; ++i) {
        widget.RenderNow();
        QTest::qWait(50);
    }
    QApplication::processEvents();
    widget.RenderNow();

    const QString path = tarq_test::ArtifactPath(QString::fromUtf8(shot.file));
    ASSERT_EQ(QProcess::execute("import", {"-window", "root", path}), 0);
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    // The three column colours (yellow, orange, red) each show, as does the grey background. The
    // columns are needles a cell wide (0.9 % of the plate), so a few pixels each.
    const QColor ramp[3] = {QColor(0xD6, 0xC5, 0x00), QColor(0xFB, 0x89, 0x0F), QColor(0xDF, 0x2D, 0x00)};
    int found[3] = {0, 0, 0}, background = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const QColor c = image.pixelColor(x, y);
            background += c == QColor(192, 192, 192);
            // The nearest two ramp colours, yellow and orange, differ by 37 + 60 + 15 = 112, so
            // with a limit of 40 no pixel counts for two columns.
            for (int k = 0; k < 3; ++k)
                found[k] += std::abs(c.red() - ramp[k].red()) + std::abs(c.green() - ramp[k].green()) +
                                std::abs(c.blue() - ramp[k].blue()) < 40;
        }
    EXPECT_GT(background, 800 * 600 / 20) << shot.file;
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(found[k], 0) << shot.file << " colour " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Graph3D, FloorScreenshots,
    ::testing::Values(FloorShot{"graph3d_plate_software.png", false, CLocationGraphWidget::Renderer::Software},
                      FloorShot{"graph3d_plate_opengl.png", false, CLocationGraphWidget::Renderer::Automatic},
                      FloorShot{"graph3d_tankfloor_software.png", true, CLocationGraphWidget::Renderer::Software},
                      FloorShot{"graph3d_tankfloor_opengl.png", true, CLocationGraphWidget::Renderer::Automatic}),
    [](const ::testing::TestParamInfo<FloorShot>& info) {
        std::string name = info.param.file;
        // Cuts the 8 characters of "graph3d_" and the 4 of ".png", whose dot a test name may not
        // hold: "graph3d_plate_software.png" gives "plate_software".
        return name.substr(8, name.size() - 12);
    });

} // namespace
