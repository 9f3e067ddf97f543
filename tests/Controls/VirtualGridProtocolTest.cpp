// The notification protocol: what the grid fills before each code, what an owner's answer does,
// and the defaults an owner that answers nothing gets.
#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Columns 0 and 1 keep their defaults, column 2 gets its own edit style and pick list, and column
// 3 gets check kind 2, so a test chooses a column by which fallback it wants to see. The log is
// cleared last, so nothing sent while the grid is set up counts in a test.
class GridProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.SetOwner(&owner, 1042);
        BuildGrid(grid, {60, 60, 60, 60}, 10);
        grid.Columns()[2].SetEditStyle(2);
        grid.Columns()[2].PickList = {"Low", "High"};
        grid.Columns()[3].CheckKind = 2;
        grid.SetCheckBoxes(1);
        owner.log.clear();
    }
    TestGrid grid;
    RecordingOwner owner;
};

// A made-up non-null address that is only compared for identity. It points at no painter, so
// nothing may draw through it.
QPainter* const kDc = reinterpret_cast<QPainter*>(0x1000);

} // namespace

TEST_F(GridProtocol, EachQueryFillsItsDefaultAndTakesTheAnswer)
{
    // The handler calls check and then answer while run is still inside its call to the grid.
    struct Case {
        const char* name;
        int code;
        std::function<void(GridNotifyInfo&)> check;  // what the grid filled
        std::function<void(GridNotifyInfo&)> answer; // what the owner writes
        std::function<void()> run;                   // asks and checks the result
    };
    // Cells are written column first, so {1, 4} is column 1, row 4. That column has no settings of
    // its own, which is why the edit style and the check kind arrive as 0.
    const Case cases[] = {
        {"text", VGN_GETCELLINFO,
         [](GridNotifyInfo& i) { EXPECT_EQ(i.Mask, VGIF_TEXT); EXPECT_EQ(i.Text, ""); },
         [](GridNotifyInfo& i) { i.Text = "3.5"; },
         [&] { EXPECT_EQ(grid.GetCellText(GridCell{1, 4}), "3.5"); }},
        {"image", VGN_GETCELLINFO,
         [](GridNotifyInfo& i) { EXPECT_EQ(i.Mask, VGIF_IMAGE); EXPECT_EQ(i.ImageIndex, -1); },
         [](GridNotifyInfo& i) { i.ImageIndex = 2; },
         [&] { EXPECT_EQ(grid.GetCellImage(GridCell{1, 4}), 2); }},
        {"colours", VGN_GETCELLINFO,
         [](GridNotifyInfo& i) { EXPECT_EQ(i.Mask, VGIF_COLORS); EXPECT_EQ(i.Dc, kDc); },
         [](GridNotifyInfo&) {}, [&] { grid.GetCellColors(GridCell{1, 4}, kDc); }},
        {"accept", VGN_ACCEPTCURSOR, [](GridNotifyInfo& i) { EXPECT_EQ(i.Accept, 1); },
         [](GridNotifyInfo& i) { i.Accept = 0; },
         [&] { EXPECT_FALSE(grid.IsCellAcceptCursor(GridCell{1, 4})); }},
        {"edit style", VGN_GETEDITSTYLE, [](GridNotifyInfo& i) { EXPECT_EQ(i.EditStyle, 0); },
         [](GridNotifyInfo& i) { i.EditStyle = 1; },
         [&] { EXPECT_EQ(grid.GetEditStyle(GridCell{1, 4}), 1); }},
        {"read-only", VGN_GETREADONLY, [](GridNotifyInfo& i) { EXPECT_EQ(i.ReadOnly, 0); },
         [](GridNotifyInfo& i) { i.ReadOnly = 1; },
         [&] { EXPECT_TRUE(grid.IsCellReadOnly(GridCell{1, 4})); }},
        {"edit list", VGN_GETEDITLIST, [](GridNotifyInfo& i) { EXPECT_TRUE(i.EditList.empty()); },
         [](GridNotifyInfo& i) { i.EditList = {"a", "b", "c"}; },
         [&] {
             std::vector<std::string> list;
             grid.GetEditList(GridCell{1, 4}, list);
             EXPECT_EQ(list.size(), 3u);
         }},
        {"text indent", VGN_GETTEXTINDENT,
         [](GridNotifyInfo& i) { EXPECT_EQ(i.Indent, (GridPoint{6, 2})); },
         [](GridNotifyInfo& i) { i.Indent = GridPoint{9, 9}; },
         [&] { EXPECT_EQ(grid.GetCellTextIndent(GridCell{1, 4}), (GridPoint{9, 9})); }},
        {"draw cell", VGN_DRAWCELL,
         [](GridNotifyInfo& i) {
             EXPECT_EQ(i.DefaultDrawing, 1);
             // Column 1 spans 60 to 120 because each column is 60 wide. The row is 20 high; with
             // rows of equal height, four of them above a top of 110 put row 0 at 30.
             EXPECT_EQ(i.CellRect, (GridRect{60, 110, 120, 130}));
             EXPECT_EQ(i.Dc, kDc);
         },
         [](GridNotifyInfo& i) { i.DefaultDrawing = 0; },
         [&] {
             // An owner that clears DefaultDrawing makes the call return false, which tells the
             // caller to leave out its own drawing.
             EXPECT_FALSE(grid.NotifyDrawCell(GridCell{1, 4}, grid.GetCellRect(GridCell{1, 4}), kDc));
         }},
        {"image indent", VGN_GETIMAGEINDENT,
         [](GridNotifyInfo& i) { EXPECT_EQ(i.Indent, (GridPoint{2, 1})); },
         [](GridNotifyInfo& i) { i.Indent = GridPoint{4, 4}; },
         [&] { EXPECT_EQ(grid.GetCellImageIndent(GridCell{1, 4}), (GridPoint{4, 4})); }},
        {"check kind", VGN_GETCHECKKIND, [](GridNotifyInfo& i) { EXPECT_EQ(i.CheckKind, 0); },
         [](GridNotifyInfo& i) { i.CheckKind = 1; },
         [&] { EXPECT_EQ(grid.GetCheckKind(GridCell{1, 4}), 1); }},
        {"check state", VGN_GETCHECKSTATE, [](GridNotifyInfo& i) { EXPECT_EQ(i.CheckState, 0); },
         [](GridNotifyInfo& i) { i.CheckState = 2; },
         [&] { EXPECT_EQ(grid.GetCheckState(GridCell{1, 4}), 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.log.clear();
        // The previous handler holds references to the last turn's locals, and several cases share
        // VGN_GETCELLINFO, so it is removed before the next one is installed.
        owner.handlers.clear();
        // The expectations inside the handler run only if the query is sent. This flag turns a
        // query that never came into a failure; the colours case has no other check on that.
        bool seen = false;
        owner.handlers[c.code] = [&](GridNotifyInfo& i) {
            seen = true;
            EXPECT_EQ(i.hdr.hwndFrom, &grid);
            EXPECT_EQ(i.hdr.idFrom, 1042);
            EXPECT_EQ(i.Col, 1);
            EXPECT_EQ(i.Row, 4);
            // The defaults are checked first because the answer overwrites the same fields.
            c.check(i);
            c.answer(i);
        };
        c.run();
        EXPECT_TRUE(seen);
    }
}

TEST_F(GridProtocol, DefaultsWithoutAnAnsweringOwner)
{
    // With no owner, each result below has to come from the column's settings or the grid's
    // built-in default.
    grid.SetOwner(nullptr, 0);
    const GridCell plain{1, 4};
    EXPECT_EQ(grid.GetCellText(plain), "");
    EXPECT_EQ(grid.GetCellImage(plain), -1);
    // Column 2's own style and pick list stand in for the missing answer, as does column 3's check
    // kind below.
    EXPECT_EQ(grid.GetEditStyle(GridCell{2, 4}), 2);
    std::vector<std::string> list;
    grid.GetEditList(GridCell{2, 4}, list);
    EXPECT_EQ(list, (std::vector<std::string>{"Low", "High"}));
    EXPECT_EQ(grid.GetCheckKind(GridCell{3, 4}), 2);
    EXPECT_EQ(grid.GetCheckState(GridCell{3, 4}), 0);
    // True means that the default drawing goes ahead. The empty rectangle and null painter suffice
    // here, as there is no owner to read them.
    EXPECT_TRUE(grid.NotifyDrawCell(plain, GridRect{}, nullptr));

    // Text indent: the check box pulls the text left; a raised fixed area adds one pixel.
    EXPECT_EQ(grid.GetCellTextIndent(plain), (GridPoint{6, 2}));
    EXPECT_EQ(grid.GetCellTextIndent(GridCell{3, 4}), (GridPoint{2, 2}));
    EXPECT_EQ(grid.GetCellImageIndent(plain), (GridPoint{2, 1}));
    grid.Fixed().Flat = 0;
    // One fixed column makes column 0 the fixed one, which the "fixed column" case further down
    // relies on.
    grid.Fixed().SetCount(1);
    EXPECT_EQ(grid.GetCellTextIndent(GridCell{3, 4}), (GridPoint{2, 3}));
    // The extra pixel is in y: the check box column's text goes from 2 to 3 and the plain cell's
    // image from 1 to 2, while the plain cell's text stays at {6, 2}.
    EXPECT_EQ(grid.GetCellTextIndent(plain), (GridPoint{6, 2}));
    EXPECT_EQ(grid.GetCellImageIndent(plain), (GridPoint{2, 2}));

    // Read-only: the grid flag, a fixed column or a read-only column.
    struct Case {
        const char* name;
        std::function<void()> set;
        GridCell cell;
        bool readOnly;
        bool accepts;
    };
    // The settings are not undone between cases, so their order matters: "no tab stop" is
    // read-only only because the grid flag from the case before is still on. A read-only cell
    // still accepts the cursor; a fixed column or one without a tab stop does not.
    const Case cases[] = {
        {"plain", [] {}, {1, 4}, false, true},
        {"fixed column", [] {}, {0, 4}, true, false},
        {"read-only column", [&] { grid.Columns()[1].SetReadOnly(1); }, {1, 4}, true, true},
        {"grid read-only", [&] { grid.ReadOnly = 1; }, {2, 4}, true, true},
        {"no tab stop", [&] { grid.Columns()[2].TabStop = 0; }, {2, 4}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        EXPECT_EQ(grid.IsCellReadOnly(c.cell), c.readOnly);
        EXPECT_EQ(grid.IsCellAcceptCursor(c.cell), c.accepts);
    }
}

TEST_F(GridProtocol, QueriesAboutMissingColumnsAreNotSent)
{
    grid.Columns()[1].SetVisible(0);
    grid.Columns()[2].SetWidth(0);
    owner.log.clear();
    // Column 1 is hidden, column 2 has no width, 9 lies past the last column and -1 before the
    // first. The grid treats them alike: no cursor, and read-only.
    for (int col : {1, 2, 9, -1}) {
        SCOPED_TRACE(col);
        EXPECT_FALSE(grid.IsCellAcceptCursor(GridCell{col, 0}));
        EXPECT_TRUE(grid.IsCellReadOnly(GridCell{col, 0}));
    }
    EXPECT_EQ(grid.GetEditStyle(GridCell{9, 0}), 0);
    EXPECT_EQ(grid.GetCheckKind(GridCell{9, 0}), 0);
    grid.SetCheckBoxes(0);
    // Cleared again, so the empty log at the end speaks for the two calls below: a check kind
    // asked with check boxes off, although column 3 has kind 2, and a header image asked with no
    // image list.
    owner.log.clear();
    EXPECT_EQ(grid.GetCheckKind(GridCell{3, 0}), 0);
    EXPECT_EQ(grid.GetHeaderImage(&grid.Header().GetSections()[0]), -1);
    EXPECT_TRUE(owner.log.empty());
}

TEST_F(GridProtocol, HeaderImageAnswersBeyondTheListBecomeNone)
{
    FixedImages images;
    grid.Header().Images = &images;
    CGridHeaderSection* section = &grid.Header().GetSections()[2];
    // Unanswered, section 2 gets image 2.
    EXPECT_EQ(grid.GetHeaderImage(section), 2);
    EXPECT_EQ(owner.Last(VGN_GETHEADERIMAGE)->copy.Section, section);
    struct Case {
        int answer;
        int result;
    };
    // Index 3 is accepted and 4 is not, so 4 is the first index past the list. An answer of -1
    // stays -1.
    for (const Case& c : {Case{9, -1}, Case{4, -1}, Case{3, 3}, Case{-1, -1}}) {
        owner.handlers[VGN_GETHEADERIMAGE] = [&](GridNotifyInfo& i) { i.ImageIndex = c.answer; };
        EXPECT_EQ(grid.GetHeaderImage(section), c.result) << c.answer;
    }
    // With an empty list no index could be valid, so the owner is not even asked.
    images.count = 0;
    owner.log.clear();
    EXPECT_EQ(grid.GetHeaderImage(section), -1);
    EXPECT_EQ(owner.Count(VGN_GETHEADERIMAGE), 0);
}

TEST_F(GridProtocol, CheckClickCarriesTheClickedCellAndItsState)
{
    owner.handlers[VGN_GETCHECKSTATE] = [](GridNotifyInfo& i) { i.CheckState = i.Row == 3 ? 1 : 2; };
    // Leaves state 2 behind from another row. A click on row 3 that reused it would report 2, so
    // the 1 expected below shows that the state was asked again for the clicked cell.
    EXPECT_EQ(grid.GetCheckState(GridCell{3, 7}), 2); // row 7 painted last
    grid.CheckClick(GridCell{3, 3});
    const RecordedNotify* click = owner.Last(VGN_CHECKCLICK);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->row, 3);
    EXPECT_EQ(click->col, 3);
    EXPECT_EQ(click->copy.CheckState, 1);
}

TEST_F(GridProtocol, HeaderClickingDefaults)
{
    struct Case {
        const char* name;
        std::function<void()> set;
        int column;
        int accept;
    };
    // Settings carry over from case to case. The last case uses column 2 because column 1 already
    // refuses clicks by itself.
    const Case cases[] = {
        {"clickable", [] {}, 1, 1},
        {"column refuses", [&] { grid.Columns()[1].AllowClick = 0; }, 1, 0},
        {"grid refuses", [&] { grid.ColumnClick = 0; }, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        // A value that is neither answer, so a call that leaves accept unwritten fails the check.
        int accept = -1;
        CGridHeaderSection* section = &grid.Header().GetSections()[c.column];
        grid.HeaderClicking(section, accept);
        EXPECT_EQ(accept, c.accept);
        EXPECT_EQ(owner.Last(VGN_HEADERCLICKING)->copy.Section, section);
    }
    // Clicking is allowed again so that the refusal below can come only from the section having a
    // subsection.
    grid.ColumnClick = 1;
    // A parent section is never pressed by default; the owner may still allow it.
    CGridHeaderSection* parent = &grid.Header().GetSections()[0];
    parent->AddSubSection();
    int accept = -1;
    grid.HeaderClicking(parent, accept);
    EXPECT_EQ(accept, 0);
    owner.handlers[VGN_HEADERCLICKING] = [](GridNotifyInfo& i) { i.Accept = 1; };
    grid.HeaderClicking(parent, accept);
    EXPECT_EQ(accept, 1);

    grid.HeaderClick(parent);
    EXPECT_EQ(owner.Last(VGN_HEADERCLICK)->copy.Section, parent);
}

TEST_F(GridProtocol, RightButtonAndEditButtonCarryOnlyWhatTheyShould)
{
    // Puts column 2, row 9 into the grid's block, the values the right button notification is then
    // seen to carry.
    grid.GetCellText(GridCell{2, 9});
    grid.RButtonDown();
    const RecordedNotify* right = owner.Last(VGN_RBUTTONDOWN);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(right->idFrom, 1042);
    // The cell fields are left from the previous notification, not set.
    EXPECT_EQ(right->col, 2);
    EXPECT_EQ(right->row, 9);

    grid.SetCursor(GridCell{3, 5}, 0, 0);
    // Asks about a cell other than the cursor's, so that column 3, row 5 in the button
    // notification can only have come from the cursor.
    grid.GetCellText(GridCell{0, 1});
    grid.EditButtonClick();
    const RecordedNotify* button = owner.Last(VGN_EDITBUTTONCLICK);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->col, 3);
    EXPECT_EQ(button->row, 5);
    // Its own block: the grid's block still holds the text query.
    EXPECT_EQ(grid.NotifyBlock().hdr.code, VGN_GETCELLINFO);
    EXPECT_EQ(grid.NotifyBlock().Col, 0);
}
