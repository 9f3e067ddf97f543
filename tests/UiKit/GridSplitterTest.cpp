/*
 * Checks the grid splitter's arithmetic without creating a widget. Ideal sizes are set first, and
 * layout turns them into column widths, row heights, pane rectangles and bars for a given area.
 * Showing, hiding, hit testing and dragging then work on that laid-out state, which is why every
 * grid here is laid out before its rectangles are read.
 */
#include <gtest/gtest.h>

#include "UiKit/GridSplitter.h"

using Geometry = ui::GridSplitterGeometry;

TEST(GridSplitterGeometry, ColumnsAreSharedByEveryRowAndTheLastTakesTheRest)
{
    Geometry grid(2, 3);
    grid.setColumnIdeal(0, 100);
    grid.setColumnIdeal(1, 150);
    grid.setRowIdeal(0, 80);
    grid.layout(QSize(500, 300));

    // Border 2, bars 7: 2 + 100 + 7 + 150 + 7 + rest + 2 = 500.
    EXPECT_EQ(grid.columnWidth(0), 100);
    EXPECT_EQ(grid.columnWidth(1), 150);
    EXPECT_EQ(grid.columnWidth(2), 500 - 2 - 100 - 7 - 150 - 7 - 2);
    EXPECT_EQ(grid.rowHeight(1), 300 - 2 - 80 - 7 - 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(grid.paneRect(row, 1).left(), 2 + 100 + 7);
        EXPECT_EQ(grid.paneRect(row, 1).width(), 150);
    }
    // Left is 2 + 100 + 7 + 150 + 7 = 266 and top is 2 + 80 + 7 = 89; the last column and row take
    // the remaining 232 and 209.
    EXPECT_EQ(grid.paneRect(1, 2), QRect(266, 89, 232, 209));
    EXPECT_EQ(grid.columnBar(0), QRect(102, 0, 7, 300));
    EXPECT_EQ(grid.rowBar(0), QRect(0, 82, 500, 7));
    // There is no bar after the last column.
    EXPECT_TRUE(grid.columnBar(2).isEmpty());

    // Unsized columns share what the sized ones leave.
    Geometry even(1, 3);
    even.layout(QSize(2 + 3 * 100 + 2 * 7 + 2, 50));
    EXPECT_EQ(even.columnWidth(0), 100);
    EXPECT_EQ(even.columnWidth(1), 100);
    EXPECT_EQ(even.columnWidth(2), 100);

    // Too little room: later columns get nothing, never a negative size.
    grid.layout(QSize(200, 100));
    EXPECT_EQ(grid.columnWidth(0), 100);
    // Column 1 asks for 150, but only 89 pixels are left before the border.
    EXPECT_EQ(grid.columnWidth(1), 200 - 2 - 100 - 7 - 2);
    EXPECT_EQ(grid.columnWidth(2), 0);
}

TEST(GridSplitterGeometry, PaneIdsHiddenPanesAndOnePaneDisplay)
{
    EXPECT_EQ(Geometry::paneId(0, 0), 59648);
    // Ids advance by 16 per row: 2 * 16 + 3 = 35.
    EXPECT_EQ(Geometry::paneId(2, 3), 59648 + 35);
    Geometry grid(2, 2);
    grid.layout(QSize(400, 300));
    EXPECT_EQ(grid.displayedId(1, 1), 59648 + 17);

    grid.showPane(0, 1, false);
    EXPECT_EQ(grid.displayedId(0, 1), 0);
    EXPECT_TRUE(grid.paneRect(0, 1).isEmpty());
    // A hidden pane keeps its place: the others do not move.
    EXPECT_EQ(grid.paneRect(1, 1).left(), grid.paneRect(1, 0).right() + 1 + 7);

    grid.showSinglePane(1, 0);
    EXPECT_EQ(grid.displayedId(1, 0), Geometry::kFirstPaneId);
    EXPECT_EQ(grid.displayedId(0, 0), 0);
    EXPECT_EQ(grid.paneRect(1, 0), QRect(2, 2, 396, 296));
    EXPECT_TRUE(grid.paneRect(1, 1).isEmpty());
    EXPECT_TRUE(grid.columnBar(0).isEmpty());
    // With all four panes on display this point lies where the two bars cross. With one pane shown
    // the bars are gone and it belongs to the pane.
    EXPECT_EQ(grid.hitTest(QPoint(200, 150)).kind, Geometry::Hit::Pane);
    EXPECT_EQ(grid.hitTest(QPoint(200, 150)).row, 1);

    grid.restorePanes();
    EXPECT_EQ(grid.displayedId(1, 0), Geometry::paneId(1, 0));
    EXPECT_EQ(grid.displayedId(0, 1), 0); // still hidden
    grid.showPane(0, 1, true);
    EXPECT_EQ(grid.displayedId(0, 1), Geometry::paneId(0, 1));

    // Rows outside 1 to 16 are refused, and the grid keeps the size it had.
    EXPECT_FALSE(grid.setGrid(0, 2));
    EXPECT_FALSE(grid.setGrid(17, 1));
    EXPECT_EQ(grid.rows(), 2);
    EXPECT_TRUE(grid.setGrid(16, 16));
    // The largest grid ends at 15 * 16 + 15 = 255 above the first id.
    EXPECT_EQ(grid.displayedId(15, 15), 59648 + 255);
}

TEST(GridSplitterGeometry, BarsAreHitAndDragged)
{
    Geometry grid(2, 2);
    grid.setColumnIdeal(0, 100);
    grid.setRowIdeal(0, 100);
    grid.layout(QSize(400, 300));
    EXPECT_EQ(grid.hitTest(QPoint(105, 50)).kind, Geometry::Hit::ColumnBar);
    EXPECT_EQ(grid.hitTest(QPoint(105, 50)).column, 0);
    EXPECT_EQ(grid.hitTest(QPoint(50, 105)).kind, Geometry::Hit::RowBar);
    // Both bars cover 102 to 108 in their own direction, so this point is on each of them and gets
    // a kind of its own.
    EXPECT_EQ(grid.hitTest(QPoint(105, 105)).kind, Geometry::Hit::Crossing);
    const Geometry::Hit pane = grid.hitTest(QPoint(300, 200));
    EXPECT_EQ(pane.kind, Geometry::Hit::Pane);
    EXPECT_EQ(pane.row, 1);
    EXPECT_EQ(pane.column, 1);
    // The corner lies in the 2-pixel border, which belongs to no pane and no bar.
    EXPECT_EQ(grid.hitTest(QPoint(0, 0)).kind, Geometry::Hit::None);

    // Dragging the bar to x = 160 widens column 0 in both rows; column 1 takes the rest.
    grid.dragColumnBar(0, 160);
    // The position is the bar's left edge, so the border of 2 comes off: 160 - 2 = 158.
    EXPECT_EQ(grid.columnWidth(0), 158);
    // The drag also replaces the ideal width, so a later layout starts from the new size.
    EXPECT_EQ(grid.columnIdeal(0), 158);
    EXPECT_EQ(grid.paneRect(1, 1).left(), 167);
    EXPECT_EQ(grid.columnWidth(1), 400 - 167 - 2);
    // Dragged past the end: column 1 shrinks to nothing.
    grid.dragColumnBar(0, 1000);
    EXPECT_EQ(grid.columnWidth(1), 0);
    grid.dragRowBar(0, 50);
    EXPECT_EQ(grid.rowHeight(0), 48);
}
