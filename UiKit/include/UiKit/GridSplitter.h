#pragma once
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <vector>

class QPainter;

// A grid of panes, rows by columns, whose column widths are shared by all rows and row
// heights by all columns (nested QSplitters cannot share them, and the saved layout
// needs them). 7-pixel bars between panes, a 2-pixel border drawn around each pane.
namespace ui {

// The arithmetic of the grid, without widgets.
class GridSplitterGeometry {
public:
    static constexpr int kBar = 7;
    static constexpr int kBorder = 2;
    static constexpr int kMaxPanes = 16;
    static constexpr int kFirstPaneId = 59648;
    static constexpr int paneId(int row, int column) { return kFirstPaneId + 16 * row + column; }

    GridSplitterGeometry(int rows = 1, int columns = 1);

    // 1 to 16 each; false leaves the grid as it was. Keeps the ideal sizes that still fit.
    bool setGrid(int rows, int columns);
    int rows() const { return static_cast<int>(m_rowIdeal.size()); }
    int columns() const { return static_cast<int>(m_colIdeal.size()); }

    // The size a column or row asks for; the last one takes what is left.
    void setColumnIdeal(int column, int width);
    void setRowIdeal(int row, int height);
    int columnIdeal(int column) const;
    int rowIdeal(int row) const;

    // Lays the grid out in a client area of this size.
    void layout(QSize client);
    QSize clientSize() const { return m_client; }
    // The current sizes after layout; 0 for columns and rows that got no room.
    int columnWidth(int column) const;
    int rowHeight(int row) const;
    // Inside the border; empty for panes not displayed.
    QRect paneRect(int row, int column) const;
    // The bar right of column (below row); empty for the last one or while one pane fills.
    QRect columnBar(int column) const;
    QRect rowBar(int row) const;

    // Hidden panes keep their place but are not displayed and have id 0.
    void showPane(int row, int column, bool show);
    bool isPaneShown(int row, int column) const;
    // The pane's id as displayed: its own, 0 when hidden, the first-pane id while it
    // alone fills the grid.
    int displayedId(int row, int column) const;

    // One pane fills the grid (maximising) until restored; the others are not displayed.
    void showSinglePane(int row, int column);
    void restorePanes();
    bool hasSinglePane() const { return m_single.x() >= 0; }
    QPoint singlePane() const { return {m_single.y(), m_single.x()}; } // (row, column)

    struct Hit {
        enum Kind { None, Pane, ColumnBar, RowBar, Crossing } kind = None;
        int row = -1;
        int column = -1;
    };
    Hit hitTest(QPoint point) const;
    // Moves the bar right of column so that it starts at x (below row: at y).
    void dragColumnBar(int column, int x);
    void dragRowBar(int row, int y);

private:
    static void layoutAxis(const std::vector<int>& ideal, int total, std::vector<int>& size,
                           std::vector<int>& start);
    bool valid(int row, int column) const;

    std::vector<int> m_colIdeal;
    std::vector<int> m_rowIdeal;
    std::vector<int> m_colWidth;
    std::vector<int> m_colLeft;
    std::vector<int> m_rowHeight;
    std::vector<int> m_rowTop;
    std::vector<bool> m_hidden; // row-major
    QPoint m_single{-1, -1};    // (column, row)
    QSize m_client;
};

class GridSplitter : public QWidget {
    Q_OBJECT
public:
    // Draws the border of one pane (rect includes the border); return false to get the
    // standard sunken border instead.
    using FrameHook = std::function<bool(QPainter& painter, const QRect& rect, int row, int column)>;

    GridSplitter(int rows, int columns, QWidget* parent = nullptr);

    GridSplitterGeometry& geometry() { return m_geometry; }
    const GridSplitterGeometry& geometry() const { return m_geometry; }
    // Panes outside a smaller grid are deleted.
    bool setGrid(int rows, int columns);

    // Takes ownership; the pane's previous widget is deleted.
    void setPane(int row, int column, QWidget* widget);
    QWidget* pane(int row, int column) const;
    // Gives the widget back without deleting it (unparented, hidden).
    QWidget* takePane(int row, int column);

    void showPane(int row, int column, bool show);
    void showSinglePane(int row, int column);
    void restorePanes();
    void setColumnIdeal(int column, int width) { m_geometry.setColumnIdeal(column, width); }
    void setRowIdeal(int row, int height) { m_geometry.setRowIdeal(row, height); }
    void recalcLayout();

    void setFrameHook(FrameHook hook) { m_frameHook = std::move(hook); update(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QWidget>& slot(int row, int column);

    GridSplitterGeometry m_geometry;
    std::vector<QPointer<QWidget>> m_panes; // 16 x 16, row-major
    FrameHook m_frameHook;
    GridSplitterGeometry::Hit m_drag;
};

} // namespace ui
