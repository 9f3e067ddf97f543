/*
 * Keeps the grid's column list, row metrics and fixed-column count, and turns edits into
 * refreshes. The setters stay silent when the new value equals the stored one; otherwise they
 * store it and call Changed, which a column passes to its CGridColumns and which the list, rows
 * and fixed objects pass to the grid. The public data fields skip that path, so writing one
 * refreshes nothing by itself. The row count is capped by the row height and the fixed count by
 * the number of columns, as they stand at the time of the call.
 */
#pragma once
// The grid's shape: columns, row metrics and the fixed leftmost columns. Every change is
// reported to the grid, which runs its refresh cascade.
#include "VirtualGrid/GridTypes.h"

#include <memory>
#include <string>
#include <vector>

class CGridColumns;

class CGridColumn {
public:
    explicit CGridColumn(CGridColumns* owner = nullptr);
    virtual ~CGridColumn() = default;

    virtual void SetWidth(int width);
    virtual void SetVisible(int visible);
    virtual void SetReadOnly(int readOnly);
    virtual void SetEditParam(int param);
    virtual void SetEditStyle(int style);
    virtual void SetExtraText(const std::string& text);
    virtual void SetCaption(const std::string& caption);
    // The base version ignores the layout flag and treats 0 and 1 alike. The setters pass 1 for
    // width and visibility and 0 for the rest.
    virtual void Changed(int layout);

    int GetWidth() const { return m_width; }
    int GetVisible() const { return m_visible; }
    int GetReadOnly() const { return m_readOnly; }
    int GetEditParam() const { return m_editParam; }
    int GetEditStyle() const { return m_editStyle; }
    const std::string& GetExtraText() const { return m_extraText; }
    std::string GetCaption() const { return m_caption; }
    CGridColumns* GetOwner() const { return m_owner; }

    // Set directly by the owners, who call Changed(0) where a repaint is wanted.
    int DoubleClickEdit = 1;
    // MinWidth and MaxWidth bound later SetWidth calls; changing them leaves the current width as
    // it is.
    int MinWidth = 0;
    int MaxWidth = 10000;
    int FixedSize = 0;
    int Alignment = 0;
    int MultiLine = 0;
    int WordWrap = 0;
    int CheckKind = 0;
    int TabStop = 1;
    std::vector<std::string> PickList;
    int AllowClick = 1;

private:
    CGridColumns* m_owner;
    std::string m_caption;
    int m_width = 64;
    int m_editParam = 0;
    int m_readOnly = 0;
    int m_editStyle = 0;
    std::string m_extraText;
    int m_visible = 1;
};

class CGridColumns {
public:
    explicit CGridColumns(CVirtualGridCtrl* grid) : m_grid(grid) {}
    virtual ~CGridColumns();
    CGridColumns(const CGridColumns&) = delete;
    CGridColumns& operator=(const CGridColumns&) = delete;

    CGridColumn* AddColumn();
    virtual void Changed();

    int GetCount() const { return static_cast<int>(m_items.size()); }
    // Throws std::out_of_range for an index outside the columns.
    CGridColumn& operator[](int index) const;
    bool Exists(int index) const { return index >= 0 && index < GetCount(); }
    CVirtualGridCtrl* GetGrid() const { return m_grid; }

private:
    CVirtualGridCtrl* m_grid;
    std::vector<std::unique_ptr<CGridColumn>> m_items;
};

class CGridRows {
public:
    CGridRows(CVirtualGridCtrl* grid, int defaultHeight) : m_grid(grid), m_height(defaultHeight) {}
    virtual ~CGridRows() = default;

    virtual void SetCount(int count);
    virtual void Changed();
    void SetHeight(int height);

    int GetCount() const { return m_count; }
    int GetHeight() const { return m_height; }
    // Largest row count for a row height: the rows' pixel extent must fit in 31 bits.
    static int MaxCount(int height);

    // When nonzero and a grid is set, SetHeight ignores its argument and computes the height from
    // the text, check box and image sizes.
    int AutoHeight = 0;

private:
    int ComputeAutoHeight() const;

    CVirtualGridCtrl* m_grid;
    int m_count = 0;
    int m_height;
};

class CGridFixed {
public:
    explicit CGridFixed(CVirtualGridCtrl* grid) : m_grid(grid) {}
    virtual ~CGridFixed() = default;

    virtual void SetCount(int count);
    virtual void GridFontChanged() {}
    virtual void GridColorChanged(uint32_t color);
    virtual void Changed();

    int GetCount() const { return m_count; }

    uint32_t Color = SysColor(COLOR_BTNFACE_INDEX);
    // When nonzero, Color follows the grid's colour through GridColorChanged.
    int GridColor = 0;
    int GridFont = 1;
    int Flat = 1;

private:
    CVirtualGridCtrl* m_grid;
    int m_count = 0;
};
