// The cursor model: where a move lands, how the current cell changes, and bringing it into
// view.
#include "VirtualGrid/VirtualGrid.h"

#include <algorithm>

// Decides where a cursor move lands and carries it out. SetCursor passes the wanted cell through
// ValidateCell, which uses GetCursorCell to find one that IsCellAcceptCursor takes; it then
// commits an open editor, stores the new cell between HideCursor and ShowCursor, and scrolls when
// asked. UpdateCursor runs the same path after the columns or rows have changed. A candidate cell
// can cost a call to the owner, so searches stop at the first one accepted. The mode decides
// whether a focus frame or the editor marks the current cell.
GridCell CVirtualGridCtrl::GetCursorCell(GridCell cell, int offsetKind)
{
    const int fixed = m_fixed.GetCount();
    const int lastCol = m_columns.GetCount() - 1;
    const int lastRow = m_rows.GetCount() - 1;
    const int col = cell.Col;
    const int row = cell.Row;
    auto accept = [this](int c, int r) { return IsCellAcceptCursor(GridCell{c, r}); };
    // Without a column that can take the cursor no row needs to be walked.
    const bool noColumns = fixed > lastCol;

    switch (offsetKind) {
    case goLeft:
        for (int c = col - 1; c >= fixed; --c)
            if (accept(c, row))
                return GridCell{c, row};
        return cell;
    case goRight:
        for (int c = col + 1; c <= lastCol; ++c)
            if (accept(c, row))
                return GridCell{c, row};
        return cell;
    case goUp:
    case goPageUp: {
        // A page keeps one row of overlap: with 5 visible rows, page up from row 10 starts at row
        // 6 and continues upwards past refused rows. If none accepts, the cell stays put.
        const int step = offsetKind == goUp ? 1 : m_visSize.y - 1;
        for (int r = std::max(row - step, 0); r >= 0; --r)
            if (accept(col, r))
                return GridCell{col, r};
        return cell;
    }
    case goDown:
    case goPageDown: {
        const int step = offsetKind == goDown ? 1 : m_visSize.y - 1;
        for (int r = std::min(row + step, lastRow); r <= lastRow; ++r)
            if (accept(col, r))
                return GridCell{col, r};
        return cell;
    }
    case goFirstCol:
        for (int c = fixed; c <= lastCol; ++c)
            if (accept(c, row))
                return GridCell{c, row};
        // Unlike the single steps, this move names the first scrollable column even when it
        // refuses the cursor; SetCursor still validates the result.
        return GridCell{fixed, row};
    case goLastCol:
        for (int c = lastCol; c >= fixed; --c)
            if (accept(c, row))
                return GridCell{c, row};
        return GridCell{lastCol, row};
    case goTopLeft:
        // Columns form the outer loop, so an acceptable cell further left wins over one in a
        // higher row.
        for (int c = fixed; c <= col; ++c)
            for (int r = 0; r <= row; ++r)
                if (accept(c, r))
                    return GridCell{c, r};
        return cell;
    case goBottomRight:
        for (int c = lastCol; c >= col; --c)
            for (int r = lastRow; r >= row; --r)
                if (accept(c, r))
                    return GridCell{c, r};
        return cell;
    case goNearest: {
        if (accept(col, row))
            return cell;
        // Walks back from the wanted cell towards the cursor, first along its row, then along its
        // column. With the cursor in column 2 and columns 4 and 5 refused, a request for 5 gives 3
        // if that accepts. When both walks fail the cursor cell comes back, even if it is no
        // longer acceptable.
        const GridCell cur = m_cursorCell;
        if (col < cur.Col) {
            for (int c = std::max(col, fixed); c <= cur.Col; ++c)
                if (accept(c, row))
                    return GridCell{c, row};
        } else if (col > cur.Col) {
            for (int c = std::min(col, lastCol); c >= cur.Col; --c)
                if (accept(c, row))
                    return GridCell{c, row};
        }
        if (row < cur.Row) {
            for (int r = std::max(row, 0); r <= cur.Row; ++r)
                if (accept(col, r))
                    return GridCell{col, r};
        } else if (row > cur.Row) {
            for (int r = std::min(row, lastRow); r >= cur.Row; --r)
                if (accept(col, r))
                    return GridCell{col, r};
        }
        return cur;
    }
    case goFirst:
        if (noColumns)
            return m_cursorCell;
        for (int r = 0; r <= lastRow; ++r)
            for (int c = fixed; c <= lastCol; ++c)
                if (accept(c, r))
                    return GridCell{c, r};
        return m_cursorCell;
    case goNext:
        // Row selection goes straight to the next row. Otherwise the search runs right and then
        // wraps to the first scrollable column of the row below.
        if (!m_rowSelect)
            for (int c = col + 1; c <= lastCol; ++c)
                if (accept(c, row))
                    return GridCell{c, row};
        if (noColumns)
            return m_cursorCell;
        for (int r = row + 1; r <= lastRow; ++r)
            for (int c = fixed; c <= lastCol; ++c)
                if (accept(c, r))
                    return GridCell{c, r};
        return m_cursorCell;
    case goPrev:
        if (!m_rowSelect)
            for (int c = col - 1; c >= fixed; --c)
                if (accept(c, row))
                    return GridCell{c, row};
        if (noColumns)
            return cell;
        for (int r = row - 1; r >= 0; --r)
            for (int c = lastCol; c >= fixed; --c)
                if (accept(c, r))
                    return GridCell{c, r};
        return cell;
    default:
        return cell;
    }
}

void CVirtualGridCtrl::ValidateCell(GridCell& cell, int& select)
{
    select = select || AlwaysSelected ? 1 : 0;
    if (m_rows.GetCount() == 0 || m_columns.GetCount() == 0)
        select = 0;
    // The clamp to the last column wins: a grid without columns gives -1, and one with only fixed
    // columns gives its last one. An out-of-range row is left to goNearest.
    cell.Col = std::max(cell.Col, m_fixed.GetCount());
    cell.Col = std::max(cell.Col, 0);
    cell.Col = std::min(cell.Col, m_columns.GetCount() - 1);
    cell = GetCursorCell(cell, goNearest);
}

void CVirtualGridCtrl::SetCursor(GridCell cell, int select, int show)
{
    ValidateCell(cell, select);
    // Compared after validation, so a request that lands back on the current cell only scrolls and
    // raises no cursor events.
    if (cell == m_cursorCell && select == m_cellSelected) {
        if (show)
            MakeCellVisible(cell);
        return;
    }
    OnCursorChanging(cell, select);
    if (cell != m_cursorCell) {
        HideTitleTip();
        if (m_editing) {
            // A refused text keeps the editor, and the cursor, on its cell.
            if (!CommitEditText())
                return;
            if (!AlwaysEdit)
                HideEdit();
        }
        OnAfterEdit();
        // HideCursor works from m_cursorCell, so it must run before the new cell is stored, or the
        // old frame would not be repainted.
        HideCursor();
        m_cursorCell = cell;
        m_cellSelected = select;
    } else {
        // The early return ruled out both values matching, so a match here means something changed
        // while OnCursorChanging ran.
        if (select == m_cellSelected) {
            OnCursorChange(m_cursorCell, m_cellSelected);
            return;
        }
        if (m_editing) {
            ShowEdit();
            if (m_editing) {
                OnCursorChange(m_cursorCell, m_cellSelected);
                return;
            }
        }
        HideCursor();
        m_cellSelected = select;
    }
    // Scrolls before ShowCursor, so that the area invalidated is where the cell ends up.
    if (show)
        MakeCellVisible(cell);
    ShowCursor();
    OnCursorChange(m_cursorCell, m_cellSelected);
}

void CVirtualGridCtrl::UpdateCursor()
{
    GridCell cell = m_cursorCell;
    if (IsCellVisible(cell) && IsCellAcceptCursor(cell)) {
        SetCursor(cell, m_cellSelected, 0);
        return;
    }
    int select = m_cellSelected;
    ValidateCell(cell, select);
    // Getting the cursor cell back means goNearest found nothing. A cursor on row 9 of a grid cut
    // to six rows ends here: the request equals the cursor, no walk runs, and goFirst picks the
    // first acceptable cell.
    if (cell == m_cursorCell)
        cell = GetCursorCell(cell, goFirst);
    SetCursor(cell, m_cellSelected, 1);
}

void CVirtualGridCtrl::MakeCellVisible(GridCell cell)
{
    if (IsCellOnScreen(cell, false))
        return;
    if (!m_rowSelect) {
        const GridRect column = GetColumnRect(cell.Col);
        const int areaLeft = GetFixedRect().right;
        const int areaRight = GetGridRect().right;
        int delta = 0;
        // A column wider than the area, or cut at the left, is aligned left; one cut at the right
        // moves just enough. With an area of 50 to 200 and a column at 180 to 240, Pos grows by
        // 40.
        if (column.Width() > areaRight - areaLeft || column.left < areaLeft)
            delta = column.left - areaLeft;
        else if (column.right > areaRight)
            delta = column.right - areaRight;
        if (delta != 0)
            HScroll(SB_THUMBPOSITION, m_hscroll.Pos + delta);
    }
    const int height = m_rows.GetHeight();
    if (height < 1)
        return;
    const GridRect row = GetRowRect(cell.Row);
    const GridRect grid = GetGridRect();
    int d = 0;
    if (row.Height() > grid.Height() || row.top < grid.top)
        d = grid.top - row.top;
    else if (row.bottom > grid.bottom)
        d = grid.bottom - row.bottom;
    // Division truncates towards zero, so a remainder on the way down needs one more line. Height
    // 20 and d = -30 give -1, then -2: two lines down, leaving the row 10 above the bottom edge.
    int lines = d / height;
    if (d % height != 0 && m_visSize.y > 1)
        --lines;
    for (; lines > 0; --lines)
        VScroll(SB_LINEUP);
    for (; lines < 0; ++lines)
        VScroll(SB_LINEDOWN);
}

void CVirtualGridCtrl::ShowCursor()
{
    if ((m_rowSelect || (!m_editing && !AlwaysEdit)) && AllowSelect)
        InvalidateFocus();
    else
        ShowEdit();
}

void CVirtualGridCtrl::HideCursor()
{
    if ((m_rowSelect || (!m_editing && !AlwaysEdit)) && AllowSelect)
        InvalidateFocus();
    else
        HideEdit();
}

void CVirtualGridCtrl::InvalidateFocus()
{
    GridCell cell = m_cursorCell;
    if (m_rowSelect)
        cell.Col = m_fixed.GetCount();
    // The focus rectangle can leave out the check box and image, so the whole cell is added.
    InvalidateRect(GetFocusRect().United(GetCellRect(cell)));
}

void CVirtualGridCtrl::ShowFocus()
{
    // The frame is inverted onto the window, so showing twice hides it again.
    if (AllowSelect && (m_rowSelect || (!m_editing && !AlwaysEdit)))
        PaintFocusFrame();
}

void CVirtualGridCtrl::HideFocus()
{
    // Inverting again removes the frame only if its cell and the conditions in ShowFocus are
    // unchanged since it was shown.
    ShowFocus();
}
