// The in-place editor, its button and its pick list.
#include "VirtualGridWidget/GridEdit.h"

#include "VirtualGridWidget/VirtualGridWidget.h"

#include <UiKit/SysColor.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

// ---- CGridButton ----

CGridButton::CGridButton(CGridEdit* editor) : QAbstractButton(editor), m_editor(editor)
{
    // The editor keeps the focus while its button is used.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

// Paints face, edge and glyph from the editor's current Style and this button's Pressed flag, so
// both must be set before a repaint is asked for.
void CGridButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, ui::sysQColor(ui::ColorBtnFace, palette()));
    if (!Pressed) {
        // Raised edge: light outside top-left, dark outside bottom-right.
        const QColor light = ui::sysQColor(ui::Color3DLight, palette());
        const QColor highlight = ui::sysQColor(ui::ColorBtnHighlight, palette());
        const QColor shadow = ui::sysQColor(ui::ColorBtnShadow, palette());
        const QColor dark = ui::sysQColor(ui::Color3DDkShadow, palette());
        p.fillRect(QRect(r.left(), r.top(), r.width(), 1), light);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height()), light);
        // The dark lines come after the light ones and so win the two corners they share,
        // bottom-left and top-right.
        p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), dark);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height()), dark);
        p.fillRect(QRect(r.left() + 1, r.top() + 1, r.width() - 2, 1), highlight);
        p.fillRect(QRect(r.left() + 1, r.top() + 1, 1, r.height() - 2), highlight);
        p.fillRect(QRect(r.left() + 1, r.bottom() - 1, r.width() - 2, 1), shadow);
        p.fillRect(QRect(r.right() - 1, r.top() + 1, 1, r.height() - 2), shadow);
    } else {
        p.setPen(ui::sysQColor(ui::ColorBtnShadow, palette()));
        // A one-pixel pen draws the outline one pixel past the given width and height, so the
        // rectangle is shrunk to keep it inside the button.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    const int w = r.width();
    // This offset serves for both x and y, so a press shifts the glyph one pixel right and down:
    // with w = 17 it is 7 when raised and 8 when pressed.
    const int m = w / 2 + Pressed - 1;
    const int style = m_editor->Style;
    if (style == 1) {
        for (int dx : {-3, 0, 3})
            p.fillRect(QRect(r.left() + m + dx, r.top() + m, 2, 2), Qt::black);
    } else if (style == 2 || style == 3) {
        // The odd-width correction centres the arrow. With w = 17 and the button raised, x0 is 7
        // and the rows cover pixels 5-11, 6-10, 7-9 and 8; with w = 16, x0 is 6 and the tip falls
        // on 7.
        const int x0 = m + (w % 2) - 1;
        for (int row = 0; row < 4; ++row)
            p.fillRect(QRect(r.left() + x0 - 2 + row, r.top() + m - 1 + row, 7 - 2 * row, 1), Qt::black);
    }
}

// Drop-down styles 2 and 3 act on the press and toggle the list, while style 1 waits for the
// release.
void CGridButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        Pressed = 1;
        update();
        if (m_editor->Style == 2 || m_editor->Style == 3) {
            if (m_editor->DroppedDown)
                m_editor->CloseDropDown(false);
            else
                m_editor->DropDown();
        }
    }
    QAbstractButton::mousePressEvent(event);
}

void CGridButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        Pressed = 0;
        update();
        CVirtualGridWidget* grid = m_editor->Grid();
        // Without a grid this is a default cell; the click below also needs a cursor with a column
        // and row of zero or more.
        const GridCell cursor = grid ? grid->GetCursorCellPos() : GridCell{};
        if (grid && m_editor->Style == 1 && cursor.Col >= 0 && cursor.Row >= 0)
            grid->EditButtonClick();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

// ---- CGridListBox ----

CGridListBox::CGridListBox(CVirtualGridWidget* grid, QWidget* parent) : QListWidget(parent), m_grid(grid)
{
    // A click takes the focus here rather than letting it fall through to the grid below.
    setFocusPolicy(Qt::ClickFocus);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

int CGridListBox::ItemHeight() const
{
    return fontMetrics().height() + 2;
}

void CGridListBox::AddEntry(const QString& text)
{
    auto* item = new QListWidgetItem(text, this);
    item->setSizeHint(QSize(0, ItemHeight()));
}

// By now the application's focus widget is already the new one. A move to the editor or its button
// keeps editing alive; otherwise the list closes first, without accepting, and then the grid
// learns why the focus went.
void CGridListBox::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    CGridEdit* editor = m_grid ? m_grid->Editor() : nullptr;
    QWidget* next = QApplication::focusWidget();
    if (!editor || next == editor || (next && next == editor->Button()))
        return;
    // The focus left the edit for good: as if the editor itself had lost it.
    editor->CloseDropDown(false);
    m_grid->EditorFocusLeft(event->reason());
}

// The release decides: inside the viewport it accepts the current row, which the press has set,
// and outside it the list closes as cancelled.
void CGridListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const bool inside = viewport()->rect().contains(event->position().toPoint());
        if (auto* editor = m_grid ? m_grid->Editor() : nullptr)
            editor->CloseDropDown(inside);
    }
    QListWidget::mouseReleaseEvent(event);
}

// ---- CGridEdit ----

namespace {

// Whether a key press brings a character with it: printable text, Backspace, or Ctrl with a
// letter or one of [ \ ] (the control characters 1 to 31).
bool ComesAsCharacter(const QKeyEvent& event)
{
    const bool control = (event.modifiers() & Qt::ControlModifier) != 0;
    const bool alt = (event.modifiers() & Qt::AltModifier) != 0;
    const int key = event.key();
    if (key == Qt::Key_Backspace)
        return true;
    // With Ctrl held the key code decides, not the text. Ctrl+C counts as a character, but
    // Ctrl+Left does not, nor does any Ctrl+Alt combination.
    if (control)
        return !alt && ((key >= Qt::Key_A && key <= Qt::Key_Z) || key == Qt::Key_BracketLeft ||
                        key == Qt::Key_Backslash || key == Qt::Key_BracketRight);
    const QString typed = event.text();
    return !alt && !typed.isEmpty() && typed.at(0).unicode() >= 32;
}

} // namespace

CGridEdit::CGridEdit(QWidget* parent) : QLineEdit(parent)
{
    // The button is as wide as a scroll bar in the current widget style.
    ButtonWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
}

CGridEdit::~CGridEdit()
{
    // The list is a child of the grid's viewport, not of the editor, so it must be deleted here.
    // If the viewport went first, the QPointer is null and the delete does nothing. The button is
    // a child and needs no such care.
    delete m_list;
}

GridCell CGridEdit::Cell() const
{
    return m_grid ? m_grid->GetEditCell() : GridCell{};
}

bool CGridEdit::IsCellEditable()
{
    return m_grid && !m_grid->IsCellReadOnly(Cell());
}

// Not simply the reverse of IsCellEditable: without a grid both return false, so an editor on its
// own still takes text like a plain line edit.
bool CGridEdit::TakesNoText()
{
    return m_grid && !IsCellEditable();
}

// Loads the column's layout settings and the cell's text, and selects it so that typing replaces
// it. When the cell is not visible the previous text stays, and the column list is not indexed.
void CGridEdit::UpdateContents()
{
    if (!m_grid)
        return;
    const GridCell cell = Cell();
    if (!m_grid->IsCellVisible(cell))
        return;
    const CGridColumn& column = m_grid->Columns()[cell.Col];
    MultiLine = column.MultiLine;
    WordWrap = column.WordWrap;
    Alignment = column.Alignment;
    setAlignment((Alignment == 1 ? Qt::AlignRight : Alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    setText(QString::fromStdString(m_grid->GetEditText(cell)));
    selectAll();
}

void CGridEdit::UpdateStyle()
{
    if (!m_grid)
        return;
    // A read-only grid forces style 0, with which CreateButton makes no button and DropDown does
    // nothing.
    const int style = m_grid->ReadOnly ? 0 : m_grid->GetEditStyle(Cell());
    if (style != Style) {
        Style = style;
        update();
    }
}

void CGridEdit::ShowEditor()
{
    if (!m_grid)
        return;
    // Must be read before the editing state is set below, or a first showing would look like a
    // repeated one. Only a first showing selects the whole text; later calls leave the caret and
    // selection alone.
    const bool wasShown = m_grid->GetEditing() && isVisible();
    m_grid->SetEditingState(1, Cell());
    OnShowing();
    UpdateBounds(!wasShown);
    if (m_grid->hasFocus())
        setFocus(Qt::OtherFocusReason);
    // Comes after UpdateBounds because the button is placed from the editor's width and height.
    CreateButton();
}

// Places the editor over its cell, clipped to the scrolling area. With the fixed columns ending at
// 50, a cell from 30 to 120 gets 50 to 120, and one from 10 to 40 collapses to zero width at 50.
// Cells in the fixed columns skip that horizontal clip.
void CGridEdit::UpdateBounds(bool scrollCaret)
{
    if (!m_grid)
        return;
    GridRect r = m_grid->GetEditRect(Cell());
    // Never over the fixed columns or the header.
    if (Cell().Col >= m_grid->Fixed().GetCount()) {
        const int fixedRight = m_grid->GetFixedRect().right;
        r.left = std::max(r.left, fixedRight);
        r.right = std::max(r.right, fixedRight);
    }
    const int gridTop = m_grid->GetGridRect().top;
    r.top = std::max(r.top, gridTop);
    r.bottom = std::max(r.bottom, gridTop);
    setGeometry(ToQRect(r));
    show();
    raise();
    if (scrollCaret)
        selectAll();
}

void CGridEdit::CreateButton()
{
    if (Style == 0 || m_button)
        return;
    m_button = new CGridButton(this);
    m_button->setGeometry(width() - ButtonWidth, 0, ButtonWidth, height());
    m_button->show();
    // Keeps the text from running under the button, with two pixels to spare.
    setTextMargins(0, 0, ButtonWidth + 2, 0);
}

// The order matters: the list closes while the editor is still visible, the editing state is
// cleared before the focus moves, and the window hides last.
void CGridEdit::HideEditor()
{
    if (!m_grid || !isVisible())
        return;
    if (m_button) {
        delete m_button;
        setTextMargins(0, 0, 0, 0);
    }
    CloseDropDown(false);
    m_grid->SetEditingState(0, m_grid->GetEditCell());
    update();
    // Read after CloseDropDown, which pulls the focus from the list back to the editor; read
    // earlier, it would miss that case and the grid would not get the focus.
    const bool hadFocus = hasFocus();
    // The focus goes back before the window hides, so it never wanders to a neighbour.
    if (hadFocus)
        m_grid->setFocus(Qt::OtherFocusReason);
    hide();
}

// Creates the list on first use and keeps it for later cells. As a child of the viewport it can
// reach beyond the editor's own rectangle.
QWidget* CGridEdit::GetDropDownList()
{
    if (!m_list && m_grid) {
        m_list = new CGridListBox(m_grid, m_grid->viewport());
        m_list->hide();
    }
    return m_list;
}

// Fills the list before measuring it, since its bounds depend on the entries. An override of
// GetDropDownList may return another kind of widget, but only a CGridListBox is shown here.
void CGridEdit::DropDown()
{
    if (Style == 0 || !m_grid)
        return;
    m_activeList = GetDropDownList();
    auto* list = qobject_cast<CGridListBox*>(m_activeList.data());
    if (!list)
        return;
    UpdateList();
    UpdateListBounds();
    list->setGeometry(list->Left, list->Top, list->Width, list->Height);
    list->show();
    list->raise();
    DroppedDown = 1;
    update();
    // The focus stays in the editor, so typing goes on there while the list is open.
    setFocus(Qt::OtherFocusReason);
    // When no entry equals the editor's text the first one becomes current; an empty list stays at
    // -1, which ApplyListSelection never takes as a choice.
    if (list->currentRow() < 0 && list->count() > 0)
        list->setCurrentRow(0);
}

void CGridEdit::UpdateList()
{
    auto* list = qobject_cast<CGridListBox*>(m_activeList.data());
    if (!list || !m_grid)
        return;
    std::vector<std::string> entries;
    m_grid->GetEditList(Cell(), entries);
    list->clear();
    for (const std::string& entry : entries)
        list->AddEntry(QString::fromStdString(entry));
    // The match is exact, case included, and the first of several equal entries wins.
    const QString current = text();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == current) {
            list->setCurrentRow(i);
            break;
        }
}

void CGridEdit::UpdateListBounds()
{
    auto* list = qobject_cast<CGridListBox*>(m_activeList.data());
    if (!list || !m_grid)
        return;
    // Set before measuring, because both the text widths and ItemHeight come from the list's font.
    list->setFont(font());
    int width = 100;
    if (list->count() > 0) {
        const QFontMetrics metrics(list->font());
        width = 0;
        for (int i = 0; i < list->count(); ++i)
            width = std::max(width, metrics.horizontalAdvance(list->item(i)->text()));
    }
    const int item = list->ItemHeight();
    const int count = list->count();
    // With DropDownRows = 8 and entries 18 pixels tall, ten entries give 144, three give 60, and
    // an empty list gets 24, room for one row.
    int height = item + 6;
    if (DropDownRows >= 1 && count >= DropDownRows)
        height = DropDownRows * item;
    else if (DropDownRows >= 1 && count > 0)
        height = count * item + 6;
    const GridCell cell = Cell();
    const GridRect column = m_grid->GetColumnRect(cell.Col);
    const GridRect row = m_grid->GetRowRect(cell.Row);
    width = std::max(width, column.Width());
    // Aligns the list with the column's right edge, so wide entries extend it to the left. For a
    // column from 100 to 200 and a width of 130, Left is 69 and the list ends at 199.
    list->Left = column.right - width - 1;
    list->Top = row.bottom - 1;
    list->Width = width;
    list->Height = height;
}

// Does nothing unless the list is open, so the button, the list, the focus handlers and HideEditor
// can call it freely.
void CGridEdit::CloseDropDown(bool accept)
{
    if (!DroppedDown)
        return;

    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    const bool listHadFocus = m_activeList && m_activeList->hasFocus();
    // Done before hiding, so the focus goes to the editor and not elsewhere. The list's
    // focusOutEvent sees the editor as the new focus and returns early.
    if (listHadFocus)
        setFocus(Qt::OtherFocusReason);
    if (m_activeList)
        m_activeList->hide();
    // Cleared before ApplyListSelection, so a nested call from the grid's OnEditListClosed hook
    // returns at once.
    DroppedDown = 0;
    update();
    ApplyListSelection(accept);
}

void CGridEdit::ApplyListSelection(bool accept)
{
    auto* list = qobject_cast<CGridListBox*>(m_activeList.data());
    if (!list || !m_grid)
        return;
    const int index = list->currentRow();
    int acceptFlag = accept ? 1 : 0;
    // The hook runs for cancelled lists too and gets the flag by reference, so it can veto a
    // choice or turn a cancel into one. The chosen text only goes into the editor here; nothing is
    // committed.
    m_grid->OnEditListClosed(Cell(), index, acceptFlag);
    if (acceptFlag && index >= 0) {
        setText(list->item(index)->text());
        selectAll();
    }
}

bool CGridEdit::focusNextPrevChild(bool)
{
    // Returning false makes Qt deliver Tab and Backtab to keyPressEvent, which swallows them.
    return false;
}

void CGridEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_grid) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The result is not needed: the key is consumed even when the owner refuses the text and
        // the editor stays open.
        m_grid->EndEdit();
        // The editor takes all keys: Enter must not reach the dialog's default button.
        event->accept();
        return;
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Nothing for a one-line edit to do, and nothing that may reach the grid.
        event->accept();
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // A one-line cell leaves editing on Up and Down; a wrapped one moves the caret.
        if ((event->modifiers() & Qt::ControlModifier) || (!MultiLine && !WordWrap))
            m_grid->CancelEdit();
        // QLineEdit may ignore these keys, which is why the event is accepted again afterwards.
        QLineEdit::keyPressEvent(event);
        // The key ends here: it must not move the grid's cursor as well.
        event->accept();
        return;
    default: break;
    }
    // A read-only cell drops what comes as characters: typed text, Backspace and every Ctrl
    // letter (copy, cut, paste, undo, select all...), and a paste by any other key. Delete is
    // a key of the edit control's own and goes through.
    if ((ComesAsCharacter(*event) || event->matches(QKeySequence::Paste)) && !IsCellEditable())
        return;
    // Keys such as Ctrl+Left get here even in a read-only cell, so the caret can still move.
    QLineEdit::keyPressEvent(event);
}

void CGridEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // QLineEdit pastes the mouse selection when the middle button is released, so the block
    // belongs here and not in the press handler.
    if (event->button() == Qt::MiddleButton && TakesNoText()) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void CGridEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (TakesNoText()) {
        // Skipping the base class keeps out both the text being composed and the text committed.
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void CGridEdit::dragEnterEvent(QDragEnterEvent* event)
{
    if (TakesNoText()) {
        event->ignore();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

void CGridEdit::dragMoveEvent(QDragMoveEvent* event)
{
    if (TakesNoText()) {
        event->ignore();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void CGridEdit::dropEvent(QDropEvent* event)
{
    if (TakesNoText()) {
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

void CGridEdit::keyReleaseEvent(QKeyEvent* event)
{
    // An ignored release passes on to the parent widget.
    event->ignore();
}

void CGridEdit::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && DroppedDown)
        CloseDropDown(false);
    QLineEdit::mousePressEvent(event);
}

// A move to the list or button is not an exit; the list's own focusOutEvent then watches for the
// real one. No new focus widget at all counts as leaving.
void CGridEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!m_grid)
        return;
    QWidget* next = QApplication::focusWidget();
    if (next && (next == m_button || next == m_list))
        return;
    CloseDropDown(false);
    m_grid->EditorFocusLeft(event->reason());
}

void CGridEdit::moveEvent(QMoveEvent* event)
{
    QLineEdit::moveEvent(event);
    update();
}

void CGridEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // Keeps the button at the right edge and at full height when the cell changes size.
    if (m_button)
        m_button->setGeometry(width() - ButtonWidth, 0, ButtonWidth, height());
    update();
}

void CGridEdit::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}
