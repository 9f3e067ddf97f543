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
#include <QPushButton>
#include <QTimer>
#include <QTest>

#include <memory>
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
