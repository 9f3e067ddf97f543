/*
 * Applies changes to columns, rows and fixed columns and passes them on to the grid. New values
 * are stored before Changed runs, because the call into the grid is synchronous and whatever it
 * reads back must already be current. Without a grid nothing is sent.
 */
#include "VirtualGrid/GridColumns.h"

#include "VirtualGrid/VirtualGrid.h"

#include <algorithm>
#include <stdexcept>

// ---- CGridColumn ----

CGridColumn::CGridColumn(CGridColumns* owner) : m_owner(owner) {}

void CGridColumn::SetWidth(int width)
{
    // The unclamped value decides whether anything changes.
    if (width == m_width)
        return;
    // The upper limit is applied last, so MaxWidth wins if the bounds cross. With the default
    // limits SetWidth(20000) stores 10000.
    m_width = std::min(std::max(width, MinWidth), MaxWidth);
    Changed(1);
}

void CGridColumn::SetVisible(int visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    Changed(1);
}

void CGridColumn::SetReadOnly(int readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    Changed(0);
}

void CGridColumn::SetEditParam(int param)
{
    if (param == m_editParam)
        return;
    m_editParam = param;
    Changed(0);
}

void CGridColumn::SetEditStyle(int style)
{
    if (style == m_editStyle)
        return;
    m_editStyle = style;
    Changed(0);
}

void CGridColumn::SetExtraText(const std::string& text)
{
    if (text == m_extraText)
        return;
    m_extraText = text;
    Changed(0);
}

void CGridColumn::SetCaption(const std::string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Changed(0);
}

void CGridColumn::Changed(int)
{
    if (m_owner)
        m_owner->Changed();
}

// ---- CGridColumns ----

CGridColumns::~CGridColumns()
{
    // Emptied from the back so that columns are destroyed last to first, an order the vector
    // itself does not promise.
    while (!m_items.empty())
        m_items.pop_back();
}

CGridColumn* CGridColumns::AddColumn()
{
    // The list holds pointers, so the returned column keeps its address as more are added. The
    // refresh below still sees the default width and an empty caption.
    m_items.push_back(std::make_unique<CGridColumn>(this));
    CGridColumn* column = m_items.back().get();
    if (m_grid)
        Changed();
    return column;
}

void CGridColumns::Changed()
{
    if (m_grid)
        m_grid->ColumnsChanged();
}

CGridColumn& CGridColumns::operator[](int index) const
{
    if (!Exists(index))
        throw std::out_of_range("grid column index");
    return *m_items[static_cast<size_t>(index)];
}

// ---- CGridRows ----

int CGridRows::MaxCount(int height)
{
    // Height 20 allows 2147483645 / 20 - 2 = 107374180 rows, which span 2147483600 pixels. Height
    // 0 must not reach the division.
    return height > 0 ? 2147483645 / height - 2 : 2147483645;
}

void CGridRows::SetCount(int count)
{
    count = std::min(std::max(count, 0), MaxCount(m_height));
    if (count == m_count)
        return;
    m_count = count;
    Changed();
}

void CGridRows::Changed()
{
    if (m_grid)
        m_grid->RowsChanged();
}

int CGridRows::ComputeAutoHeight() const
{
    const CVirtualGridCtrl& g = *m_grid;
    const int textHeight = g.GetTextHeight();
    // Text height 16 with indent 2 gives 18, which the steps below can only raise. A negative
    // indent cannot make the row lower than its text.
    int height = std::max(textHeight + g.TextTopIndent, 0);
    height = std::max(height, textHeight);

    // Check box and image need room for the raised or lined cell border.
    const CGridFixed& fixed = g.Fixed();
    int extra = 0;
    if (fixed.GetCount() > 0) {
        if (!fixed.Flat)
            extra = 3;
        else if (!fixed.GridColor && g.GridLines && g.GridStyle != 0)
            extra = 1;
    } else if (g.GridLines && (g.GridStyle & gsHorzLine)) {
        extra = 1;
    }
    if (g.GetCheckBoxes())
        height = std::max(height, g.CheckHeight + g.GetCheckIndent(GridCell{}).y + extra);
    if (g.ImageList)
        height = std::max(height, g.ImageList->GetImageWidth() + g.ImageIndent.y + extra);
    if (g.GridLines && (g.GridStyle & gsHorzLine))
        height = std::max(height, 2 * g.GridLineWidth);
    return height;
}

void CGridRows::SetHeight(int height)
{
    if (AutoHeight && m_grid)
        height = ComputeAutoHeight();
    height = std::max(height, 0);
    if (height == m_height)
        return;
    m_height = height;
    // A taller row lowers the limit: at height 40 it is 53687089, so 60000000 rows are cut to
    // that. SetCount then reports the change itself, and calling Changed as well would refresh
    // twice.
    if (m_count > MaxCount(m_height))
        SetCount(m_count);
    else
        Changed();
}

// ---- CGridFixed ----

void CGridFixed::SetCount(int count)
{
    const int columns = m_grid ? m_grid->Columns().GetCount() : 0;
    // At least one column stays outside the fixed part: with 3 columns a request for 5 gives 2.
    // The outer max turns the -1 of an empty grid into 0.
    count = std::max(std::min(count, columns - 1), 0);
    if (count == m_count)
        return;
    m_count = count;
    Changed();
}

void CGridFixed::GridColorChanged(uint32_t color)
{
    if (!GridColor || color == Color)
        return;
    Color = color;
    // Cleared for the call so a repaint that asks again does not recurse.
    GridColor = 0;
    Changed();
    GridColor = 1;
}

void CGridFixed::Changed()
{
    if (m_grid)
        m_grid->FixedChanged();
}
