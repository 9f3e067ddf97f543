// Rectangles, the visible area, the scroll ranges and the scroll requests of the grid core.
#include "VirtualGrid/VirtualGrid.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Saturates 64-bit sums, so a position in a very long grid stops at the int limits instead of
// wrapping round to the other side.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

GridPoint CVirtualGridCtrl::GetScrollOffset() const
{
    // Pos counts pixels horizontally but whole rows vertically: at row 3 with height 20 the
    // vertical offset is -60.
    return GridPoint{-m_hscroll.Pos, ClampToInt(-int64_t(m_vscroll.Pos) * m_rows.GetHeight())};
}

int CVirtualGridCtrl::GetFixedWidth() const
{
    int width = 0;
    // Both counts bound the loop, so a fixed count larger than the column count does not read past
    // the columns.
    for (int i = 0; i < m_fixed.GetCount() && i < m_columns.GetCount(); ++i)
        if (m_columns[i].GetVisible())
            width += m_columns[i].GetWidth();
    return width;
}

int CVirtualGridCtrl::GetColumnsWidth() const
{
    int64_t width = 0;
    for (int i = 0; i < m_columns.GetCount(); ++i)
        if (m_columns[i].GetVisible())
            width += m_columns[i].GetWidth();
    return ClampToInt(width);
}

GridRect CVirtualGridCtrl::GetHeaderRect() const
{
    GridRect rect = m_client;
    // A hidden header keeps a rectangle of zero height, so GetGridRect can use its bottom in
    // either case.
    rect.bottom = ShowHeader ? rect.top + m_header.GetHeight() : rect.top;
    return rect;
}

GridRect CVirtualGridCtrl::GetGridRect() const
{
    GridRect rect = m_client;
    rect.top = GetHeaderRect().bottom;
    return rect;
}

// The column must exist, as nothing here checks it; GetColumnRect sorts out other indexes first.
// Fixed columns ignore the scroll position. With a fixed column of 50, then 100 and 80, Pos 30 and
// the client at 0, column 2 spans 120 to 200.
void CVirtualGridCtrl::ColumnSpan(int column, int& left, int& right) const
{
    int64_t x = m_client.left;
    for (int i = 0; i < column; ++i)
        if (m_columns[i].GetVisible())
            x += m_columns[i].GetWidth();
    if (column >= m_fixed.GetCount())
        x -= m_hscroll.Pos;
    left = ClampToInt(x);
    const CGridColumn& c = m_columns[column];
    right = c.GetVisible() ? ClampToInt(x + c.GetWidth()) : left;
}

// Indexes outside the columns give a zero-width strip: at the left edge of the first column for a
// negative one, at the right edge of the last for one too large. Callers can thus pass the fixed
// count or count - 1 unchecked.
GridRect CVirtualGridCtrl::GetColumnRect(int column) const
{
    const int count = m_columns.GetCount();
    if (count == 0) {
        const int left = GetGridRect().left;
        return GridRect{left, 0, left, 0};
    }
    GridRect rect{0, m_client.top, 0, m_client.bottom};
    if (column < 0) {
        ColumnSpan(0, rect.left, rect.right);
        rect.right = rect.left;
    } else if (column >= count) {
        ColumnSpan(count - 1, rect.left, rect.right);
        rect.left = rect.right;
    } else {
        ColumnSpan(column, rect.left, rect.right);
    }
    return rect;
}

// Only top and bottom carry meaning; callers take left and right from the columns. A negative row
// gets the place of row 0. Row 5 with height 20, Pos 3 and a grid top of 25 spans 65 to 85.
GridRect CVirtualGridCtrl::GetRowRect(int row) const
{
    const int64_t height = m_rows.GetHeight();
    int64_t top = GetGridRect().top;
    if (row > 0)
        top += row * height;
    top -= int64_t(m_vscroll.Pos) * height;
    return GridRect{0, ClampToInt(top), 0, ClampToInt(top + height)};
}

GridRect CVirtualGridCtrl::GetCellRect(GridCell cell) const
{
    const GridRect col = GetColumnRect(cell.Col);
    const GridRect row = GetRowRect(cell.Row);
    return GridRect{col.left, row.top, col.right, row.bottom};
}

GridRect CVirtualGridCtrl::GetRowCellsRect(int row) const
{
    const GridRect r = GetRowRect(row);
    const int left = std::min(m_client.left, GetColumnRect(m_fixed.GetCount()).left);
    const int right = GetColumnRect(m_columns.GetCount() - 1).right;
    return GridRect{left, r.top, right, r.bottom};
}

GridRect CVirtualGridCtrl::GetColumnCellsRect(int column) const
{
    const GridRect c = GetColumnRect(column);
    // With no rows, count - 1 is -1, which GetRowRect places at row 0, so the result is one row
    // high.
    return GridRect{c.left, GetRowRect(0).top, c.right, GetRowRect(m_rows.GetCount() - 1).bottom};
}

GridRect CVirtualGridCtrl::GetFixedRect() const
{
    GridRect rect = GetGridRect();
    rect.right = rect.left + GetFixedWidth();
    return rect;
}

int CVirtualGridCtrl::GetColumnAt(int x, int) const
{
    const int fixed = std::min(m_fixed.GetCount(), m_columns.GetCount());
    int64_t left = m_client.left;
    // Fixed columns are tested first because scrolled ones slide beneath them. With a fixed width
    // of 50, Pos 30 and the client at 0, a following column of 100 spans 20 to 120, yet x = 40
    // belongs to the fixed column.
    for (int i = 0; i < fixed; ++i) {
        const CGridColumn& c = m_columns[i];
        const int width = c.GetVisible() ? c.GetWidth() : 0;
        if (width > 0 && left <= x && x < left + width)
            return i;
        left += width;
    }
    left = int64_t(m_client.left) + GetFixedWidth() - m_hscroll.Pos;
    for (int i = fixed; i < m_columns.GetCount(); ++i) {
        const CGridColumn& c = m_columns[i];
        const int width = c.GetVisible() ? c.GetWidth() : 0;
        if (width > 0 && left <= x && x < left + width)
            return i;
        left += width;
    }
    return -1;
}

int CVirtualGridCtrl::GetRowAt(int, int y) const
{
    const int height = m_rows.GetHeight();
    if (height < 1)
        return -1;
    const int64_t d = int64_t(y) + int64_t(m_vscroll.Pos) * height - GetGridRect().top;
    // Tested before the division, which truncates towards zero: -5 / 20 would give row 0.
    if (d < 0)
        return -1;
    const int64_t row = d / height;
    return row >= m_rows.GetCount() ? -1 : static_cast<int>(row);
}

GridCell CVirtualGridCtrl::GetCellAt(int x, int y) const
{
    const int col = GetColumnAt(x, y);
    const int row = GetRowAt(x, y);
    if (col == -1 || row == -1)
        return GridCell{-1, -1};
    return GridCell{col, row};
}

bool CVirtualGridCtrl::IsCellVisible(GridCell cell) const
{
    // Looks at the column alone; the row and the scroll position play no part, unlike in
    // IsCellOnScreen.
    return ColumnShows(cell.Col);
}

bool CVirtualGridCtrl::IsCellOnScreen(GridCell cell, bool partial) const
{
    const GridRect rect = GetCellRect(cell);
    GridRect area = GetGridRect();
    // A scrollable cell beneath the fixed columns does not count as on screen, so its area starts
    // at their right edge.
    if (cell.Col >= m_fixed.GetCount())
        area.left = GetFixedRect().right;
    if (partial)
        return rect.left < area.right && area.left < rect.right && rect.top < area.bottom &&
               area.top < rect.bottom;
    return area.ContainsRect(rect);
}

GridRect CVirtualGridCtrl::GetEditRect(GridCell cell)
{
    GridRect rect = GetCellRect(cell);
    if (IsCellHasCheck(cell))
        rect.left += CheckWidth + GetCheckIndent(cell).x;
    if (IsCellHasImage(cell))
        rect.left += ImageList->GetImageWidth() + GetCellImageIndent(cell).x;
    if (GridLines) {
        if (GridStyle & gsVertLine)
            rect.right -= GridLineWidth;
        if (GridStyle & gsHorzLine)
            rect.bottom -= GridLineWidth;
    }
    // Check box, image and grid line may take more than the cell has; the width then becomes 0
    // instead of negative.
    rect.left = std::min(rect.left, rect.right);
    return rect;
}

GridRect CVirtualGridCtrl::GetCheckRect(GridCell cell)
{
    if (!IsCellHasCheck(cell))
        return GridRect{};
    const GridRect cellRect = GetCellRect(cell);
    const GridPoint indent = GetCheckIndent(cell);
    GridRect rect;
    rect.left = cellRect.left + indent.x;
    rect.top = cellRect.top + indent.y;
    rect.right = std::min(rect.left + CheckWidth, cellRect.right);
    rect.bottom = rect.top + CheckHeight;
    return rect;
}

GridRect CVirtualGridCtrl::GetFocusRect()
{
    GridCell cell = m_cursorCell;
    GridRect rect;
    if (m_rowSelect) {
        cell.Col = m_fixed.GetCount();
        rect = GetRowCellsRect(cell.Row);
        // The row's rectangle can begin at the client edge, under the fixed columns, so the left
        // side is reset to the first scrollable column.
        rect.left = GetCellRect(cell).left;
    } else {
        rect = GetCellRect(cell);
    }
    if (!ImageHighlight) {
        const int cellRight = GetCellRect(cell).right;
        if (IsCellHasCheck(cell))
            rect.left += CheckWidth + GetCheckIndent(cell).x;
        if (IsCellHasImage(cell))
            rect.left += ImageList->GetImageWidth() + GetCellImageIndent(cell).x;
        rect.left = std::min(rect.left, cellRight);
    }
    return rect;
}

// Reads the scroll positions, so after a change of layout it must run once UpdateScrollBars has
// clamped them.
void CVirtualGridCtrl::UpdateVisOriginSize()
{
    const int count = m_columns.GetCount();
    if (count > 0) {
        const int fixed = m_fixed.GetCount();
        const int fixedRight = GetFixedRect().right;
        const int gridRight = GetGridRect().right;
        // x is a running right edge that starts where the first scrollable column begins. With the
        // client at 0, fixed width 50, columns of 100, Pos 130 and a grid 300 wide, it runs -80,
        // 20, 120: the second scrollable column is the origin. Two more bring it to 320, so three
        // columns count as visible, the last one partly.
        int64_t x = int64_t(m_client.left) + GetFixedWidth() - m_hscroll.Pos;
        auto width = [&](int i) { return m_columns[i].GetVisible() ? m_columns[i].GetWidth() : 0; };
        int origin = count - 1;
        for (int i = fixed; i < count; ++i) {
            x += width(i);
            if (x >= fixedRight) {
                origin = i;
                break;
            }
        }
        int last = origin;
        while (x < gridRight && last < count - 1) {
            ++last;
            x += width(last);
        }
        m_visOrigin.Col = origin;
        m_visSize.x = last - origin + 1;
    } else {
        m_visOrigin.Col = 0;
        m_visSize.x = 0;
    }

    const int height = m_rows.GetHeight();
    if (m_rows.GetCount() > 0 && height >= 1) {
        m_visOrigin.Row = m_vscroll.Pos;
        const int gridHeight = std::max(GetGridRect().Height(), 0);
        // Rounded up so that a partly shown row counts: 95 pixels at height 20 make 5 rows. The
        // page in UpdateScrollBars is rounded down instead, to 4.
        const int rows = (gridHeight + height - 1) / height;
        m_visSize.y = std::min(rows, m_rows.GetCount() - m_vscroll.Pos);
    } else {
        m_visOrigin.Row = 0;
        m_visSize.y = 0;
    }
}

void CVirtualGridCtrl::UpdateScrollBars()
{
    const GridRect grid = GetGridRect();
    const int height = m_rows.GetHeight();
    if (m_rows.GetCount() > 0 && height > 0) {
        // Vertical units are rows and Max is the last row's index. Ten rows with a page of 4 give
        // a MaxPos of 6, so the last page shows rows 6 to 9 whole.
        m_vscroll.Max = m_rows.GetCount() - 1;
        m_vscroll.Page = std::max(grid.Height(), 0) / height;
    } else {
        m_vscroll.Max = 0;
        m_vscroll.Page = 0;
    }
    m_vscroll.Min = 0;
    // Disable-no-scroll: once needed the bar stays, greyed when nothing can scroll.
    m_vscroll.Visible = m_vscroll.Max >= m_vscroll.Page;
    // With no rows Max and Page are both 0, which leaves the bar visible but disabled.
    m_vscroll.Enabled =
        m_vscroll.Visible && m_vscroll.Max > m_vscroll.Min && m_vscroll.Page <= m_vscroll.Max - m_vscroll.Min;
    // Clamped only after Max and Page are set, so a position left past the end by removed rows is
    // pulled back. MaxPos is never below Min, as std::clamp requires.
    m_vscroll.Pos = std::clamp(m_vscroll.Pos, m_vscroll.Min, m_vscroll.MaxPos());

    const int fixedWidth = GetFixedWidth();
    if (m_columns.GetCount() > 0) {
        m_hscroll.Max = std::max(GetColumnsWidth() - fixedWidth, 0);
        m_hscroll.Page = std::max(grid.Width() - fixedWidth, 0);
    } else {
        m_hscroll.Max = 0;
        m_hscroll.Page = 0;
    }
    m_hscroll.Min = 0;
    m_hscroll.Visible = m_hscroll.Max > m_hscroll.Min && m_hscroll.Page <= m_hscroll.Max - m_hscroll.Min;
    m_hscroll.Enabled = m_hscroll.Visible;
    m_hscroll.Pos = std::clamp(m_hscroll.Pos, m_hscroll.Min, m_hscroll.MaxPos());
}

void CVirtualGridCtrl::SetHorzPos(int pos)
{
    m_hscroll.Pos = std::clamp(pos, m_hscroll.Min, m_hscroll.MaxPos());
}

void CVirtualGridCtrl::SetVertPos(int pos)
{
    m_vscroll.Pos = std::clamp(pos, m_vscroll.Min, m_vscroll.MaxPos());
}

void CVirtualGridCtrl::HScroll(int code, int trackPos)
{
    HideTitleTip();
    const int pos = m_hscroll.Pos;
    // Starts from the client, not the grid area, so the header above the scrolled columns is
    // repainted too.
    GridRect scrolling = m_client;
    scrolling.left = GetFixedRect().right;
    switch (code) {
    case SB_LINELEFT:
        SetHorzPos(std::max(pos - LineStep, 0));
        InvalidateRect(scrolling);
        break;
    case SB_LINERIGHT:
        SetHorzPos(pos + LineStep);
        InvalidateRect(scrolling);
        break;
    case SB_PAGELEFT:
        SetHorzPos(std::max(pos - PageStep, 0));
        InvalidateAll();
        break;
    case SB_PAGERIGHT:
        SetHorzPos(pos + PageStep);
        InvalidateAll();
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        SetHorzPos(trackPos);
        InvalidateAll();
        break;
    default:
        break;
    }
    UpdateVisOriginSize();
    UpdateEdit(m_editing);
}

void CVirtualGridCtrl::VScroll(int code, int trackPos)
{
    HideTitleTip();
    const int pos = m_vscroll.Pos;
    int next = pos;
    switch (code) {
    case SB_LINEUP:
        if (pos >= 1)
            next = pos - 1;
        break;
    case SB_LINEDOWN:
        next = pos + 1;
        break;
    case SB_PAGEUP:
        // This may go below zero; SetVertPos clamps it. PageStep counts rows here but pixels in
        // HScroll.
        if (pos >= 1)
            next = pos - PageStep;
        break;
    case SB_PAGEDOWN:
        next = pos + PageStep;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        next = trackPos;
        break;
    default:
        break;
    }
    if (next != pos) {
        SetVertPos(next);
        InvalidateAll();
    }
    UpdateVisOriginSize();
    UpdateEdit(m_editing);
}
