// The cursor model: search kinds, validation, moving the current cell and the option setters.
#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

// An owner that refuses the cursor on the listed cells and otherwise keeps the default.
struct RefusingOwner : RecordingOwner {
    RefusingOwner()
    {
        // Only a listed cell is overruled. For other cells Accept keeps the value it came with, so
        // defaults such as a column without tab stop still apply.
        handlers[VGN_ACCEPTCURSOR] = [this](GridNotifyInfo& i) {
            if (refused.count({i.Col, i.Row}))
                i.Accept = 0;
        };
    }
    // Holds column and row pairs, in that order. Tests change it between moves, and the handler
    // reads it afresh on each query.
    std::set<std::pair<int, int>> refused;
};

} // namespace

// Columns 0 (fixed) to 3, column 2 without tab stop, 20 rows of which 10 show.
class GridCursor : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The owner is attached before the grid is built, so it can already answer when the cursor
        // is first placed.
        grid.SetOwner(&owner, 7);
        BuildGrid(grid, {50, 50, 50, 50}, 20);
        grid.Fixed().SetCount(1);
        grid.Columns()[2].TabStop = 0;
        // The page searches depend on this: a page step is one less than the visible rows, so 9
        // here.
        ASSERT_EQ(grid.GetVisSize().y, 10);
    }
    TestGrid grid;
    RefusingOwner owner;
};

TEST_F(GridCursor, SearchKinds)
{
    struct Case {
        GridCell from;
        int kind;
        GridCell expected;
    };
    // Column 0 is fixed and column 2 has no tab stop, so the searches move between columns 1 and
    // 3. Page down from row 5 gives 5 + 9 = 14, and from row 15 it stops at 19. Next wraps from
    // column 3 to column 1 of the following row, and previous does the reverse. Past the last
    // cell, next returns the grid's current cell 1, 0 and not the cell it started from.
    const Case cases[] = {
        {{1, 5}, goLeft, {1, 5}},          {{3, 5}, goLeft, {1, 5}},
        {{1, 5}, goRight, {3, 5}},         {{3, 5}, goRight, {3, 5}},
        {{1, 0}, goUp, {1, 0}},            {{1, 5}, goUp, {1, 4}},
        {{1, 19}, goDown, {1, 19}},        {{1, 5}, goDown, {1, 6}},
        {{1, 5}, goPageDown, {1, 14}},     {{1, 15}, goPageDown, {1, 19}},
        {{1, 12}, goPageUp, {1, 3}},       {{1, 5}, goPageUp, {1, 0}},
        {{3, 5}, goFirstCol, {1, 5}},      {{1, 5}, goLastCol, {3, 5}},
        {{3, 5}, goTopLeft, {1, 0}},       {{1, 5}, goBottomRight, {3, 19}},
        {{3, 5}, goNext, {1, 6}},          {{1, 5}, goNext, {3, 5}},
        {{3, 19}, goNext, {1, 0}},         // none: the current cell
        {{1, 5}, goPrev, {3, 4}},          {{1, 0}, goPrev, {1, 0}},
        {{3, 9}, goFirst, {1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.GetCursorCell(c.from, c.kind), c.expected)
            << c.from.Col << "," << c.from.Row << " kind " << c.kind;

    // With row select on, next and previous step by whole rows and keep the column.
    grid.SetRowSelect(1);
    EXPECT_EQ(grid.GetCursorCell(GridCell{1, 5}, goNext), (GridCell{1, 6}));
    EXPECT_EQ(grid.GetCursorCell(GridCell{3, 5}, goPrev), (GridCell{3, 4}));
}

TEST_F(GridCursor, SearchesFallBackWhenNothingAccepts)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 20; ++r)
            owner.refused.insert({c, r});
    const GridCell from{3, 5};
    const GridCell current = grid.GetCursorCellPos();
    struct Case {
        int kind;
        GridCell expected;
    };
    // Two fallbacks must be kept apart: most directions return the cell they started from, while
    // nearest, first and next return the grid's current cell, here 1, 0. First and last column
    // still give columns 1 and 3 of the same row although the owner refuses both.
    const Case cases[] = {
        {goLeft, from},      {goDown, from},          {goPageUp, from},  {goFirstCol, {1, 5}},
        {goLastCol, {3, 5}}, {goTopLeft, from},       {goNearest, current},
        {goFirst, current},  {goNext, current},       {goPrev, from},
    };
    for (const Case& c : cases)
        EXPECT_EQ(grid.GetCursorCell(from, c.kind), c.expected) << c.kind;
}

TEST_F(GridCursor, SetUpPutsTheCursorOnTheFirstAcceptingCell)
{
    EXPECT_EQ(grid.GetCursorCellPos(), (GridCell{1, 0}));

    TestGrid other;
    RefusingOwner refusing;
    // This grid has no fixed column, and both cells of row 0 are refused. The search goes along a
    // row before moving down, so it ends at 0, 1.
    refusing.refused = {{0, 0}, {1, 0}};
    other.SetOwner(&refusing, 1);
    BuildGrid(other, {50, 50}, 3);
    EXPECT_EQ(other.GetCursorCellPos(), (GridCell{0, 1}));
}

TEST_F(GridCursor, ValidationRaisesTheColumnToTheFixedCount)
{
    TestGrid wide;
    RecordingOwner recording;
    wide.SetOwner(&recording, 3);
    BuildGrid(wide, {40, 40, 40, 40, 40}, 5);
    wide.Fixed().SetCount(3);
    // Building the grid has already queried the owner. Clearing the log makes its first entry the
    // one from ValidateCell.
    recording.log.clear();
    GridCell cell{1, 2};
    int select = 0;
    // Both arguments are passed by reference and corrected in place. Column 1 is raised to 3
    // before the owner is asked, so the owner never sees a cell in a fixed column here.
    wide.ValidateCell(cell, select);
    ASSERT_FALSE(recording.log.empty());
    EXPECT_EQ(recording.log.front().code, VGN_ACCEPTCURSOR);
    EXPECT_EQ(recording.log.front().col, 3);
    EXPECT_EQ(cell, (GridCell{3, 2}));

    // With AlwaysSelected on, a request for no selection is turned into 1.
    wide.AlwaysSelected = 1;
    wide.ValidateCell(cell, select);
    EXPECT_EQ(select, 1);
}

TEST_F(GridCursor, MovingOntoARefusedCellLandsOnTheNearestBetween)
{
    // The second argument is the selection wanted, and the third asks for the cell to be scrolled
    // into view.
    grid.SetCursor(GridCell{1, 5}, 0, 0);
    ASSERT_EQ(grid.GetCursorCellPos(), (GridCell{1, 5}));

    // Column 2 has no tab stop: from 1 towards 3 the nearest is 3 itself, towards 2 it is 1.
    grid.SetCursor(GridCell{2, 5}, 0, 0);
    EXPECT_EQ(grid.GetCursorCellPos(), (GridCell{1, 5}));

    // The search runs back from the target towards the current cell at row 5: 9, 8 and 7 are
    // refused, so it lands on 6.
    owner.refused = {{1, 9}, {1, 8}, {1, 7}};
    grid.SetCursor(GridCell{1, 9}, 0, 0);
    EXPECT_EQ(grid.GetCursorCellPos(), (GridCell{1, 6}));

    // The cursor is now on row 6. Rows 2 to 5, from the target back to it, are all refused, so it
    // stays there.
    owner.refused = {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}};
    grid.SetCursor(GridCell{1, 2}, 0, 0);
    EXPECT_EQ(grid.GetCursorCellPos(), (GridCell{1, 6}));
}

TEST_F(GridCursor, SetCursorShowsTheCellAndReportsTheChange)
{
    grid.hooks.clear();
    grid.SetCursor(GridCell{3, 15}, 1, 1);
    EXPECT_EQ(grid.GetCursorCellPos(), (GridCell{3, 15}));
    EXPECT_EQ(grid.GetCellSelected(), 1);
    // Row 15 is brought in by the smallest scroll that shows it as the last of 10 rows: 15 - 10 +
    // 1 = 6.
    EXPECT_EQ(grid.VertScroll().Pos, 6);
    EXPECT_EQ(grid.hooks, std::vector<std::string>{"change 3,15"});

    // Same cell, same selection: only scrolled into view, no hook.
    grid.VScroll(SB_THUMBPOSITION, 0);
    grid.hooks.clear();
    grid.SetCursor(GridCell{3, 15}, 1, 1);
    EXPECT_EQ(grid.VertScroll().Pos, 6);
    EXPECT_TRUE(grid.hooks.empty());

    // Selection alone changes: the focus area is repainted, the hook runs.
    grid.invalidated.clear();
    grid.SetCursor(GridCell{3, 15}, 0, 0);
    EXPECT_EQ(grid.GetCellSelected(), 0);
    EXPECT_FALSE(grid.invalidated.empty());
    EXPECT_EQ(grid.hooks, std::vector<std::string>{"change 3,15"});
}

TEST_F(GridCursor, FewerRowsMoveTheCursorOffTheLostRows)
{
    grid.SetCursor(GridCell{3, 15}, 0, 0);
    // Row 15 no longer exists, so the cursor returns to the first accepting cell, not to column 3
    // of the last remaining row.
    grid.Rows().SetCount(10);
    EXPECT_EQ(grid.GetCursorCellPos(), (GridCell{1, 0}));
    // Without rows there is no cell to select, so the requested selection of 1 must come out as 0.
    grid.Rows().SetCount(0);
    grid.SetCursor(GridCell{3, 4}, 1, 0);
    EXPECT_EQ(grid.GetCellSelected(), 0);
}

TEST_F(GridCursor, RowSelectAndAllowEditExcludeEachOther)
{
    grid.SetAllowEdit(1);
    grid.ShowEdit();
    ASSERT_EQ(grid.GetEditing(), 1);
    ASSERT_EQ(grid.GetEditCell(), grid.GetCursorCellPos());

    grid.hooks.clear();
    // Row select switches editing off and closes the open editor, which resets the edit cell to
    // -1, -1.
    grid.SetRowSelect(1);
    EXPECT_EQ(grid.GetAllowEdit(), 0);
    EXPECT_EQ(grid.GetEditing(), 0);
    EXPECT_EQ(grid.GetEditCell(), (GridCell{-1, -1}));
    EXPECT_EQ(grid.hooks, std::vector<std::string>{"allowEdit"});

    // Cleared to show that allowing edits turns cell selection back on as well as switching row
    // select off.
    grid.AllowSelect = 0;
    grid.invalidated.clear();
    grid.SetAllowEdit(1);
    EXPECT_EQ(grid.GetRowSelect(), 0);
    EXPECT_EQ(grid.AllowSelect, 1);
    // The focus frame area and then the grid area are repainted.
    ASSERT_EQ(grid.invalidated.size(), 2u);
    EXPECT_EQ(grid.invalidated[1], grid.GetGridRect());

    // Setting a flag to what it is changes nothing.
    grid.hooks.clear();
    grid.SetAllowEdit(1);
    grid.SetRowSelect(0);
    EXPECT_TRUE(grid.hooks.empty());
}

TEST_F(GridCursor, MovingCommitsTheEditedText)
{
    grid.SetAllowEdit(1);
    grid.ShowEdit();
    grid.editorText = "12.5";
    // The owner may rewrite the text during the commit. The recorded copy holds what it was given,
    // "12.5", and the editor ends up with its answer, "12.5 dB".
    owner.handlers[VGN_SETEDITTEXT] = [](GridNotifyInfo& i) { i.Text += " dB"; };
    grid.SetCursor(GridCell{3, 4}, 0, 0);
    const RecordedNotify* commit = owner.Last(VGN_SETEDITTEXT);
    ASSERT_NE(commit, nullptr);
    // The commit names the cell being left, 1, 0, and not the target 3, 4, so it has to happen
    // before the cursor moves.
    EXPECT_EQ(commit->col, 1);
    EXPECT_EQ(commit->row, 0);
    EXPECT_EQ(commit->copy.Text, "12.5");
    EXPECT_EQ(grid.editorText, "12.5 dB");
    EXPECT_EQ(grid.GetEditing(), 0);

    // A read-only cell is not committed.
    owner.log.clear();
    grid.ShowEdit();
    grid.Columns()[3].SetReadOnly(1);
    grid.SetCursor(GridCell{1, 4}, 0, 0);
    EXPECT_EQ(owner.Count(VGN_GETREADONLY), 1);
    EXPECT_EQ(owner.Count(VGN_SETEDITTEXT), 0);

    // Nor is any cell of a read-only grid, whatever the owner answers about the cell.
    owner.log.clear();
    owner.handlers[VGN_GETREADONLY] = [](GridNotifyInfo& i) { i.ReadOnly = 0; };
    grid.ReadOnly = 1;
    grid.ShowEdit();
    grid.editorText = "99";
    // Having nothing to commit counts as success, so a read-only grid returns true and doesn't
    // hold up the caller.
    EXPECT_TRUE(grid.CommitEditText());
    EXPECT_EQ(owner.Count(VGN_SETEDITTEXT), 0);
}

TEST_F(GridCursor, AnOwnerThatThrowsKeepsTheEditorOpen)
{
    grid.SetAllowEdit(1);
    grid.ShowEdit();
    owner.handlers[VGN_SETEDITTEXT] = [](GridNotifyInfo&) { throw std::runtime_error("bad value"); };
    // The exception is caught inside CommitEditText and reported as false. The editor stays open
    // on the same cell, so the rejected text can still be corrected.
    EXPECT_FALSE(grid.CommitEditText());
    EXPECT_EQ(grid.GetEditing(), 1);
    EXPECT_EQ(grid.GetEditCell(), grid.GetCursorCellPos());
}
