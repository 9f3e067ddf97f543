/*
 * Keeps the header's section tree in step with the grid's columns and finds the section for a
 * point, a column or a sizing edge. UpdateSections numbers the leaves, then lays out rectangles
 * from widths that are looked up by those numbers. SyncSectionsToColumns runs it first, adds or
 * removes leaves to match the column count, copies widths across and runs it again if the tree
 * changed. The lookups use the stored indexes and bounds, so they need one of these calls after a
 * change of structure or width.
 */
#include "VirtualGrid/GridHeader.h"

#include "VirtualGrid/VirtualGrid.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

// ---- CGridHeaderSections ----

CGridHeaderSections::~CGridHeaderSections()
{
    while (!m_items.empty())
        m_items.pop_back();
}

CGridHeaderSection* CGridHeaderSections::Append()
{
    m_items.push_back(std::make_unique<CGridHeaderSection>(this));
    return m_items.back().get();
}

CGridHeaderSection* CGridHeaderSections::AddSection()
{
    CGridHeaderSection* section = Append();
    if (m_header && m_header->GetGrid())
        Changed();
    return section;
}

void CGridHeaderSections::Changed()
{
    if (m_header)
        m_header->Changed();
}

CGridHeaderSection& CGridHeaderSections::operator[](int index) const
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("header section index");
    return *m_items[static_cast<size_t>(index)];
}

void CGridHeaderSections::Delete(int index)
{
    if (index < 0 || index >= GetCount())
        throw std::out_of_range("header section index");
    m_items.erase(m_items.begin() + index);
}

// ---- CGridHeaderSection ----

CGridHeaderSection::CGridHeaderSection(CGridHeaderSections* parentList)
    : m_sections(parentList->GetHeader(), this), m_parentList(parentList)
{
}

CVirtualGridCtrl* CGridHeaderSection::GetGrid() const
{
    CGridHeader* header = GetHeader();
    return header ? header->GetGrid() : nullptr;
}

CGridHeaderSection* CGridHeaderSection::AddSubSection()
{
    CGridHeaderSection* section = m_sections.AddSection();
    if (CVirtualGridCtrl* grid = GetGrid())
        grid->HeaderChanged();
    return section;
}

bool CGridHeaderSection::IsVisible() const
{
    if (!IsLeaf()) {
        for (int i = 0; i < m_sections.GetCount(); ++i)
            if (m_sections[i].IsVisible())
                return true;
        return false;
    }
    const CVirtualGridCtrl* grid = GetGrid();
    if (!grid || !grid->Columns().Exists(m_columnIndex))
        return true;
    return grid->Columns()[m_columnIndex].GetVisible() != 0;
}

// The leftmost leaf decides for the whole section: with 1 fixed column, a parent over columns 0 to
// 2 counts as fixed, and GetBoundsRect does not scroll it.
bool CGridHeaderSection::IsFixed() const
{
    const CGridHeaderSection* leaf = this;
    while (!leaf->IsLeaf())
        leaf = &leaf->m_sections[0];
    const CVirtualGridCtrl* grid = GetGrid();
    return grid && leaf->m_columnIndex < grid->Fixed().GetCount();
}

// A hidden column counts as 0, so a parent's width is the sum of its visible columns.
int CGridHeaderSection::GetWidth() const
{
    if (!IsLeaf()) {
        int width = 0;
        for (int i = 0; i < m_sections.GetCount(); ++i)
            width += m_sections[i].GetWidth();
        return width;
    }
    const CVirtualGridCtrl* grid = GetGrid();
    if (grid && grid->Columns().Exists(m_columnIndex)) {
        const CGridColumn& column = grid->Columns()[m_columnIndex];
        return column.GetVisible() ? column.GetWidth() : 0;
    }
    return m_width;
}

void CGridHeaderSection::SetWidth(int width)
{
    CGridHeaderSection* section = this;
    while (width >= 0 && section->GetWidth() != width) {
        const CVirtualGridCtrl* grid = section->GetGrid();
        // A parent without a column of its own gives the change to its last child.
        if (grid && !grid->Columns().Exists(section->m_columnIndex) && !section->IsLeaf()) {
            CGridHeaderSection& last = section->m_sections[section->m_sections.GetCount() - 1];
            // The last child takes the whole difference. Children of 50 and 70 make 120; asking
            // for 150 gives the last one 70 + (150 - 120) = 100. Asking for 40 gives it 70 - 80 =
            // -10, which ends the loop with nothing stored. The sum must be taken before section
            // moves on to the child.
            width = last.GetWidth() + (width - section->GetWidth());
            section = &last;
            continue;
        }
        section->m_width = width;
        return;
    }
}

int CGridHeaderSection::GetLevel() const
{
    const CGridHeaderSection* parent = GetParent();
    return parent ? parent->GetLevel() + 1 : 0;
}

// Falls back to the section's own index for a leaf or when no child is visible, so the result can
// be a hidden column.
int CGridHeaderSection::GetLastVisibleColumn() const
{
    for (int i = m_sections.GetCount() - 1; i >= 0; --i)
        if (m_sections[i].IsVisible())
            return m_sections[i].GetLastVisibleColumn();
    return m_columnIndex;
}

GridRect CGridHeaderSection::GetBoundsRect() const
{
    const CVirtualGridCtrl* grid = GetGrid();
    if (!grid)
        return GridRect{};
    GridRect rect = m_bounds;
    if (!IsFixed()) {
        const int dx = grid->GetScrollOffset().x;
        rect.left += dx;
        rect.right += dx;
    }
    return rect;
}

// ---- CGridHeader ----

namespace {

// Depth first, left to right; the visitor returns true to stop.
bool WalkSections(const CGridHeaderSections& list,
                  const std::function<bool(CGridHeaderSection&)>& visit)
{
    for (int i = 0; i < list.GetCount(); ++i) {
        CGridHeaderSection& section = list[i];
        if (visit(section) || WalkSections(section.GetSections(), visit))
            return true;
    }
    return false;
}

// Width of the sizing zone inside a section's right edge. It shrinks with the section, so a width
// of 10 keeps 7 pixels outside the zone.
int SizingZone(int width)
{
    if (width >= 20)
        return 7;
    if (width >= 10)
        return 3;
    return width > 0 ? 1 : 0;
}

// The part of the zone beyond the edge, taken from the next column's width. It is at least 1, so a
// section of zero width can still be grabbed.
int NeighbourZone(int width)
{
    if (width >= 20)
        return 5;
    return width >= 10 ? 3 : 1;
}

} // namespace

void CGridHeader::Changed()
{
    UpdateSections();
    if (m_grid)
        m_grid->HeaderChanged();
}

void CGridHeader::UpdateSections()
{
    int counter = 0;
    std::function<void(CGridHeaderSections&)> number = [&](CGridHeaderSections& list) {
        for (int i = 0; i < list.GetCount(); ++i) {
            CGridHeaderSection& section = list[i];
            if (section.IsLeaf()) {
                section.m_columnIndex = counter++;
            } else {
                // Children come first, because the parent copies the index of its last child. For
                // sections A, B with children B1 and B2, and C, the numbers are A 0, B1 1, B2 2, B
                // 2 and C 3.
                number(section.m_sections);
                section.m_columnIndex =
                    section.m_sections[section.m_sections.GetCount() - 1].m_columnIndex;
            }
        }
    };
    number(m_sections);

    GridRect rect;
    if (m_grid) {
        const GridRect client = m_grid->GetClientRect();
        rect.left = client.left;
        rect.top = client.top;
        rect.right = client.left + m_grid->GetColumnsWidth();
    }
    rect.bottom = rect.top + GetHeight();
    LayoutSections(m_sections, rect);
}

void CGridHeader::LayoutSections(CGridHeaderSections& list, const GridRect& rect)
{
    int x = rect.left;
    for (int i = 0; i < list.GetCount(); ++i) {
        CGridHeaderSection& section = list[i];
        const int width = section.GetWidth();
        if (section.IsLeaf()) {
            // A leaf fills all the rows left to it, a parent just one. With SectionHeight 30, two
            // levels and top 0, a top-level leaf spans 0 to 60, while a parent spans 0 to 30 and
            // its leaves 30 to 60.
            section.m_bounds = GridRect{x, rect.top, x + width, rect.bottom};
        } else {
            section.m_bounds = GridRect{x, rect.top, x + width, rect.top + SectionHeight};
            LayoutSections(section.m_sections,
                           GridRect{x, section.m_bounds.bottom, x + width, rect.bottom});
        }
        x += width;
    }
}

void CGridHeader::AppendColumnSections(int firstColumn, bool withCaptions)
{
    const CGridColumns& columns = m_grid->Columns();
    const int top = m_grid->GetClientRect().top;
    GridRect rect{0, top, 0, top + GetHeight()};
    rect.left = rect.right = m_grid->GetColumnRect(firstColumn).left;
    for (int i = firstColumn; i < columns.GetCount(); ++i) {
        const CGridColumn& column = columns[i];
        const int width = column.GetVisible() ? column.GetWidth() : 0;
        rect.left = rect.right;
        rect.right += width;
        // Append is used because AddSection would notify the grid in the middle of the rebuild.
        // Hidden columns get a section of zero width too, so leaf and column numbers stay equal.
        CGridHeaderSection* section = m_sections.Append();
        section->m_columnIndex = i;
        section->m_bounds = rect;
        section->m_width = width;
        if (withCaptions) {
            section->Caption = column.GetCaption();
            section->Alignment = column.Alignment;
        }
    }
}

bool CGridHeader::DeleteExtraSections(CGridHeaderSections& list)
{
    bool removed = false;
    const int last = m_grid->Columns().GetCount() - 1;
    // Runs backwards, since Delete shifts what follows. Children go before their parent is tested:
    // with 3 columns, a parent of leaves 3 and 4 carries index 4, becomes a leaf once both are
    // gone, and is then deleted too. A parent of leaves 2 and 3 stays and keeps leaf 2.
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        CGridHeaderSection& section = list[i];
        removed |= DeleteExtraSections(section.m_sections);
        if (section.IsLeaf() && section.m_columnIndex > last) {
            list.Delete(i);
            removed = true;
        }
    }
    return removed;
}

void CGridHeader::CopyColumnsToLeaves(CGridHeaderSections& list)
{
    const CGridColumns& columns = m_grid->Columns();
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        CGridHeaderSection& section = list[i];
        if (!section.IsLeaf()) {
            CopyColumnsToLeaves(section.m_sections);
            continue;
        }
        // Throws if a leaf has no column, so extra leaves must be gone by now.
        const CGridColumn& column = columns[section.m_columnIndex];
        section.m_width = column.GetVisible() ? column.GetWidth() : 0;
        if (FullSynchronizing) {
            section.Caption = column.GetCaption();
            section.Alignment = column.Alignment;
        }
    }
}

void CGridHeader::SyncSectionsToColumns()
{
    UpdateSections();
    if (!m_grid)
        return;
    const int count = m_grid->Columns().GetCount();
    bool restructured = false;
    if (m_sections.GetCount() == 0) {
        AppendColumnSections(0, true);
        restructured = count > 0;
    } else {
        // The last top-level section carries the highest leaf number even when it is a parent. If
        // that is 2, then 5 columns append leaves 3 and 4, while 2 columns remove leaf 2.
        const int last = m_sections[m_sections.GetCount() - 1].m_columnIndex;
        if (last < count - 1) {
            AppendColumnSections(last + 1, false);
            restructured = true;
        } else if (last > count - 1) {
            restructured = DeleteExtraSections(m_sections);
        }
    }
    CopyColumnsToLeaves(m_sections);
    // Deleting leaves leaves their parents with stale indexes; number and lay out afresh.
    if (restructured)
        UpdateSections();
}

int CGridHeader::GetMaxLevel() const
{
    int level = 0;
    WalkSections(m_sections, [&](CGridHeaderSection& section) {
        level = std::max(level, section.GetLevel());
        // The walk must not stop early, as the deepest section may be anywhere.
        return false;
    });
    return level;
}

CGridHeaderSection* CGridHeader::FindSection(int column, int level) const
{
    CGridHeaderSection* found = nullptr;
    WalkSections(m_sections, [&](CGridHeaderSection& section) {
        const bool levelMatches = level == -1 ? section.IsLeaf() : section.GetLevel() == level;
        // A parent carries its last column, so the first index at or above column on a level marks
        // the section spanning it: a parent over columns 1 and 2 has index 2 and is found for
        // column 1. Where that level has no section over the column, the next one to the right is
        // returned.
        if (section.GetColumnIndex() >= column && levelMatches) {
            found = &section;
            return true;
        }
        return false;
    });
    return found;
}

CGridHeaderSection* CGridHeader::FindSectionAt(int x, int y) const
{
    std::function<CGridHeaderSection*(const CGridHeaderSections&)> find =
        [&](const CGridHeaderSections& list) -> CGridHeaderSection* {
        for (int i = 0; i < list.GetCount(); ++i) {
            CGridHeaderSection& section = list[i];
            if (!section.IsVisible())
                continue;
            // A parent's bounds cover its own row only, so a point in a lower row goes on to its
            // children.
            if (section.GetBoundsRect().Contains(x, y))
                return &section;
            if (CGridHeaderSection* inner = find(section.GetSections()))
                return inner;
        }
        return nullptr;
    };
    return find(m_sections);
}

CGridHeaderSection* CGridHeader::FindSizingSection(int x, int y) const
{
    if (!m_grid)
        return nullptr;
    const CGridColumns& columns = m_grid->Columns();
    std::function<CGridHeaderSection*(const CGridHeaderSections&)> find =
        [&](const CGridHeaderSections& list) -> CGridHeaderSection* {
        // Runs right to left, so the right-hand section wins where zones overlap. A visible
        // section shrunk to width 0 at x = 100 shares its edge with its left neighbour; at x = 100
        // it is found first and can be pulled open again.
        for (int i = list.GetCount() - 1; i >= 0; --i) {
            CGridHeaderSection& section = list[i];
            if (section.IsVisible()) {
                const GridRect bounds = section.GetBoundsRect();
                const int k = section.GetLastVisibleColumn();
                const int left = SizingZone(bounds.Width());
                const int right =
                    k >= columns.GetCount() - 1 || k < 0 ? 5 : NeighbourZone(columns[k + 1].GetWidth());
                // With the edge at 200, a width of 64 and a next column of 12, the zone runs from
                // 193 up to but not including 203.
                const GridRect zone{bounds.right - left, bounds.top, bounds.right + right, bounds.bottom};
                if (zone.Contains(x, y))
                    return &section;
            }
            if (CGridHeaderSection* inner = find(section.GetSections()))
                return inner;
        }
        return nullptr;
    };
    CGridHeaderSection* section = find(m_sections);
    if (!section)
        return nullptr;
    if (!m_grid->ColumnsSizing)
        return nullptr;
    const int k = section->GetLastVisibleColumn();
    // Tested after the search, so hitting the edge of a fixed-size column yields nothing instead
    // of falling through to a neighbour's zone. For a parent, its last visible column decides.
    if (columns.Exists(k) && columns[k].FixedSize)
        return nullptr;
    return section;
}
