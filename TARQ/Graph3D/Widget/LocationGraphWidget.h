#pragma once
// The widget a location view embeds to host its 3D graph: it gives the graph a device drawing
// into this widget, translates the widget's input into the graph's input, and shows frames.
#include "Graph3D/LocationGraphDraw.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <set>

// The Windows virtual-key code of a Qt key (the engine's key codes), 0 when it has none.
int VirtualKeyFromQt(int qtKey);

class CLocationGraphWidget : public QWidget {
public:
    enum class Renderer { Automatic, Software };

    // The graph must outlive the widget.
    CLocationGraphWidget(CKEMLocationGraphDraw& graph, QWidget* parent = nullptr);
    // Takes the graph's device along while the native window still exists.
    ~CLocationGraphWidget() override;

    // Creates the graph's device: OpenGL in this widget's own native window when Qt runs on
    // xcb (unless Software is asked for), else the software renderer whose frames this widget
    // paints. Falls back to the software renderer when OpenGL cannot be had.
    bool AttachGraph(Renderer renderer = Renderer::Automatic);
    GraphWindow::Driver Driver() const { return m_driver; }
    bool IsAttached() const { return m_attached; }

    // Draws a frame now (UI thread) and shows it.
    void RenderNow();
    // The scene changed (UI thread): a frame now when the widget can be seen, else at the
    // next show. An idle graph draws nothing.
    void ShowChange();
    // ShowChange once the events waiting now are handled: many inputs, one frame.
    void RequestFrame();
    // The last software frame as an image (null for OpenGL).
    QImage LastFrame() const { return m_frame; }

    QPaintEngine* paintEngine() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void PostButton(QMouseEvent* event, bool down);
    void FetchFrame();
    // A key or button held moves the camera on every frame: frames run while one is held.
    void Hold(int what);
    void Release(int what);

    CKEMLocationGraphDraw& m_graph;
    GraphWindow::Driver m_driver = GraphWindow::Driver::Null;
    bool m_attached = false;
    QImage m_frame;
    bool m_frameOwed = false;
    bool m_framePending = false;
    std::set<int> m_held; // engine key codes, and the buttons as kHeldButton + button
    QTimer m_heldFrames;
};
