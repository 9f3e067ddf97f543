// The header tree: synchronising with the columns, numbering, layout, lookups and sizing zones.
#include "GridTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// What one top-level section should hold after a synchronisation; left and right are stored,
// unscrolled positions.
struct Leaf {
    int column;
    int left;
    int right;
    std::string caption;
};

// Checks the top level only and does not descend into subsections. The count is asserted first
// because leaves is indexed by section number; a failed assertion leaves this helper, not the test
// that called it.
void ExpectLeaves(const CGridHeader& header, const std::vector<Leaf>& leaves)
{
    const CGridHeaderSections& top = header.GetSections();
    ASSERT_EQ(top.GetCount(), static_cast<int>(leaves.size()));
    for (int i = 0; i < top.GetCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(top[i].GetColumnIndex(), leaves[i].column);
        EXPECT_EQ(top[i].GetStoredBounds().left, leaves[i].left);
        EXPECT_EQ(top[i].GetStoredBounds().right, leaves[i].right);
        EXPECT_EQ(top[i].Caption, leaves[i].caption);
    }
}

// Columns 0..3 under a header whose first section stands alone and whose second spans 1 and 2
// with column 3 last: "A" | "Group" over ("B", "C") | "D".
CGridHeaderSection* BuildTwoLevelHeader(TestGrid& grid)
{
    grid.SetClientRect(GridRect{0, 0, 400, 300});
    for (int i = 0; i < 4; ++i)
        grid.AddColumn("c", 40 + 10 * i, 0);
    // Adding the columns has already filled the header with one flat section each. These are
    // removed, last one first so the remaining indices hold, before the tree is built by hand.
    CGridHeaderSections& top = grid.Header().GetSections();
    while (top.GetCount() > 0)
        top.Delete(top.GetCount() - 1);
    top.AddSection()->Caption = "A";
    // The section belongs to the header. The returned pointer is good only while the grid lives
    // and the section is not deleted.
    CGridHeaderSection* group = top.AddSection();
    group->Caption = "Group";
    group->AddSubSection()->Caption = "B";
    group->AddSubSection()->Caption = "C";
    top.AddSection()->Caption = "D";
    // Hands the columns to the leaves from left to right: A, B, C and D get columns 0 to 3 with
    // widths 40, 50, 60 and 70.
    grid.Header().SyncSectionsToColumns();
    return group;
}

} // namespace

// Columns added while the header keeps its own sections, then one synchronisation.
void AddUnsyncedColumns(TestGrid& grid, const std::vector<int>& widths)
{
    grid.SetClientRect(GridRect{0, 0, 400, 300});
    // Both flags have to be off. With Synchronized still set, the header would follow the first
    // change and would not start out empty.
    grid.Header().AutoSynchronize = 0;
    grid.Header().Synchronized = 0;
    for (size_t i = 0; i < widths.size(); ++i)
        grid.AddColumn("c" + std::to_string(i), widths[i], 0);
}

TEST(VirtualGridHeader, SyncOverColumnsWithAHiddenOne)
{
    TestGrid grid;
    AddUnsyncedColumns(grid, {50, 60, 70, 80});
    grid.Columns()[1].SetVisible(0);
    CGridHeader& header = grid.Header();
    ASSERT_EQ(header.GetSections().GetCount(), 0);
    header.SyncSectionsToColumns();
    // The hidden column still gets a leaf, of zero width at 50..50, so section and column indices
    // keep matching.
    ExpectLeaves(header, {{0, 0, 50, "c0"}, {1, 50, 50, "c1"}, {2, 50, 120, "c2"}, {3, 120, 200, "c3"}});
    EXPECT_EQ(header.GetSections()[1].GetWidth(), 0);
    EXPECT_FALSE(header.GetSections()[1].IsVisible());
    // One level of sections is one SectionHeight of 30.
    EXPECT_EQ(header.GetSections()[0].GetStoredBounds().bottom, 30);
}

TEST(VirtualGridHeader, NewColumnsGetSectionsWithCaptionsOnlyWhenFullySynchronizing)
{
    for (int full : {0, 1}) {
        SCOPED_TRACE(full);
        TestGrid grid;
        AddUnsyncedColumns(grid, {50, 50, 50, 50});
        grid.Header().FullSynchronizing = full;
        // Filling an empty header sets captions in both modes, which is why section 0 reads "c0"
        // even without FullSynchronizing. The flag matters for the second call, after the rename
        // and the added column.
        grid.Header().SyncSectionsToColumns();
        grid.Columns()[0].SetCaption("renamed");
        grid.AddColumn("c4", 50, 0);
        grid.Header().SyncSectionsToColumns();

        const CGridHeaderSections& top = grid.Header().GetSections();
        ASSERT_EQ(top.GetCount(), 5);
        EXPECT_EQ(top[4].GetColumnIndex(), 4);
        EXPECT_EQ(top[4].Caption, full ? "c4" : "");
        EXPECT_EQ(top[0].Caption, full ? "renamed" : "c0");
        // Place and width follow the columns in either mode: four columns of 50 put the new one at
        // 200..250.
        EXPECT_EQ(top[4].GetStoredBounds().left, 200);
        EXPECT_EQ(top[4].GetStoredBounds().right, 250);
    }
}

TEST(VirtualGridHeader, AutoSynchronizeFollowsEveryColumnChange)
{
    TestGrid grid;
    grid.SetClientRect(GridRect{0, 0, 400, 300});
    grid.AddColumn("a", 50, 0);
    grid.AddColumn("b", 70, 0);
    const CGridHeaderSections& top = grid.Header().GetSections();
    ASSERT_EQ(top.GetCount(), 2);
    // No explicit synchronisation follows: the width change alone has to push the second section
    // from 50 to 90.
    grid.Columns()[0].SetWidth(90);
    EXPECT_EQ(top[1].GetStoredBounds(), (GridRect{90, 0, 160, 30}));
}

TEST(VirtualGridHeader, TwoLevelNumberingAndLayout)
{
    TestGrid grid;
    CGridHeaderSection* group = BuildTwoLevelHeader(grid);
    const CGridHeader& header = grid.Header();

    // Levels count from 0, so a deepest level of 1 means two rows of sections and a height of 2 *
    // 30 = 60.
    EXPECT_EQ(header.GetMaxLevel(), 1);
    EXPECT_EQ(header.GetHeight(), 60);
    EXPECT_EQ(grid.GetHeaderRect().bottom, 60);
    // A parent carries the column index of its last child, not of its first.
    EXPECT_EQ(group->GetColumnIndex(), 2);
    EXPECT_EQ(group->GetSections()[0].GetColumnIndex(), 1);
    EXPECT_EQ(group->GetSections()[1].GetColumnIndex(), 2);
    EXPECT_EQ(group->GetLevel(), 0);
    EXPECT_EQ(group->GetSections()[1].GetLevel(), 1);

    // Widths 40, 50, 60, 70: the group spans 40..150 over one level; a top leaf spans both.
    EXPECT_EQ(group->GetStoredBounds(), (GridRect{40, 0, 150, 30}));
    EXPECT_EQ(group->GetSections()[0].GetStoredBounds(), (GridRect{40, 30, 90, 60}));
    EXPECT_EQ(group->GetSections()[1].GetStoredBounds(), (GridRect{90, 30, 150, 60}));
    EXPECT_EQ(header.GetSections()[0].GetStoredBounds(), (GridRect{0, 0, 40, 60}));
    EXPECT_EQ(header.GetSections()[2].GetStoredBounds(), (GridRect{150, 0, 220, 60}));
    // Captions set by the dialog survive the synchronisation.
    EXPECT_EQ(group->GetSections()[1].Caption, "C");

    // A level of 0 or more asks for the section at that depth above the column, and -1 asks for
    // the leaf. Column 3 has its leaf at level 0, so asking for level 1 finds nothing.
    EXPECT_EQ(header.FindSection(1, 0), group);
    EXPECT_EQ(header.FindSection(1, -1), &group->GetSections()[0]);
    EXPECT_EQ(header.FindSection(3, 1), nullptr);
    EXPECT_EQ(header.FindSection(3, -1), &header.GetSections()[2]);
    // y picks the level: at x 100, y 10 meets the group and y 40 its child C at 90..150. A leaf
    // that spans both levels is also found at y 45. The sections end at 220, so x 230 misses.
    EXPECT_EQ(header.FindSectionAt(100, 10), group);
    EXPECT_EQ(header.FindSectionAt(100, 40), &group->GetSections()[1]);
    EXPECT_EQ(header.FindSectionAt(10, 45), &header.GetSections()[0]);
    EXPECT_EQ(header.FindSectionAt(230, 10), nullptr);
}

TEST(VirtualGridHeader, ParentWidthChangeGoesToItsLastChild)
{
    TestGrid grid;
    CGridHeaderSection* group = BuildTwoLevelHeader(grid);
    // With columns behind them the leaves follow the columns; a parent whose index has a
    // column stores the width itself.
    group->SetWidth(200);
    // C still reports the width of its column, 40 + 10 * 2 = 60.
    EXPECT_EQ(group->GetSections()[1].GetWidth(), 60);

    // A header without a grid keeps its own widths and passes nothing on.
    CGridHeader loose(nullptr);
    CGridHeaderSection* parent = loose.GetSections().AddSection();
    parent->AddSubSection();
    CGridHeaderSection* last = parent->AddSubSection();
    parent->SetWidth(100);
    // 64 is the width a new section starts with. Neither the parent's change nor a negative
    // request on the section itself alters it.
    EXPECT_EQ(last->GetWidth(), 64);
    last->SetWidth(-1);
    EXPECT_EQ(last->GetWidth(), 64);
    // Levels come from the tree alone and need no grid; the bounds stay empty here.
    EXPECT_EQ(loose.GetMaxLevel(), 1);
    EXPECT_TRUE(last->GetBoundsRect().IsEmpty());
}

TEST(VirtualGridHeader, SurplusSectionsAreDeletedFromTheRight)
{
    TestGrid grid;
    grid.SetClientRect(GridRect{0, 0, 400, 300});
    grid.AddColumn("a", 50, 0);
    grid.AddColumn("b", 50, 0);
    grid.Header().AutoSynchronize = 0;
    grid.Header().Synchronized = 1;
    CGridHeaderSections& top = grid.Header().GetSections();
    // Two more by hand: a leaf for column 2 and a parent over columns 3 and 4.
    top.AddSection()->Caption = "extra";
    CGridHeaderSection* parent = top.AddSection();
    parent->AddSubSection();
    parent->AddSubSection();
    // Sections are numbered as soon as they are added: "extra" takes 2, the two children 3 and 4,
    // and the parent repeats its last child's 4.
    ASSERT_EQ(top[3].GetColumnIndex(), 4);

    // Leaves whose index has no column go, and the parent goes with its children. The parent
    // pointer must not be used after this call.
    grid.Header().SyncSectionsToColumns();
    ASSERT_EQ(top.GetCount(), 2);
    EXPECT_EQ(top[1].GetColumnIndex(), 1);
}

TEST(VirtualGridHeader, WithoutAutoSynchronizeTheHeaderLetsGoAfterOneChange)
{
    TestGrid grid;
    grid.SetClientRect(GridRect{0, 0, 400, 300});
    grid.Header().AutoSynchronize = 0;
    grid.AddColumn("a", 50, 0);
    // The change that unsynchronised it was still followed.
    EXPECT_EQ(grid.Header().Synchronized, 0);
    EXPECT_EQ(grid.Header().GetSections().GetCount(), 1);
    grid.AddColumn("b", 50, 0);
    EXPECT_EQ(grid.Header().GetSections().GetCount(), 1);
}

TEST(VirtualGridHeader, SizingZoneByPixel)
{
    TestGrid grid;
    grid.SetClientRect(GridRect{0, 0, 400, 300});
    // Borders at 30 (30 wide), 45 (15 wide), 50 (5 wide), 70 (last, 20 wide).
    for (int w : {30, 15, 5, 20})
        grid.AddColumn("c", w, 0);
    const CGridHeader& header = grid.Header();
    // The cases compare addresses, so no column or section may be added or removed after these
    // pointers are taken.
    const CGridHeaderSection* s0 = &header.GetSections()[0];
    const CGridHeaderSection* s1 = &header.GetSections()[1];
    const CGridHeaderSection* s2 = &header.GetSections()[2];
    const CGridHeaderSection* s3 = &header.GetSections()[3];
    struct Case {
        int x;
        const CGridHeaderSection* expected;
    };
    // The reach to the left depends on the width of the section being sized, the reach to the
    // right on its neighbour. The border at 30 thus answers for x 23 to 32: 7 pixels to the left,
    // and 3 from the border on. Around the 5 wide section, x 45 still sizes s1 and 49 sizes s2,
    // while 46 to 48 size nothing.
    const Case cases[] = {
        {30 - 6, s0},  {30 - 7, s0}, {30 - 8, nullptr}, // 30 wide: 7 to the left
        {30 + 2, s0},  {30 + 3, nullptr},                // next is 15 wide: 3 to the right
        {45 - 3, s1},  {45 - 4, nullptr}, {45, s1},      // 15 wide: 3 left, next 5 wide: 1 right
        {45 + 1, nullptr},
        {50 - 1, s2},  {50 - 2, nullptr},                // 5 wide: 1 to the left
        {50, s2},      {50 + 4, s2},                     // next is 20 wide: 5 to the right
        {70 - 7, s3},  {70 + 4, s3},   {70 + 5, nullptr}, // last: 5 to the right
    };
    for (const Case& c : cases)
        EXPECT_EQ(header.FindSizingSection(c.x, 10), c.expected) << c.x;

    grid.Columns()[0].FixedSize = 1;
    // 27 lies inside the zone 23 to 32 that belonged to section 0 until its column got a fixed
    // size.
    EXPECT_EQ(header.FindSizingSection(27, 10), nullptr);
    // Switches off sizing for the whole grid, so even the last border, which answered at 70
    // before, is dead.
    grid.ColumnsSizing = 0;
    EXPECT_EQ(header.FindSizingSection(70, 10), nullptr);
}

TEST(VirtualGridHeader, ScrolledBoundsExceptOverFixedColumns)
{
    TestGrid grid;
    BuildGrid(grid, {100, 100, 100, 100}, 10);
    grid.Fixed().SetCount(1);
    grid.HScroll(SB_THUMBPOSITION, 40);
    ASSERT_EQ(grid.HorzScroll().Pos, 40);
    const CGridHeaderSections& top = grid.Header().GetSections();
    EXPECT_TRUE(top[0].IsFixed());
    EXPECT_EQ(top[0].GetBoundsRect().left, 0);
    EXPECT_FALSE(top[1].IsFixed());
    // 100 - 40 = 60: GetBoundsRect takes the scroll position off, but not for a section over a
    // fixed column.
    EXPECT_EQ(top[1].GetBoundsRect().left, 60);
    EXPECT_EQ(grid.Header().FindSectionAt(150, 5), &top[1]);
    EXPECT_THROW(top[4], std::out_of_range);
}
