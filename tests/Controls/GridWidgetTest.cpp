// The grid window offscreen: what it paints, how keys and clicks drive the cursor and the
// editor, and how it talks to its owner.
#include "GridWidgetSupport.h"

#include "VirtualGridWidget/GridTitleTip.h"

#include <UiKit/SysColor.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QKeyEvent>
#include <QTest>

#include <map>

namespace {

// GoogleTest runs SetUp before the first test and TearDown after the last one. The application
// therefore exists before any fixture creates a widget and goes away only after the last fixture
// has deleted its own.
struct AppEnvironment : ::testing::Environment {
    void SetUp() override
    {
        // These are static because QApplication keeps using argc and argv after SetUp has
        // returned.
        static int argc = 1;
        static char name[] = "Controls_grid_gui";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QApplication> app;
};

// The initialiser is what counts: it registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

constexpr int kRowHeight = 20; // 16-pixel character cell
// Both constants must agree with the grid's own layout. Tests size the client area with them: 30 +
// 10 * 20 = 230 pixels is expected to show exactly ten rows.
constexpr int kHeader = 30;

class GridWidget : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
        grid = new CVirtualGridWidget(GridMetrics{16, false}, window.get());
        other = new QLineEdit(window.get());
        // A second widget that can take the focus. It starts at x = 600, beyond the widest grid
        // that Show is asked for here, so the two do not overlap.
        other->setGeometry(600, 0, 30, 20);
        grid->SetOwner(&owner, 1001);
        // The row comes first in the text but second in GridCell: GridCell{0, 1} reads "r1c0".
        owner.text = [](int col, int row) { return "r" + std::to_string(row) + "c" + std::to_string(col); };
    }

    // Columns of the given widths, the header synchronised, and the rows.
    void Build(const std::vector<int>& widths, int rows)
    {
        for (size_t i = 0; i < widths.size(); ++i)
            grid->AddColumn("Col" + std::to_string(i), widths[i], 0);
        grid->Header().SyncSectionsToColumns();
        grid->Rows().SetCount(rows);
    }

    // Shows the window with the grid's client area exactly w x h and the focus in the grid.
    void Show(int w, int h)
    {
        // The 40 extra pixels are only a first guess at the room for frame and scroll bars; the
        // loop below corrects it.
        grid->setGeometry(0, 0, w + 40, h + 40);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Each pass changes the widget by the amount the viewport is off. With w = 200, a 240
        // pixel widget whose viewport is 238 wide becomes 240 + 200 - 238 = 202. A resize can make
        // a scroll bar come or go and so change the difference, hence several passes; the limit
        // keeps a layout that never settles from looping for ever.
        for (int i = 0; i < 4 && grid->viewport()->size() != QSize(w, h); ++i) {
            const QSize v = grid->viewport()->size();
            grid->resize(grid->width() + w - v.width(), grid->height() + h - v.height());
            QApplication::processEvents();
        }
        ASSERT_EQ(grid->viewport()->size(), QSize(w, h));
        grid->setFocus();
        ASSERT_TRUE(WaitFor([&] { return grid->hasFocus(); }));
    }

    // Two columns and five rows, editable but for row 1; a key typed on the read-only cell
    // (0, 1) opens the editor there with the focus.
    void OpenReadOnlyEdit()
    {
        Build({60, 60}, 5);
        grid->SetAllowEdit(1);
        Show(200, 150);
        grid->SetCursor(GridCell{0, 1}, 1, 0);
        // Only row 1 is read-only, so a test can move to another row or clear the handlers to get
        // an editable cell.
        owner.handlers[VGN_GETREADONLY] = [](GridNotifyInfo& info) { info.ReadOnly = info.Row == 1; };
        QTest::keyClick(grid, Qt::Key_A);
        ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->hasFocus(); }));
        // Handles what opening the editor left in the event queue, so that it does not mix with
        // the input a test sends next.
        QApplication::processEvents();
    }

    QColor Pixel(int x, int y)
    {
        // A grab renders the viewport anew, so a changed field or handler shows at once without
        // waiting for a paint event. It also means that each call sends the owner a fresh round of
        // paint questions.
        return grid->viewport()->grab().toImage().pixelColor(x, y);
    }
    // Reads the grid's palette at the time of the call, so an expected colour follows a palette
    // that a test has changed.
    QColor Sys(int index) { return ui::sysQColor(index, grid->palette()); }
    QPoint CellCentre(GridCell cell)
    {
        return ToQRect(grid->GetCellRect(cell)).center();
    }

    // Declared before the window and therefore destroyed after it: the grid keeps a pointer to
    // this owner and is deleted together with the window.
    FormulaOwner owner;
    std::unique_ptr<QWidget> window;
    // The window owns this widget and the line edit below as their parent; the fixture must not
    // delete them.
    CVirtualGridWidget* grid = nullptr;
    QLineEdit* other = nullptr;
};

} // namespace

TEST_F(GridWidget, SelectionShowsOnlyWithFocusAndTheFreeFieldIsWindowColoured)
{
    // The selected cell has no text, so its middle pixel is its background.
    owner.text = [](int col, int row) { return col == 1 && row == 2 ? std::string() : "x"; };
    Build({50, 60, 60}, 5);
    grid->Fixed().SetCount(1);
    Show(300, 200);
    grid->SetCursor(GridCell{1, 2}, 1, 0);
    const QPoint selected = CellCentre(GridCell{1, 2});

    EXPECT_EQ(Pixel(selected.x(), selected.y()), Sys(ui::ColorHighlight));
    // Right of the last column and below the last row: the window colour; under the fixed
    // column: the fixed colour.
    const int rowsBottom = kHeader + 5 * kRowHeight;
    // The columns end at x = 50 + 60 + 60 = 170 and the rows at y = 30 + 5 * 20 = 130. So x = 250
    // is right of every column, and y = 150 in the next two checks is below every row, once under
    // a normal column and once under the fixed one.
    EXPECT_EQ(Pixel(250, 60), Sys(ui::ColorWindow));
    EXPECT_EQ(Pixel(120, rowsBottom + 20), Sys(ui::ColorWindow));
    EXPECT_EQ(Pixel(20, rowsBottom + 20), Sys(ui::ColorBtnFace));

    // Another window has the focus: the selection turns grey, or vanishes with HideSelection.
    other->setFocus();
    // The focus goes to a line edit in the same window, so losing the widget focus alone is enough
    // to change the selection's colour.
    ASSERT_TRUE(WaitFor([&] { return other->hasFocus(); }));
    EXPECT_EQ(Pixel(selected.x(), selected.y()), Sys(ui::ColorBtnFace));
    grid->HideSelection = 1;
    EXPECT_EQ(Pixel(selected.x(), selected.y()), Sys(ui::ColorWindow));
}

// Fixed cells that follow the grid's colour take the window's background, also after it changed.
TEST_F(GridWidget, FixedCellsThatFollowTheGridColourTakeTheWindowBackground)
{
    // With no text in any cell, the pixel at a cell's centre is its background.
    owner.text = [](int, int) { return std::string(); };
    Build({50, 60}, 3);
    grid->Fixed().SetCount(1);
    grid->Fixed().GridColor = 1;
    Show(200, 150);
    const QPoint fixedCell = CellCentre(GridCell{0, 1});
    EXPECT_EQ(Pixel(fixedCell.x(), fixedCell.y()), Sys(ui::ColorWindow));
    EXPECT_EQ(grid->Fixed().Color, ui::toColorRef(Sys(ui::ColorWindow)));

    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, QColor(0x20, 0x40, 0x60));
    grid->setPalette(palette);
    // Checked before the next grab, so the fixed colour has to follow the palette change itself
    // and not the next painting.
    EXPECT_EQ(grid->Fixed().Color, ui::colorRef(0x20, 0x40, 0x60));
    EXPECT_EQ(Pixel(fixedCell.x(), fixedCell.y()), QColor(0x20, 0x40, 0x60));
}

TEST_F(GridWidget, OwnerColoursAndCustomDrawingAreTakenAtPaintTime)
{
    Build({60, 60}, 3);
    Show(200, 120);
    // The owner fills in the formula's text before it calls this handler, so clearing it here wins
    // and leaves the cell's centre free for the background check. Colours are answered by setting
    // them on the painter passed in Dc.
    owner.handlers[VGN_GETCELLINFO] = [](GridNotifyInfo& info) {
        if (info.Mask == VGIF_COLORS && info.Row == 1)
            info.Dc->setBackground(QColor(10, 200, 30));
        if (info.Mask == VGIF_TEXT)
            info.Text.clear();
    };
    owner.handlers[VGN_DRAWCELL] = [](GridNotifyInfo& info) {
        if (info.Row == 2 && info.Col == 1) {
            info.Dc->fillRect(ToQRect(info.CellRect), QColor(200, 0, 0));
            // Clearing the flag takes the cell over from the grid; the red at its centre would
            // otherwise have to compete with the default drawing.
            info.DefaultDrawing = 0;
        }
    };
    // The cursor is kept away from both probed cells, because the current cell shows the selection
    // colour instead.
    grid->SetCursor(GridCell{0, 0}, 1, 0);
    const QPoint green = CellCentre(GridCell{1, 1});
    const QPoint red = CellCentre(GridCell{1, 2});
    EXPECT_EQ(Pixel(green.x(), green.y()), QColor(10, 200, 30));
    EXPECT_EQ(Pixel(red.x(), red.y()), QColor(200, 0, 0));
    // The current cell is never offered for colours.
    owner.handlers[VGN_GETCELLINFO] = [](GridNotifyInfo& info) {
        if (info.Mask == VGIF_COLORS)
            info.Dc->setBackground(QColor(10, 200, 30));
        if (info.Mask == VGIF_TEXT)
            info.Text.clear();
    };
    // The handler now answers green for any cell it is asked about, so the highlight colour at the
    // cell that was green before shows that the selection prevails there.
    grid->SetCursor(GridCell{1, 1}, 1, 0);
    EXPECT_EQ(Pixel(green.x(), green.y()), Sys(ui::ColorHighlight));
}

TEST_F(GridWidget, RowSelectionDrawsTheWholeRowAndAsksNoColoursForIt)
{
    owner.text = [](int, int) { return std::string(); };
    Build({40, 60, 60}, 4);
    grid->Fixed().SetCount(1);
    grid->SetRowSelect(1);
    Show(250, 150);
    grid->SetCursor(GridCell{1, 2}, 1, 0);
    std::vector<GridCell> offered;
    // Only records and changes nothing. It is installed after the window is shown and the cursor
    // set, so earlier painting is not in the list.
    owner.handlers[VGN_GETCELLINFO] = [&](GridNotifyInfo& info) {
        if (info.Mask == VGIF_COLORS)
            offered.push_back(GridCell{info.Col, info.Row});
    };
    // One picture serves all the colour checks, because each further grab would add another round
    // of questions to the list.
    const QImage picture = grid->viewport()->grab().toImage();
    for (int col : {1, 2}) {
        const QPoint p = CellCentre(GridCell{col, 2});
        EXPECT_EQ(picture.pixelColor(p), Sys(ui::ColorHighlight)) << col;
    }
    const QPoint fixedCell = CellCentre(GridCell{0, 2});
    EXPECT_EQ(picture.pixelColor(fixedCell), Sys(ui::ColorBtnFace));
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(offered.empty());
    // Cells of the selected row may appear only for the fixed column 0, which keeps its own
    // colour.
    for (const GridCell& cell : offered)
        EXPECT_TRUE(cell.Row != 2 || cell.Col == 0) << cell.Col << "," << cell.Row;
}

TEST_F(GridWidget, TitleTipShowsTheWholeTextOnlyWhereItDoesNotFit)
{
    owner.text = [](int col, int) { return col == 0 ? std::string("a text far too long for its column") : "ok"; };
    Build({60, 60}, 3);
    Show(200, 120);
    CGridTitleTip* tip = grid->TitleTip();
    QTest::mouseMove(grid->viewport(), CellCentre(GridCell{0, 1}));
    ASSERT_TRUE(WaitFor([&] { return tip->IsShown(); }));
    EXPECT_EQ(tip->Text(), "a text far too long for its column");
    QTest::mouseMove(grid->viewport(), CellCentre(GridCell{1, 1}));
    // Not waited for: the tip must be gone when the move returns, whereas its appearance may take
    // time.
    EXPECT_FALSE(tip->IsShown());
    // Brings the tip back over another row of the long column, so that the click below has
    // something to hide.
    QTest::mouseMove(grid->viewport(), CellCentre(GridCell{0, 0}));
    ASSERT_TRUE(WaitFor([&] { return tip->IsShown(); }));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(GridCell{0, 0}));
    EXPECT_FALSE(tip->IsShown()) << "a click hides the tip";
}

TEST_F(GridWidget, TypingOpensTheEditorWithTheCharacterAndEnterCommitsThroughTheOwner)
{
    Build({60, 60}, 5);
    Show(200, 150);
    QTest::keyClick(grid, Qt::Key_7);
    // No editor exists until the first edit begins, which is why later tests check the pointer
    // before they use it.
    EXPECT_EQ(grid->Editor(), nullptr) << "typing without AllowEdit does nothing";

    grid->SetAllowEdit(1);
    grid->SetCursor(GridCell{1, 2}, 1, 0);
    // The owner records the text before it calls this handler. That is why committed holds "7"
    // below while the editor ends up with the handler's "<7>".
    owner.handlers[VGN_SETEDITTEXT] = [](GridNotifyInfo& info) { info.Text = "<" + info.Text + ">"; };
    QTest::keyClick(grid, Qt::Key_7);
    ASSERT_NE(grid->Editor(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor()->text() == "7"; })) << grid->Editor()->text().toStdString();
    EXPECT_TRUE(grid->GetEditing());
    EXPECT_TRUE(grid->Editor()->hasFocus());
    EXPECT_EQ(grid->GetEditCell(), (GridCell{1, 2}));

    // Built by hand instead of with keyClick, so that the accepted flag can be read afterwards.
    // sendEvent delivers it before returning, so no wait is needed.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(grid->Editor(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "Enter stays with the editor, away from a dialog's default button";
    ASSERT_EQ(owner.committed, std::vector<std::string>{"7"});
    EXPECT_FALSE(grid->GetEditing());
    // Closing hides the editor but keeps the object, so its text can still be read.
    EXPECT_FALSE(grid->Editor()->isVisible());
    // What the owner left in the block is written back to the editor.
    EXPECT_EQ(grid->Editor()->text(), "<7>");
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(GridWidget, ReadOnlyCellsTakeNoCharactersAndDownLeavesWithoutStoring)
{
    ASSERT_NO_FATAL_FAILURE(OpenReadOnlyEdit());
    EXPECT_EQ(grid->Editor()->text(), "r1c0") << "a read-only cell keeps its text";

    // Removes the read-only answer and with it the only handler set, so row 3 can be edited. The
    // text formula is a separate member and stays.
    owner.handlers.clear();
    grid->SetCursor(GridCell{0, 3}, 1, 0);
    QTest::keyClick(grid, Qt::Key_X);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor()->text() == "x"; }));
    QApplication::processEvents();
    // The queue was emptied just before: a late focus-out from the edit in row 1 would have
    // arrived by now and would show as a closed edit.
    ASSERT_TRUE(grid->GetEditing()) << "the earlier editor's exit does not close the new edit";
    // Down goes to the editor, not to the grid. It ends the edit but does not move the cursor to
    // row 4.
    QTest::keyClick(grid->Editor(), Qt::Key_Down);
    EXPECT_FALSE(grid->GetEditing());
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{0, 3}));
    // The earlier cell was committed when the cursor left it; the typed "x" never was.
    for (const std::string& text : owner.committed)
        EXPECT_NE(text, "x");
}

// The open editor takes Tab and Shift+Tab itself: the focus stays in it, the cell stays open with
// its text, and the grid's cursor does not move.
TEST_F(GridWidget, TabAndShiftTabStayInTheOpenEditor)
{
    Build({60, 60}, 5);
    grid->SetAllowEdit(1);
    Show(200, 150);
    grid->SetCursor(GridCell{0, 2}, 1, 0);
    QTest::keyClick(grid, Qt::Key_X);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->hasFocus(); }));
    // Qt reports Shift+Tab as its own key, Key_Backtab, so both directions need an entry.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Tab, Qt::NoModifier},
                                                              {Qt::Key_Backtab, Qt::ShiftModifier}};
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(key);
        QTest::keyClick(grid->Editor(), key, modifiers);
        QApplication::processEvents();
        // The window also holds a line edit, so a Tab that reached Qt's focus handling would have
        // another widget to go to.
        EXPECT_TRUE(grid->Editor()->hasFocus());
        EXPECT_TRUE(grid->GetEditing());
        EXPECT_EQ(grid->Editor()->text(), "x");
        EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{0, 2}));
    }
    for (const std::string& text : owner.committed)
        EXPECT_NE(text, "x");
}

// Text that is not typed meets the rule of typed characters: a read-only cell takes neither an
// input method's text, nor a drop, nor a paste by Shift+Insert; an editable cell takes them.
TEST_F(GridWidget, TextThatIsNotTypedMeetsTheRuleOfTypedCharacters)
{
    ASSERT_NO_FATAL_FAILURE(OpenReadOnlyEdit());
    // This pointer is used to the end of the test, also after the cursor has moved to row 3, so it
    // relies on the grid keeping one editor for all cells.
    CGridEdit* edit = grid->Editor();
    auto compose = [&](const QString& text) {
        // A commit string without any composition before it stands for text that an input method
        // delivers in one piece.
        QInputMethodEvent composed;
        composed.setCommitString(text);
        QApplication::sendEvent(edit, &composed);
    };
    auto drop = [&](const QString& text) {
        // The data can live on the stack because sendEvent returns only after the editor has
        // handled the event.
        QMimeData data;
        data.setText(text);
        const QPoint at(4, edit->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &enter);
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &dropped);
    };
    // A text found nowhere else in the test, so a paste that got through would be recognised in
    // the editor.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    compose(QStringLiteral("中文"));
    drop(QStringLiteral("dropped"));
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "r1c0");

    owner.handlers.clear();
    grid->SetCursor(GridCell{0, 3}, 1, 0);
    QTest::keyClick(grid, Qt::Key_X);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor()->text() == "x"; }));
    compose(QStringLiteral("中文"));
    EXPECT_EQ(edit->text(), QStringLiteral("x中文"));
    drop(QStringLiteral("dropped"));
    // The drop position depends on which character lies at x = 4, so only the presence of the text
    // is checked, not its place.
    EXPECT_TRUE(edit->text().contains(QStringLiteral("dropped"))) << edit->text().toStdString();
}

// In a read-only cell Delete is the edit control's own key, while every Ctrl letter (cut,
// paste, copy, select all, undo) comes as a character and is dropped.
TEST_F(GridWidget, AReadOnlyCellLeavesDeleteToTheEditorAndDropsControlCharacters)
{
    ASSERT_NO_FATAL_FAILURE(OpenReadOnlyEdit());
    CGridEdit* edit = grid->Editor();
    ASSERT_EQ(edit->text(), "r1c0");

    // A marker that differs from the cell's text. It shows up in the editor if paste works, and it
    // is overwritten if cut or copy does.
    QApplication::clipboard()->setText(QStringLiteral("zz"));
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "r1c0") << "paste";
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "r1c0") << "cut";
    EXPECT_EQ(QApplication::clipboard()->text(), "zz");
    // The dropped cut has left everything selected, so a copy that worked would replace "zz" with
    // "r1c0". The same selection would be erased by Backspace.
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "zz") << "copy";
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "r1c0") << "backspace is a character";

    // Setting the position also drops the earlier selection; without it the check after Ctrl+A
    // would see the old one.
    edit->setCursorPosition(0);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(edit->hasSelectedText()) << "select all";
    // The cursor is at 0, so Delete removes the "r" and leaves "1c0". This also gives the undo
    // below something it could take back.
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "1c0");
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "1c0") << "undo";
}

// A disabled grid greys the texts right of the fixed columns; the fixed ones stay black.
TEST_F(GridWidget, ADisabledGridGreysOnlyTheCellsRightOfTheFixedColumns)
{
    Build({50, 60, 60}, 4);
    grid->Fixed().SetCount(1);
    Show(250, 150);
    // The cursor stays out of row 2, since the current cell is not offered for colours and would
    // be missing from the map.
    grid->SetCursor(GridCell{1, 0}, 1, 0);
    std::map<int, QColor> pens; // text colour offered per column of row 2
    owner.handlers[VGN_GETCELLINFO] = [&](GridNotifyInfo& info) {
        if (info.Mask == VGIF_COLORS && info.Row == 2)
            pens[info.Col] = info.Dc->pen().color();
    };
    // The pen is read at the moment the owner is asked, so the map holds the colour the grid
    // itself chose for each column.
    grid->setEnabled(false);
    // The picture is not used; the grab is there to make the grid paint and so ask its questions.
    grid->viewport()->grab();
    ASSERT_EQ(pens.size(), 3u);
    EXPECT_EQ(pens[0], Sys(ui::ColorWindowText));
    EXPECT_EQ(pens[1], Sys(ui::ColorGrayText));
    EXPECT_EQ(pens[2], Sys(ui::ColorGrayText));
    // If the palette had one colour for both, the checks above could not tell greyed text from
    // normal text.
    EXPECT_NE(Sys(ui::ColorWindowText), Sys(ui::ColorGrayText));
}

TEST_F(GridWidget, AnAlwaysOpenEditorDropsTypedTextOnDownAndFollowsTheCursor)
{
    Build({60, 60}, 5);
    grid->SetAllowEdit(1);
    grid->AlwaysEdit = 1;
    Show(200, 150);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(GridCell{1, 1}));
    ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->isVisible(); }));
    EXPECT_EQ(grid->Editor()->text(), "r1c1");
    // Drops what was recorded so far, so the checks below see only what this edit commits.
    owner.committed.clear();
    QTest::keyClicks(grid->Editor(), "xy");
    // The first letter replaces the cell's text instead of being added to it: the result is "xy",
    // not "r1c1xy".
    EXPECT_EQ(grid->Editor()->text(), "xy");
    // With an always open editor Down restores the cell's text and leaves editor and cursor in
    // place, unlike the ordinary edit, which it closes.
    QTest::keyClick(grid->Editor(), Qt::Key_Down);
    EXPECT_TRUE(grid->Editor()->isVisible());
    EXPECT_EQ(grid->Editor()->text(), "r1c1") << "the cell's text again";
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{1, 1}));
    EXPECT_TRUE(owner.committed.empty());

    // Another cell: the text is committed and the editor opens there.
    QTest::keyClicks(grid->Editor(), "z");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(GridCell{0, 3}));
    // Exactly one entry: the click commits the old cell's text once, and opening the editor on the
    // new cell commits nothing.
    EXPECT_EQ(owner.committed, std::vector<std::string>{"z"});
    EXPECT_EQ(grid->GetEditCell(), (GridCell{0, 3}));
    EXPECT_TRUE(grid->Editor()->isVisible());
    EXPECT_EQ(grid->Editor()->text(), "r3c0");
}

TEST_F(GridWidget, ClickBelowTheLastRowCommitsClosesAndDeselects)
{
    Build({60, 60}, 3);
    grid->SetAllowEdit(1);
    Show(200, 200);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(GridCell{1, 1}));
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{1, 1}));
    EXPECT_TRUE(grid->GetCellSelected());
    QTest::keyClick(grid, Qt::Key_Q);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->text() == "q"; }));

    // The three rows end at y = 30 + 3 * 20 = 90, so the click at y = 120 is below them but still
    // inside the 200 pixel client area.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(30, kHeader + 3 * kRowHeight + 30));
    EXPECT_EQ(owner.committed, std::vector<std::string>{"q"});
    EXPECT_FALSE(grid->GetEditing());
    EXPECT_FALSE(grid->Editor()->isVisible());
    // The cursor keeps its cell and only the selected flag is cleared, so position and selection
    // are separate states.
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{1, 1}));
    EXPECT_FALSE(grid->GetCellSelected());
}

TEST_F(GridWidget, PageKeysMoveByTheVisibleRowsAndTheBarPagesByItsStep)
{
    Build({60, 60}, 150);
    Show(200, kHeader + 10 * kRowHeight);
    ASSERT_EQ(grid->GetVisSize().y, 10);
    grid->SetCursor(GridCell{0, 0}, 1, 0);
    QTest::keyClick(grid, Qt::Key_PageDown);
    // A page is one row less than the ten visible ones, so the move goes from 0 to 9.
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{0, 9}));
    QTest::keyClick(grid, Qt::Key_PageUp);
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{0, 0}));
    grid->SetCursor(GridCell{0, 145}, 1, 1);
    QTest::keyClick(grid, Qt::Key_PageDown);
    // 145 + 9 would be 154; the move stops at the last row, 149.
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{0, 149}));

    // Puts the bar back to the top, because the cursor moves above have scrolled the grid.
    grid->VScroll(SB_THUMBPOSITION, 0);
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // The bar's page is its own step of 100 rows and does not depend on the ten visible ones. The
    // second page would reach 200 and stops at 150 - 10 = 140, where the last row is at the
    // bottom.
    EXPECT_EQ(grid->VertScroll().Pos, 100);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 100);
    grid->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(grid->VertScroll().Pos, 140) << "clamped to the last page";
    EXPECT_EQ(grid->GetVisOrigin().Row, 140);
}

TEST_F(GridWidget, ResizingTheWindowRefreshesTheVisibleRowsAndTheBars)
{
    Build({60, 60}, 50);
    Show(200, kHeader + 10 * kRowHeight);
    ASSERT_EQ(grid->GetVisSize().y, 10);
    grid->resize(grid->width(), grid->height() + 5 * kRowHeight);
    ASSERT_TRUE(WaitFor([&] { return grid->viewport()->height() == kHeader + 15 * kRowHeight; }));
    EXPECT_EQ(grid->GetVisSize().y, 15);
    EXPECT_EQ(grid->verticalScrollBar()->pageStep(), 15);
    // The largest position is the one that still fills the view: 50 rows less the 15 visible make
    // 35.
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 50 - 15);
    // Tall enough for every row: the rows end and the free field begins below them.
    grid->resize(grid->width(), grid->height() + 40 * kRowHeight);
    // There is now room for 15 + 40 = 55 rows, but the visible count ends at the 50 that exist.
    // The grid may outgrow its parent window, as a child widget is clipped and not limited in
    // size.
    ASSERT_TRUE(WaitFor([&] { return grid->GetVisSize().y == 50; }));
    EXPECT_EQ(grid->VertScroll().Pos, 0);
}

TEST_F(GridWidget, DoubleClickOnABorderAutoSizesWithinTheMaximum)
{
    owner.text = [](int col, int row) {
        // Only row 2 holds the long text, so a fit that measured just the first row would come out
        // too narrow.
        if (col == 0)
            return row == 2 ? std::string("a rather longer text") : std::string("ab");
        return std::string("this text is far wider than fifty pixels");
    };
    Build({40, 40, 40}, 4);
    grid->Columns()[1].MaxWidth = 50;
    Show(300, 200);
    const QFontMetrics metrics(grid->font());
    const int expected = metrics.horizontalAdvance(QStringLiteral("a rather longer text")) + 6 + 6 + 1;

    // A double click on a section itself changes nothing.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(grid->Columns()[0].GetWidth(), 40);

    // Two pixels inside the right edge of the 40 pixel column is close enough to count as its
    // border; x = 15 above was not.
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(38, 10));
    EXPECT_EQ(grid->Columns()[0].GetWidth(), expected);
    EXPECT_EQ(grid->GetColResizing(), 0);
    // The first column has grown, so the position of the second border must be asked for again.
    const int border = grid->GetColumnRect(1).right - 2;
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(border, 10));
    // The text needs more than 50 pixels, so the column's MaxWidth decides the result and not the
    // fit.
    EXPECT_EQ(grid->Columns()[1].GetWidth(), 50);
}

TEST_F(GridWidget, DraggingABorderResizesOnlyWhenTheMouseMoved)
{
    Build({60, 60}, 4);
    Show(300, 200);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(58, 10));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(58, 10));
    // A press and release at x = 58 must not turn the pointer's position into a new width.
    EXPECT_EQ(grid->Columns()[0].GetWidth(), 60);

    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(58, 10));
    QTest::mouseMove(grid->viewport(), QPoint(70, 10));
    QTest::mouseMove(grid->viewport(), QPoint(88, 10));
    EXPECT_EQ(grid->Columns()[0].GetWidth(), 60) << "without full drag the width follows on release";
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(88, 10));
    // The press was 2 pixels left of the border at 60 and that distance is kept: released at 88,
    // the width becomes 88 + 2 = 90.
    EXPECT_EQ(grid->Columns()[0].GetWidth(), 90);
    EXPECT_EQ(grid->Header().GetSections()[0].GetWidth(), 90);
}

TEST_F(GridWidget, ARaisedSectionClicksOnlyWhenReleasedInside)
{
    Build({60, 60}, 4);
    grid->Header().Flat = 0;
    Show(300, 200);
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_TRUE(grid->IsHeaderPressed(&grid->Header().GetSections()[0]));
    QTest::mouseMove(grid->viewport(), QPoint(20, 100));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 100));
    // The release at y = 100 is below the 30 pixel header. Reading a code that never came creates
    // its entry with 0, so the comparison is valid.
    EXPECT_EQ(owner.counts[VGN_HEADERCLICK], 0);

    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseMove(grid->viewport(), QPoint(20, 100));
    // Leaving the section does not cancel the press; only the place of the release decides, so
    // coming back makes it a click.
    QTest::mouseMove(grid->viewport(), QPoint(25, 12));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(25, 12));
    EXPECT_EQ(owner.counts[VGN_HEADERCLICK], 1);
    // Counts both presses, including the one released outside, while the click itself came only
    // once.
    EXPECT_EQ(owner.counts[VGN_HEADERCLICKING], 2);
}

TEST_F(GridWidget, ACheckBoxOfAnotherRowMovesTheCursorFirst)
{
    Build({60, 60}, 6);
    grid->SetCheckBoxes(1);
    grid->Columns()[1].CheckKind = 1;
    grid->Columns()[1].Changed(0);
    owner.handlers[VGN_GETCHECKSTATE] = [](GridNotifyInfo& info) { info.CheckState = info.Row == 3 ? 1 : 0; };
    // Starts at a value that is no answer of the handler above, so a notification that never came
    // is told apart from state 0.
    int stateReported = -1;
    owner.handlers[VGN_CHECKCLICK] = [&](GridNotifyInfo& info) { stateReported = info.CheckState; };
    Show(300, 200);
    grid->SetCursor(GridCell{0, 0}, 1, 0);
    const GridRect check = grid->GetCheckRect(GridCell{1, 3});
    // A cell without a check box would give an empty rectangle, and the click on its centre would
    // hit something else.
    ASSERT_FALSE(check.IsEmpty());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, ToQRect(check).center());
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{1, 3}));
    ASSERT_EQ(owner.clicks.size(), 1u);
    EXPECT_EQ(owner.clicks[0], (GridCell{1, 3}));
    // Row 3 answers 1 when asked for its state, and the click reports that same value; the grid
    // passes on the state and leaves changing it to the owner.
    EXPECT_EQ(stateReported, 1);
}

TEST_F(GridWidget, PickListRowsAndSizeFollowTheEntries)
{
    Build({60, 80}, 6);
    grid->SetAllowEdit(1);
    grid->Columns()[1].SetEditStyle(2);
    // Captured by reference, so changing it between clicks gives the next opening a list of
    // another length without a new handler. The wide entry has index 5 and therefore appears only
    // in the case with twelve entries.
    int entries = 0;
    owner.handlers[VGN_GETEDITLIST] = [&](GridNotifyInfo& info) {
        info.EditList.clear();
        for (int i = 0; i < entries; ++i)
            info.EditList.push_back(i == 5 ? "an entry much wider than the cell" : "e" + std::to_string(i));
    };
    Show(300, 250);
    grid->SetCursor(GridCell{1, 2}, 1, 0);
    QTest::keyClick(grid, Qt::Key_Z);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->text() == "z"; }));
    CGridEdit* editor = grid->Editor();
    ASSERT_NE(editor->Button(), nullptr);
    const GridRect cell = grid->GetCellRect(GridCell{1, 2});

    struct Case {
        int entries;
        int rows;    // item heights
        int plus;    // extra pixels
        bool wide;   // wider than the cell
    };
    // Twelve entries are cut to 8 rows without extra pixels, three take 3 rows and 6 pixels, and
    // an empty list keeps the height of 1 row and 6 pixels.
    for (const Case c : {Case{12, 8, 0, true}, Case{3, 3, 6, false}, Case{0, 1, 6, false}}) {
        SCOPED_TRACE(c.entries);
        entries = c.entries;
        QTest::mouseClick(editor->Button(), Qt::LeftButton);
        CGridListBox* list = editor->List();
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(editor->DroppedDown);
        EXPECT_TRUE(list->isVisible());
        EXPECT_EQ(list->count(), c.entries);
        const int item = list->ItemHeight();
        EXPECT_EQ(list->height(), c.rows * item + c.plus);
        // An empty list has a fixed width of 100, one with a wide entry takes that entry's width
        // in the editor's font, and otherwise the list is as wide as the cell.
        const int width = c.entries == 0 ? 100
                          : c.wide       ? QFontMetrics(editor->font()).horizontalAdvance("an entry much wider than the cell")
                                         : cell.Width();
        EXPECT_EQ(list->width(), width);
        // The list is aligned with the cell's right edge, so extra width extends to the left. With
        // a right edge at 140, a list 100 wide starts at 39.
        EXPECT_EQ(list->x(), cell.right - width - 1);
        EXPECT_EQ(list->y(), cell.bottom - 1);
        // Accepting from an empty list leaves the text; a second click on the button cancels.
        if (c.entries == 0)
            editor->CloseDropDown(true);
        else
            QTest::mouseClick(editor->Button(), Qt::LeftButton);
        EXPECT_FALSE(editor->DroppedDown);
        EXPECT_FALSE(list->isVisible());
        EXPECT_EQ(editor->text(), "z");
    }

    // Released inside the list: the entry is taken; released outside: the text stays.
    entries = 3;
    QTest::mouseClick(editor->Button(), Qt::LeftButton);
    CGridListBox* list = editor->List();
    const QPoint second = list->visualItemRect(list->item(1)).center();
    // Press and release are sent separately because the place of the release decides, even though
    // the press was on an entry.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(editor->DroppedDown);
    EXPECT_EQ(editor->text(), "z");
    QTest::mouseClick(editor->Button(), Qt::LeftButton);
    // The pointer and the point from the previous opening are used again, so the same list object
    // must come back with the same rows.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, second);
    EXPECT_FALSE(editor->DroppedDown);
    EXPECT_EQ(editor->text(), "e1");
}

TEST_F(GridWidget, TheEllipsisButtonReportsTheCurrentCellOncePerRelease)
{
    Build({60, 80}, 4);
    grid->SetAllowEdit(1);
    grid->Columns()[1].SetEditStyle(1);
    Show(300, 200);
    grid->SetCursor(GridCell{1, 3}, 1, 0);
    QTest::keyClick(grid, Qt::Key_B);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->Button(); }));
    QTest::mouseClick(grid->Editor()->Button(), Qt::LeftButton);
    // The owner puts check box clicks into this list too; the count by code below makes sure that
    // it was the button.
    ASSERT_EQ(owner.clicks.size(), 1u);
    EXPECT_EQ(owner.clicks[0], (GridCell{1, 3}));
    EXPECT_EQ(owner.counts[VGN_EDITBUTTONCLICK], 1);
    EXPECT_TRUE(grid->Editor()->hasFocus()) << "the editor keeps the focus";
}

TEST_F(GridWidget, AHundredThousandRowsAreAskedForOnlyWhereTheyShow)
{
    owner.text = [](int col, int row) { return "row " + std::to_string(row) + " col " + std::to_string(col); };
    Build({80, 80, 80}, 100000);
    Show(300, kHeader + 10 * kRowHeight);
    ASSERT_EQ(grid->Rows().GetCount(), 100000);

    grid->SetCursor(GridCell{0, 0}, 1, 0);
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{2, 99999}));
    // The view scrolls just far enough to show the last row at the bottom: 100000 - 10 = 99990.
    EXPECT_EQ(grid->GetVisOrigin().Row, 99990);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 99990);
    // Forgets the questions asked while scrolling, so the limits below come from the next grab
    // alone.
    owner.ResetAsked();
    grid->viewport()->grab();
    EXPECT_EQ(owner.minRowAsked, 99990);
    EXPECT_EQ(owner.maxRowAsked, 99999);
    // One notification for each visible cell: ten rows of three columns.
    EXPECT_EQ(owner.counts[VGN_DRAWCELL], 10 * 3);

    // Dragging the thumb to the middle paints the rows there, again only those.
    grid->verticalScrollBar()->setSliderDown(true);
    grid->verticalScrollBar()->setSliderPosition(50000);
    grid->verticalScrollBar()->setSliderDown(false);
    EXPECT_EQ(grid->GetVisOrigin().Row, 50000);
    owner.ResetAsked();
    grid->viewport()->grab();
    EXPECT_EQ(owner.minRowAsked, 50000);
    // Ten rows from 50000 on end at 50009; asking for even one row beyond the view would fail
    // here.
    EXPECT_EQ(owner.maxRowAsked, 50009);
}
