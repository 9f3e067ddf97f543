// What the linear view shows and how it answers the mouse: the rows of sensors with their
// histograms, the read-out of the position under the mouse, the selection of a column or a
// range, and the context menu.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "LocationView/LineViews.h"
#include "UiKit/CommonInput.h"
#include "UiKit/Dialog.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/SysColor.h"

namespace {

// Draws the rows of sensors with their histograms and turns mouse, key and menu input into
// selections. LayOut derives m_layout from the widget size, font, rows and geometry, and painting,
// read-out and selection all convert between pixels and positions through it. A click goes to
// SelectAtPoint and a dropped band through EndDrag to SelectRange; both clear the old marks, mark
// events in the histogram and list them in the dialog. The menu sets m_paramMode and m_rangeMode,
// which decide what a left press does. The selection is kept as pixels and as m_selectionStart,
// from which the pixels can be rebuilt.
enum MenuId {
    kViewParams = 100,
    kExportTable = 101,
    kCalibrateSelected = 102,
    kViewRangeParams = 103,
    kRangeColorItem = 105,
    kBackgroundColor = 110,
};

const QColor kSensorColor(0, 0, 222);
const QColor kColumnColor(185, 122, 87);
const QColor kMarkedColor(255, 0, 0);
const QColor kLineColor(255, 128, 128);

} // namespace

QFont CKEMLocationView_LineEx::DrawFont() const
{
    QFont f = font();
    // The size is held in tenths of a point: 85 gives 8.5 points.
    f.setPointSizeF(m_fontTenths / 10.0);
    f.setWeight(QFont::Normal);
    return f;
}

void CKEMLocationView_LineEx::resizeEvent(QResizeEvent* event)
{
    CKEMLocationView_Cube::resizeEvent(event);
    // The selection's pixels belong to the old size; the next paint rebuilds them from
    // m_selectionStart.
    m_recomputeSelection = true;
    // The font grows with the smaller of the two dimensions and never falls below 5 points. A view
    // 1000 wide and 600 high gives 50 + 50 = 100, that is 10 points.
    m_fontTenths = std::min(height() / 12, width() / 20) + 50;
    LayOut();
}

// Measures with DrawFont, the font paintEvent also sets, so the character cell used for spacing
// matches the text drawn. Without a geometry the former layout stays.
void CKEMLocationView_LineEx::LayOut()
{
    const QFontMetrics fm(DrawFont());
    if (m_geometry == nullptr)
        return;
    m_layout = LineDrawLayout(width(), height(), fm.horizontalAdvance(QLatin1Char('a')), fm.height(), m_rowsMinus1 + 1,
                              m_rows, *m_geometry);
}

void CKEMLocationView_LineEx::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(m_red, m_green, m_blue));
    painter.setFont(DrawFont());
    // Laid out again at each paint, because rows, sensor count or geometry can change without a
    // resize.
    LayOut();
    DrawHistogram(painter);
}

void CKEMLocationView_LineEx::DrawHistogram(QPainter& painter)
{
    const LineDrawLayout& L = m_layout;
    if (m_geometry == nullptr || m_rows.first[0] < 0)
        return;
    const int rowCount = m_rowsMinus1 + 1;
    // Separate rows need two sensors each on average. Five sensors in two rows give 2.5 and are
    // drawn; in three rows they give 1.67 and nothing is drawn. Continuous rows are exempt.
    if (!m_continuous && static_cast<double>(m_sensorCount) / rowCount < 2.0)
        return;
    const int cx = L.cx, cy = L.cy;
    const QFontMetrics fm = painter.fontMetrics();
    // QPainter takes y as the text's baseline; adding the ascent lets callers give the top of the
    // line instead.
    auto textAt = [&](int x, int y, const QString& text) { painter.drawText(x, y + fm.ascent(), text); };

    painter.setPen(Qt::black);
    textAt(L.left, L.top, ui::str(269));
    textAt(L.left, L.top + cy, ui::fmt("Events Count: %d", m_histogram.EventsCount()));
    // -1 means the mouse is over no row, and the read-out is left out.
    if (m_mousePos != -1)
        textAt(L.left, L.top + 2 * cy, ui::fmt("X: %d mm", m_mousePos));

    if (m_rangeMode && !m_selection.isEmpty()) {
        if (m_selectedRow < 0) {
            m_selection = QRect();
        } else {
            const int r = m_selectedRow;
            // The flag stays set while the row has no scale, so a later paint that has one still
            // rebuilds the band.
            if (m_recomputeSelection && L.scale[r] > 0.0) {
                m_recomputeSelection = false;
                const int x0 = L.Pixel(r, m_selectionStart);
                const int x1 = L.Pixel(r, m_selectionStart + m_rangeWidth);
                // A QRect made from two points includes both corners, hence the -1: edges at 100
                // and 150 cover pixels 100 to 149, a width of 50.
                m_selection = QRect(QPoint(x0, L.baseline[r] - 2 * cy), QPoint(x1 - 1, L.baseline[r] - 1));
            }
            painter.fillRect(m_selection, ui::fromColorRef(m_rangeColor));
        }
    }

    const QPen thin(kLineColor, 2), thick(kLineColor, 4);
    if (L.columnHeight > 0) {
        painter.setPen(thin);
        for (int r = 0, y = L.base - cy; r < rowCount; ++r, y -= L.rowPitch)
            painter.drawLine(L.left, y, L.left, y - L.columnHeight);
    }
    // Half the width of a sensor's square. With cy 20 it is 7, so the square spans px - 7 to px +
    // 6 and stands 14 pixels high on the baseline.
    const int b = static_cast<int>(0.36 * cy);
    const QColor labelColor(0, 0, 255), tickColor(70, 70, 70);
    for (int r = 0; r < rowCount; ++r) {
        const int y = L.baseline[r];
        painter.setPen(thick);
        painter.drawLine(L.left, y, L.width - L.right, y);
        // A row without a scale cannot map positions to pixels, so it shows its baseline only.
        if (!(L.scale[r] > 0.0))
            continue;
        const int32_t first = m_rows.first[r], last = m_rows.last[r];
        int pp = L.left;
        for (int32_t i = first; i <= last; ++i) {
            const SensorPlacement& s = m_geometry->Placements[i];
            const int px = L.Pixel(r, s.x);
            painter.fillRect(QRect(QPoint(px - b, y - 2 * b), QPoint(px + b - 1, y - 1)), kSensorColor);
            const QString label = i == last ? ui::fmt("%d - %.0lf (ID - mm)", s.id, s.x) : ui::fmt("%d - %.0lf", s.id, s.x);
            const int half = static_cast<int>(label.size()) * cx;
            QRect band;
            int align = Qt::AlignVCenter;
            // The first label starts at its sensor and the last one ends at it, so that neither
            // runs out of the drawing; those between are centred.
            if (i == first) {
                band = QRect(px, y + cy, 2 * half, cy);
                align |= Qt::AlignLeft;
            } else if (i == last) {
                band = QRect(px - 2 * half, y + cy, 2 * half, cy);
                align |= Qt::AlignRight;
            } else {
                band = QRect(px - half, y + cy, 2 * half, cy);
                align |= Qt::AlignHCenter;
            }
            painter.setPen(labelColor);
            painter.drawText(band, align, label);
            // Ticks between this sensor and the one before it.
            const int d = px - pp;
            // Splits the gap into 10 parts, or else 5, if each part is at least five characters
            // wide, and otherwise draws no ticks. With cx 8 a part needs 40 pixels: a gap of 400
            // gets 10, 399 gets 5 and 199 none.
            const int n = 5 * cx <= d / 10 ? 10 : (5 * cx <= d / 5 ? 5 : 0);
            if (i > first)
                for (int k = 1; k < n; ++k) {
                    // Multiplying before dividing keeps the rounding error below one pixel at each
                    // tick instead of adding it up along the gap.
                    const int tx = pp + k * d / n;
                    painter.setPen(thin);
                    painter.drawLine(tx, y, tx, y - cx);
                    const double x0 = m_geometry->Placements[i - 1].x;
                    painter.setPen(tickColor);
                    painter.drawText(QRect(tx - 20 * cx, y, 40 * cx, cy), Qt::AlignCenter,
                                     ui::fmt("%d", static_cast<int>(x0 + k * (s.x - x0) / n)));
                }
            pp = px;
        }

        // The row's histogram.
        const std::vector<LineBin> bins = m_histogram.Bins(r, cx / L.scale[r]);
        int peak = 0;
        for (const LineBin& bin : bins)
            peak = std::max(peak, bin.total);
        const double columnScale = L.ColumnScale(peak);
        for (const LineBin& bin : bins) {
            const int centre = L.Pixel(r, bin.centre);
            // A column is at least cx high, so a few events beside a large peak can still be seen.
            const int h = std::max(static_cast<int>(bin.total * cx * columnScale), cx);
            painter.fillRect(QRect(centre - cx / 2, y - h, cx, h), bin.marked ? kMarkedColor : kColumnColor);
        }
        const int top = static_cast<int>(peak * cx * columnScale);
        // Marks stand at least three characters apart: top 240 with cx 8 gives 10 steps. With a
        // peak of 50 they read 50, 45 and so on down to 5. A low peak gives 0 steps, and the loop
        // with its divisions is skipped.
        const int steps = cx > 0 ? top / (3 * cx) : 0;
        for (int k = 0; k < steps; ++k) {
            const int ty = y - top + k * top / steps;
            painter.setPen(thin);
            painter.drawLine(L.left, ty, L.left + cx, ty);
            painter.setPen(labelColor);
            textAt(L.left + 2 * cx, ty - cy / 2, ui::fmt("%d", (steps - k) * peak / steps));
        }
    }
}

void CKEMLocationView_LineEx::TrackMouse(QPoint pos)
{
    const LineDrawLayout& L = m_layout;
    int at = -1;
    if (pos.x() > L.left && pos.x() < L.width - L.right) {
        const int r = L.RowAt(pos.y());
        if (r >= 0)
            at = static_cast<int>(L.Position(r, pos.x()));
    }
    // Moving about outside the rows changes nothing on screen, so no repaint is asked for.
    if (at == -1 && m_mousePos == -1)
        return;
    m_mousePos = at;
    // Only the text block at the top left is repainted, not the histograms, as this runs on mouse
    // moves.
    update(QRect(L.left, L.top, 50 * L.cx, 10 * L.cy));
}

// The list is created at first use and then kept. It is placed only at that moment, so later calls
// leave it where the user has moved it, but each call empties it.
CDialogLocateParam& CKEMLocationView_LineEx::OpenList()
{
    if (m_list == nullptr) {
        // Owned by the main window, so that it stays above it.
        m_list = new CDialogLocateParam(window());
        // The top right corner of the view, the list's size kept.
        const QPoint corner = mapToGlobal(QPoint(width(), 0));
        m_list->move(corner.x() - m_list->frameGeometry().width(), corner.y());
    }
    m_list->show();
    m_list->ClearRows();
    return *m_list;
}

// Takes event indexes as returned by the histogram's Mark. OpenList must have been called before,
// since m_list is used without a check.
void CKEMLocationView_LineEx::ListEvents(const std::vector<uint32_t>& events)
{
    std::vector<LocatedLineEvent> rows;
    rows.reserve(events.size());
    for (uint32_t i : events)
        rows.push_back(m_histogram.Event(i));
    m_list->FormatRows(rows);
}

int CKEMLocationView_LineEx::SelectAtPoint(QPoint point)
{
    OpenList();
    LayOut();
    // Tells whether anything was marked, so that a click beside the rows repaints only if marks
    // have gone.
    const bool hadMarks = m_histogram.Unmark();
    const LineDrawLayout& L = m_layout;
    const int r = L.RowAt(point.y());
    if (point.x() <= L.left || point.x() >= L.width - L.right + L.cx || r < 0) {
        if (hadMarks)
            update();
        return 0;
    }
    // Remembered because SelectRange and the painting of the band work on this row; dragging never
    // changes it.
    m_selectedRow = r;
    const double pos = L.Position(r, point.x());
    if (pos < 0.0)
        return 0;
    std::vector<uint32_t> events;
    if (!m_rangeMode) {
        double lo = 0.0, hi = 0.0;
        // The bin width is the one DrawHistogram uses, so the events marked are those of the
        // column under the mouse.
        LineBinAround(pos, L.cx / L.scale[r], lo, hi);
        events = m_histogram.Mark(r, lo, hi);
    } else {
        double start = 0.0, end = 0.0;
        LineRangeAround(pos, m_rangeWidth, L.start[r], L.end[r], start, end);
        events = m_histogram.Mark(r, start, end);
        // Kept as a position, not a pixel, so that the band can be restored after a resize.
        m_selectionStart = start;
        m_selection = QRect(QPoint(L.Pixel(r, start), L.baseline[r] - 2 * L.cy), QPoint(L.Pixel(r, end) - 1, L.baseline[r] - 1));
    }
    ListEvents(events);
    update();
    return 1;
}

// Works from the band's pixels back to positions, in the row chosen by the last click.
void CKEMLocationView_LineEx::SelectRange(const QRect& band)
{
    m_selection = band;
    OpenList();
    const bool hadMarks = m_histogram.Unmark();
    const LineDrawLayout& L = m_layout;
    const int r = m_selectedRow;
    if (r < 0 || !(L.scale[r] > 0.0)) {
        if (hadMarks)
            update();
        return;
    }
    // One past the last pixel, which undoes the -1 used when the band was made; QRect::right()
    // would fall one pixel short.
    const int rightEdge = band.x() + band.width();
    const bool fromStart = band.left() <= L.left;
    const bool toEnd = rightEdge >= L.width - L.right;
    const double start = fromStart ? L.start[r] : L.Position(r, band.left());
    const double end = L.Position(r, rightEdge);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // A band touching an end of the drawing is open on that side, so events located beyond the
    // row's end are marked too. m_selectionStart still gets the finite start, as it has to map to
    // a pixel.
    const std::vector<uint32_t> events = m_histogram.Mark(r, fromStart ? -kInf : start, toEnd ? kInf : end);
    m_selectionStart = start;
    ListEvents(events);
    if (hadMarks || !events.empty())
        update();
}

void CKEMLocationView_LineEx::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // During a drag no press reaches the selection code, the menu or the base class.
    if (m_dragging) {
        // The right button drops the band where it is, as letting go of the left does.
        if (event->button() == Qt::RightButton)
            EndDrag(true);
        return;
    }
    if (event->button() == Qt::RightButton && ContextMenuEnabled()) {
        OnContextMenu(pos);
        return;
    }
    if (event->button() == Qt::LeftButton && m_paramMode) {
        // A rebuild still pending would let the next paint put the band back at m_selectionStart
        // while it is being dragged.
        m_recomputeSelection = false;
        // In range mode a press inside the band picks it up; a press anywhere else makes a new
        // selection.
        if (!m_rangeMode || m_selection.isEmpty() || !m_selection.contains(pos)) {
            SelectAtPoint(pos);
        } else {
            m_dragging = true;
            m_dragFrom = pos;
            // The band as it was before the drag: the base for each move, and what Escape
            // restores.
            m_dragBand = m_selection;
            setCursor(Qt::OpenHandCursor);
        }
    }
    CKEMLocationView_Cube::mousePressEvent(event);
}

void CKEMLocationView_LineEx::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (m_dragging) {
        // The band moves sideways only, inside the drawing, its width kept.
        const int lo = m_layout.left, hi = m_layout.width - m_layout.right - m_dragBand.width();
        // The offset is taken from the start of the drag, so clamping at an edge leaves no lasting
        // shift. A band at 200 gripped at 210 with the mouse now at 260 moves to 250. The inner
        // max covers a band wider than the drawing, as std::clamp requires its low bound not to
        // exceed the high one.
        const int x = std::clamp(m_dragBand.x() + pos.x() - m_dragFrom.x(), lo, std::max(lo, hi));
        m_selection.moveLeft(x);
        update();
    } else if (m_layout.baseline[0] >= 0) {
        TrackMouse(pos);
    }
    CKEMLocationView_Cube::mouseMoveEvent(event);
}

void CKEMLocationView_LineEx::mouseReleaseEvent(QMouseEvent* event)
{
    // After a right-button drop or Escape m_dragging is already false, so letting go of the left
    // button does not end the drag twice.
    if (m_dragging && event->button() == Qt::LeftButton)
        EndDrag(true);
    CKEMLocationView_Cube::mouseReleaseEvent(event);
}

void CKEMLocationView_LineEx::keyPressEvent(QKeyEvent* event)
{
    if (m_dragging && event->key() == Qt::Key_Escape) {
        EndDrag(false);
        return;
    }
    CKEMLocationView_Cube::keyPressEvent(event);
}

// Dropping marks and lists the events under the band's new place. Cancelling puts the band back
// and leaves marks and list alone, as they did not change during the drag.
void CKEMLocationView_LineEx::EndDrag(bool drop)
{
    m_dragging = false;
    if (!drop)
        m_selection = m_dragBand;
    ShowModeCursor();
    if (drop && m_list != nullptr)
        SelectRange(m_selection);
    update();
}

void CKEMLocationView_LineEx::ShowModeCursor()
{
    setCursor(m_paramMode ? Qt::WhatsThisCursor : Qt::ArrowCursor);
}

// Returns false and keeps the former width on cancel or when the number lies outside 1 to 99999.
bool CKEMLocationView_LineEx::AskSelectionRange()
{
    CDialogCommonInput dialog(this);
    dialog.SetPrompt(ui::L("定位参数点的选择范围（mm，默认200）：",
                           "Selection range of positioning parameter points(mm, default:200): "));
    dialog.SetInitialText(QString::number(m_rangeWidth));
    if (dialog.DoModal() != ui::IdOk)
        return false;
    const int width = ui::parseLenientInt(dialog.EnteredText().toStdString());
    if (width < 1 || width > 99999)
        return false;
    m_rangeWidth = width;
    return true;
}

void CKEMLocationView_LineEx::OnContextMenu(QPoint pos)
{
    bool hasClusters = false;
    {
        // The lock is released before the menu opens. The menu waits for the user, and holding the
        // lock that long would keep the poll step from adding events.
        std::lock_guard lock(m_packageLock);
        hasClusters = !m_located.empty();
    }
    const std::vector<ui::MenuItem> items = {
        ui::MenuItem(kViewParams, ui::str(345), m_paramMode && !m_rangeMode),
        ui::MenuItem(kViewRangeParams, ui::L("查看指定范围单位参数", "View Specified Range Param"),
                     m_paramMode && m_rangeMode),
        ui::MenuItem(kExportTable, ui::str(326), false, hasClusters),
        ui::MenuItem::separator(),
        ui::MenuItem(kCalibrateSelected, ui::str(346), false, false),
        ui::MenuItem(kViewRangeParams, ui::str(347), false, false),
        ui::MenuItem::separator(),
        ui::MenuItem::submenu(ui::L("色彩...", "Color..."),
                              {ui::MenuItem(kBackgroundColor, ui::L("修改背景色彩", "Background Color")),
                               ui::MenuItem(kRangeColorItem, ui::L("修改范围选择背景色彩", "Range Selection Background Color"))}),
    };
    switch (ui::host().popupMenu(items, mapToGlobal(pos))) {
    case kViewParams:
        // From range mode this item switches to picking single columns; otherwise it turns picking
        // on or off, and turning it off removes the marks.
        if (m_rangeMode) {
            m_rangeMode = false;
            m_paramMode = true;
        } else {
            m_paramMode = !m_paramMode;
            if (!m_paramMode) {
                m_histogram.Unmark();
                update();
            }
        }
        break;
    case kViewRangeParams:
        m_rangeMode = !m_rangeMode;
        // Range mode implies picking, so both flags go on and off together here.
        m_paramMode = m_rangeMode;
        if (m_rangeMode) {
            // The result is not needed: on cancel, range mode stays on with the former width.
            AskSelectionRange();
        } else {
            m_selection = QRect();
            m_histogram.Unmark();
            update();
        }
        break;
    case kExportTable:
        if (hasClusters)
            ExportLocatedEvents();
        break;
    case kBackgroundColor:
        ChooseBackgroundColor();
        break;
    case kRangeColorItem: {
        uint32_t chosen = 0;
        if (PickColor(m_rangeColor, chosen)) {
            m_rangeColor = chosen;
            if (!m_selection.isEmpty())
                update();
        }
        break;
    }
    default:
        break;
    }
    // Reached after every choice, since the modes that decide the cursor may have changed.
    ShowModeCursor();
}
