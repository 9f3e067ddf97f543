// Construction, the owner protocol, the option setters, the refresh cascades and the editing
// state of the grid core.
#include "VirtualGrid/VirtualGrid.h"

#include <algorithm>
#include <exception>

// Answers for the grid by asking its owner. A query seeds the shared m_info block with a cell and
// a default answer, Send passes it to the owner, and the answer is read straight back; without an
// owner the default stands. Each query overwrites the block, so nested ones must finish before a
// caller fills it. The change cascades then bring scroll ranges, visible area, cursor and editor
// back in line, in an order where later steps read what earlier ones stored. Editing state is a
// flag and a cell, and the editor's text reaches the owner only through a commit.
GridRect GridRect::United(const GridRect& o) const
{
    if (IsEmpty())
        return o;
    if (o.IsEmpty())
        return *this;
    return GridRect{std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                    std::max(bottom, o.bottom)};
}

// Max is inclusive, so the last page starts at Max - (Page - 1): Min 0, Max 9 and Page 4 give 6. A
// page of 0 or 1 allows Max itself, and a page larger than the range gives Min.
int GridScrollInfo::MaxPos() const
{
    const int page = std::max(Page, 0);
    return std::max(Min, Max - std::max(page - 1, 0));
}

// Truncating twice matters: a charHeight of 13 gives 16, then 24 on a large screen, where a single
// multiplication by 1.95 would give 25.
int GridDefaultRowHeight(const GridMetrics& metrics)
{
    // Integer arithmetic: x * 1.3 and then * 1.5, each truncated.
    int height = metrics.charHeight * 13 / 10;
    if (metrics.largeScreen)
        height = height * 3 / 2;
    return height;
}

int GridCheckSize(const GridMetrics& metrics)
{
    return metrics.largeScreen ? metrics.charHeight * 3 / 2 : metrics.charHeight;
}

CVirtualGridCtrl::CVirtualGridCtrl(const GridMetrics& metrics)
    : CheckWidth(GridCheckSize(metrics)),
      CheckHeight(GridCheckSize(metrics)),
      m_metrics(metrics),
      m_header(this),
      m_columns(this),
      m_rows(this, GridDefaultRowHeight(metrics)),
      m_fixed(this)
{
}

// ---- owner protocol ----

void CVirtualGridCtrl::Send(int code)
{
    m_info.hdr.hwndFrom = this;
    m_info.hdr.idFrom = m_controlId;
    m_info.hdr.code = code;
    if (m_owner)
        m_owner->OnGridNotify(m_info);
}

bool CVirtualGridCtrl::ColumnShows(int column) const
{
    return m_columns.Exists(column) && m_columns[column].GetVisible() &&
           m_columns[column].GetWidth() > 0;
}

std::string CVirtualGridCtrl::GetCellText(GridCell cell)
{
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.Mask = VGIF_TEXT;
    // Cleared first, so an owner that does not answer yields an empty text and not the previous
    // cell's.
    m_info.Text.clear();
    Send(VGN_GETCELLINFO);
    return m_info.Text;
}

int CVirtualGridCtrl::GetCellImage(GridCell cell)
{
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.Mask = VGIF_IMAGE;
    m_info.ImageIndex = -1;
    Send(VGN_GETCELLINFO);
    return m_info.ImageIndex;
}

void CVirtualGridCtrl::GetCellColors(GridCell cell, QPainter* dc)
{
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.Mask = VGIF_COLORS;
    m_info.Dc = dc;
    Send(VGN_GETCELLINFO);
}

// The text goes both ways: the owner may replace it, and the caller gets back what it left. An
// exception from the owner passes through to CommitEditText, which treats it as a refusal.
void CVirtualGridCtrl::SetEditText(GridCell cell, std::string& text)
{
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.Text = text;
    Send(VGN_SETEDITTEXT);
    text = m_info.Text;
}

bool CVirtualGridCtrl::IsCellAcceptCursor(GridCell cell)
{
    // Owners index their rows with Row: never ask about a row that does not exist.
    if (!ColumnShows(cell.Col) || cell.Row < 0 || cell.Row >= m_rows.GetCount())
        return false;
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    // The default admits columns past the fixed ones that have TabStop set. The owner has the last
    // word, so it can admit a fixed column or refuse a normal one.
    m_info.Accept = cell.Col >= m_fixed.GetCount() && m_columns[cell.Col].TabStop ? 1 : 0;
    Send(VGN_ACCEPTCURSOR);
    return m_info.Accept != 0;
}

int CVirtualGridCtrl::GetEditStyle(GridCell cell)
{
    if (!m_columns.Exists(cell.Col))
        return 0;
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.EditStyle = m_columns[cell.Col].GetEditStyle();
    Send(VGN_GETEDITSTYLE);
    return m_info.EditStyle;
}

// A column that does not show is read-only without asking. Otherwise grid, fixed area and column
// give the default, which the owner can overturn even for a ReadOnly grid; CommitEditText
// therefore tests ReadOnly itself.
bool CVirtualGridCtrl::IsCellReadOnly(GridCell cell)
{
    if (!ColumnShows(cell.Col))
        return true;
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.ReadOnly = ReadOnly || cell.Col < m_fixed.GetCount() || m_columns[cell.Col].GetReadOnly();
    Send(VGN_GETREADONLY);
    return m_info.ReadOnly != 0;
}

void CVirtualGridCtrl::EditButtonClick()
{
    // The editor's button has a block of its own: the grid's block stays untouched.
    GridNotifyInfo info;
    info.hdr.hwndFrom = this;
    info.hdr.idFrom = m_controlId;
    info.hdr.code = VGN_EDITBUTTONCLICK;
    info.Col = m_cursorCell.Col;
    info.Row = m_cursorCell.Row;
    if (m_owner)
        m_owner->OnGridNotify(info);
}

void CVirtualGridCtrl::GetEditList(GridCell cell, std::vector<std::string>& list)
{
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.EditList = m_columns.Exists(cell.Col) ? m_columns[cell.Col].PickList
                                                 : std::vector<std::string>{};
    Send(VGN_GETEDITLIST);
    list = m_info.EditList;
}

GridPoint CVirtualGridCtrl::GetCellTextIndent(GridCell cell)
{
    GridPoint indent{TextLeftIndent, TextTopIndent};
    // These tests query the owner through m_info, so they must run before the block is filled for
    // the indent.
    if (IsCellHasCheck(cell) || IsCellHasImage(cell)) {
        indent.x = 2;
        if (m_fixed.GetCount() > 0 && !m_fixed.Flat)
            indent.y += 1;
    }
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.Indent = indent;
    Send(VGN_GETTEXTINDENT);
    return m_info.Indent;
}

bool CVirtualGridCtrl::NotifyDrawCell(GridCell cell, const GridRect& rect, QPainter* dc)
{
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.CellRect = rect;
    m_info.Dc = dc;
    m_info.DefaultDrawing = 1;
    Send(VGN_DRAWCELL);
    return m_info.DefaultDrawing != 0;
}

GridPoint CVirtualGridCtrl::GetCellImageIndent(GridCell cell)
{
    GridPoint indent = ImageIndent;
    if (m_fixed.GetCount() > 0 && !m_fixed.Flat)
        indent.y += 1;
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.Indent = indent;
    Send(VGN_GETIMAGEINDENT);
    return m_info.Indent;
}

void CVirtualGridCtrl::HeaderClicking(CGridHeaderSection* section, int& allowClick)
{
    const int column = section->GetColumnIndex();
    m_info.Section = section;
    m_info.Accept = ColumnClick && section->IsLeaf() && m_columns.Exists(column) &&
                            m_columns[column].AllowClick
                        ? 1
                        : 0;
    Send(VGN_HEADERCLICKING);
    allowClick = m_info.Accept;
}

void CVirtualGridCtrl::HeaderClick(CGridHeaderSection* section)
{
    m_info.Section = section;
    Send(VGN_HEADERCLICK);
}

int CVirtualGridCtrl::GetCheckKind(GridCell cell)
{
    if (!m_checkBoxes || !m_columns.Exists(cell.Col))
        return 0;
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.CheckKind = m_columns[cell.Col].CheckKind;
    Send(VGN_GETCHECKKIND);
    return m_info.CheckKind;
}

int CVirtualGridCtrl::GetCheckState(GridCell cell)
{
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.CheckState = 0;
    Send(VGN_GETCHECKSTATE);
    return m_info.CheckState;
}

int CVirtualGridCtrl::GetHeaderImage(CGridHeaderSection* section)
{
    IGridImageList* images = m_header.Images;
    if (!images || images->GetImageCount() < 1)
        return -1;
    m_info.Section = section;
    // The column index is the default image, so images match columns by position unless the owner
    // says otherwise. An index past the list becomes -1: index 5 with three images shows none.
    m_info.ImageIndex = section->GetColumnIndex();
    Send(VGN_GETHEADERIMAGE);
    return m_info.ImageIndex >= images->GetImageCount() ? -1 : m_info.ImageIndex;
}

void CVirtualGridCtrl::CheckClick(GridCell cell)
{
    // GetCheckState uses m_info too, so the state is fetched first and the cell filled in again
    // afterwards. The owner receives the present state; nothing is toggled here.
    const int state = GetCheckState(cell);
    m_info.Col = cell.Col;
    m_info.Row = cell.Row;
    m_info.CheckState = state;
    Send(VGN_CHECKCLICK);
}

void CVirtualGridCtrl::RButtonDown()
{
    HideTitleTip();
    Send(VGN_RBUTTONDOWN);
}

bool CVirtualGridCtrl::IsCellHasImage(GridCell cell)
{
    // A true result also means that ImageList is set, which lets GetEditRect and GetFocusRect
    // dereference it.
    return ImageList && GetCellImage(cell) != -1;
}

bool CVirtualGridCtrl::IsCellHasCheck(GridCell cell)
{
    return m_checkBoxes && GetCheckKind(cell) != 0;
}

// ---- owner operations and option setters ----

int CVirtualGridCtrl::AddColumn(const std::string& caption, int width, int alignment)
{
    CGridColumn* column = m_columns.AddColumn();
    column->SetCaption(caption);
    column->SetWidth(width);
    // Alignment is assigned directly, so the change has to be announced by hand, and only when
    // there is one.
    if (column->Alignment != alignment) {
        column->Alignment = alignment;
        column->Changed(0);
    }
    return m_columns.GetCount() - 1;
}

void CVirtualGridCtrl::InvalidateGrid()
{
    if (m_editing)
        InvalidateEditor();
    InvalidateRect(GetGridRect());
}

// Editing and row selection exclude each other: switching editing on drops row selection.
// Switching it off also clears AlwaysEdit and closes the editor without committing its text.
void CVirtualGridCtrl::SetAllowEdit(int flag)
{
    if (m_allowEdit == flag)
        return;
    m_allowEdit = flag;
    if (!flag) {
        AlwaysEdit = 0;
        HideEdit();
    } else if (m_rowSelect) {
        m_rowSelect = 0;
        if (!AllowSelect) {
            AllowSelect = 1;
            InvalidateFocus();
        }
        InvalidateGrid();
    }
    OnAllowEditChange();
}

void CVirtualGridCtrl::SetRowSelect(int flag)
{
    if (m_rowSelect == flag)
        return;
    m_rowSelect = flag;
    // m_rowSelect is already stored, so SetAllowEdit(1) sees 0 and skips its own row-select
    // branch. Leaving row selection therefore turns editing on, and entering it turns editing off.
    SetAllowEdit(!flag);
    if (!AllowSelect && !flag) {
        AllowSelect = 1;
        InvalidateFocus();
    }
    InvalidateGrid();
}

void CVirtualGridCtrl::SetCheckBoxes(int flag)
{
    if (m_checkBoxes == flag)
        return;
    m_checkBoxes = flag;
    UpdateRowHeight();
    UpdateEdit(m_editing);
    if (m_editing)
        InvalidateEditor();
    InvalidateRect(GetGridRect());
}

// ---- cascades ----

void CVirtualGridCtrl::ColumnsChanged()
{
    // The order matters: the fixed count decides which columns scroll, UpdateScrollBars clamps the
    // positions that UpdateVisOriginSize reads, and UpdateCursor may scroll using the visible
    // size. UpdateEdit then follows the final cursor, and the event comes last.
    UpdateFixed();
    UpdateHeader();
    // Without auto synchronize this was the last change the header followed.
    if (!m_header.AutoSynchronize)
        m_header.Synchronized = 0;
    UpdateScrollBars();
    UpdateVisOriginSize();
    UpdateCursor();
    UpdateEdit(m_editing);
    InvalidateAll();
    OnColumnsChange();
}

void CVirtualGridCtrl::RowsChanged()
{
    UpdateScrollBars();
    UpdateVisOriginSize();
    UpdateCursor();
    UpdateEdit(m_editing);
    InvalidateAll();
    OnRowsChange();
}

void CVirtualGridCtrl::FixedChanged()
{
    UpdateRowHeight();
    UpdateScrollBars();
    UpdateVisOriginSize();
    UpdateCursor();
    UpdateEdit(m_editing);
    InvalidateAll();
    OnFixedChange();
}

// Only the header's height enters the layout, so the scroll ranges and visible rows are redone
// while the current cell is left alone.
void CVirtualGridCtrl::HeaderChanged()
{
    UpdateScrollBars();
    UpdateVisOriginSize();
    UpdateEdit(m_editing);
    InvalidateAll();
}

void CVirtualGridCtrl::UpdateRowHeight()
{
    m_rows.SetHeight(m_rows.GetHeight());
}

void CVirtualGridCtrl::UpdateHeader()
{
    if (m_header.Synchronized || m_header.AutoSynchronize)
        m_header.SyncSectionsToColumns();
    else
        m_header.UpdateSections();
}

void CVirtualGridCtrl::UpdateFixed()
{
    m_fixed.SetCount(m_fixed.GetCount());
}

int CVirtualGridCtrl::GetTextHeight() const
{
    return m_metrics.charHeight;
}

// ---- editing state ----

bool CVirtualGridCtrl::CanEditShow()
{
    if (m_columns.GetCount() - m_fixed.GetCount() < 1 || m_rows.GetCount() < 1 || !m_allowEdit)
        return false;
    return AlwaysEdit || IsActive();
}

// Callers pass m_editing to refresh without changing the mode: 0 does nothing when no editor is
// open, and 1 moves the open editor to the cursor cell. Passing 0 while editing closes it.
void CVirtualGridCtrl::UpdateEdit(int activate)
{
    if (activate && CanEditShow()) {
        m_editing = 1;
        m_editCell = m_cursorCell;
    } else if (!activate && m_editing) {
        HideEdit();
    }
}

// Drops the editing state without reading the editor, so text worth keeping must go through
// CommitEditText first, as in SetCursor.
void CVirtualGridCtrl::HideEdit()
{
    m_editing = 0;
    m_editCell = GridCell{-1, -1};
}

// Returns false only when an exception stops the commit. With nothing to commit it returns true,
// so the cursor is free to move.
bool CVirtualGridCtrl::CommitEditText()
{
    // A read-only grid takes no edit, whatever its owner says of the cell.
    if (ReadOnly || !m_editing || IsCellReadOnly(m_editCell))
        return true;
    std::string text = ReadEditorText();
    try {
        SetEditText(m_editCell, text);
        // The owner may have rewritten the text, so the editor is given what came back.
        WriteEditorText(text);
    } catch (...) {
        // The owner refused the text: keep the editor open on the cell.
        MakeCellVisible(m_cursorCell);
        // Tested again because code run since the first test, the owner's included, may have
        // closed the editor.
        if (m_editing)
            FocusEditor();
        return false;
    }
    return true;
}
