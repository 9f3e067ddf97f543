// Rectangles, hit tests, the visible area and the scroll ranges.
#include "GridTestSupport.h"

#include <gtest/gtest.h>

// Four columns of 100 over a 300 x 230 client: the header is 30 high, rows are 20 high, so
// the grid area shows 10 rows.
class GridGeometry : public ::testing::Test {
protected:
    // The columns add up to 400 against 300 visible pixels, and 50 rows face a page of 10, so the
    // tests can scroll both ways.
    void SetUp() override { BuildGrid(grid, {100, 100, 100, 100}, 50); }
    TestGrid grid;
};

TEST(VirtualGridGeometryEmpty, NoColumnsMeansZeroWidthAndNoRange)
{
    TestGrid grid;
    grid.SetClientRect(GridRect{5, 0, 300, 230});
    grid.Rows().SetCount(10);
    // Below, at and above the valid range give the same answer: without columns the rectangle
    // collapses onto the client's left edge, 5, and its bottom is 0 instead of the client's 230.
    for (int column : {-1, 0, 3})
        EXPECT_EQ(grid.GetColumnRect(column), (GridRect{5, 0, 5, 0})) << column;
    EXPECT_EQ(grid.HorzScroll().Max, 0);
    EXPECT_EQ(grid.HorzScroll().Page, 0);
    EXPECT_FALSE(grid.HorzScroll().Visible);
    EXPECT_EQ(grid.GetVisSize().x, 0);
    EXPECT_EQ(grid.GetColumnAt(10, 50), -1);

    GridCell cell{2, 3};
    int select = 1;
    // ValidateCell writes its result back through the second argument: with no column to land on,
    // a request to select comes back as 0.
    grid.ValidateCell(cell, select);
    EXPECT_EQ(select, 0);
}

TEST_F(GridGeometry, ColumnAndRowRectangles)
{
    grid.Columns()[1].SetVisible(0);
    struct Case {
        int column;
        GridRect expected;
    };
    // A hidden column keeps its index but takes no width: column 1 shrinks to 100..100 and column
    // 2 moves up to 100..200. An index below the range gives an empty strip at the left end, and
    // one above it a strip at 300, the sum of the visible widths.
    const Case cases[] = {
        {0, {0, 0, 100, 230}},   {1, {100, 0, 100, 230}},  {2, {100, 0, 200, 230}},
        {-4, {0, 0, 0, 230}},    {9, {300, 0, 300, 230}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.GetColumnRect(c.column), c.expected) << c.column;

    EXPECT_EQ(grid.GetRowRect(0), (GridRect{0, 30, 0, 50}));
    EXPECT_EQ(grid.GetRowRect(-3), (GridRect{0, 30, 0, 50}));
    // A row rectangle carries only the vertical extent, 30 + 4 * 20 = 110; left and right stay 0.
    // GetCellRect joins it with the horizontal extent of the column.
    EXPECT_EQ(grid.GetRowRect(4), (GridRect{0, 110, 0, 130}));
    EXPECT_EQ(grid.GetCellRect(GridCell{2, 4}), (GridRect{100, 110, 200, 130}));
    // This one covers all 50 rows and is not cut to the client, so its bottom of 1030 lies far
    // below the visible 230.
    EXPECT_EQ(grid.GetColumnCellsRect(2), (GridRect{100, 30, 200, 30 + 50 * 20}));
}

TEST_F(GridGeometry, FixedColumnsStayWhileTheRestScrolls)
{
    grid.Fixed().SetCount(1);
    grid.HScroll(SB_THUMBPOSITION, 30);
    grid.VScroll(SB_THUMBPOSITION, 5);
    // The numbers below all build on these two positions, so a request that was cut or refused has
    // to stop the test here.
    ASSERT_EQ(grid.HorzScroll().Pos, 30);
    ASSERT_EQ(grid.VertScroll().Pos, 5);

    EXPECT_EQ(grid.GetColumnRect(0), (GridRect{0, 0, 100, 230}));
    // Column 1 moves left by 30 to 70..170 and so overlaps the fixed column, which keeps 0..100.
    EXPECT_EQ(grid.GetColumnRect(1), (GridRect{70, 0, 170, 230}));
    EXPECT_EQ(grid.GetFixedRect(), (GridRect{0, 30, 100, 230}));
    EXPECT_EQ(grid.GetRowRect(5).top, 30);
    // The offset is in pixels and negative, although the vertical position counts rows: 5 rows *
    // 20 = 100.
    EXPECT_EQ(grid.GetScrollOffset(), (GridPoint{-30, -100}));
    // The right end is that of the scrolled columns, 400 - 30 = 370, not the client's 300.
    EXPECT_EQ(grid.GetRowCellsRect(5), (GridRect{0, 30, 370, 50}));

    struct Hit {
        int x, y;
        GridCell cell;
    };
    // Right and bottom edges belong to the next cell: x 169 is still column 1 and 170 is column 2.
    // For y 229, (229 - 30) / 20 = 9, plus the 5 rows scrolled away, gives row 14. x 380 lies past
    // the last column's end at 370.
    const Hit hits[] = {
        {80, 35, {0, 5}},   // over column 1's hidden part: the fixed column wins
        {100, 35, {1, 5}},  {169, 229, {1, 14}}, {170, 49, {2, 5}},
        {380, 40, {-1, -1}},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(grid.GetCellAt(h.x, h.y), h.cell) << h.x << "," << h.y;

    // Fewer rows than a page: the position falls back to the top.
    grid.Rows().SetCount(8);
    EXPECT_EQ(grid.VertScroll().Pos, 0);
    // Eight rows end at 30 + 8 * 20 = 190, so 189 is the last pixel of row 7 and 190 hits nothing.
    // 29 is still in the header.
    EXPECT_EQ(grid.GetRowAt(0, 189), 7);
    EXPECT_EQ(grid.GetRowAt(0, 190), -1);
    EXPECT_EQ(grid.GetRowAt(0, 29), -1);
}

TEST_F(GridGeometry, VisibleOriginAndSize)
{
    EXPECT_EQ(grid.GetVisOrigin(), (GridCell{0, 0}));
    EXPECT_EQ(grid.GetVisSize(), (GridPoint{3, 10}));

    struct Case {
        int fixed, hpos, vpos;
        GridCell origin;
        GridPoint size;
    };
    // With column 0 fixed, the first scrolling column has to reach the fixed edge at 100. At
    // position 50 column 1 ends at 150 and counts; at 101 it ends at 99, so the origin moves on to
    // column 2 and two columns remain.
    const Case cases[] = {
        {0, 99, 0, {0, 0}, {4, 10}},   // column 0 still shows one pixel
        {0, 100, 3, {0, 3}, {4, 10}}, // a right edge on the fixed edge still counts
        {1, 50, 40, {1, 40}, {3, 10}},
        {1, 101, 0, {2, 0}, {2, 10}},
    };
    for (const Case& c : cases) {
        // The fixed count goes first because it changes the horizontal range and page that the
        // position is then checked against.
        grid.Fixed().SetCount(c.fixed);
        grid.HScroll(SB_THUMBPOSITION, c.hpos);
        grid.VScroll(SB_THUMBPOSITION, c.vpos);
        EXPECT_EQ(grid.GetVisOrigin(), c.origin) << c.hpos;
        EXPECT_EQ(grid.GetVisSize(), c.size) << c.hpos;
    }
}

TEST_F(GridGeometry, ResizingTheWindowRecomputesNothingUntilTheNextScroll)
{
    grid.SetClientRect(GridRect{0, 0, 300, 430});
    // The visible size is a stored value. The new height has room for (430 - 30) / 20 = 20 rows,
    // but 10 stays until a scroll request refreshes it, and SB_ENDSCROLL does so without moving
    // the position.
    EXPECT_EQ(grid.GetVisSize().y, 10);
    EXPECT_EQ(grid.VertScroll().Page, 10);
    grid.VScroll(SB_ENDSCROLL);
    EXPECT_EQ(grid.GetVisSize().y, 20);
    // A partly shown last row counts as visible.
    grid.SetClientRect(GridRect{0, 0, 300, 245});
    grid.VScroll(SB_ENDSCROLL);
    EXPECT_EQ(grid.GetVisSize().y, 11);
    // Near the end the count stops at the last row.
    grid.Rows().SetCount(51);
    grid.VScroll(SB_THUMBPOSITION, 41);
    ASSERT_EQ(grid.VertScroll().Pos, 41);
    // The 215 pixels would show 11 rows, but from position 41 only rows 41 to 50 are left.
    EXPECT_EQ(grid.GetVisSize().y, 10);
}

// The two bars use different units. The vertical Max is the last row index (50 rows give 49) and
// its page counts rows. The horizontal Max is the pixel width of the scrolling columns, and its
// page is the client width less the fixed columns: 300 - 100 = 200.
TEST(VirtualGridScrollBars, Ranges)
{
    struct Case {
        const char* name;
        std::vector<int> widths;
        int rows;
        int fixed;
        GridScrollInfo v;
        GridScrollInfo h;
    };
    //                                   min max page pos visible enabled
    const Case cases[] = {
        {"50 rows", {100, 100, 100, 100}, 50, 0, {0, 49, 10, 0, true, true}, {0, 400, 300, 0, true, true}},
        {"fixed", {100, 100, 100, 100}, 50, 1, {0, 49, 10, 0, true, true}, {0, 300, 200, 0, true, true}},
        {"fits", {100, 100}, 10, 0, {0, 9, 10, 0, false, false}, {0, 200, 300, 0, false, false}},
        {"one row too many", {100}, 11, 0, {0, 10, 10, 0, true, true}, {0, 100, 300, 0, false, false}},
        {"no rows", {100}, 0, 0, {0, 0, 0, 0, true, false}, {0, 100, 300, 0, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGrid grid;
        BuildGrid(grid, c.widths, c.rows);
        grid.Fixed().SetCount(c.fixed);
        const GridScrollInfo& v = grid.VertScroll();
        const GridScrollInfo& h = grid.HorzScroll();
        EXPECT_EQ(v.Max, c.v.Max);
        EXPECT_EQ(v.Page, c.v.Page);
        EXPECT_EQ(v.Visible, c.v.Visible);
        EXPECT_EQ(v.Enabled, c.v.Enabled);
        EXPECT_EQ(h.Max, c.h.Max);
        EXPECT_EQ(h.Page, c.h.Page);
        EXPECT_EQ(h.Visible, c.h.Visible);
    }
}

TEST_F(GridGeometry, ScrollRequests)
{
    grid.Fixed().SetCount(1);
    // Setting the fixed count may invalidate too, so the list is emptied to leave just the
    // scroll's own rectangle. That one starts at 100, because the fixed column does not move.
    grid.invalidated.clear();
    grid.HScroll(SB_LINERIGHT);
    EXPECT_EQ(grid.HorzScroll().Pos, 8);
    ASSERT_EQ(grid.invalidated.size(), 1u);
    EXPECT_EQ(grid.invalidated[0], (GridRect{100, 0, 300, 230}));
    grid.HScroll(SB_PAGERIGHT);
    // The largest position is range - page + 1, here 300 - 200 + 1 = 101, and a request beyond it
    // is cut to that. One line step of 8 back then gives 93.
    EXPECT_EQ(grid.HorzScroll().Pos, 101); // range 300, page 200
    grid.HScroll(SB_LINELEFT);
    EXPECT_EQ(grid.HorzScroll().Pos, 93);
    grid.HScroll(SB_PAGELEFT);
    EXPECT_EQ(grid.HorzScroll().Pos, 0);

    grid.VScroll(SB_LINEUP);
    EXPECT_EQ(grid.VertScroll().Pos, 0);
    grid.VScroll(SB_PAGEDOWN);
    // A single page request from 0 already reaches the limit of 40, although only 10 rows are
    // visible, so the step is larger than the visible page.
    EXPECT_EQ(grid.VertScroll().Pos, 40); // 49 - 10 + 1
    grid.VScroll(SB_LINEDOWN);
    EXPECT_EQ(grid.VertScroll().Pos, 40);
    grid.VScroll(SB_PAGEUP);
    EXPECT_EQ(grid.VertScroll().Pos, 0);
    grid.VScroll(SB_THUMBTRACK, 12);
    EXPECT_EQ(grid.GetVisOrigin().Row, 12);
}

TEST_F(GridGeometry, MakeCellVisibleScrollsJustEnough)
{
    // Column 3 lies at 300..400, behind the right edge: its right edge comes to 300.
    grid.MakeCellVisible(GridCell{3, 0});
    EXPECT_EQ(grid.HorzScroll().Pos, 100);
    EXPECT_EQ(grid.GetColumnRect(3).right, 300);
    EXPECT_TRUE(grid.IsCellOnScreen(GridCell{3, 0}, false));
    // A cell that already shows whole must not move the view again.
    grid.MakeCellVisible(GridCell{3, 0});
    EXPECT_EQ(grid.HorzScroll().Pos, 100);

    // Back to a column left of the view: left edges meet.
    grid.MakeCellVisible(GridCell{0, 0});
    EXPECT_EQ(grid.HorzScroll().Pos, 0);

    grid.MakeCellVisible(GridCell{0, 12});
    // Unscrolled, row 12 ends at 30 + 13 * 20 = 290, which is 60 pixels or 3 rows below the
    // client's bottom at 230.
    EXPECT_EQ(grid.VertScroll().Pos, 3);
    EXPECT_EQ(grid.GetRowRect(12).bottom, 230);
    grid.MakeCellVisible(GridCell{0, 1});
    // Going up, the row itself becomes the top row, so the position equals its index.
    EXPECT_EQ(grid.VertScroll().Pos, 1);

    // A grid area that shows a partial row: one more line down so the row shows whole.
    grid.SetClientRect(GridRect{0, 0, 300, 240});
    // The scroll request also refreshes the stored visible size after the resize; MakeCellVisible
    // is then tried with 11 rows counted, the last one half shown.
    grid.VScroll(SB_THUMBPOSITION, 0);
    ASSERT_EQ(grid.GetVisSize().y, 11);
    grid.MakeCellVisible(GridCell{0, 10});
    EXPECT_EQ(grid.VertScroll().Pos, 1);
    EXPECT_TRUE(grid.IsCellOnScreen(GridCell{0, 10}, false));
}

TEST_F(GridGeometry, EditCheckAndFocusRectangles)
{
    FixedImages images;
    grid.ImageList = &images;
    grid.SetCheckBoxes(1);
    grid.Columns()[1].CheckKind = 1;
    RecordingOwner owner;
    // Only column 1 is given an image, so the edit rectangle of column 2 starts right at the
    // cell's left edge.
    owner.handlers[VGN_GETCELLINFO] = [](GridNotifyInfo& i) {
        if (i.Mask == VGIF_IMAGE && i.Col == 1)
            i.ImageIndex = 0;
    };
    grid.SetOwner(&owner, 1);
    grid.SetCursor(GridCell{1, 2}, 1, 0);
    // GetFocusRect takes no cell and works from the cursor, so the cursor must really have arrived
    // here.
    ASSERT_EQ(grid.GetCursorCellPos(), (GridCell{1, 2}));

    const int check = grid.CheckWidth; // 16
    EXPECT_EQ(grid.GetCheckRect(GridCell{1, 2}), (GridRect{100, 70, 100 + check, 70 + check}));
    EXPECT_TRUE(grid.GetCheckRect(GridCell{0, 2}).IsEmpty());
    // Check box 16, image 16 + indent 2, grid lines 1 off the right and bottom.
    EXPECT_EQ(grid.GetEditRect(GridCell{1, 2}), (GridRect{100 + 16 + 18, 70, 199, 89}));
    EXPECT_EQ(grid.GetEditRect(GridCell{2, 2}), (GridRect{200, 70, 299, 89}));
    // Without ImageHighlight the focus starts after check box and image, at 100 + 34 = 134. Unlike
    // the edit rectangle it keeps the grid line pixels on the right and bottom.
    EXPECT_EQ(grid.GetFocusRect(), (GridRect{134, 70, 200, 90}));
    grid.ImageHighlight = 1;
    EXPECT_EQ(grid.GetFocusRect(), (GridRect{100, 70, 200, 90}));

    // A narrow cell never gets an edit rectangle turned inside out.
    grid.Columns()[1].SetWidth(10);
    // Check box and image need 34 pixels but the cell has 10, so the left edge stops at the right
    // one. The check rectangle is cut at the cell's end, 110, in the same way.
    const GridRect narrow = grid.GetEditRect(GridCell{1, 2});
    EXPECT_EQ(narrow.left, narrow.right);
    EXPECT_EQ(grid.GetCheckRect(GridCell{1, 2}).right, 110);

    grid.ImageHighlight = 0;
    grid.Fixed().SetCount(1);
    grid.SetRowSelect(1);
    // Row selection: from the first non-fixed cell to the last column.
    EXPECT_EQ(grid.GetFocusRect(), (GridRect{110, 70, 310, 90}));
}
