/*
 * Builds and changes a tree of splitter grids whose panes hold views or further splitters. A
 * request to split, replace or remove a view goes to the splitter that directly holds it or to
 * that splitter's parent, which then rebuilds a grid or refills one pane. The grid window holds
 * the pane widgets while m_children lists the same views for lookups and for the recursive
 * selection, maximise and hit-test calls, so the two have to change together. Splitting, replacing
 * and removing delete the view they are given, so whatever is needed from it is read first.
 */
#include "KEMView/KEMViewSplitter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "KEMView/KEMViewGroup.h"
#include "KEMView/ViewClasses.h"

CMySplitterWnd::CMySplitterWnd(CKEMViewSplitter* owner, int rows, int columns, QWidget* parent)
    : ui::GridSplitter(rows, columns, parent), m_owner(owner)
{
    setFrameHook([this](QPainter& painter, const QRect& rect, int, int) { return DrawFrame(painter, rect); });
}

bool CMySplitterWnd::DrawFrame(QPainter& painter, const QRect& rect) const
{
    CKEMViewGroup* group = m_owner->Group();
    if (group == nullptr || group->Manager() == nullptr)
        return false;
    // The selection is taken from the active group, so a view still selected in a group behind
    // another tab gets no frame.
    CKEMViewGroup* active = group->Manager()->GetActiveGroup();
    if (active == nullptr || active->TopSplitter() == nullptr)
        return false;
    CKEMView* selected = active->TopSplitter()->GetSelected();
    // Grid windows at each level above the selected view pass this test, so a pane holding a
    // nested splitter is framed as well as the pane inside it. The test must come before mapTo,
    // which needs this window to be an ancestor.
    if (selected == nullptr || !isAncestorOf(selected))
        return false;
    const QRect client(selected->mapTo(this, QPoint(0, 0)), selected->size());
    if (!client.intersects(rect))
        return false;
    painter.setPen(QColor(255, 0, 0));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen paints one pixel beyond the rectangle's width and height, so a 100 x 50 pane
    // is drawn as 99 x 49 to stay inside. The second rectangle, one pixel further in, makes the
    // frame two pixels thick.
    const QRect outer = rect.adjusted(0, 0, -1, -1);
    painter.drawRect(outer);
    painter.drawRect(outer.adjusted(1, 1, -1, -1));
    return true;
}

CKEMViewSplitter::CKEMViewSplitter(IAcquisitionSession& session, QWidget* parent) : CKEMView(session, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

CKEMViewSplitter::~CKEMViewSplitter()
{
    // The views go with the grid window; they must not call back into a splitter that is
    // being taken apart.
    for (CKEMView* child : m_children)
        child->SetParentSplitter(nullptr);
    m_children.clear();
    delete m_window.data();
}

CKEMViewSplitter* CKEMViewSplitter::TopSplitter()
{
    CKEMViewSplitter* top = this;
    while (top->ParentSplitter() != nullptr)
        top = top->ParentSplitter();
    return top;
}

QSize CKEMViewSplitter::PaneSize(int rows, int columns, QSize available) const
{
    // Bars are taken off before dividing: 3 columns in 620 pixels leave 620 - 14 = 606, or 202
    // each, and any remainder is dropped. With less room than the bars need the result is negative
    // and becomes 0. Rows and columns must be at least 1, which Create checks.
    const int width = (available.width() - (columns - 1) * kBar) / columns;
    const int height = (available.height() - (rows - 1) * kBar) / rows;
    return {std::max(width, 0), std::max(height, 0)};
}

QSize CKEMViewSplitter::ChildSize(const CKEMView* child) const
{
    if (m_window.isNull())
        return {};
    // Uses the grid's column and row rather than the view's own widget size. Without a window the
    // result is Qt's invalid size, -1 x -1.
    const ui::GridSplitterGeometry& g = m_window->geometry();
    return {g.columnWidth(child->Column()), g.rowHeight(child->Row())};
}

CKEMView* CKEMViewSplitter::ChildAt(int row, int column) const
{
    // The hidden second pane of a 1 x 1 grid has a view in this list too, so asking for row 0,
    // column 1 finds it.
    for (CKEMView* child : m_children)
        if (child->Row() == row && child->Column() == column)
            return child;
    return nullptr;
}

bool CKEMViewSplitter::Create(int rows, int columns, QSize available)
{
    // Checked before anything is torn down, so a refused size leaves the present grid and its
    // views as they were.
    if (rows < 1 || columns < 1 || rows > kMaxGrid || columns > kMaxGrid)
        return false;
    for (CKEMView* child : m_children)
        child->SetParentSplitter(nullptr);
    m_children.clear();
    delete m_window.data();

    m_rows = rows;
    m_columns = columns;
    const bool single = rows == 1 && columns == 1;
    // m_columns stays 1 while the window gets 2, so code that asks for Columns() still sees a 1 x
    // 1 grid. PaneSize below also uses the 1, which gives the visible pane the full width.
    const int windowColumns = single ? 2 : columns;
    m_window = new CMySplitterWnd(this, rows, windowColumns, this);
    layout()->addWidget(m_window);
    m_window->resize(available);
    const QSize pane = PaneSize(rows, columns, available);
    for (int c = 0; c < columns; ++c)
        m_window->setColumnIdeal(c, pane.width());
    for (int r = 0; r < rows; ++r)
        m_window->setRowIdeal(r, pane.height());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < windowColumns; ++c)
            if (CreatePaneView(r, c, CKEMView::kClassName, pane, false) == nullptr)
                return false;
    // Hides the second pane, and so has to wait until both panes have views. The false keeps the
    // splitters above out of it.
    if (single)
        ToggleMaximise(ChildAt(0, 0), true, false);
    RecalcLayout();
    return true;
}

CKEMView* CKEMViewSplitter::CreatePaneView(int row, int column, std::string_view className, QSize size, bool recalc)
{
    if (m_window.isNull())
        return nullptr;
    // A null view returns before the pane is touched, so the old view stays in place.
    CKEMView* view = CreateViewByName(className, Session());
    if (view == nullptr)
        return nullptr;
    view->SetParentSplitter(this);
    view->SetPane(row, column);
    // DrawFrame paints nothing for a splitter without a group, so a nested one gets the group
    // before it is shown.
    if (auto* nested = dynamic_cast<CKEMViewSplitter*>(view))
        nested->SetGroup(m_group);
    // The old view is deleted here and leaves the children by itself; the new one comes
    // last.
    m_window->setPane(row, column, view);
    m_children.push_back(view);
    view->resize(size);
    // Views may start polling here, so it comes after the splitter, pane and size are set.
    view->OnInitialUpdate();
    if (recalc)
        RecalcLayout();
    return view;
}

int CKEMViewSplitter::AddChild(CKEMView* view)
{
    if (view == nullptr)
        return 0;
    m_children.push_back(view);
    return 1;
}

int CKEMViewSplitter::RemoveChild(CKEMView* view, bool deletePane)
{
    // A view not in the list is simply not found, and the result is 1 either way. The widget goes
    // only when the pane still holds this very view, and its parent link is cut first so that its
    // teardown does not come back here.
    m_children.erase(std::remove(m_children.begin(), m_children.end(), view), m_children.end());
    if (deletePane && view != nullptr && !m_window.isNull() && m_window->pane(view->Row(), view->Column()) == view) {
        view->SetParentSplitter(nullptr);
        m_window->setPane(view->Row(), view->Column(), nullptr);
    }
    return 1;
}

void CKEMViewSplitter::ShowPane(int row, int column, bool show)
{
    if (!m_window.isNull())
        m_window->showPane(row, column, show);
}

void CKEMViewSplitter::RecalcLayout()
{
    if (!m_window.isNull())
        m_window->recalcLayout();
}

// Works in one of three ways: passes the request to the splitter that holds the view, regrids a 1
// x 1 splitter in place, or puts a nested splitter in the view's pane. In the last two the view is
// deleted and the new panes start with placeholders.
bool CKEMViewSplitter::SplitPane(CKEMView* view, int rows, int columns)
{
    if (view == nullptr || rows < 1 || columns < 1 || rows > kMaxGrid || columns > kMaxGrid)
        return false;
    CKEMViewSplitter* owner = view->ParentSplitter();
    if (owner == nullptr)
        return false;
    if (owner != this)
        return owner->SplitPane(view, rows, columns);
    if (m_rows == 1 && m_columns == 1)
        return Create(rows, columns, m_window.isNull() ? size() : m_window->size());
    if (m_window.isNull() || view->Row() < 0 || view->Column() < 0)
        return false;

    // Row, column and room are copied now because RemoveChild deletes the view.
    const int row = view->Row();
    const int column = view->Column();
    const QSize room = ChildSize(view);
    auto* nested = new CKEMViewSplitter(Session());
    nested->SetParentSplitter(this);
    nested->SetGroup(m_group);
    nested->SetPane(row, column);
    // The old view leaves its pane before the nested splitter takes it.
    RemoveChild(view, true);
    m_window->setPane(row, column, nested);
    // On failure the nested splitter is taken out and a placeholder put in, so the pane is not
    // left empty. The nested splitter joins m_children only after its grid is built.
    if (!nested->Create(rows, columns, room)) {
        m_window->setPane(row, column, nullptr);
        CreatePaneView(row, column, CKEMView::kClassName, room, true);
        return false;
    }
    AddChild(nested);
    RecalcLayout();
    return true;
}

bool CKEMViewSplitter::ReplaceView(CKEMView* view, std::string_view className)
{
    if (view == nullptr || className.empty() || view->Row() < 0 || view->Column() < 0 ||
        view->ParentSplitter() == nullptr)
        return false;
    if (view->ParentSplitter() != this)
        return view->ParentSplitter()->ReplaceView(view, className);
    // An unknown class name is refused while the old view is still there.
    if (!IsViewClass(className))
        return false;
    const QSize room = view->size();
    const int row = view->Row();
    const int column = view->Column();
    // The new view takes the pane, and the old one is deleted with it.
    CKEMView* replacement = CreatePaneView(row, column, className, room, true);
    if (replacement == nullptr)
        return false;
    replacement->MarkSelected(true);
    return true;
}

bool CKEMViewSplitter::ReplacePane(int row, int column, std::string_view className)
{
    CKEMView* view = ChildAt(row, column);
    return view != nullptr && ReplaceView(view, className);
}

bool CKEMViewSplitter::RemoveView(CKEMView* view)
{
    if (view == nullptr || view->ParentSplitter() == nullptr)
        return false;
    CKEMViewSplitter* owner = view->ParentSplitter();
    // Removing one view of a nested 2 x 2 grid therefore deletes all four. The owner is gone once
    // MergeNested has replaced it, so nothing may use it after this call.
    if (CKEMViewSplitter* parent = owner->ParentSplitter())
        return parent->MergeNested(owner);
    return owner->Create(1, 1, owner->m_window.isNull() ? owner->size() : owner->m_window->size());
}

bool CKEMViewSplitter::MergeNested(CKEMViewSplitter* nested)
{
    const int row = nested->Row();
    const int column = nested->Column();
    if (row < 0 || column < 0)
        return false;
    const QSize room = nested->size();
    // The pane is hidden while it changes hands; replacing it deletes the nested splitter
    // with all its views, and the placeholder shows in it.
    ShowPane(row, column, false);
    CKEMView* placeholder = CreatePaneView(row, column, CKEMView::kClassName, room, true);
    // Shown again even when no placeholder could be made, so the pane does not stay hidden.
    ShowPane(row, column, true);
    if (placeholder == nullptr)
        return false;
    placeholder->MarkSelected(true);
    return true;
}

bool CKEMViewSplitter::ToggleMaximise(CKEMView* view, bool maximise, bool alongChain)
{
    if (view == nullptr || m_window.isNull())
        return false;
    // A 1 x 1 grid cannot be restored, since that would reveal its hidden second pane.
    if (m_rows == 1 && m_columns == 1)
        maximise = true;
    // Starting from the full grid lets one maximised pane be exchanged for another. Nested
    // splitters are skipped when flags are set, because their override would hand the flag to all
    // their children.
    m_window->restorePanes();
    for (CKEMView* child : m_children)
        if (dynamic_cast<CKEMViewSplitter*>(child) == nullptr)
            child->CKEMView::SetMaximised(child, 0);
    if (maximise) {
        m_window->showSinglePane(view->Row(), view->Column());
        if (dynamic_cast<CKEMViewSplitter*>(view) == nullptr)
            view->CKEMView::SetMaximised(view, 1);
    }
    RecalcLayout();
    // Each splitter above then shows only the pane leading to this one, so the view fills the
    // whole group; with maximise false they restore their panes.
    if (alongChain && ParentSplitter() != nullptr)
        ParentSplitter()->ToggleMaximise(this, maximise, true);
    return true;
}

CKEMView* CKEMViewSplitter::GetSelected()
{
    for (CKEMView* child : m_children)
        if (CKEMView* found = child->GetSelected())
            return found;
    return nullptr;
}

void CKEMViewSplitter::SetSelected(CKEMView* view, int flag)
{
    for (CKEMView* child : m_children)
        child->SetSelected(view, flag);
}

CKEMView* CKEMViewSplitter::GetMaximised()
{
    for (CKEMView* child : m_children)
        if (CKEMView* found = child->GetMaximised())
            return found;
    return nullptr;
}

void CKEMViewSplitter::SetMaximised(CKEMView* view, int flag)
{
    for (CKEMView* child : m_children)
        child->SetMaximised(view, flag);
}

CKEMView* CKEMViewSplitter::HitTest(QPoint globalPoint)
{
    for (CKEMView* child : m_children)
        if (CKEMView* found = child->HitTest(globalPoint))
            return found;
    return nullptr;
}

void CKEMViewSplitter::RepaintFrames()
{
    CKEMViewSplitter* top = TopSplitter();
    if (!top->m_window.isNull())
        top->m_window->update();
    // findChildren searches at every depth, so nested grids are reached. update() only schedules a
    // paint, and repeated calls for one window merge.
    for (CMySplitterWnd* window : top->findChildren<CMySplitterWnd*>())
        window->update();
}

void CKEMViewSplitter::closeEvent(QCloseEvent* event)
{
    // The tab's close button closes the page: the group goes with it, once this event is
    // over.
    event->accept();
    // Only the top splitter's widget is a tab page, so closing a nested one leaves the group
    // alone.
    if (IsTop() && m_group != nullptr && m_group->Manager() != nullptr)
        m_group->Manager()->RemoveGroupLater(m_group);
}
