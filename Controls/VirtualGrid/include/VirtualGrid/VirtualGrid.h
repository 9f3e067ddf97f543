#pragma once
// The virtual grid's core: it stores no cell data and asks its owner for every value through
// the notification block. Everything here is arithmetic and protocol; the widget derives from
// it and overrides the window effects (invalidation, the editor window, the title tip).
#include "VirtualGrid/GridColumns.h"
#include "VirtualGrid/GridHeader.h"
#include "VirtualGrid/GridTypes.h"

#include <string>
#include <vector>

// Scroll-bar request codes, as the scroll messages carry them.
enum GridScrollCode : int {
    SB_LINEUP = 0,
    SB_LINELEFT = 0,
    SB_LINEDOWN = 1,
    SB_LINERIGHT = 1,
    SB_PAGEUP = 2,
    SB_PAGELEFT = 2,
    SB_PAGEDOWN = 3,
    SB_PAGERIGHT = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

class CVirtualGridCtrl {
public:
    explicit CVirtualGridCtrl(const GridMetrics& metrics = GridMetrics{});
    virtual ~CVirtualGridCtrl() = default;
    CVirtualGridCtrl(const CVirtualGridCtrl&) = delete;
    CVirtualGridCtrl& operator=(const CVirtualGridCtrl&) = delete;

    // ---- owner side ----
    void SetOwner(IGridOwner* owner, int controlId)
    {
        m_owner = owner;
        m_controlId = controlId;
    }
    int AddColumn(const std::string& caption, int width, int alignment);
    void SetAllowEdit(int flag);
    void SetRowSelect(int flag);
    void SetCheckBoxes(int flag);
    void InvalidateGrid();

    CGridHeader& Header() { return m_header; }
    CGridColumns& Columns() { return m_columns; }
    CGridRows& Rows() { return m_rows; }
    CGridFixed& Fixed() { return m_fixed; }
    const CGridColumns& Columns() const { return m_columns; }
    const CGridRows& Rows() const { return m_rows; }
    const CGridFixed& Fixed() const { return m_fixed; }
    const CGridHeader& Header() const { return m_header; }

    GridCell GetCursorCellPos() const { return m_cursorCell; }
    int GetCellSelected() const { return m_cellSelected; }
    GridCell GetVisOrigin() const { return m_visOrigin; }
    GridPoint GetVisSize() const { return m_visSize; }
    int GetAllowEdit() const { return m_allowEdit; }
    int GetRowSelect() const { return m_rowSelect; }
    int GetCheckBoxes() const { return m_checkBoxes; }
    int GetEditing() const { return m_editing; }
    GridCell GetEditCell() const { return m_editCell; }
    const GridMetrics& GetMetrics() const { return m_metrics; }
    GridNotifyInfo& NotifyBlock() { return m_info; }

    // ---- window state the widget feeds in ----
    // Only stored: a resize recomputes nothing until the next scroll or cascade.
    void SetClientRect(const GridRect& rect) { m_client = rect; }
    GridRect GetClientRect() const { return m_client; }
    const GridScrollInfo& HorzScroll() const { return m_hscroll; }
    const GridScrollInfo& VertScroll() const { return m_vscroll; }
    GridPoint GetScrollOffset() const;
    void HScroll(int code, int trackPos = 0);
    void VScroll(int code, int trackPos = 0);

    // ---- geometry ----
    virtual GridRect GetHeaderRect() const;
    virtual GridRect GetGridRect() const;
    GridRect GetColumnRect(int column) const;
    GridRect GetRowRect(int row) const;
    GridRect GetCellRect(GridCell cell) const;
    GridRect GetRowCellsRect(int row) const;
    GridRect GetColumnCellsRect(int column) const;
    virtual GridRect GetFixedRect() const;
    virtual GridRect GetFocusRect();
    virtual GridRect GetEditRect(GridCell cell);
    virtual GridRect GetCheckRect(GridCell cell);
    virtual int GetColumnAt(int x, int y) const;
    virtual int GetRowAt(int x, int y) const;
    virtual GridCell GetCellAt(int x, int y) const;
    bool IsCellVisible(GridCell cell) const;
    bool IsCellOnScreen(GridCell cell, bool partial) const;
    int GetFixedWidth() const;
    int GetColumnsWidth() const;
    virtual void UpdateVisOriginSize();
    virtual void UpdateScrollBars();

    // ---- cursor ----
    virtual void ValidateCell(GridCell& cell, int& select);
    virtual GridCell GetCursorCell(GridCell cell, int offsetKind);
    virtual void SetCursor(GridCell cell, int select, int show);
    virtual void UpdateCursor();
    void MakeCellVisible(GridCell cell);
    virtual void ShowCursor();
    virtual void HideCursor();
    virtual void InvalidateFocus();
    virtual void ShowFocus();
    virtual void HideFocus();

    // ---- cascades ----
    virtual void ColumnsChanged();
    void RowsChanged();
    void FixedChanged();
    void HeaderChanged();
    virtual void UpdateRowHeight();
    virtual void UpdateHeader();
    virtual void UpdateFixed();
    virtual int GetTextHeight() const;

    // ---- the questions asked of the owner ----
    virtual std::string GetCellText(GridCell cell);
    virtual int GetCellImage(GridCell cell);
    virtual void GetCellColors(GridCell cell, QPainter* dc);
    virtual void SetEditText(GridCell cell, std::string& text);
    virtual bool IsCellAcceptCursor(GridCell cell);
    virtual int GetEditStyle(GridCell cell);
    virtual bool IsCellReadOnly(GridCell cell);
    void EditButtonClick();
    virtual void GetEditList(GridCell cell, std::vector<std::string>& list);
    virtual GridPoint GetCellTextIndent(GridCell cell);
    bool NotifyDrawCell(GridCell cell, const GridRect& rect, QPainter* dc);
    virtual GridPoint GetCellImageIndent(GridCell cell);
    virtual void HeaderClicking(CGridHeaderSection* section, int& allowClick);
    virtual void HeaderClick(CGridHeaderSection* section);
    virtual int GetCheckKind(GridCell cell);
    virtual int GetCheckState(GridCell cell);
    virtual int GetHeaderImage(CGridHeaderSection* section);
    virtual void CheckClick(GridCell cell);
    void RButtonDown();

    virtual bool IsCellHasImage(GridCell cell);
    virtual bool IsCellHasCheck(GridCell cell);
    virtual GridPoint GetCheckIndent(GridCell) const { return GridPoint{0, 0}; }
    virtual std::string GetEditText(GridCell cell) { return GetCellText(cell); }
    virtual bool CanEditModify(GridCell cell) { return !IsCellReadOnly(cell); }

    // ---- editing state (the editor window itself belongs to the widget) ----
    virtual bool CanEditShow();
    virtual void UpdateEdit(int activate);
    void ShowEdit() { UpdateEdit(1); }
    virtual void HideEdit();
    // False when the owner refused the text; the editor then stays open on its cell.
    virtual bool CommitEditText();

    // ---- options ----
    int TitleTips = 1;
    IGridImageList* ImageList = nullptr;
    GridPoint ImageIndent{2, 1};
    int ImageHighlight = 0;
    int HideSelection = 0;
    int ShowHeader = 1;
    int GridLines = 1;
    int GridLineWidth = 1;
    int GridStyle = gsHorzLine | gsVertLine;
    int CursorKeys = 0x29;
    int EndEllipsis = 1;
    int ShowFocusRect = 1;
    int AlwaysSelected = 0;
    int AllowSelect = 1;
    int TextLeftIndent = 6;
    int TextRightIndent = 6;
    int TextTopIndent = 2;
    GridPoint HitTestPoint{0, 0};
    int ColumnsSizing = 1;
    int ColumnsFullDrag = 0;
    int ColumnClick = 1;
    int AlwaysEdit = 0;
    int ReadOnly = 0;
    int CheckStyle = 0;
    int CheckWidth;
    int CheckHeight;
    int DoubleBuffered = 1;
    int EditCloseOnExit = 1;
    int PageStep = 100;
    int LineStep = 8;

protected:
    // Window effects; the core only records what it would repaint.
    virtual void InvalidateRect(const GridRect&) {}
    virtual void InvalidateAll() {}
    virtual void InvalidateEditor() {}
    virtual void HideTitleTip() {}
    virtual void PaintFocusFrame() {}
    // The widget's editor text and the place it is put back after the owner changed it.
    virtual std::string ReadEditorText() { return std::string(); }
    virtual void WriteEditorText(const std::string&) {}
    virtual void FocusEditor() {}
    // The grid is the active window, or it or its editor has the focus.
    virtual bool IsActive() { return true; }

    // Hooks: empty here, the points where a derived grid reacts.
    virtual void OnCursorChanging(GridCell&, int&) {}
    virtual void OnCursorChange(GridCell, int) {}
    virtual void OnAfterEdit() {}
    virtual void OnRowsChange() {}
    virtual void OnFixedChange() {}
    virtual void OnAllowEditChange() {}
    virtual void OnColumnsChange() {}

    void SetEditingState(int editing, GridCell cell)
    {
        m_editing = editing;
        m_editCell = cell;
    }

private:
    void Send(int code);
    bool ColumnShows(int column) const;
    void SetHorzPos(int pos);
    void SetVertPos(int pos);
    void ColumnSpan(int column, int& left, int& right) const;

    GridMetrics m_metrics;
    IGridOwner* m_owner = nullptr;
    int m_controlId = 0;
    GridNotifyInfo m_info;

    CGridHeader m_header;
    CGridColumns m_columns;
    CGridRows m_rows;
    CGridFixed m_fixed;

    GridCell m_cursorCell{0, 0};
    int m_cellSelected = 0;
    GridCell m_visOrigin{0, 0};
    GridPoint m_visSize{0, 0};
    int m_rowSelect = 0;
    int m_allowEdit = 0;
    int m_checkBoxes = 0;
    int m_editing = 0;
    GridCell m_editCell{-1, -1};

    GridRect m_client;
    GridScrollInfo m_hscroll;
    GridScrollInfo m_vscroll;
};

// Default row height and check-box size from the measured character cell.
int GridDefaultRowHeight(const GridMetrics& metrics);
int GridCheckSize(const GridMetrics& metrics);
