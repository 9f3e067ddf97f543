#pragma once
#include <QPointer>
#include <QSize>

#include <cstddef>
#include <string_view>
#include <vector>

#include "KEMView/KEMView.h"
#include "UiKit/GridSplitter.h"

class CKEMViewGroup;
class CKEMViewSplitter;

// The grid window of a splitter: draws the red frame around the selected view of the
// active group.
class CMySplitterWnd : public ui::GridSplitter {
    Q_OBJECT
public:
    CMySplitterWnd(CKEMViewSplitter* owner, int rows, int columns, QWidget* parent);
    CKEMViewSplitter* Owner() const { return m_owner; }

private:
    bool DrawFrame(QPainter& painter, const QRect& rect) const;

    CKEMViewSplitter* m_owner;
};

// A node of a view group's tree: a grid of panes, each holding a view or a nested
// splitter. Its widget only hosts its grid window; the top splitter's widget is the page
// of the group's tab. Column widths are shared by all rows, row heights by all columns.
class CKEMViewSplitter : public CKEMView {
    Q_OBJECT
public:
    static constexpr const char* kClassName = "CKEMViewSplitter";
    static constexpr int kMaxGrid = 16;
    static constexpr int kBar = 7;

    explicit CKEMViewSplitter(IAcquisitionSession& session, QWidget* parent = nullptr);
    ~CKEMViewSplitter() override;

    const char* GetRuntimeClassName() const override { return kClassName; }

    // (Re)builds the grid with placeholder views; the panes share size (the available
    // room, bars taken off). A 1 x 1 grid is a 1 x 2 window whose second pane stays hidden.
    bool Create(int rows, int columns, QSize available);
    bool SplitPane(CKEMView* view, int rows, int columns);
    bool ReplaceView(CKEMView* view, std::string_view className);
    bool ReplacePane(int row, int column, std::string_view className);
    // Merges the level that holds the view into one selected placeholder; for the top
    // splitter the whole group becomes one placeholder. The view's splitter may be gone
    // afterwards.
    bool RemoveView(CKEMView* view);
    bool ToggleMaximise(CKEMView* view, bool maximise, bool alongChain);

    virtual int RemoveChild(CKEMView* view, bool deletePane);
    virtual CKEMView* CreatePaneView(int row, int column, std::string_view className, QSize size, bool recalc);
    virtual void ShowPane(int row, int column, bool show);
    virtual void RecalcLayout();

    int AddChild(CKEMView* view) override;
    CKEMView* GetSelected() override;
    void SetSelected(CKEMView* view, int flag) override;
    CKEMView* GetMaximised() override;
    void SetMaximised(CKEMView* view, int flag) override;
    CKEMView* HitTest(QPoint globalPoint) override;
    int LoadSettings(TiXmlElement* element) override;
    int SaveSettings(TiXmlElement* element) override;

    const std::vector<CKEMView*>& Children() const { return m_children; }
    CKEMView* ChildAt(int row, int column) const;
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    CMySplitterWnd* Window() const { return m_window; }
    CKEMViewGroup* Group() const { return m_group; }
    void SetGroup(CKEMViewGroup* group) { m_group = group; }
    bool IsTop() const { return ParentSplitter() == nullptr; }
    CKEMViewSplitter* TopSplitter();
    // Repaints the grid windows of the whole tree, so the red frame follows the selection.
    void RepaintFrames();

protected:
    void paintEvent(QPaintEvent* event) override {}
    void closeEvent(QCloseEvent* event) override;

private:
    QSize PaneSize(int rows, int columns, QSize available) const;
    QSize ChildSize(const CKEMView* child) const;
    bool MergeNested(CKEMViewSplitter* nested);
    // The saved width and height of the pane's column and row, as its layout item holds them.
    void SetPaneIdeal(int row, int column, const TiXmlElement* item);

    QPointer<CMySplitterWnd> m_window;
    std::vector<CKEMView*> m_children;
    int m_rows = 1;
    int m_columns = 1;
    CKEMViewGroup* m_group = nullptr;
};
