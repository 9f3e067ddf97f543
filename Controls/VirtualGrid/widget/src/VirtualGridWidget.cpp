// The grid window: construction, the window effects of the core, the scroll bars, focus and
// the editing flow.
#include "VirtualGridWidget/VirtualGridWidget.h"

#include "VirtualGridWidget/GridEdit.h"
#include "VirtualGridWidget/GridImageList.h"
#include "VirtualGridWidget/GridTitleTip.h"

#include <UiKit/Dialog.h>
#include <UiKit/Host.h>
#include <UiKit/SysColor.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// Posted when the focus left the editor for the grid or for another window.
const QEvent::Type kEditorExitEvent = static_cast<QEvent::Type>(QEvent::User + 1);

int SliderActionToCode(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderMove:
    case QAbstractSlider::SliderToMinimum:
    case QAbstractSlider::SliderToMaximum: return SB_THUMBTRACK;
    default: return SB_ENDSCROLL;
    }
}

} // namespace

void CGridImageList::DrawImage(QPainter& painter, int index, int x, int y, bool selected) const
{
    if (index < 0 || index >= GetImageCount())
        return;
    painter.drawPixmap(x, y, m_images[static_cast<size_t>(index)]);
    if (selected) {
        // Blended with the selection colour, as a selected image is shown.
        QColor tint = painter.background().color();
        tint.setAlpha(128);
        painter.fillRect(QRect(x, y, m_width, m_height), tint);
    }
}

CVirtualGridWidget::CVirtualGridWidget(const GridMetrics& metrics, QWidget* parent)
    : QAbstractScrollArea(parent), CVirtualGridCtrl(metrics)
{
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_titleTip = new CGridTitleTip(this, viewport());
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { ScrollAction(Qt::Vertical, action); });
    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { ScrollAction(Qt::Horizontal, action); });
    SetClientRect(ToGridRect(viewport()->rect()));
}

CVirtualGridWidget::~CVirtualGridWidget()
{
    // The editor reports focus changes to its grid: cut it loose before the windows go.
    if (m_editor) {
        m_editor->SetGrid(nullptr);
        delete m_editor;
        m_editor = nullptr;
    }
}

QColor CVirtualGridWidget::SysQColor(int index) const
{
    return ui::sysQColor(index, palette());
}

QColor CVirtualGridWidget::ResolveColor(uint32_t color) const
{
    if (color & kSysColorTag)
        return SysQColor(static_cast<int>(color & ~kSysColorTag));
    return ui::fromColorRef(color);
}

// ---- window effects of the core ----

void CVirtualGridWidget::InvalidateRect(const GridRect& rect)
{
    if (!rect.IsEmpty())
        viewport()->update(ToQRect(rect));
}

void CVirtualGridWidget::InvalidateAll()
{
    viewport()->update();
}

void CVirtualGridWidget::InvalidateEditor()
{
    if (m_editor)
        m_editor->update();
}

void CVirtualGridWidget::PaintFocusFrame()
{
    // The frame is part of every paint; showing or hiding it is a repaint of its place.
    InvalidateRect(GetFocusRect());
}

void CVirtualGridWidget::HideTitleTip()
{
    if (m_titleTip)
        m_titleTip->Hide();
}

std::string CVirtualGridWidget::ReadEditorText()
{
    return m_editor ? m_editor->text().toStdString() : std::string();
}

void CVirtualGridWidget::WriteEditorText(const std::string& text)
{
    if (m_editor)
        m_editor->setText(QString::fromStdString(text));
}

void CVirtualGridWidget::FocusEditor()
{
    if (m_editor)
        m_editor->setFocus(Qt::OtherFocusReason);
}

bool CVirtualGridWidget::IsActive()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return false;
    return focus == this || focus == viewport() || (m_editor && focus == m_editor);
}

int CVirtualGridWidget::GetTextHeight() const
{
    return QFontMetrics(font()).boundingRect(QStringLiteral("^j")).height();
}

// ---- scroll bars ----

void CVirtualGridWidget::UpdateScrollBars()
{
    CVirtualGridCtrl::UpdateScrollBars();
    SyncScrollBars();
}

void CVirtualGridWidget::UpdateVisOriginSize()
{
    CVirtualGridCtrl::UpdateVisOriginSize();
    SyncScrollPositions();
}

void CVirtualGridWidget::SyncScrollBars()
{
    if (m_syncing) {
        m_resyncWanted = true;
        return;
    }
    m_syncing = true;
    // A bar that appears or goes resizes the client area at once, and the resize handler
    // recomputes the ranges; follow until the bars stay as they are.
    for (int round = 0; round < 3; ++round) {
        m_resyncWanted = false;
        setVerticalScrollBarPolicy(VertScroll().Visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(HorzScroll().Visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        if (!m_resyncWanted)
            break;
    }
    auto apply = [](QScrollBar* bar, const GridScrollInfo& info, int step) {
        bar->setRange(info.Min, info.MaxPos());
        bar->setPageStep(std::max(info.Page, 1));
        bar->setSingleStep(step);
        bar->setValue(info.Pos);
        bar->setEnabled(info.Enabled);
    };
    apply(verticalScrollBar(), VertScroll(), 1);
    apply(horizontalScrollBar(), HorzScroll(), LineStep);
    m_syncing = false;
}

void CVirtualGridWidget::SyncScrollPositions()
{
    if (m_syncing)
        return;
    m_syncing = true;
    verticalScrollBar()->setValue(VertScroll().Pos);
    horizontalScrollBar()->setValue(HorzScroll().Pos);
    m_syncing = false;
}

void CVirtualGridWidget::ScrollAction(Qt::Orientation orientation, int action)
{
    if (m_syncing)
        return;
    QScrollBar* bar = orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    const int code = SliderActionToCode(action);
    if (code == SB_ENDSCROLL)
        return;
    int track = bar->sliderPosition();
    if (action == QAbstractSlider::SliderToMinimum)
        track = bar->minimum();
    else if (action == QAbstractSlider::SliderToMaximum)
        track = bar->maximum();
    if (orientation == Qt::Vertical)
        VScroll(code, track);
    else
        HScroll(code, track);
    // The core's position wins over the one the bar computed for itself.
    m_syncing = true;
    bar->setSliderPosition(orientation == Qt::Vertical ? VertScroll().Pos : HorzScroll().Pos);
    m_syncing = false;
}

void CVirtualGridWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    SetClientRect(ToGridRect(viewport()->rect()));
    // Qt lays windows out after they are built, so a resize must refresh the visible area.
    UpdateScrollBars();
    UpdateVisOriginSize();
    UpdateEdit(GetEditing());
}

// ---- focus ----

void CVirtualGridWidget::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (Rows().GetCount() > 0) {
        InvalidateFocus();
        if (!m_editor)
            ShowCursor();
    }
}

void CVirtualGridWidget::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    if (Rows().GetCount() > 0) {
        InvalidateFocus();
        // A message the owner shows while it takes the text leaves the editor to its answer.
        if (m_editor && QApplication::focusWidget() != m_editor && !m_committing)
            HideCursor();
    }
}

void CVirtualGridWidget::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateRowHeight();
    if (event->type() == QEvent::PaletteChange)
        BackgroundColorChanged();
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::PaletteChange)
        viewport()->update();
}

bool CVirtualGridWidget::event(QEvent* event)
{
    if (event->type() == kEditorExitEvent) {
        if (m_exitPending) {
            m_exitPending = false;
            ExitEditor();
        }
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void CVirtualGridWidget::ExitEditor()
{
    // Sent when the editor lost the focus; it may have it again by now (reopened on
    // another cell), and then nothing has left. A message the owner shows while it takes the
    // text moves the focus as well: that is not a second exit.
    if (!EditCloseOnExit || m_exiting || (m_editor && m_editor->hasFocus()))
        return;
    // A dialog closed by its close button was cancelled: the cell's text goes with it, unread.
    if (DialogClosing()) {
        CancelEdit();
        return;
    }
    m_exiting = true;
    EndEdit();
    InvalidateGrid();
    m_exiting = false;
}

bool CVirtualGridWidget::DialogClosing() const
{
    return qobject_cast<const QDialog*>(window()) != nullptr && window()->isHidden();
}

bool CVirtualGridWidget::EditorHoldsWindowFocus() const
{
    // Once a message box has closed, the window may not be active again yet: the editor then
    // has the window's focus without having the application's.
    return m_editor != nullptr && window()->focusWidget() == m_editor;
}

bool CVirtualGridWidget::EndEdit()
{
    HideTitleTip();
    if (GetEditing()) {
        if (!CommitEditText())
            return false;
        if (!AlwaysEdit)
            HideEdit();
    }
    OnAfterEdit();
    return true;
}

bool CVirtualGridWidget::CommitEditText()
{
    // The owner may show a message while it takes the text; the focus that message takes from
    // the editor is not a second commit of the same text.
    if (m_committing)
        return false;
    m_committing = true;
    const bool taken = CVirtualGridCtrl::CommitEditText();
    m_committing = false;
    // The refusal gave the editor the focus back: an exit posted before it is answered.
    if (!taken)
        m_exitPending = false;
    return taken;
}

void CVirtualGridWidget::EditorFocusLeft(Qt::FocusReason reason)
{
    // The focus went to another control of this window, which is about to handle the press or
    // key that moved it (OK, for one): the text is committed before that. Back to the grid, or
    // away from the window, the edit ends once the change has settled.
    // The owner's message while it takes the text is no exit.
    if (m_committing)
        return;
    QWidget* next = QApplication::focusWidget();
    const bool otherControl = next != nullptr && next != this && next != viewport() &&
                              reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    if (otherControl) {
        // The window's Cancel stores nothing, so it takes nothing from the cell either.
        if (next->objectName() == ui::controlName(ui::IdCancel))
            return;
        ExitEditor();
        if (GetEditing() && EditorHoldsWindowFocus() && reason == Qt::MouseFocusReason)
            ui::dropRefusedPress();
    } else {
        m_exitPending = true;
        QCoreApplication::postEvent(this, new QEvent(kEditorExitEvent));
    }
}

bool CVirtualGridWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Closing a window is input like any other: the open editor's text is taken first. Not
    // when the focus has left the editor: the control that has it (Cancel) closes. A dialog's
    // close button is its Cancel, which takes nothing.
    if (event->type() == QEvent::Close && watched == window() && qobject_cast<QDialog*>(window()) == nullptr &&
        GetEditing() && !m_exiting && m_editor && m_editor->hasFocus())
        CommitEditText();
    return QAbstractScrollArea::eventFilter(watched, event);
}

// ---- editing flow ----

void CVirtualGridWidget::SetGridFocus()
{
    // Already active: the editor keeps the focus it has.
    if (IsActive())
        return;
    if (isVisible()) {
        setFocus(Qt::OtherFocusReason);
        if (AlwaysEdit && m_editor)
            UpdateEdit(1);
    }
}

bool CVirtualGridWidget::AcquireFocus()
{
    SetGridFocus();
    return IsActive();
}

CGridEdit* CVirtualGridWidget::CreateEditor()
{
    return new CGridEdit(viewport());
}

void CVirtualGridWidget::EnsureEditor()
{
    if (!m_editor) {
        m_editor = CreateEditor();
        m_editor->hide();
        if (window() != this)
            window()->installEventFilter(this);
    }
    m_editor->SetGrid(this);
}

void CVirtualGridWidget::PrepareEditor()
{
    m_editor->setGeometry(ToQRect(GetCellRect(GetCursorCellPos())));
    m_editor->setFont(font());
    SetEditingState(GetEditing(), GetCursorCellPos());
    m_editor->UpdateContents();
    m_editor->UpdateStyle();
}

void CVirtualGridWidget::UpdateEdit(int activate)
{
    // An editor open on the cursor's cell goes with it wherever the cell is scrolled, also while
    // the focus is away for a moment (the owner's warning on a refused text has just closed):
    // only the end of the edit closes it.
    const bool openHere = m_editor && GetEditing() && GetEditCell() == GetCursorCellPos() && GetAllowEdit();
    if (!CanEditShow() && !openHere) {
        HideEdit();
        return;
    }
    if (m_editor) {
        if (GetEditCell() == GetCursorCellPos() && GetEditing()) {
            m_editor->ShowEditor();
            return;
        }
        activate = activate || GetEditing() || AlwaysEdit;
        HideEdit();
    }
    EnsureEditor();
    PrepareEditor();
    if (activate)
        m_editor->ShowEditor();
}

void CVirtualGridWidget::HideEdit()
{
    if (!m_editor)
        return;
    SetEditingState(GetEditing(), GridCell{-1, -1});
    m_editor->HideEditor();
    SetEditingState(0, GridCell{-1, -1});
}

void CVirtualGridWidget::CancelEdit()
{
    if (!GetEditing())
        return;
    if (AlwaysEdit)
        RefreshEdit(0);
    else
        HideEdit();
}

void CVirtualGridWidget::RefreshEdit(int keepText)
{
    if (!GetEditing() || !m_editor)
        return;
    const QString text = m_editor->text();
    // Closed first, so that reopening loads the cell's text again.
    HideEdit();
    UpdateEdit(1);
    if (keepText)
        m_editor->setText(text);
}

void CVirtualGridWidget::KeyPress(const QString& character)
{
    HideTitleTip();
    if (GetAllowEdit() && AcquireFocus())
        ShowEdit();
    OnAfterEdit();
    // Opening selected the whole text, so the character replaces it. Delivered at once: keys
    // typed after it are already queued for the editor and must not overtake it.
    if (m_editor && m_editor->isVisible()) {
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QCoreApplication::sendEvent(m_editor, &typed);
    }
}

