// Columns, rows, fixed columns and the defaults that come from the measured character cell.
#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

TEST(VirtualGridModel, DefaultsFollowTheInjectedCharacterCell)
{
    struct Case {
        GridMetrics metrics;
        int rowHeight;
        int checkSize;
    };
    // The second factor works on the row height already cut to a whole number: 13 x 1.3 = 16.9
    // becomes 16, and 16 x 1.5 = 24. Scaling 16.9 directly would give 25.
    const Case cases[] = {
        {{16, false}, 20, 16}, // 16 x 1.3 = 20.8
        {{16, true}, 30, 24},  // 20 x 1.5
        {{13, false}, 16, 13}, // 16.9
        {{13, true}, 24, 19},  // 16 x 1.5, 13 x 1.5 = 19.5
        {{10, false}, 13, 10},
    };
    for (const Case& c : cases) {
        CVirtualGridCtrl grid(c.metrics);
        SCOPED_TRACE(c.metrics.charHeight);
        EXPECT_EQ(grid.Rows().GetHeight(), c.rowHeight);
        EXPECT_EQ(grid.CheckWidth, c.checkSize);
        EXPECT_EQ(grid.CheckHeight, c.checkSize);
    }

    CVirtualGridCtrl grid;
    EXPECT_EQ(grid.PageStep, 100);
    EXPECT_EQ(grid.LineStep, 8);
    EXPECT_EQ(grid.TextLeftIndent, 6);
    EXPECT_EQ(grid.TextTopIndent, 2);
    EXPECT_EQ(grid.ImageIndent, (GridPoint{2, 1}));
    EXPECT_EQ(grid.CursorKeys, 0x29);
    EXPECT_EQ(grid.GridStyle, 3);
    EXPECT_EQ(grid.Header().SectionHeight, 30);
    // The cursor starts on cell 0,0 even before a column exists, while the edit cell starts at
    // -1,-1.
    EXPECT_EQ(grid.GetCursorCellPos(), (GridCell{0, 0}));
    EXPECT_EQ(grid.GetEditCell(), (GridCell{-1, -1}));

    CGridColumn& column = *grid.Columns().AddColumn();
    EXPECT_EQ(column.GetWidth(), 64);
    EXPECT_EQ(column.MinWidth, 0);
    EXPECT_EQ(column.MaxWidth, 10000);
    EXPECT_EQ(column.TabStop, 1);
    EXPECT_EQ(column.AllowClick, 1);
    EXPECT_EQ(column.DoubleClickEdit, 1);
}

TEST(VirtualGridModel, ColumnWidthIsClampedButComparedUnclamped)
{
    TestGrid grid;
    CGridColumn& column = *grid.Columns().AddColumn();
    column.MinWidth = 10;
    column.MaxWidth = 200;

    column.SetWidth(5);
    EXPECT_EQ(column.GetWidth(), 10);
    column.SetWidth(500);
    EXPECT_EQ(column.GetWidth(), 200);

    // A stored value outside the bounds stays when set again: the setter sees no change.
    column.MaxWidth = 100;
    grid.hooks.clear();
    column.SetWidth(200);
    EXPECT_EQ(column.GetWidth(), 200);
    EXPECT_TRUE(grid.hooks.empty());

    // 150 differs from the stored 200, so now the setter acts, cuts the value to 100 and reports
    // once.
    column.SetWidth(150);
    EXPECT_EQ(column.GetWidth(), 100);
    EXPECT_EQ(grid.hooks, std::vector<std::string>{"columns"});
}

TEST(VirtualGridModel, EverySetterReportsOnlyRealChanges)
{
    TestGrid grid;
    CGridColumn& column = *grid.Columns().AddColumn();
    // Each value has to differ from what a new column holds, or the first call would report
    // nothing. The second call repeats the value and must leave the count at 1.
    const std::function<void()> setters[] = {
        [&] { column.SetVisible(0); },      [&] { column.SetReadOnly(1); },
        [&] { column.SetEditParam(7); },    [&] { column.SetEditStyle(2); },
        [&] { column.SetExtraText("x"); }, [&] { column.SetCaption("Gain"); },
    };
    for (const auto& set : setters) {
        grid.hooks.clear();
        set();
        EXPECT_EQ(grid.hooks.size(), 1u);
        set();
        EXPECT_EQ(grid.hooks.size(), 1u);
    }
    EXPECT_EQ(column.GetCaption(), "Gain");
    EXPECT_THROW(grid.Columns()[1], std::out_of_range);
    EXPECT_THROW(grid.Columns()[-1], std::out_of_range);
}

TEST(VirtualGridModel, AddColumnSetsCaptionWidthAndAlignment)
{
    TestGrid grid;
    // The return value is the index of the new column.
    EXPECT_EQ(grid.AddColumn("Gain", 80, 1), 0);
    EXPECT_EQ(grid.AddColumn("Thr", 90, 0), 1);
    EXPECT_EQ(grid.Columns()[0].GetCaption(), "Gain");
    EXPECT_EQ(grid.Columns()[0].GetWidth(), 80);
    EXPECT_EQ(grid.Columns()[0].Alignment, 1);
    EXPECT_EQ(grid.Columns()[1].Alignment, 0);
}

TEST(VirtualGridModel, FixedCountStaysBelowTheColumnCount)
{
    TestGrid grid;
    // Without columns there is nothing to fix, so the request ends as 0.
    grid.Fixed().SetCount(2);
    EXPECT_EQ(grid.Fixed().GetCount(), 0);

    BuildGrid(grid, {50, 50, 50}, 5);
    // Pairs of request and result. With three columns at least one has to scroll, so 5 is cut to
    // 2; a negative request becomes 0.
    const int requests[][2] = {{5, 2}, {2, 2}, {-1, 0}, {1, 1}};
    for (const auto& r : requests) {
        grid.Fixed().SetCount(r[0]);
        EXPECT_EQ(grid.Fixed().GetCount(), r[1]) << r[0];
    }
    grid.Fixed().SetCount(2);
    grid.hooks.clear();
    // 7 is cut to 2 before it is compared with the stored 2, so no change is reported. The column
    // width setter compares the other way round, before cutting.
    grid.Fixed().SetCount(7);
    EXPECT_TRUE(grid.hooks.empty());
}

TEST(VirtualGridModel, RowCountIsLimitedByTheRowHeight)
{
    TestGrid grid;
    grid.Rows().SetHeight(20);
    grid.Rows().SetCount(-5);
    EXPECT_EQ(grid.Rows().GetCount(), 0);
    grid.Rows().SetCount(2147483647);
    // At height 20 the limit is 107374182 - 2 = 107374180 rows. Their total height of 2147483600
    // pixels still fits in an int.
    EXPECT_EQ(grid.Rows().GetCount(), 2147483645 / 20 - 2);

    // A taller row lowers the count to the new limit.
    grid.Rows().SetHeight(40);
    EXPECT_EQ(grid.Rows().GetCount(), 2147483645 / 40 - 2);

    // A height of 0 cannot be divided by; the limit is then 2147483645 itself. Negative heights
    // are stored as 0.
    grid.Rows().SetHeight(0);
    grid.Rows().SetCount(2147483647);
    EXPECT_EQ(grid.Rows().GetCount(), 2147483645);
    grid.Rows().SetHeight(-3);
    EXPECT_EQ(grid.Rows().GetHeight(), 0);
}

TEST(VirtualGridModel, RowCountChangeRunsTheRowsCascade)
{
    TestGrid grid;
    BuildGrid(grid, {50, 50}, 0);
    grid.hooks.clear();
    grid.Rows().SetCount(3);
    ASSERT_FALSE(grid.hooks.empty());
    // Only the last hook is checked, since others may run before it.
    EXPECT_EQ(grid.hooks.back(), "rows");
    grid.hooks.clear();
    grid.Rows().SetCount(3);
    EXPECT_TRUE(grid.hooks.empty());
}

TEST(VirtualGridModel, AutomaticRowHeight)
{
    FixedImages images;
    images.width = 22;
    struct Case {
        const char* name;
        int checkBoxes;
        bool withImages;
        int fixedCount;
        int fixedFlat;
        int gridLines;
        int lineWidth;
        int expected;
    };
    // Text 16 + 2 = 18; check square 20 + 0; image 0 is 22 wide + 1.
    const Case cases[] = {
        {"text only", 0, false, 0, 1, 1, 1, 18},
        {"check, no fixed, lines", 1, false, 0, 1, 1, 1, 21},
        {"check, no fixed, no lines", 1, false, 0, 1, 0, 1, 20},
        {"check, raised fixed", 1, false, 1, 0, 0, 1, 23},
        {"check, flat fixed, lines", 1, false, 1, 1, 1, 1, 21},
        {"image, no fixed, lines", 0, true, 0, 1, 1, 1, 24},
        {"image, raised fixed", 0, true, 1, 0, 1, 1, 26},
        {"thick lines", 0, false, 0, 1, 1, 12, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestGrid grid;
        BuildGrid(grid, {50, 50}, 3);
        grid.CheckHeight = 20;
        grid.GridLines = c.gridLines;
        grid.GridLineWidth = c.lineWidth;
        grid.Fixed().Flat = c.fixedFlat;
        grid.Fixed().SetCount(c.fixedCount);
        if (c.withImages)
            grid.ImageList = &images;
        grid.Rows().AutoHeight = 1;
        grid.SetCheckBoxes(c.checkBoxes);
        // The image list and line settings are assigned directly, so the height is recomputed
        // explicitly once everything is in place.
        grid.UpdateRowHeight();
        EXPECT_EQ(grid.Rows().GetHeight(), c.expected);
    }
}

TEST(VirtualGridModel, FixedTakesTheGridColourOnlyWhenAsked)
{
    TestGrid grid;
    BuildGrid(grid, {50, 50}, 3);
    const uint32_t original = grid.Fixed().Color;
    grid.Fixed().GridColorChanged(0x00FFFFFF);
    EXPECT_EQ(grid.Fixed().Color, original);

    grid.Fixed().GridColor = 1;
    // Emptied so that the last hook can only come from the colour change.
    grid.hooks.clear();
    grid.Fixed().GridColorChanged(0x00FFFFFF);
    EXPECT_EQ(grid.Fixed().Color, 0x00FFFFFFu);
    // Taking over the colour must not clear the flag, or the next change of the grid colour would
    // be ignored.
    EXPECT_EQ(grid.Fixed().GridColor, 1);
    EXPECT_EQ(grid.hooks.back(), "fixed");
}
