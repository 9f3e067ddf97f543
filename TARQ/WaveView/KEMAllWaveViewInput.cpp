// Painting, mouse, keys, the context menu and the view-tool commands of the all-channel
// waveform view.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <mutex>

#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "WaveView/KEMAllWaveView.h"
#include "WaveView/KEMWaveView.h"
#include "WaveView/StoredWaves.h"

namespace {

constexpr int kMenuWaveColor = 101;
constexpr int kMenuBackColor = 102;
constexpr int kMenuMarkColor = 103;
constexpr int kMenuCompress = 105;
constexpr int kMenuFirstCount = 106; // "Display channels: 5" .. 16 is 117
constexpr int kMenuLastCount = 117;

} // namespace

// While this is true, mouse presses, the Left and Right keys, the go-to key and the compress item
// are refused; Home, End, the page keys and the vertical zoom still work.
bool CKEMAllWaveView::DriverRunning() const
{
    const SessionDriverStatus d = Session().Driver();
    return d.Present && d.State == 1;
}

// The width set by the main window wins; otherwise the application font is measured, with 1 as the
// least result.
int CKEMAllWaveView::CharWidth() const
{
    if (m_frameCharWidth > 0)
        return m_frameCharWidth;
    return std::max(QFontMetrics(QApplication::font()).horizontalAdvance(QLatin1Char('A')), 1);
}

// Depends on m_metrics, which paintEvent renews from the strip font unless SetMetrics has fixed
// them.
std::vector<wave::StripBox> CKEMAllWaveView::StripBoxes() const
{
    return wave::LayoutStrips(wave::StripBox{0, 0, width(), height()}, m_stripCount, m_metrics);
}

// Returns the index of the strip under the point, or -1 between and outside the strips.
int CKEMAllWaveView::StripAt(QPoint p) const
{
    const auto boxes = StripBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i].Contains(p.x(), p.y()))
            return int(i);
    return -1;
}

// Takes m_lock itself, so callers fetch the bar before they lock. It needs at least one strip,
// since the bar is laid out from the last box.
allwave::ScrollBar CKEMAllWaveView::Bar() const
{
    const auto boxes = StripBoxes();
    std::lock_guard lock(m_lock);
    return allwave::LayoutScrollBar(boxes.back(), m_metrics, CharWidth(), m_cache.windowStart, m_cache.windowEnd,
                                    m_cache.Extent());
}

// Reads the window, extent and duration and writes the result under one lock, so the polling
// thread cannot change the cache halfway. The change should only compute from its arguments. Being
// defined here, the template can be used only in this source file.
template <typename Change>
void CKEMAllWaveView::ChangeWindow(Change change)
{
    std::lock_guard lock(m_lock);
    const allwave::Window w = change(allwave::Window{m_cache.windowStart, m_cache.windowEnd}, m_cache.Extent(),
                                     m_cache.waveDuration);
    m_cache.windowStart = w.start;
    m_cache.windowEnd = w.end;
}

void CKEMAllWaveView::resizeEvent(QResizeEvent* event)
{
    CKEMView::resizeEvent(event);
    RefreshFonts();
}

// The order matters: the font gives the metrics, the metrics give the boxes, and the strips need
// their boxes before they draw.
void CKEMAllWaveView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFont font = StripFont(m_strips[0].fontHeight);
    p.setFont(font);
    if (!m_fixedMetrics)
        m_metrics = CellOf(font);
    // Covers the whole widget, as the opaque paint attribute requires.
    p.fillRect(rect(), ui::fromColorRef(m_strips[0].BackColor()));
    const wave::StripBox client{0, 0, width(), height()};
    const auto boxes = StripBoxes();
    for (size_t i = 0; i < boxes.size(); ++i)
        m_strips[i].rect = boxes[i];

    // Takes the lock itself and reads the store, so it runs before the lock for drawing is taken.
    const bool loaded = LoadDetailWaves(Session().Driver().SavedWaves);
    allwave::ScrollBar bar;
    {
        std::lock_guard lock(m_lock);
        // The window is tested again because the lock was free since the load, and the polling
        // thread may have changed the cache in between.
        const bool detail = loaded && DetailWindow() && !m_detail.Empty();
        const WaveRecord* first = detail ? m_detail.records.front() : nullptr;
        m_strips[0].DrawCacheTimeAxis(p, client, m_metrics);
        for (int i = 0; i < m_stripCount; ++i) {
            CKEMAllWaveDraw& s = m_strips[size_t(i)];
            s.DrawStripGrid(p, false, m_metrics);
            s.SetDetail(detail ? &m_detail : nullptr);
            s.DrawWave(p, first, m_metrics, [this](uint32_t channel) { return Session().ChannelRatio(channel); });
        }
        // Laid out under the same lock as the strips, so that the bar shows the very window just
        // drawn.
        bar = allwave::LayoutScrollBar(boxes.back(), m_metrics, CharWidth(), m_cache.windowStart, m_cache.windowEnd,
                                       m_cache.Extent());
    }
    m_band.Draw(p);
    if (bar.shown) {
        p.setPen(QPen(Qt::white, 1));
        p.drawLine(bar.bar.left, bar.bar.bottom, bar.bar.right, bar.bar.bottom);
        const wave::StripBox& t = bar.thumb;
        // A QRect made from two points includes both corners, hence the - 1: a thumb from 10 to 50
        // fills pixels 10 to 49, 40 in all.
        p.fillRect(QRect(QPoint(t.left, t.top), QPoint(t.right - 1, t.bottom - 1)), QColor(200, 200, 200));
        if (m_draggingThumb) {
            p.setPen(QPen(Qt::white, 1));
            p.setBrush(Qt::NoBrush);
            // During a drag the filled thumb stays where the window is, and this outline shows
            // where it would go.
            p.drawRect(QRect(QPoint(m_dragThumb.left, m_dragThumb.top), QPoint(m_dragThumb.right, m_dragThumb.bottom)));
        }
    }
}

// The thumb is tested before the bar, so that pressing it starts a drag and does not jump the
// window. A press anywhere else begins a rubber band, which changes the window only on release.
void CKEMAllWaveView::PressAt(QPoint p)
{
    if (DriverRunning())
        return;
    const allwave::ScrollBar bar = Bar();
    const wave::StripBox& t = bar.thumb;
    if (bar.shown && p.x() >= t.left && p.x() <= t.right && p.y() >= t.top && p.y() <= t.bottom) {
        // The thumb follows the mouse until the button comes up; Esc puts it back.
        SetThumbDrag(true);
        m_dragPressX = p.x();
        m_dragThumb = t;
        return;
    }
    const wave::StripBox& b = bar.bar;
    if (bar.shown && p.x() >= b.left && p.x() <= b.right && p.y() >= b.top && p.y() <= b.bottom) {
        {
            std::lock_guard lock(m_lock);
            // Bar() has released the lock by now, so the window and extent are read afresh here.
            m_cache.ScrollTo(
                allwave::BarClickStart(bar, p.x(), m_cache.windowEnd - m_cache.windowStart, m_cache.Extent()));
        }
        update();
        return;
    }
    m_band.Press(p);
}

void CKEMAllWaveView::MoveTo(QPoint p)
{
    if (m_draggingThumb) {
        const allwave::ScrollBar bar = Bar();
        const int width = m_dragThumb.right - m_dragThumb.left;
        // Measured from the thumb's present place plus the whole distance since the press, so
        // small moves do not add up rounding errors.
        int left = bar.thumb.left + (p.x() - m_dragPressX);
        left = std::max(left, bar.bar.left);
        // Keeps the thumb's width while stopping it at the bar's end: 40 wide with its left at 480
        // on a bar ending at 500, it is put back to 460.
        if (left + width > bar.bar.right)
            left = bar.bar.right - width;
        m_dragThumb.left = left;
        m_dragThumb.right = left + width;
        update();
        return;
    }
    if (m_band.Move(p))
        update();
}

void CKEMAllWaveView::SetThumbDrag(bool on)
{
    m_draggingThumb = on;
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// The window moves only here, once, and not during the drag. A thumb left where it started changes
// nothing.
void CKEMAllWaveView::EndThumbDrag()
{
    SetThumbDrag(false);
    const allwave::ScrollBar bar = Bar();
    if (bar.shown && m_dragThumb.left != bar.thumb.left) {
        std::lock_guard lock(m_lock);
        const int64_t extent = m_cache.Extent();
        const int64_t width = m_cache.windowEnd - m_cache.windowStart;
        // At either end the window is set exactly instead of being converted from pixels, so the
        // first and last moments can be reached. With an extent of 10,000 and a width of 2,000,
        // the right end gives 8,000 to 10,000.
        if (m_dragThumb.left <= bar.bar.left) {
            m_cache.windowStart = 0;
            m_cache.windowEnd = width;
        } else if (m_dragThumb.right >= bar.bar.right) {
            m_cache.windowStart = extent - width;
            m_cache.windowEnd = extent;
        } else {
            m_cache.ScrollTo(allwave::ThumbStart(bar, m_dragThumb.left, extent));
        }
    }
    update();
}

// A thumb drag takes precedence over the rubber band. The band's points are used before Leave()
// clears them, and Leave() also repaints.
void CKEMAllWaveView::ReleaseAt(QPoint p)
{
    if (m_draggingThumb) {
        EndThumbDrag();
        return;
    }
    if (m_band.Move(p)) {
        std::lock_guard lock(m_lock);
        const allwave::BandResult r =
            allwave::RubberBand(m_band.Start(), m_band.End(), StripBoxes(), CharWidth(), m_cache.windowStart,
                                m_cache.windowEnd, m_cache.waveDuration, m_cache.Extent());
        if (r.changed) {
            m_cache.windowStart = r.start;
            m_cache.windowEnd = r.end;
        }
    }
    Leave();
}

void CKEMAllWaveView::Leave()
{
    m_band.Clear();
    update();
}

void CKEMAllWaveView::WheelAt(QPoint p, int delta, bool ctrl)
{
    // With Ctrl, or off the strips, no channel changes. Otherwise the strip under the pointer
    // steps through channels 1 to 127 and stops at either end.
    const int strip = ctrl ? -1 : StripAt(p);
    if (strip >= 0) {
        CKEMAllWaveDraw& s = m_strips[size_t(strip)];
        if (delta > 100) {
            if (s.channel < 127)
                ++s.channel;
        } else if (s.channel > 1) {
            --s.channel;
        }
    }
    update();
}

void CKEMAllWaveView::KeyDown(int key, bool ctrl)
{
    const bool running = DriverRunning();
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        for (int i = 0; i < m_stripCount; ++i) {
            float& v = m_strips[size_t(i)].zoom.vertical;
            // Each press halves or doubles the vertical zoom of the shown strips within
            // kMinVertical and kMaxVertical, so 1.0 goes to 0.5 or 2.0.
            v = key == Qt::Key_Down ? std::max(v * 0.5f, wave::kMinVertical) : std::min(v * 2.0f, wave::kMaxVertical);
        }
        break;
    case Qt::Key_Home:
        // Keeps the width: a window from 3,000 to 5,000 becomes 0 to 2,000. End does the same
        // against the extent.
        ChangeWindow([](allwave::Window w, int64_t, int64_t) { return allwave::Window{0, w.end - w.start}; });
        break;
    case Qt::Key_End:
        ChangeWindow([](allwave::Window w, int64_t extent, int64_t) {
            return allwave::Window{extent - (w.end - w.start), extent};
        });
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        ChangeWindow([down = key == Qt::Key_PageDown](allwave::Window w, int64_t extent, int64_t) {
            return allwave::PageKey(down, w, extent);
        });
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!running)
            ChangeWindow([right = key == Qt::Key_Right, ctrl](allwave::Window w, int64_t extent, int64_t duration) {
                return allwave::ArrowKey(right, ctrl, w, duration, extent);
            });
        break;
    case Qt::Key_G:
        // With or without Ctrl, as in the waveform view.
        if (!running) {
            // The next sequence number counts from 0 and the dialog from 1, so the value offered
            // is the last waveform passed: when 7 is next, number 7 is sequence 6.
            uint32_t value = NextSequence();
            if (CKEMWaveView::AskNumber(GoToWaveLabel(Session()), value))
                GoToNumber(value);
        }
        break;
    case Qt::Key_C:
        // With or without Ctrl. Nothing more is taken until the next acquisition start
        // resets the view.
        Clear(CKEMView::kNone);
        break;
    // Other keys leave without a repaint.
    default:
        return;
    }
    update();
}

void CKEMAllWaveView::GoToNumber(uint32_t number)
{
    uint32_t oldest = 0;
    uint32_t newest = 0;
    bool held = false;
    {
        std::lock_guard lock(m_lock);
        // Number 1 is sequence 0. For number 0 the unsigned subtraction wraps to the highest
        // sequence, which is the last one before the numbers start again.
        if (m_cache.GoToWave(number - 1))
            return;
        held = m_cache.HeldSequences(oldest, newest);
    }
    // Told outside the lock: the polling thread goes on meanwhile.
    TellWaveNotHeld(number - 1, held ? oldest : 0, held ? newest + 1 : 0);
}

void CKEMAllWaveView::ContextMenuAt(QPoint p, QPoint global)
{
    if (!ContextMenuEnabled())
        return;
    // Found before the menu opens, so the colour goes to the strip that was clicked. Off the
    // strips the item is disabled.
    const int strip = StripAt(p);
    using ui::MenuItem;
    std::vector<MenuItem> counts;
    // The id less 101 is the count, so 106 stands for 5 channels; the current count is ticked.
    for (int id = kMenuFirstCount; id <= kMenuLastCount; ++id)
        counts.emplace_back(id, ui::fmt(ui::L("显示通道数：%d", "Display channels: %d").toUtf8().constData(), id - 101),
                            id - 101 == m_stripCount);
    const std::vector<MenuItem> items = {
        MenuItem(kMenuWaveColor, ui::str(335), false, strip >= 0),
        MenuItem(kMenuBackColor, ui::L("修改背景色彩", "Background Color")),
        MenuItem(kMenuMarkColor, ui::L("修改标注色彩", "Mark Color")),
        MenuItem::separator(),
        MenuItem(kMenuCompress, ui::L("压缩没有数据的时间", "Compress time without data"), Compressed(), !DriverRunning()),
        MenuItem::submenu(ui::L("显示更多通道", "Show more channels"), counts),
    };
    const int id = ui::host().popupMenu(items, global);
    uint32_t color = 0;
    switch (id) {
    case kMenuWaveColor:
        if (strip >= 0 && PickColor(m_strips[size_t(strip)].WaveColor(), color))
            m_strips[size_t(strip)].SetWaveColor(color);
        update();
        break;
    case kMenuBackColor:
        // The picker starts from strip 0's colour, and the choice goes to all shown strips. If
        // PickColor returns false, nothing changes.
        if (PickColor(m_strips[0].BackColor(), color))
            for (int i = 0; i < m_stripCount; ++i)
                m_strips[size_t(i)].SetBackColor(color);
        update();
        break;
    case kMenuMarkColor:
        if (PickColor(m_strips[0].axisColor, color))
            for (int i = 0; i < m_stripCount; ++i)
                m_strips[size_t(i)].axisColor = color;
        update();
        break;
    case kMenuCompress: {
        // The flag belongs to the cache that the polling thread fills, so it is switched under the
        // lock.
        std::lock_guard lock(m_lock);
        m_cache.compress = m_cache.compress != 0 ? 0 : 1;
        break;
    }
    default:
        // Choosing the count already shown does nothing, which keeps channels set with the wheel;
        // ShowStrips would number them from 1 again.
        if (id >= kMenuFirstCount && id <= kMenuLastCount && id - 101 != m_stripCount) {
            ShowStrips(id - 101);
            update();
        }
        break;
    }
}

void CKEMAllWaveView::mousePressEvent(QMouseEvent* event)
{
    // While the thumb is dragged every press is swallowed, so neither a second drag nor a rubber
    // band can begin.
    if (m_draggingThumb) {
        // The right button ends a thumb drag where the thumb stands; no menu opens.
        if (event->button() == Qt::RightButton)
            EndThumbDrag();
        return;
    }
    if (event->button() == Qt::LeftButton)
        PressAt(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        ContextMenuAt(event->position().toPoint(), event->globalPosition().toPoint());
    CKEMView::mousePressEvent(event);
}

void CKEMAllWaveView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ReleaseAt(event->position().toPoint());
}

void CKEMAllWaveView::mouseMoveEvent(QMouseEvent* event) { MoveTo(event->position().toPoint()); }

void CKEMAllWaveView::leaveEvent(QEvent*)
{
    // A drag goes on when the pointer leaves the view; only a rubber band is dropped.
    if (!m_draggingThumb)
        Leave();
}

void CKEMAllWaveView::wheelEvent(QWheelEvent* event)
{
    WheelAt(event->position().toPoint(), event->angleDelta().y(), (event->modifiers() & Qt::ControlModifier) != 0);
}

void CKEMAllWaveView::keyPressEvent(QKeyEvent* event)
{
    // The window was not touched during the drag, so ending it without EndThumbDrag() is enough to
    // put the thumb back.
    if (event->key() == Qt::Key_Escape && m_draggingThumb) {
        SetThumbDrag(false);
        update();
        return;
    }
    KeyDown(event->key(), (event->modifiers() & Qt::ControlModifier) != 0);
}
