/*
 * Models the header as nested lists: a section owns a list of subsections, and a list points back
 * to its header and to the section that holds it. Adding a section to a header with a grid
 * renumbers the leaves, recomputes the bounds and then tells the grid. Column indexes and bounds
 * are derived data that hold only until the tree or the columns change, so UpdateSections must run
 * again before lookups rely on them. Width and visibility come from the grid's column wherever a
 * leaf has one.
 */
#pragma once
// The header: a tree of sections over the columns. Leaves stand for columns (numbered left to
// right, depth first); a parent spans its children and carries the index of its last child.
#include "VirtualGrid/GridTypes.h"

#include <memory>
#include <string>
#include <vector>

class CGridHeader;
class CGridHeaderSection;

class CGridHeaderSections {
public:
    CGridHeaderSections(CGridHeader* header, CGridHeaderSection* ownerSection)
        : m_header(header), m_owner(ownerSection)
    {
    }
    virtual ~CGridHeaderSections();
    CGridHeaderSections(const CGridHeaderSections&) = delete;
    CGridHeaderSections& operator=(const CGridHeaderSections&) = delete;

    CGridHeaderSection* AddSection();
    virtual void Changed();
    virtual CGridHeader* GetHeader() const { return m_header; }
    CGridHeaderSection* GetOwnerSection() const { return m_owner; }

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Throws std::out_of_range for an index outside the list.
    CGridHeaderSection& operator[](int index) const;
    // Destroys the section with its whole subtree and reports nothing, so the remaining sections
    // keep their old indexes until the next UpdateSections.
    void Delete(int index);

private:
    friend class CGridHeader;
    // Appends without telling anyone; the header's own rebuilds use it.
    CGridHeaderSection* Append();

    CGridHeader* m_header;
    CGridHeaderSection* m_owner;
    std::vector<std::unique_ptr<CGridHeaderSection>> m_items;
};

class CGridHeaderSection {
public:
    explicit CGridHeaderSection(CGridHeaderSections* parentList);
    virtual ~CGridHeaderSection() = default;
    virtual void Changed() {}

    CGridHeaderSection* AddSubSection();
    CGridHeaderSections& GetSections() { return m_sections; }
    const CGridHeaderSections& GetSections() const { return m_sections; }
    CGridHeaderSections* GetParentList() const { return m_parentList; }
    CGridHeaderSection* GetParent() const { return m_parentList->GetOwnerSection(); }
    CGridHeader* GetHeader() const { return m_parentList->GetHeader(); }
    CVirtualGridCtrl* GetGrid() const;

    // A section turns from leaf to parent with its first subsection, and back again once its last
    // one is deleted.
    bool IsLeaf() const { return m_sections.GetCount() == 0; }
    bool IsVisible() const;
    bool IsFixed() const;
    int GetWidth() const;
    void SetWidth(int width);
    int GetLevel() const;
    int GetLastVisibleColumn() const;
    GridRect GetBoundsRect() const;
    std::string GetCaption() const { return Caption; }
    int GetColumnIndex() const { return m_columnIndex; }
    const GridRect& GetStoredBounds() const { return m_bounds; }

    std::string Caption;
    int Alignment = 0;
    int WordWrap = 0;

private:
    friend class CGridHeader;
    CGridHeaderSections m_sections;
    CGridHeaderSections* m_parentList;
    // Serves as the width only while no grid column stands behind this leaf.
    int m_width = 64;
    // In unscrolled coordinates; GetBoundsRect adds the scroll offset for sections that are not
    // fixed.
    GridRect m_bounds;
    int m_columnIndex = 0;
};

class CGridHeader {
public:
    explicit CGridHeader(CVirtualGridCtrl* grid) : m_grid(grid), m_sections(this, nullptr) {}
    virtual ~CGridHeader() = default;

    virtual void UpdateSections();
    virtual void GridFontChanged() {}
    virtual void GridColorChanged(uint32_t) {}
    virtual void Changed();

    void SyncSectionsToColumns();
    int GetMaxLevel() const;
    // An empty header still has one row, since GetMaxLevel gives 0. With the default
    // SectionHeight, leaves at level 1 make it 2 * 30 = 60.
    int GetHeight() const { return (GetMaxLevel() + 1) * SectionHeight; }
    CGridHeaderSection* FindSection(int column, int level) const;
    CGridHeaderSection* FindSectionAt(int x, int y) const;
    CGridHeaderSection* FindSizingSection(int x, int y) const;

    CGridHeaderSections& GetSections() { return m_sections; }
    const CGridHeaderSections& GetSections() const { return m_sections; }
    CVirtualGridCtrl* GetGrid() const { return m_grid; }

    int SectionHeight = 30;
    int Synchronized = 1;
    int AutoSynchronize = 1;
    // When nonzero, synchronizing also overwrites the captions and alignments of the leaves with
    // those of their columns.
    int FullSynchronizing = 0;
    uint32_t Color = SysColor(COLOR_BTNFACE_INDEX);
    int GridLine = 0;
    const void* Font = nullptr;
    IGridImageList* Images = nullptr;
    int Flat = 1;

private:
    void LayoutSections(CGridHeaderSections& list, const GridRect& rect);
    void AppendColumnSections(int firstColumn, bool withCaptions);
    bool DeleteExtraSections(CGridHeaderSections& list);
    void CopyColumnsToLeaves(CGridHeaderSections& list);

    CVirtualGridCtrl* m_grid;
    CGridHeaderSections m_sections;
};
