#include "SmallControls/GraphTracker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "UiKit/LongRun.h"
#include "UiKit/SysColor.h"

namespace {

// Paints the band over the window; it lets the mouse through to the window.
class BandOverlay final : public QWidget {
public:
    BandOverlay(QWidget* window, const CGraphTracker& tracker) : QWidget(window), m_tracker(tracker)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Inverting, so the band shows on any background.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QPen(ui::fromColorRef(CGraphTracker::kBandColour), 1));
        const tracker::Box box = tracker::Normalise(m_tracker.Start, m_tracker.End);
        painter.drawRect(box.left, box.top, box.right - box.left, box.bottom - box.top);
    }

private:
    const CGraphTracker& m_tracker;
};

class TrackFilter final : public QObject {
public:
    TrackFilter(QWidget* window, CGraphTracker& tracker, QWidget* overlay, QEventLoop& loop)
        : m_window(window), m_tracker(tracker), m_overlay(overlay), m_loop(loop)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const QPoint p = m_window->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            const QRect client = m_window->rect();
            m_tracker.End = tracker::Clamp({static_cast<int16_t>(p.x()), static_cast<int16_t>(p.y())}, m_tracker.MinY,
                                           client.right() + 1, client.bottom() + 1);
            m_overlay->update();
            return true;
        }
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                m_loop.quit();
                return true;
            }
            return false;
        // The button that ends the drag is taken by it: the window never sees it (no menu on
        // the right button).
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // Taken from the widgets only: the window system still sees the button go up.
            return EndsOn(event, Qt::LeftButton) && watched->isWidgetType();
        case QEvent::MouseButtonPress:
            // Taken from the window too, so no context menu follows.
            return EndsOn(event, Qt::RightButton);
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    bool EndsOn(QEvent* event, Qt::MouseButton button)
    {
        if (static_cast<QMouseEvent*>(event)->button() != button)
            return false;
        m_loop.quit();
        return true;
    }

    QWidget* m_window;
    CGraphTracker& m_tracker;
    QWidget* m_overlay;
    QEventLoop& m_loop;
};

} // namespace

int CGraphTracker::Track(QWidget* window, QPoint point)
{
    Start = End = {point.x(), point.y()};
    if (window == nullptr)
        return 1;
    QPointer<QWidget> guard(window);
    window->update();
    auto* overlay = new BandOverlay(window, *this);
    QEventLoop loop;
    TrackFilter filter(window, *this, overlay, loop);
    QCoreApplication::instance()->installEventFilter(&filter);
    window->grabMouse();
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The window's owner goes on after the drag: a close of the program ends the drag first.
    const ui::LongRun run([&loop] { loop.quit(); });
    if (!run.EndAsked())
        loop.exec();
    QCoreApplication::instance()->removeEventFilter(&filter);
    if (guard) {
        window->releaseMouse();
        delete overlay;
        window->update();
    }
    return 1;
}
