// Real key and mouse input under Xvfb (xdotool), sent while the program is busy so that it
// reaches the program in one batch, as fast typing and clicking do: what is typed into a cell
// is committed before the click that follows, in the order typed, and text that is not typed
// (the middle button's paste) meets the rule of typed characters.
#include "GridWidgetSupport.h"

#include "SmallControls/NumEdit.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct AppEnvironment : ::testing::Environment {
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "Controls_grid_input_xvfb";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    std::unique_ptr<QApplication> app;
};

[[maybe_unused]] ::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// A dialog with an editable grid (two columns of five rows, row 1 read-only), a number edit and
// OK, shown and active with the focus in the grid on cell (1, 0).
class GridInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog.setGeometry(100, 100, 420, 300);
        grid = new CVirtualGridWidget(GridMetrics{16, false}, &dialog);
        grid->setGeometry(10, 10, 260, 200);
        grid->SetOwner(&owner, 1001);
        owner.text = [this](int col, int row) {
            const auto it = stored.find({col, row});
            return it != stored.end() ? it->second : "r" + std::to_string(row) + "c" + std::to_string(col);
        };
        owner.handlers[VGN_SETEDITTEXT] = [this](GridNotifyInfo& info) { stored[{info.Col, info.Row}] = info.Text; };
        owner.handlers[VGN_GETREADONLY] = [](GridNotifyInfo& info) { info.ReadOnly = info.Row == 1; };
        grid->AddColumn("A", 100, 0);
        grid->AddColumn("B", 100, 0);
        grid->Header().SyncSectionsToColumns();
        grid->Rows().SetCount(5);
        grid->SetAllowEdit(1);
        number = new CNumEdit(&dialog);
        number->setGeometry(290, 10, 110, 24);
        ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setGeometry(290, 250, 110, 30);
        QObject::connect(ok, &QPushButton::clicked, &dialog, [this] {
            // What the dialog would store at OK.
            atOk = stored[{1, 0}];
            dialog.accept();
        });
        ASSERT_NO_FATAL_FAILURE(ShowWithGridFocus(dialog, *grid));
        grid->SetCursor(GridCell{1, 0}, 1, 0);
    }

    QPoint CellCentre(GridCell cell) const { return ToQRect(grid->GetCellRect(cell)).center(); }

    QDialog dialog;
    FormulaOwner owner;
    std::map<std::pair<int, int>, std::string> stored;
    CVirtualGridWidget* grid = nullptr;
    CNumEdit* number = nullptr;
    QPushButton* ok = nullptr;
    std::string atOk = "(not pressed)";
};

// A real pop-up menu at the pointer, as the owners of a header click and of the right button
// open one; it is dismissed by real keys. What the owner would act on is what it finds stored
// when the menu returns.
std::string StoredWhenTheMenuReturns(std::map<std::pair<int, int>, std::string>& stored)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Set Current Column"));
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [&menu] {
        QTimer::singleShot(0, &menu, [&menu] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
            tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
        });
    });
    menu.exec(QCursor::pos());
    return stored[{1, 0}];
}

} // namespace

// Typing a value and clicking OK at once: OK finds the typed value stored, in the order typed.
TEST_F(GridInput, TypedTextIsCommittedInOrderBeforeTheClickThatFollows)
{
    tarq_test::TypeKeys(QStringLiteral("1234"));
    tarq_test::ClickAt(ok, ok->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000));
    EXPECT_EQ(atOk, "1234");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A click elsewhere in the window commits as well, before the clicked control acts.
TEST_F(GridInput, AClickOnAnotherControlCommitsFirst)
{
    tarq_test::TypeKeys(QStringLiteral("987"));
    tarq_test::ClickAt(number, number->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return number->hasFocus(); }, 20000));
    EXPECT_EQ(stored[std::make_pair(1, 0)], "987");
    EXPECT_FALSE(grid->GetEditing());
}

// A click that opens the owner's menu (a header section, the right button on any cell) takes the
// typed text first: the menu's command finds it stored.
TEST_F(GridInput, TypedTextIsCommittedBeforeAClickOpensAMenu)
{
    struct Case {
        const char* name;
        int code;
        bool header;
        int button;
    };
    for (const Case& c : {Case{"header section", VGN_HEADERCLICK, true, 1}, Case{"right button", VGN_RBUTTONDOWN, false, 3}}) {
        SCOPED_TRACE(c.name);
        stored.clear();
        std::string atMenu = "(no menu)";
        owner.handlers[c.code] = [&](GridNotifyInfo&) { atMenu = StoredWhenTheMenuReturns(stored); };
        grid->SetCursor(GridCell{1, 0}, 1, 0);
        grid->setFocus();
        ASSERT_TRUE(WaitFor([&] { return grid->hasFocus() && !grid->GetEditing(); }));
        tarq_test::TypeKeys(QStringLiteral("555"));
        const QRect header = ToQRect(grid->GetHeaderRect());
        const QPoint where = c.header ? QPoint(ToQRect(grid->GetColumnRect(1)).center().x(), header.center().y())
                                      : CellCentre(GridCell{0, 3});
        tarq_test::ClickAt(grid->viewport(), where, c.button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return atMenu != "(no menu)"; }, 20000));
        EXPECT_EQ(atMenu, "555");
        EXPECT_EQ(stored[std::make_pair(1, 0)], "555");
        EXPECT_FALSE(grid->GetEditing());
        owner.handlers.erase(c.code);
    }
}

// An owner that refuses a text warns in a real message box, dismissed by a real key. One Enter
// or one click on another cell is one input: one warning, and the editor stays on its cell
// with the refused text.
TEST_F(GridInput, ARefusedTextWarnsOnceAndKeepsTheEditorOnItsCell)
{
    int warnings = 0;
    owner.handlers[VGN_SETEDITTEXT] = [&](GridNotifyInfo& info) {
        if (info.Text != "bad") {
            stored[{info.Col, info.Row}] = info.Text;
            return;
        }
        ++warnings;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Grid"), QStringLiteral("Out of range"), QMessageBox::Ok, &dialog);
        QTimer::singleShot(0, &box, [&box] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            box.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
            tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Return")});
        });
        // Never left open by a key that went elsewhere.
        QTimer::singleShot(15000, &box, [&box] { box.reject(); });
        box.exec();
        throw std::runtime_error("refused");
    };
    const QStringList enter{QStringLiteral("key"), QStringLiteral("Return")};
    const QStringList clickOther = tarq_test::MoveTo(grid->viewport(), CellCentre(GridCell{0, 3}))
                                   << QStringLiteral("click") << QStringLiteral("1");
    for (const QStringList& input : {enter, clickOther}) {
        SCOPED_TRACE(input.join(' ').toStdString());
        warnings = 0;
        tarq_test::TypeKeys(QStringLiteral("bad"));
        tarq_test::Xdo(input);
        ASSERT_TRUE(QTest::qWaitFor([&] { return warnings > 0 && QApplication::activeModalWidget() == nullptr; }, 20000));
        // Without a window manager the dialog is not made active again by itself, and the X focus
        // may still fall back from the closing box after a first request.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            if (!dialog.isActiveWindow())
                dialog.activateWindow();
            return dialog.isActiveWindow();
        }, 20000));
        EXPECT_TRUE(grid->Editor()->hasFocus());
        // Whatever else the input was to bring has arrived with the next key.
        tarq_test::TypeKeys(QStringLiteral("!"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->Editor()->text() == QStringLiteral("bad!"); }, 20000));
        EXPECT_EQ(warnings, 1);
        EXPECT_TRUE(grid->GetEditing());
        EXPECT_EQ(grid->GetEditCell(), (GridCell{1, 0}));
        EXPECT_EQ(grid->GetCursorCellPos(), (GridCell{1, 0}));
        EXPECT_EQ(stored.count(std::make_pair(1, 0)), 0u);
        // Put right, the text goes through.
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace"),
                        QStringLiteral("BackSpace"), QStringLiteral("BackSpace")});
        tarq_test::TypeKeys(QStringLiteral("ok"));
        tarq_test::Xdo(enter);
        ASSERT_TRUE(QTest::qWaitFor([&] { return stored.count(std::make_pair(1, 0)) == 1; }, 20000));
        EXPECT_EQ(stored[std::make_pair(1, 0)], "ok");
        EXPECT_EQ(warnings, 1);
        stored.clear();
        grid->SetCursor(GridCell{1, 0}, 1, 0);
        grid->setFocus();
        ASSERT_TRUE(WaitFor([&] { return grid->hasFocus(); }));
    }
}

// A real click on a list cell's button opens the pick list on the entry the cell holds.
TEST_F(GridInput, ThePickListOpensOnTheEntryTheCellHolds)
{
    grid->Columns()[1].SetEditStyle(2);
    owner.handlers[VGN_GETEDITLIST] = [](GridNotifyInfo& info) {
        info.EditList.clear();
        for (int i = 0; i < 12; ++i)
            info.EditList.push_back("e" + std::to_string(i));
    };
    for (const char* held : {"e1", "e10"}) {
        SCOPED_TRACE(held);
        grid->CancelEdit();
        stored[{1, 0}] = held;
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(GridCell{1, 0}));
        ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->Button() && grid->Editor()->hasFocus(); }));
        CGridEdit* editor = grid->Editor();
        tarq_test::ClickAt(editor->Button(), editor->Button()->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->DroppedDown && editor->List()->isVisible(); }, 20000));
        CGridListBox* list = editor->List();
        const int row = std::stoi(std::string(held + 1));
        EXPECT_EQ(list->currentRow(), row);
        ASSERT_EQ(list->selectedItems().size(), 1);
        EXPECT_EQ(list->selectedItems()[0]->text(), QString::fromLatin1(held));
        EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->item(row))));
        tarq_test::ClickAt(editor->Button(), editor->Button()->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !editor->DroppedDown; }, 20000));
    }
}

// The middle button's paste brings only what typing would: nothing into a read-only cell, and
// only the characters of a number into the number edit.
TEST_F(GridInput, TheMiddleButtonPastesOnlyWhatTypingWould)
{
    ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection());
    QGuiApplication::clipboard()->setText(QStringLiteral("a1b2中.5x"), QClipboard::Selection);

    // A key on the read-only cell opens the editor there, keeping the cell's text.
    grid->SetCursor(GridCell{0, 1}, 1, 0);
    QTest::keyClick(grid, Qt::Key_Z);
    ASSERT_TRUE(WaitFor([&] { return grid->Editor() && grid->Editor()->hasFocus(); }));
    ASSERT_EQ(grid->Editor()->text(), QStringLiteral("r1c0"));
    number->clear();
    // Both pastes in one batch: once the second has arrived, the first has been handled.
    tarq_test::Xdo(tarq_test::MoveTo(grid->viewport(), CellCentre(GridCell{0, 1}))
                   << QStringLiteral("click") << QStringLiteral("2") << tarq_test::MoveTo(number, number->rect().center())
                   << QStringLiteral("click") << QStringLiteral("2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !number->text().isEmpty(); }, 20000));
    EXPECT_EQ(number->text(), QStringLiteral("12.5"));
    EXPECT_EQ(grid->Editor()->text(), QStringLiteral("r1c0"));
    EXPECT_EQ(stored.count(std::make_pair(0, 1)), 0u);
}
