// The rating settings grids under real key and mouse input (xdotool under Xvfb): a value is
// typed into its cell as a user does and confirmed with Enter.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "DialogFixture.h"
#include "DialogGradmoor.h"
#include "UiKit/Dialog.h"
#include "support/MessageBoxClicker.h"
#include "support/RefusedText.h"
#include "support/XInput.h"
#include "support/Unpacked.h"
// After the Qt headers.
#include "support/WindowManagerClose.h"

namespace {

// Level 1, rule 1 with AMP 45.6 and Duration 300; one activity level at 100.
class GradmoorInput : public GradmoorDialogTest {
protected:
    void SetUp() override
    {
        GradmoorDialogTest::SetUp();
        OneRule({{0, 45.6}, {3, 300}});
        RatingData().Activity = ActivityBlock{1, {100, 0, 0, 0}};
        dlg = std::make_unique<CDialogGradmoor>();
        dlg->move(40, 40);
        dlg->resize(760, 480);
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }

    // Double-clicks the value cell of an item and types the text over it; returns the editor.
    QLineEdit* typeOver(QTreeWidget* grid, QTreeWidgetItem* item, const QString& text)
    {
        const QPoint cell(grid->columnViewportPosition(1) + 20, grid->visualItemRect(item).center().y());
        tarq_test::Xdo(tarq_test::MoveTo(grid->viewport(), cell) << QStringLiteral("click") << QStringLiteral("--repeat")
                                                                  << QStringLiteral("2") << QStringLiteral("1"));
        QLineEdit* editor = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (editor = grid->viewport()->findChild<QLineEdit*>()) != nullptr && editor->hasFocus(); }, 20000))
            return nullptr;
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tarq_test::TypeKeys(text);
        if (!QTest::qWaitFor([&] { return editor->text() == text; }, 20000))
            return nullptr;
        return editor;
    }

    // Double-clicks the value cell of an item, types the text over it and presses Enter;
    // returns once the editor is gone.
    void type(QTreeWidget* grid, QTreeWidgetItem* item, const QString& text)
    {
        const QPoint cell(grid->columnViewportPosition(1) + 20, grid->visualItemRect(item).center().y());
        tarq_test::Xdo(tarq_test::MoveTo(grid->viewport(), cell) << QStringLiteral("click") << QStringLiteral("--repeat")
                                                                  << QStringLiteral("2") << QStringLiteral("1"));
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (editor = grid->viewport()->findChild<QLineEdit*>()) != nullptr && editor->hasFocus(); }, 20000));
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tarq_test::TypeKeys(text);
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("Return")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return grid->viewport()->findChildren<QLineEdit*>().isEmpty(); }, 20000));
    }

    std::unique_ptr<CDialogGradmoor> dlg;
};

} // namespace

// Text that is no number, or no whole number in a whole-number cell, is refused with the
// usual message: the cell shows and the rule keeps the value it had. Numbers are taken.
TEST_F(GradmoorInput, ValueCellsTakeOnlyNumbersOfTheirKind)
{
    const QString notNumber = tarq_test::NotANumber();
    const QString notInteger = tarq_test::NotAnInteger();
    CDialogGradmoorStrength* page = dlg->StrengthPage();
    const StrengthRule& rule = RatingData().StrengthLevels[0].Rules[0];
    const struct {
        int row; // 2 AMP, 3 Duration
        const char* typed;
        QString said; // empty: taken
        double stored;
        const char* shown;
    } cases[] = {
        {2, "abc", notNumber, 45.6, "45.600000"},   {2, "45,6", notNumber, 45.6, "45.600000"},
        {2, "1e3", {}, 1000, "1e3"},                {3, "150.9", notInteger, 300, "300"},
        {3, "1e3", notInteger, 300, "300"},         {3, "150", {}, 150, "150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t asked = host.questions().size();
        ASSERT_NO_FATAL_FAILURE(type(page->Grid(), page->ItemOf(c.row), QString::fromUtf8(c.typed)));
        if (c.said.isEmpty()) {
            EXPECT_EQ(host.questions().size(), asked);
        } else {
            ASSERT_EQ(host.questions().size(), asked + 1);
            EXPECT_EQ(host.questions().back().text, c.said);
        }
        EXPECT_EQ(tarq_test::Unpacked(rule.Threshold[c.row - 2]), c.stored);
        EXPECT_EQ(page->ItemOf(c.row)->text(1), QString::fromUtf8(c.shown));
    }

    dlg->Tabs()->setCurrentIndex(1);
    QTreeWidget* activity = dlg->ActivityPage()->Grid();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activity->isVisible(); }, 20000));
    for (const char* typed : {"abc", "150.9"}) {
        SCOPED_TRACE(typed);
        const size_t asked = host.questions().size();
        ASSERT_NO_FATAL_FAILURE(type(activity, activity->topLevelItem(0), QString::fromUtf8(typed)));
        ASSERT_EQ(host.questions().size(), asked + 1);
        EXPECT_EQ(host.questions().back().text, notInteger);
        EXPECT_EQ(RatingData().Activity.Threshold[0], 100);
        EXPECT_EQ(activity->topLevelItem(0)->text(1), QStringLiteral("100"));
    }
    ASSERT_NO_FATAL_FAILURE(type(activity, activity->topLevelItem(0), QStringLiteral("250")));
    EXPECT_EQ(RatingData().Activity.Threshold[0], 250);
}

// Cancel and the window's close button leave the dialog without checks, whatever a value cell
// holds: no warning, and the rule keeps its value.
TEST_F(GradmoorInput, CancelAndTheCloseButtonLeaveWithoutChecks)
{
    ui::ForwardingHost realBoxes;
    ui::ScopedHost scopedBoxes{realBoxes};
    const StrengthRule& rule = RatingData().StrengthLevels[0].Rules[0];
    for (const bool closeButton : {false, true}) {
        SCOPED_TRACE(closeButton ? "close button" : "Cancel");
        if (!dlg->isVisible()) {
            dlg->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
            dlg->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        }
        tarq_test::MessageBoxClicker boxes;
        CDialogGradmoorStrength* page = dlg->StrengthPage();
        ASSERT_NE(typeOver(page->Grid(), page->ItemOf(2), QStringLiteral("abc")), nullptr);
        if (closeButton) {
            ASSERT_TRUE(tarq_test::SendWindowManagerClose(dlg->winId()));
        } else {
            QWidget* cancel = ui::findControl(dlg.get(), 2);
            ASSERT_NE(cancel, nullptr);
            tarq_test::ClickAt(cancel, cancel->rect().center());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 20000));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(dlg->result(), QDialog::Rejected);
        EXPECT_EQ(boxes.Count(), 0);
        EXPECT_EQ(tarq_test::Unpacked(rule.Threshold[0]), 45.6);
    }
}

// A refused value and a click on OK: one warning, the dialog stays, and OK, whose press gave
// way to the warning, is not left drawn pressed.
TEST_F(GradmoorInput, ARefusedValueLeavesOkUnpressed)
{
    ui::ForwardingHost realBoxes;
    ui::ScopedHost scopedBoxes{realBoxes};
    tarq_test::MessageBoxClicker boxes;
    CDialogGradmoorStrength* page = dlg->StrengthPage();
    ASSERT_NE(typeOver(page->Grid(), page->ItemOf(2), QStringLiteral("abc")), nullptr);
    auto* ok = qobject_cast<QAbstractButton*>(ui::findControl(dlg.get(), 1));
    ASSERT_NE(ok, nullptr);
    tarq_test::ClickAt(ok, ok->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() >= 1; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!dlg->isActiveWindow())
            dlg->activateWindow();
        return QApplication::activeModalWidget() == nullptr && dlg->isActiveWindow();
    }, 20000));
    // Whatever else the click was to bring has arrived with the next key.
    auto* time = qobject_cast<QLineEdit*>(ui::findControl(dlg.get(), 1009));
    ASSERT_NE(time, nullptr);
    time->setFocus();
    tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("End")});
    tarq_test::TypeKeys(QStringLiteral("7"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return time->text().endsWith(QLatin1Char('7')); }, 20000));
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(ok->isDown());
    EXPECT_EQ(tarq_test::Unpacked(RatingData().StrengthLevels[0].Rules[0].Threshold[0]), 45.6);
}
