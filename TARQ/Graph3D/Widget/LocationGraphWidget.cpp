/*
 * Hosts a graph in a Qt widget: AttachGraph picks the renderer, the event handlers pass input to
 * the graph, and frames are drawn on demand. Input handlers post to the graph first and then call
 * RequestFrame, which merges waiting requests into one ShowChange. With OpenGL the engine draws
 * into the native window itself; with the software renderer each frame is copied into m_frame and
 * painted by paintEvent. While a key or button is in m_held, a timer keeps frames coming. A frame
 * due while the widget is hidden is remembered and drawn after the next show.
 */
#include "Graph3D/Widget/LocationGraphWidget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace {

// Lies above the key codes VirtualKeyFromQt returns, the highest being 0xBE, so keys and buttons
// share one set without clashing. The left button, for example, is held as 0x10001.
constexpr int kHeldButton = 0x10000;
// Frames while a key or button is held: the camera moves by the time between them.
constexpr int kHeldFrameMs = 40;

} // namespace

// Letters, digits and function keys are mapped by their distance from the first of their run,
// since Qt numbers each run consecutively: Key_F5 is 4 past Key_F1 and gives 0x74. The rest goes
// through the switch. Callers treat 0 as "not ours" and leave the key to QWidget.
int VirtualKeyFromQt(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 0x41 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 0x30 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Shift: return 0x10;
    case Qt::Key_Control: return 0x11;
    case Qt::Key_Alt: return 0x12;
    case Qt::Key_Pause: return 0x13;
    case Qt::Key_CapsLock: return 0x14;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_Space: return 0x20;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Period: return 0xBE;
    default: return 0;
    }
}

CLocationGraphWidget::CLocationGraphWidget(CKEMLocationGraphDraw& graph, QWidget* parent)
    : QWidget(parent), m_graph(graph)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // hover marking needs movement without a button
    m_heldFrames.setInterval(kHeldFrameMs);
    // Going through ShowChange means that a held key draws nothing while the widget is hidden.
    connect(&m_heldFrames, &QTimer::timeout, this, [this] { ShowChange(); });
}

CLocationGraphWidget::~CLocationGraphWidget()
{
    // QWidget destroys the native window after this body: a context made current on it
    // later would read the size of a window that is gone.
    if (m_attached)
        m_graph.DetachFromWindow();
}

bool CLocationGraphWidget::AttachGraph(Renderer renderer)
{
    // A second call changes nothing, even when it asks for another renderer.
    if (m_attached)
        return true;
    GraphWindow window;
    // A side of 0 or 1 means the widget has no usable size yet, so a default stands in.
    // resizeEvent passes on the real size later.
    window.width = width() > 1 ? width() : 800;
    window.height = height() > 1 ? height() : 600;
    if (renderer == Renderer::Automatic && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // The engine draws straight into our native window; Qt must not paint over it.
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        window.driver = GraphWindow::Driver::OpenGL;
        // winId() creates the native window if there is none yet, so the attributes above are set
        // before it.
        window.nativeWindow = static_cast<uintptr_t>(winId());
        if (m_graph.AttachToWindow(window)) {
            m_driver = window.driver;
            m_attached = true;
            return true;
        }
        // The software renderer's frames are painted with QPainter, so Qt must be allowed to paint
        // here again.
        setAttribute(Qt::WA_PaintOnScreen, false);
        setAttribute(Qt::WA_NoSystemBackground, false);
    }
    window.driver = GraphWindow::Driver::Software;
    window.nativeWindow = 0;
    m_attached = m_graph.AttachToWindow(window);
    m_driver = m_attached ? window.driver : GraphWindow::Driver::Null;
    return m_attached;
}

QPaintEngine* CLocationGraphWidget::paintEngine() const
{
    // Qt expects a null paint engine from a widget with WA_PaintOnScreen that is drawn from
    // outside. In the other modes QPainter needs the normal one.
    return m_driver == GraphWindow::Driver::OpenGL ? nullptr : QWidget::paintEngine();
}

void CLocationGraphWidget::FetchFrame()
{
    m_graph.ReadFrame([this](const uint32_t* pixels, int32_t w, int32_t h) {
        if (m_frame.size() != QSize(w, h))
            m_frame = QImage(w, h, QImage::Format_RGB32);
        // The source rows are read as w pixels each with no gap. The offset is widened before the
        // multiplication so that it cannot overflow 32 bits. scanLine detaches m_frame from images
        // handed out by LastFrame, so those keep their pixels.
        for (int32_t y = 0; y < h; ++y)
            std::copy(pixels + static_cast<ptrdiff_t>(y) * w, pixels + static_cast<ptrdiff_t>(y + 1) * w,
                      reinterpret_cast<uint32_t*>(m_frame.scanLine(y)));
    });
}

void CLocationGraphWidget::RenderNow()
{
    if (!m_attached)
        return;
    m_graph.RenderFrame();
    if (m_driver == GraphWindow::Driver::Software) {
        FetchFrame();
        // Only schedules the repaint; paintEvent then shows the copied frame.
        update();
    }
}

void CLocationGraphWidget::ShowChange()
{
    // Cleared first, so a request still waiting in the event queue finds its work done when a
    // timer frame came before it, and draws no second one.
    m_framePending = false;
    if (!isVisible()) {
        m_frameOwed = true;
        return;
    }
    m_frameOwed = false;
    RenderNow();
}

void CLocationGraphWidget::RequestFrame()
{
    if (m_framePending)
        return;
    m_framePending = true;
    // The zero timeout runs after the events already waiting. Having this as context drops the
    // call if the widget is destroyed before then.
    QTimer::singleShot(0, this, [this] {
        if (m_framePending)
            ShowChange();
    });
}

void CLocationGraphWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_frameOwed)
        RequestFrame();
}

void CLocationGraphWidget::Hold(int what)
{
    // Only the first held key or button draws the extra frame and starts the timer; later ones
    // just join the set. Callers must call Hold before they post the press, or that frame would
    // already count it.
    if (m_held.empty()) {
        // The camera moves by the time since the frame before: an idle graph's last frame may
        // be long ago, so one is drawn before the key counts.
        RenderNow();
        m_heldFrames.start();
    }
    m_held.insert(what);
}

void CLocationGraphWidget::Release(int what)
{
    // Erasing something that is not held does no harm, as when focusOutEvent has already dropped
    // it.
    m_held.erase(what);
    if (m_held.empty())
        m_heldFrames.stop();
}

void CLocationGraphWidget::focusOutEvent(QFocusEvent* event)
{
    // A key let go elsewhere never reports here: the graph is told now.
    for (const int what : std::set<int>(m_held)) {
        // Buttons only leave the set here; their release is posted to the graph by
        // mouseReleaseEvent.
        if (what < kHeldButton)
            m_graph.PostKey(what, false);
        Release(what);
    }
    RequestFrame();
    QWidget::focusOutEvent(event);
}

void CLocationGraphWidget::paintEvent(QPaintEvent*)
{
    if (m_driver == GraphWindow::Driver::OpenGL) {
        // No copy of an OpenGL frame is kept, so an uncovered window is drawn anew.
        m_graph.RenderFrame();
        return;
    }
    QPainter painter(this);
    // Until the first software frame is fetched there is only the background to show. Later frames
    // are drawn unscaled from the top left corner.
    if (m_frame.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(QPoint(0, 0), m_frame);
}

void CLocationGraphWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_graph.OnResize(width(), height());
    RequestFrame();
}

void CLocationGraphWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    m_graph.PostMouseMove(at.x(), at.y());
    RequestFrame();
}

void CLocationGraphWidget::PostButton(QMouseEvent* event, bool down)
{
    const QPoint at = event->position().toPoint();
    switch (event->button()) {
    case Qt::LeftButton: m_graph.PostMouseButton(GraphMouseButton::Left, down, at.x(), at.y()); break;
    case Qt::MiddleButton: m_graph.PostMouseButton(GraphMouseButton::Middle, down, at.x(), at.y()); break;
    case Qt::RightButton: m_graph.PostMouseButton(GraphMouseButton::Right, down, at.x(), at.y()); break;
    // Other buttons are not posted, yet they still pass through Hold and Release and keep the
    // frames running while pressed.
    default: break;
    }
}

void CLocationGraphWidget::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    Hold(kHeldButton + static_cast<int>(event->button()));
    PostButton(event, true);
    RequestFrame();
}

void CLocationGraphWidget::mouseReleaseEvent(QMouseEvent* event)
{
    PostButton(event, false);
    Release(kHeldButton + static_cast<int>(event->button()));
    RequestFrame();
}

void CLocationGraphWidget::wheelEvent(QWheelEvent* event)
{
    // One notch is one wheel unit, as the engine counts it.
    const QPoint at = event->position().toPoint();
    // Qt reports 120 per notch, so a fine wheel step of 30 arrives as 0.25.
    m_graph.PostMouseWheel(event->angleDelta().y() / 120.f, at.x(), at.y());
    RequestFrame();
}

void CLocationGraphWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = VirtualKeyFromQt(event->key());
    if (key == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const QString text = event->text();
    // Repeats are still posted to the graph below, but only the first press counts as the start of
    // holding.
    if (!event->isAutoRepeat())
        Hold(key);
    // Only the first UTF-16 unit of the text is passed; keys without text, such as the arrows,
    // send 0.
    m_graph.PostKey(key, true, text.isEmpty() ? 0 : static_cast<wchar_t>(text.at(0).unicode()));
    RequestFrame();
}

void CLocationGraphWidget::keyReleaseEvent(QKeyEvent* event)
{
    const int key = VirtualKeyFromQt(event->key());
    if (key == 0) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // X11 repeats a held key as release and press pairs; the key is still down.
    if (event->isAutoRepeat())
        return;
    m_graph.PostKey(key, false);
    Release(key);
    RequestFrame();
}
