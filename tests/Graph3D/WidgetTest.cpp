// The hosting widget offscreen: the software renderer's frames reach the widget, and Qt
// input reaches the graph as engine input.
#include "BuildProgramFolder.h"

#include "Graph3D/Widget/LocationGraphWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace graph3d_test;

namespace {

class QtApp : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "Graph3D_gui";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new QtApp);

TEST(GraphWidgetKeys, QtKeysBecomeVirtualKeyCodes)
{
    const struct { int qt, vk; } keys[] = {{Qt::Key_R, 0x52}, {Qt::Key_W, 0x57}, {Qt::Key_0, 0x30},
                                           {Qt::Key_Up, 0x26}, {Qt::Key_Left, 0x25}, {Qt::Key_F1, 0x70},
                                           {Qt::Key_Escape, 0x1B}, {Qt::Key_Shift, 0x10}, {Qt::Key_Eacute, 0}};
    for (const auto& k : keys)
        EXPECT_EQ(VirtualKeyFromQt(k.qt), k.vk) << k.qt;
}

// A cube graph that counts its camera resets.
class Counting : public CKEMLocationGraphDraw_Cube {
public:
    void ResetCamera() override
    {
        ++Resets;
        CKEMLocationGraphDraw_Cube::ResetCamera();
    }
    int Resets = 0;
};

// A 1000 mm cube scene in a 320 x 240 widget drawn by the software renderer.
class GraphWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseBuildProgramFolder();
        widget.resize(320, 240);
        ASSERT_TRUE(widget.AttachGraph());
        ASSERT_EQ(widget.Driver(), GraphWindow::Driver::Software);
        graph.SetSize(1000, 1000, 1000);
        graph.BuildScene();
        graph.SetupCamera();
    }

    Counting graph;
    CLocationGraphWidget widget{graph};
};

TEST_F(GraphWidget, OffscreenFramesAndInputReachTheGraph)
{
    widget.show();

    widget.RenderNow();
    const QImage frame = widget.LastFrame();
    ASSERT_EQ(frame.size(), QSize(320, 240));
    EXPECT_EQ(frame.pixel(319, 239), qRgb(192, 192, 192)); // background
    EXPECT_NE(frame.pixel(160, 120), qRgb(192, 192, 192)); // the box

    // The wheel zooms: one notch is 75 mm towards the box.
    std::vector<uint32_t> before;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(graph.CopyFrame(before, w, h));
    EXPECT_EQ(w * h, static_cast<int32_t>(before.size()));
    QWheelEvent wheel(QPointF(160, 120), QPointF(160, 120), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
    widget.RenderNow();
    EXPECT_NE(widget.LastFrame(), frame);

    QTest::keyPress(&widget, Qt::Key_R);
    QTest::keyRelease(&widget, Qt::Key_R);
    EXPECT_EQ(graph.Resets, 1);
    widget.RenderNow();
    EXPECT_EQ(widget.LastFrame(), frame); // back where it started

    // A resize reaches the device.
    widget.resize(200, 100);
    widget.RenderNow();
    EXPECT_EQ(widget.LastFrame().size(), QSize(200, 100));
    // And one larger than the window the device was made for (a view restored while its
    // frame was still small) draws whole frames too.
    widget.resize(1280, 960);
    widget.RenderNow();
    widget.RenderNow();
    EXPECT_EQ(widget.LastFrame().size(), QSize(1280, 960));
}

// A key held down repeats on X11 as release and press pairs: it stays down for the graph
// (and the camera it forwards keys to), and every repeated press still counts as a key event.
TEST_F(GraphWidget, HeldKeyStaysDownThroughItsRepeats)
{
    const auto send = [&](QEvent::Type type, int key, bool repeat) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&widget, &event);
    };

    send(QEvent::KeyPress, Qt::Key_W, false);
    send(QEvent::KeyRelease, Qt::Key_W, true);
    EXPECT_TRUE(graph.IsKeyDown(0x57));
    send(QEvent::KeyPress, Qt::Key_W, true);
    send(QEvent::KeyRelease, Qt::Key_W, false);
    EXPECT_FALSE(graph.IsKeyDown(0x57));

    send(QEvent::KeyPress, Qt::Key_R, false);
    send(QEvent::KeyRelease, Qt::Key_R, true);
    send(QEvent::KeyPress, Qt::Key_R, true);
    EXPECT_EQ(graph.Resets, 2);
    send(QEvent::KeyRelease, Qt::Key_R, false);
    EXPECT_FALSE(graph.IsKeyDown(0x52));
}

} // namespace
