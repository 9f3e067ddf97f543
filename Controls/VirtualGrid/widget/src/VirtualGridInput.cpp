// Keyboard and mouse: cursor keys, typing into a cell, clicks and double clicks, header
// presses, column border drags and automatic sizing, title tips.
#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/GridTitleTip.h"
#include "VirtualGridWidget/VirtualGridWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// ---- keyboard ----

bool CVirtualGridWidget::Keys(QKeyEvent* event)
{
    // False means the key was not used: keyPressEvent then tries it as typed text and otherwise
    // ignores the event.
    if (!(CursorKeys & gkArrows))
        return false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const GridCell cursor = GetCursorCellPos();
    GridCell target;
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (!(CursorKeys & gkTabs))
            return false;
        target = GetCursorCell(cursor, goNext);
        break;
    case Qt::Key_PageUp: target = GetCursorCell(cursor, goPageUp); break;
    case Qt::Key_PageDown: target = GetCursorCell(cursor, goPageDown); break;
    // The condition groups as (ctrl || GetRowSelect()), so with row selection plain Home and End
    // already take the goTopLeft and goBottomRight moves.
    case Qt::Key_Home: target = GetCursorCell(cursor, ctrl || GetRowSelect() ? goTopLeft : goFirstCol); break;
    case Qt::Key_End: target = GetCursorCell(cursor, ctrl || GetRowSelect() ? goBottomRight : goLastCol); break;
    case Qt::Key_Left:
        target = GetCursorCell(cursor, goLeft);
        // With whole rows selected a change of column would not show, so the key scrolls the view
        // sideways as well.
        if (GetRowSelect())
            HScroll(SB_LINELEFT);
        break;
    case Qt::Key_Right:
        target = GetCursorCell(cursor, goRight);
        if (GetRowSelect())
            HScroll(SB_LINERIGHT);
        break;
    // Without selection the stored cursor may lie far from what is on screen, so Up starts from
    // the visible origin instead.
    case Qt::Key_Up: target = GetCursorCell(AllowSelect ? cursor : GetVisOrigin(), goUp); break;
    case Qt::Key_Down: {
        GridCell from = cursor;
        if (!AllowSelect) {
            // The start is the last row that is visible in full. With origin row 10 and 5 visible
            // rows that is 14, or 13 if row 14 is cut off by the lower edge, so that Down leads on
            // to the cut row. An empty grid gives -1, which std::max lifts to 0.
            int row = GetVisOrigin().Row + GetVisSize().y - 1;
            if (GetRowRect(row).bottom > GetGridRect().bottom)
                --row;
            from = GridCell{GetVisOrigin().Col, std::max(row, 0)};
        }
        target = GetCursorCell(from, goDown);
        break;
    }
    default: return false;
    }
    SetCursor(target, 1, 1);
    return true;
}

void CVirtualGridWidget::keyPressEvent(QKeyEvent* event)
{
    if (Keys(event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    // Exactly one UTF-16 unit is accepted, which leaves out surrogate pairs and longer input;
    // codes below 32 and 127 are control characters such as Tab, Escape and Delete.
    const bool printable = text.size() == 1 && text.at(0).unicode() >= 32 && text.at(0).unicode() != 127 &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // Characters are taken only while cells can be edited; otherwise they belong to the dialog.
    if (printable && GetAllowEdit() && !GetRowSelect()) {
        KeyPress(text);
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::AltModifier)
        HideTitleTip();
    // An ignored key event travels on to the parent widget, which is how shortcuts and default
    // buttons still get their keys.
    event->ignore();
}

// ---- mouse ----

void CVirtualGridWidget::mousePressEvent(QMouseEvent* event)
{
    // Whatever the press does (open the owner's menu, copy a column, move the cursor), the
    // typed text is taken first; a refused text keeps the editor and drops the press. An
    // editor that always shows is committed by the move to the pressed cell instead.
    const QPoint p = event->position().toPoint();
    // True for a left press that Click will turn into a SetCursor on a real cell; the header is
    // ruled out first because it has its own handling.
    const bool toCell = event->button() == Qt::LeftButton && (CursorKeys & gkMouse) &&
                        !(ShowHeader && GetHeaderRect().Contains(p.x(), p.y())) &&
                        GetGridRect().Contains(p.x(), p.y()) && GetCellAt(p.x(), p.y()).Col >= 0;
    // EndEdit runs only when the left side is true, so for an editor that always shows and a press
    // on a cell it is not called here. A false result leaves the editor open and the event
    // accepted.
    if (!(AlwaysEdit && toCell) && !EndEdit()) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        Click(event);
        return;
    }
    if (event->button() == Qt::RightButton)
        RButtonDown();
    QAbstractScrollArea::mousePressEvent(event);
}

// Handles the left press after mousePressEvent has settled the editor. The header comes first and
// ends the handling; then the cell is made current and reported, and a press on its check box goes
// to CheckClick.
void CVirtualGridWidget::Click(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    HideTitleTip();
    if (!AcquireFocus())
        return;
    if (ShowHeader && GetHeaderRect().Contains(p.x(), p.y())) {
        // The border is asked before the section, so a press close to a border starts a resize
        // instead of pressing the header.
        if (CGridHeaderSection* sizing = Header().FindSizingSection(p.x(), p.y())) {
            StartColResize(sizing, p.x());
        } else if (CGridHeaderSection* section = Header().FindSectionAt(p.x(), p.y())) {
            // A flat header acts at once on the press. A raised one is shown pushed in and acts in
            // HeaderPressEnd, if the button is released over it.
            if (Header().Flat)
                HeaderClick(section);
            else
                HeaderPressStart(section, p);
        }
        return;
    }
    if ((CursorKeys & gkMouse) && GetGridRect().Contains(p.x(), p.y())) {
        const GridCell cell = GetCellAt(p.x(), p.y());
        if (cell.Col >= 0) {
            // The cursor moves before the owner hears of the click, so a handler that asks for the
            // cursor finds the outcome of the move.
            SetCursor(cell, 1, 1);
            OnCellClick(cell, event->modifiers(), p.x(), p.y());
        } else {
            ClickEmptyArea();
        }
        if (GetCheckRect(cell).Contains(p.x(), p.y())) {
            CheckClick(cell);
            return;
        }
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CVirtualGridWidget::ClickEmptyArea()
{
    // Typed text has to be accepted first. The cursor is then set to the cell it already stands
    // on, so row and column do not change.
    if (EndEdit())
        SetCursor(GetCursorCellPos(), 0, 0);
}

void CVirtualGridWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    DoubleClick(event);
}

// Qt sends the second press of a double click here and not to mousePressEvent, so the cell click
// and the check box are handled again; otherwise two quick clicks on a check box would count as
// one.
void CVirtualGridWidget::DoubleClick(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    if (!AcquireFocus())
        return;
    if (ShowHeader && GetHeaderRect().Contains(p.x(), p.y())) {
        if (CGridHeaderSection* sizing = Header().FindSizingSection(p.x(), p.y()))
            AutoSizeColumn(sizing);
        return;
    }
    if ((CursorKeys & gkMouse) && GetGridRect().Contains(p.x(), p.y())) {
        const GridCell cell = GetCellAt(p.x(), p.y());
        if (cell.Col >= 0) {
            SetCursor(cell, 1, 1);
            OnCellClick(cell, event->modifiers(), p.x(), p.y());
        } else {
            ClickEmptyArea();
        }
        if (GetCheckRect(cell).Contains(p.x(), p.y())) {
            CheckClick(cell);
            return;
        }
        // The comparison with the cursor catches a SetCursor that did not reach the pressed cell:
        // no editor may open on a cell that is not current.
        if (cell.Col >= 0 && cell == GetCursorCellPos() && GetAllowEdit() && Columns()[cell.Col].DoubleClickEdit) {
            HideTitleTip();
            if (AcquireFocus())
                ShowEdit();
            OnAfterEdit();
            // Once the editor is up the double click is used up and does not reach the base class.
            if (m_editor && m_editor->isVisible())
                return;
        }
    }
    QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void CVirtualGridWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Both drags swallow their release, so the base class does not see the end of a press it
        // was not given.
        if (m_colResizing) {
            ColResizeEnd();
            return;
        }
        if (m_headerPressing) {
            HeaderPressEnd();
            return;
        }
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CVirtualGridWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    // While a drag runs the mouse position belongs to it, and no title tip is looked up.
    if (m_colResizing)
        ColResizeMove(p.x());
    else if (m_headerPressing)
        HeaderPressMove(p);
    else
        Move(p);
    UpdateMouseCursor(p);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CVirtualGridWidget::leaveEvent(QEvent* event)
{
    HideTitleTip();
    QAbstractScrollArea::leaveEvent(event);
}

// Finds the section or cell under the mouse and offers its text to the tip, which decides by width
// whether to show. Outside of both the text stays empty and the tip is hidden.
void CVirtualGridWidget::Move(const QPoint& p)
{
    if (!TitleTips)
        return;
    QString text;
    GridRect r;
    CGridHeaderSection* section =
        ShowHeader && GetHeaderRect().Contains(p.x(), p.y()) ? Header().FindSectionAt(p.x(), p.y()) : nullptr;
    if (section) {
        text = Q(section->Caption);
        r = section->GetBoundsRect();
    } else if (GetGridRect().Contains(p.x(), p.y())) {
        const GridCell cell = GetCellAt(p.x(), p.y());
        if (cell.Col >= 0) {
            text = Q(GetCellText(cell));
            r = GetCellRect(cell);
        }
    }
    if (text.isEmpty()) {
        HideTitleTip();
        return;
    }
    QRect title = ToQRect(r);
    // The title is narrowed by the indent before Show compares widths. With a cell 100 wide and an
    // indent of 2, a text of 92 needs 98 and fits, while 93 needs 99 and brings up the tip.
    title.setRight(title.right() - TextLeftIndent);
    QRect hover = ToQRect(r).adjusted(0, 0, 2, 0);
    m_titleTip->Show(title, text, hover, font());
}

void CVirtualGridWidget::UpdateMouseCursor(const QPoint& p)
{
    // During a drag the sizing cursor stays even when the mouse leaves the border or the header.
    const bool sizing = m_colResizing || (ShowHeader && GetHeaderRect().Contains(p.x(), p.y()) &&
                                          Header().FindSizingSection(p.x(), p.y()) != nullptr);
    if (sizing)
        viewport()->setCursor(Qt::SizeHorCursor);
    else
        viewport()->unsetCursor();
}

// ---- header press ----

bool CVirtualGridWidget::IsHeaderPressed(const CGridHeaderSection* section) const
{
    // A null section asks whether the header is pressed at all.
    return (section == nullptr || section == m_headerPressSection) && m_headerPressState;
}

void CVirtualGridWidget::HeaderPressStart(CGridHeaderSection* section, const QPoint& point)
{
    // The press is refused unless HeaderClicking sets accept, so a header without a willing owner
    // does not go down.
    int accept = 0;
    HeaderClicking(section, accept);
    if (!accept)
        return;
    m_headerPressSection = section;
    m_headerPressRect = section->GetBoundsRect();
    // The state starts as not pressed, so the HeaderPressMove below sees a change and paints the
    // section pushed in.
    m_headerPressState = 0;
    m_headerPressing = 1;
    HeaderPressMove(point);
}

void CVirtualGridWidget::HeaderPressMove(const QPoint& point)
{
    // Repaints happen only when the mouse crosses the edge of the section: leaving it with the
    // button held lets the section up, coming back pushes it down again.
    const int inside = m_headerPressRect.Contains(point.x(), point.y()) ? 1 : 0;
    if (inside != m_headerPressState) {
        m_headerPressState = inside;
        InvalidateRect(m_headerPressRect);
    }
}

void CVirtualGridWidget::HeaderPressEnd()
{
    const int inside = m_headerPressState;
    if (m_headerPressState) {
        m_headerPressState = 0;
        InvalidateRect(m_headerPressRect);
    }
    // The press is cleared in full before HeaderClick, because its handler may repaint or run for
    // long and must not find the header still pressed. The section is kept in a local for the same
    // reason.
    m_headerPressing = 0;
    CGridHeaderSection* section = m_headerPressSection;
    m_headerPressSection = nullptr;
    if (inside)
        HeaderClick(section);
}

// ---- column borders ----

void CVirtualGridWidget::PaintResizeLine()
{
    // The line is drawn by every paint while shown; showing or hiding it repaints its strip.
    m_resizeLineShown = !m_resizeLineShown;
    // The strip comes from the present m_colResizePos, so moving the line takes two calls: one
    // before the position changes, to clear the old strip, and one after it.
    viewport()->update(QRect(m_colResizePos, m_colResizeRect.top, 1, m_colResizeRect.Height()));
}

// Records the geometry and limits that ColResizeMove and ColResizeEnd work from; the width itself
// stays as it is until the mouse moves.
void CVirtualGridWidget::StartColResize(CGridHeaderSection* section, int x)
{
    m_colResizeSection = section;
    m_colResizeIndex = section->GetLastVisibleColumn();
    if (Columns().Exists(m_colResizeIndex)) {
        const GridRect column = GetColumnRect(m_colResizeIndex);
        m_colResizeRect.left = column.left;
        m_colResizeRect.right = column.right;
        m_colResizeMinWidth = Columns()[m_colResizeIndex].MinWidth;
        m_colResizeMaxWidth = Columns()[m_colResizeIndex].MaxWidth;
    } else {
        // A section without an existing column is resized by its own bounds and these fixed
        // limits.
        const GridRect bounds = section->GetBoundsRect();
        m_colResizeRect.left = bounds.left;
        m_colResizeRect.right = bounds.right;
        m_colResizeMinWidth = 0;
        m_colResizeMaxWidth = 10000;
    }
    // The line starts at the level of the section and not at the header's top: level 1 with
    // sections 17 high gives 17.
    m_colResizeRect.top = section->GetLevel() * Header().SectionHeight;
    m_colResizeRect.bottom = GetClientRect().Height();
    m_colResizePos = m_colResizeRect.right;
    m_colResizeCount = 0;
    // Distance from the mouse to the border, kept so the border does not jump to the mouse. A
    // border at 200 pressed at 197 gives 3; moving to 207 then puts it at 210.
    m_colResizeOffset = m_colResizeRect.right - x;
    m_colResizing = 1;
}

void CVirtualGridWidget::ColResizeMove(int x)
{
    const int column = m_colResizeIndex;
    // The width is clamped again after the handler, so a width changed there still keeps the
    // limits. std::clamp needs a minimum no greater than the maximum.
    int w = std::clamp(m_colResizeOffset - m_colResizeRect.left + x, m_colResizeMinWidth, m_colResizeMaxWidth);
    OnColumnResizing(column, w);
    w = std::clamp(w, m_colResizeMinWidth, m_colResizeMaxWidth);
    const int pos = m_colResizeRect.left + w;
    // The first move shows the line even if the border has not moved yet. Counting it also makes
    // ColResizeEnd apply and report the width.
    if (pos == m_colResizePos) {
        if (m_colResizeCount == 0 && !ColumnsFullDrag)
            PaintResizeLine();
        ++m_colResizeCount;
        return;
    }
    const bool withColumn = Columns().Exists(column);
    // The line stands in for live sizing when full drag is off or there is no column to size.
    if (!ColumnsFullDrag || !withColumn) {
        if (m_colResizeCount > 0 && m_resizeLineShown)
            PaintResizeLine();
        ++m_colResizeCount;
        m_colResizePos = pos;
        PaintResizeLine();
        return;
    }
    ++m_colResizeCount;
    m_colResizePos = pos;
    // The area to repaint is taken before SetWidth changes the layout. Everything right of the
    // column shifts with it; a scrolling column can begin behind the fixed ones, so the area
    // starts no further left than their edge.
    GridRect area = GetClientRect();
    area.left = GetColumnRect(column).left;
    if (column >= Fixed().GetCount())
        area.left = std::max(area.left, GetFixedRect().right);
    InvalidateRect(area);
    // A new column width also widens the sections above it, so the header is repainted from the
    // outermost parent down.
    CGridHeaderSection* top = m_colResizeSection;
    while (top->GetParent())
        top = top->GetParent();
    GridRect header = top->GetBoundsRect();
    header.bottom = GetHeaderRect().bottom;
    InvalidateRect(header);
    Columns()[column].SetWidth(w);
    // Repainting at once keeps the column with the mouse instead of waiting for the event loop.
    viewport()->repaint();
}

void CVirtualGridWidget::ColResizeEnd()
{
    // A press on the border without a mouse move counts zero and leaves the width alone.
    if (m_colResizeCount > 0) {
        if (m_resizeLineShown)
            PaintResizeLine();
        const int column = m_colResizeIndex;
        // The width comes from the last position the drag reached, not from where the button was
        // released.
        int w = std::clamp(m_colResizePos - m_colResizeRect.left, m_colResizeMinWidth, m_colResizeMaxWidth);
        OnColumnResize(column, w);
        w = std::clamp(w, m_colResizeMinWidth, m_colResizeMaxWidth);
        if (Columns().Exists(column))
            Columns()[column].SetWidth(w);
        m_colResizeSection->SetWidth(w);
    }
    // The drag is over before the layout is refreshed, so code reached from the updates below does
    // not take it for still running.
    m_colResizing = 0;
    m_colResizeSection = nullptr;
    UpdateScrollBars();
    UpdateVisOriginSize();
    UpdateEdit(GetEditing());
    InvalidateAll();
}

// Fits the column to its widest content among the rows on screen, up to MaxWidth; longer texts in
// rows scrolled out of view do not count.
void CVirtualGridWidget::AutoSizeColumn(CGridHeaderSection* section)
{
    const int column = section->GetLastVisibleColumn();
    if (!Columns().Exists(column))
        return;
    int w = std::min(Columns()[column].MaxWidth, GetColumnMaxTextWidth(column));
    OnColumnAutoSize(column, w);
    OnColumnResize(column, w);
    m_colResizing = 1;
    // The flag must fall even if SetWidth throws. Left at 1, the next mouse move would go to
    // ColResizeMove with no drag set up.
    try {
        Columns()[column].SetWidth(w);
    } catch (...) {
        m_colResizing = 0;
        throw;
    }
    m_colResizing = 0;
}
