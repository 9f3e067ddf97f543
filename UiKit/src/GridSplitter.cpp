/*
 * Lays out panes in a grid divided by bars that the user can drag, and paints the frames around
 * them. GridSplitterGeometry does the arithmetic without widgets: layout turns ideal sizes into
 * starts and sizes, from which rectangles and hit tests are read. GridSplitter owns the pane
 * widgets, feeds mouse positions to the geometry and calls recalcLayout after a change to move,
 * show or hide them. An ideal size set by setColumnIdeal or setRowIdeal takes effect at the next
 * layout.
 */
#include "UiKit/GridSplitter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

namespace {
constexpr const char* kPaneIdProperty = "gridPaneId";
}

// --- geometry ---

GridSplitterGeometry::GridSplitterGeometry(int rows, int columns)
{
    // A size outside 1..kMaxPanes falls back to a single cell, so the vectors are not empty and
    // layoutAxis can count on n - 1 bars.
    if (!setGrid(rows, columns))
        setGrid(1, 1);
}

bool GridSplitterGeometry::setGrid(int rows, int columns)
{
    if (rows < 1 || rows > kMaxPanes || columns < 1 || columns > kMaxPanes)
        return false;
    // -1: share the room that the sized ones leave.
    m_colIdeal.resize(static_cast<size_t>(columns), -1);
    // resize keeps the ideals of the rows that remain and gives -1 to added ones only; the columns
    // above work the same way.
    m_rowIdeal.resize(static_cast<size_t>(rows), -1);
    // The hidden flags start anew, because their index row * columns + column means another cell
    // once the column count changes.
    m_hidden.assign(static_cast<size_t>(rows * columns), false);
    m_single = QPoint(-1, -1);
    layout(m_client);
    return true;
}

bool GridSplitterGeometry::valid(int row, int column) const
{
    return row >= 0 && row < rows() && column >= 0 && column < columns();
}

// Negative widths become 0, since layoutAxis takes a negative ideal as "share the rest".
void GridSplitterGeometry::setColumnIdeal(int column, int width)
{
    if (column >= 0 && column < columns())
        m_colIdeal[static_cast<size_t>(column)] = std::max(0, width);
}

void GridSplitterGeometry::setRowIdeal(int row, int height)
{
    if (row >= 0 && row < rows())
        m_rowIdeal[static_cast<size_t>(row)] = std::max(0, height);
}

int GridSplitterGeometry::columnIdeal(int column) const
{
    return column >= 0 && column < columns() ? m_colIdeal[static_cast<size_t>(column)] : 0;
}

int GridSplitterGeometry::rowIdeal(int row) const
{
    return row >= 0 && row < rows() ? m_rowIdeal[static_cast<size_t>(row)] : 0;
}

// Turns the ideal sizes along one axis into starts and sizes. Three panes without an ideal and a
// room of 100 get a share of 33: the first two take 33 and the last takes the 34 that are left. An
// ideal of the last pane counts in fixed but does not decide its size.
void GridSplitterGeometry::layoutAxis(const std::vector<int>& ideal, int total, std::vector<int>& size,
                                      std::vector<int>& start)
{
    const size_t n = ideal.size();
    size.assign(n, 0);
    start.assign(n, 0);
    // Never before kBorder, so an area smaller than its two borders gives sizes of 0 and not
    // negative ones.
    const int end = std::max(kBorder, total - kBorder);
    // Room for the panes without an ideal size: what is left after the sized ones and the bars.
    int fixed = 0;
    int shared = 0;
    for (int value : ideal) {
        if (value >= 0)
            fixed += value;
        else
            ++shared;
    }
    const int room = end - kBorder - static_cast<int>(n - 1) * kBar - fixed;
    const int share = shared > 0 ? std::max(0, room / shared) : 0;

    int pos = kBorder;
    for (size_t i = 0; i < n; ++i) {
        // pos runs past end once the space is used up. The clamp then places the remaining panes
        // at end with size 0, and the bars between them shrink to nothing.
        start[i] = std::min(pos, end);
        const int left = std::max(0, end - pos);
        const int want = ideal[i] >= 0 ? ideal[i] : share;
        // The last one takes what is left, so the grid always fills the area.
        size[i] = i + 1 == n ? left : std::min(want, left);
        pos += size[i] + kBar;
    }
}

void GridSplitterGeometry::layout(QSize client)
{
    m_client = client;
    layoutAxis(m_colIdeal, client.width(), m_colWidth, m_colLeft);
    layoutAxis(m_rowIdeal, client.height(), m_rowHeight, m_rowTop);
}

int GridSplitterGeometry::columnWidth(int column) const
{
    return column >= 0 && column < columns() ? m_colWidth[static_cast<size_t>(column)] : 0;
}

int GridSplitterGeometry::rowHeight(int row) const
{
    return row >= 0 && row < rows() ? m_rowHeight[static_cast<size_t>(row)] : 0;
}

QRect GridSplitterGeometry::paneRect(int row, int column) const
{
    if (!valid(row, column))
        return {};
    if (hasSinglePane()) {
        if (QPoint(row, column) != singlePane())
            return {};
        return {kBorder, kBorder, std::max(0, m_client.width() - 2 * kBorder),
                std::max(0, m_client.height() - 2 * kBorder)};
    }
    // Hiding a pane leaves its cell blank: row and column keep their sizes and the neighbours do
    // not grow into it.
    if (!isPaneShown(row, column))
        return {};
    const auto c = static_cast<size_t>(column);
    const auto r = static_cast<size_t>(row);
    return {m_colLeft[c], m_rowTop[r], m_colWidth[c], m_rowHeight[r]};
}

// The gap between this column and the next, over the full client height. It is read from the
// layout, so it is narrower than kBar where space ran out. The last column has no bar.
QRect GridSplitterGeometry::columnBar(int column) const
{
    if (hasSinglePane() || column < 0 || column + 1 >= columns())
        return {};
    const auto c = static_cast<size_t>(column);
    const int left = m_colLeft[c] + m_colWidth[c];
    return {left, 0, m_colLeft[c + 1] - left, m_client.height()};
}

QRect GridSplitterGeometry::rowBar(int row) const
{
    if (hasSinglePane() || row < 0 || row + 1 >= rows())
        return {};
    const auto r = static_cast<size_t>(row);
    const int top = m_rowTop[r] + m_rowHeight[r];
    return {0, top, m_client.width(), m_rowTop[r + 1] - top};
}

void GridSplitterGeometry::showPane(int row, int column, bool show)
{
    if (valid(row, column))
        m_hidden[static_cast<size_t>(row * columns() + column)] = !show;
}

bool GridSplitterGeometry::isPaneShown(int row, int column) const
{
    return valid(row, column) && !m_hidden[static_cast<size_t>(row * columns() + column)];
}

int GridSplitterGeometry::displayedId(int row, int column) const
{
    if (!valid(row, column))
        return 0;
    if (hasSinglePane())
        return QPoint(row, column) == singlePane() ? kFirstPaneId : 0;
    return isPaneShown(row, column) ? paneId(row, column) : 0;
}

void GridSplitterGeometry::showSinglePane(int row, int column)
{
    if (valid(row, column))
        m_single = QPoint(column, row);
}

void GridSplitterGeometry::restorePanes()
{
    // (-1, -1) names no cell. The hidden flags are left alone, so panes hidden through showPane
    // stay hidden.
    m_single = QPoint(-1, -1);
}

GridSplitterGeometry::Hit GridSplitterGeometry::hitTest(QPoint point) const
{
    Hit hit;
    if (hasSinglePane()) {
        const QPoint single = singlePane();
        if (paneRect(single.x(), single.y()).contains(point))
            hit = {Hit::Pane, single.x(), single.y()};
        return hit;
    }
    // Bars span the whole client, so at a crossing the point lies in one of each kind. Both are
    // looked up before anything is returned.
    int barColumn = -1;
    int barRow = -1;
    for (int c = 0; c + 1 < columns(); ++c)
        if (columnBar(c).contains(point))
            barColumn = c;
    for (int r = 0; r + 1 < rows(); ++r)
        if (rowBar(r).contains(point))
            barRow = r;
    if (barColumn >= 0 && barRow >= 0)
        return {Hit::Crossing, barRow, barColumn};
    if (barColumn >= 0)
        return {Hit::ColumnBar, -1, barColumn};
    if (barRow >= 0)
        return {Hit::RowBar, barRow, -1};
    for (int r = 0; r < rows(); ++r)
        for (int c = 0; c < columns(); ++c)
            if (paneRect(r, c).contains(point))
                return {Hit::Pane, r, c};
    // Border pixels beside the bars and the blank cell of a hidden pane end here with the default
    // Hit.
    return hit;
}

// x is the new left edge of the bar. Take three sharing columns of 33, 33 and 34 and drag bar 1
// until column 1 is 50 wide: column 0 is pinned at 33 and the last gets 17. Were column 0 still
// sharing, it would shrink to 25, half of the 50 left over.
void GridSplitterGeometry::dragColumnBar(int column, int x)
{
    if (column < 0 || column + 1 >= columns())
        return;
    // Every column before it keeps the width it has now, so only the neighbours move.
    for (int c = 0; c < column; ++c)
        m_colIdeal[static_cast<size_t>(c)] = m_colWidth[static_cast<size_t>(c)];
    m_colIdeal[static_cast<size_t>(column)] = std::max(0, x - m_colLeft[static_cast<size_t>(column)]);
    layout(m_client);
}

void GridSplitterGeometry::dragRowBar(int row, int y)
{
    if (row < 0 || row + 1 >= rows())
        return;
    // Rows above are pinned first for the same reason as the columns in dragColumnBar.
    for (int r = 0; r < row; ++r)
        m_rowIdeal[static_cast<size_t>(r)] = m_rowHeight[static_cast<size_t>(r)];
    m_rowIdeal[static_cast<size_t>(row)] = std::max(0, y - m_rowTop[static_cast<size_t>(row)]);
    layout(m_client);
}

// --- widget ---

GridSplitter::GridSplitter(int rows, int columns, QWidget* parent)
    : QWidget(parent), m_geometry(rows, columns),
      m_panes(static_cast<size_t>(GridSplitterGeometry::kMaxPanes * GridSplitterGeometry::kMaxPanes))
{
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // when hovering over a bar.
    setMouseTracking(true);
}

// The stride is kMaxPanes and not the current column count, so a widget keeps its slot when the
// grid is resized. There is no range check: both indexes must be below kMaxPanes.
QPointer<QWidget>& GridSplitter::slot(int row, int column)
{
    return m_panes[static_cast<size_t>(row * GridSplitterGeometry::kMaxPanes + column)];
}

bool GridSplitter::setGrid(int rows, int columns)
{
    if (!m_geometry.setGrid(rows, columns))
        return false;
    // Widgets whose cell is gone are deleted, and the QPointer in the slot turns null by itself.
    for (int r = 0; r < GridSplitterGeometry::kMaxPanes; ++r)
        for (int c = 0; c < GridSplitterGeometry::kMaxPanes; ++c)
            if ((r >= rows || c >= columns) && !slot(r, c).isNull())
                delete slot(r, c).data();
    recalcLayout();
    return true;
}

// Takes ownership: the cell's former widget is deleted and the new one becomes a child. Null
// empties the cell. The same widget set again has to return early, or it would be deleted and then
// stored. For a cell outside the grid nothing happens and the widget stays with the caller.
void GridSplitter::setPane(int row, int column, QWidget* widget)
{
    if (row < 0 || row >= m_geometry.rows() || column < 0 || column >= m_geometry.columns())
        return;
    QPointer<QWidget>& target = slot(row, column);
    if (target.data() == widget)
        return;
    delete target.data();
    target = widget;
    if (widget != nullptr)
        widget->setParent(this);
    recalcLayout();
}

QWidget* GridSplitter::pane(int row, int column) const
{
    if (row < 0 || row >= m_geometry.rows() || column < 0 || column >= m_geometry.columns())
        return nullptr;
    return m_panes[static_cast<size_t>(row * GridSplitterGeometry::kMaxPanes + column)].data();
}

// Hands the widget back to the caller, who owns it from then on. The slot is cleared before
// recalcLayout, which would otherwise show the widget again.
QWidget* GridSplitter::takePane(int row, int column)
{
    QWidget* widget = pane(row, column);
    if (widget == nullptr)
        return nullptr;
    slot(row, column) = nullptr;
    widget->hide();
    widget->setParent(nullptr);
    widget->setProperty(kPaneIdProperty, QVariant());
    recalcLayout();
    return widget;
}

void GridSplitter::showPane(int row, int column, bool show)
{
    m_geometry.showPane(row, column, show);
    recalcLayout();
}

void GridSplitter::showSinglePane(int row, int column)
{
    m_geometry.showSinglePane(row, column);
    recalcLayout();
}

void GridSplitter::restorePanes()
{
    m_geometry.restorePanes();
    recalcLayout();
}

void GridSplitter::recalcLayout()
{
    m_geometry.layout(size());
    for (int r = 0; r < m_geometry.rows(); ++r) {
        for (int c = 0; c < m_geometry.columns(); ++c) {
            QWidget* widget = pane(r, c);
            if (widget == nullptr)
                continue;
            const QRect rect = m_geometry.paneRect(r, c);
            widget->setProperty(kPaneIdProperty, m_geometry.displayedId(r, c));
            // Hidden panes and those squeezed to nothing both have an empty rectangle. show()
            // below brings them back once they have room.
            if (rect.isEmpty()) {
                widget->hide();
                continue;
            }
            widget->setGeometry(rect);
            widget->show();
        }
    }
    // Bars and frames are painted by the splitter itself, so they need a repaint when the panes
    // move.
    update();
}

void GridSplitter::resizeEvent(QResizeEvent*)
{
    recalcLayout();
}

void GridSplitter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Bars and crossings in the face colour.
    painter.fillRect(rect(), palette().color(QPalette::Button));
    for (int r = 0; r < m_geometry.rows(); ++r) {
        for (int c = 0; c < m_geometry.columns(); ++c) {
            const QRect paneRect = m_geometry.paneRect(r, c);
            if (paneRect.isEmpty())
                continue;
            const int b = GridSplitterGeometry::kBorder;
            const QRect frame = paneRect.adjusted(-b, -b, b, b);
            // A hook that returns true replaces the default edge; on false the edge is drawn over
            // whatever the hook painted.
            if (m_frameHook && m_frameHook(painter, frame, r, c))
                continue;
            // Sunken: shadow above and left, highlight below and right, twice.
            const QRect outer = frame.adjusted(0, 0, -1, -1);
            const QRect inner = outer.adjusted(1, 1, -1, -1);
            painter.setPen(palette().color(QPalette::Mid));
            painter.drawLine(outer.topLeft(), outer.topRight());
            painter.drawLine(outer.topLeft(), outer.bottomLeft());
            painter.setPen(palette().color(QPalette::Light));
            painter.drawLine(outer.bottomLeft(), outer.bottomRight());
            painter.drawLine(outer.topRight(), outer.bottomRight());
            painter.setPen(palette().color(QPalette::Dark));
            painter.drawLine(inner.topLeft(), inner.topRight());
            painter.drawLine(inner.topLeft(), inner.bottomLeft());
            painter.setPen(palette().color(QPalette::Button));
            painter.drawLine(inner.bottomLeft(), inner.bottomRight());
            painter.drawLine(inner.topRight(), inner.bottomRight());
        }
    }
}

void GridSplitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const GridSplitterGeometry::Hit hit = m_geometry.hitTest(event->position().toPoint());
    // Just a bar or crossing starts a drag; a press on a pane leaves m_drag as it is, and moves go
    // on setting the cursor.
    if (hit.kind == GridSplitterGeometry::Hit::ColumnBar || hit.kind == GridSplitterGeometry::Hit::RowBar ||
        hit.kind == GridSplitterGeometry::Hit::Crossing)
        m_drag = hit;
}

void GridSplitter::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    using Hit = GridSplitterGeometry::Hit;
    if (m_drag.kind == Hit::None) {
        const Hit hover = m_geometry.hitTest(at);
        setCursor(hover.kind == Hit::ColumnBar ? Qt::SplitHCursor
                  : hover.kind == Hit::RowBar  ? Qt::SplitVCursor
                  : hover.kind == Hit::Crossing ? Qt::SizeAllCursor
                                                : Qt::ArrowCursor);
        return;
    }
    // The pointer holds the middle of the bar.
    if (m_drag.kind == Hit::ColumnBar || m_drag.kind == Hit::Crossing)
        m_geometry.dragColumnBar(m_drag.column, at.x() - GridSplitterGeometry::kBar / 2);
    if (m_drag.kind == Hit::RowBar || m_drag.kind == Hit::Crossing)
        m_geometry.dragRowBar(m_drag.row, at.y() - GridSplitterGeometry::kBar / 2);
    // The drag calls have already laid out the geometry; this brings the widgets in line with it.
    recalcLayout();
}

void GridSplitter::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag = {};
    QWidget::mouseReleaseEvent(event);
}

} // namespace ui
