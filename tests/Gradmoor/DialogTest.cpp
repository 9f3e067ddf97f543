/*
 * Drives the dialog that edits the strength and activity levels, and checks the rating data, the
 * rows shown and the messages given. The data is one shared object that the dialog shows when it
 * is built, so a test fills it first and constructs the dialog afterwards. Clicks on a row's
 * button cell only queue a change; the page applies it in OnTimer, which the tests call by hand in
 * place of a running timer. The fixture reloads the default data and sets English texts before
 * each of its tests, so a test may leave either changed. The button cell is also tested alone,
 * through a callback that records its codes.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "ButtonsItem.h"
#include "DialogFixture.h"
#include "DialogGradmoor.h"
#include "support/DialogFit.h"
#include "support/Unpacked.h"

namespace {

// Clicks the left (add) or right (delete) half of a row's button cell.
void Click(CButtonsItem* cell, bool addHalf)
{
    // The cell gets a fixed size before its button rectangle is read. The click then lands two
    // pixels in from the chosen end, clear of the border between the halves.
    cell->resize(200, 24);
    const QRect button = cell->ButtonRect();
    cell->OnClickButton(addHalf ? QPoint(button.left() + 2, button.center().y())
                                : QPoint(button.right() - 2, button.center().y()));
}

} // namespace

// The add half ends where its picture ends: a press on its last column adds, the next
// column deletes.
TEST(AddDeleteButtonsItem, APressActsOnTheHalfItIsDrawnIn)
{
    // Keeps each code in order of arrival: 1 stands for add and 0 for delete. It is declared
    // before the cell that is given its address, so it outlives that cell.
    struct Codes : ICallback {
        int64_t Invoke(int64_t code, int64_t) override
        {
            codes.push_back(code);
            return 0;
        }
        std::vector<int64_t> codes;
    } callback;
    CAddDeleteButtonsItem cell(QStringLiteral("Activity_1"));
    cell.SetCallback(&callback);
    // An even and an odd height, in case the button's size follows the height of the cell.
    for (const int height : {24, 25}) {
        cell.resize(200, height);
        const QRect button = cell.ButtonRect();
        // The division rounds down, so an odd width gives its spare column to delete: with a width
        // of 49, half is 24, offset 23 still adds and offset 24 deletes.
        const int half = button.width() / 2; // the add picture's width
        const struct {
            int x;
            int64_t code;
        } cases[] = {{button.left(), 1}, {button.left() + half - 1, 1}, {button.left() + half, 0}, {button.right(), 0}};
        for (const auto& c : cases) {
            // Emptied before each press, so the comparison also fails if a press sends two codes
            // or none.
            callback.codes.clear();
            cell.OnClickButton(QPoint(c.x, height / 2));
            EXPECT_EQ(callback.codes, std::vector<int64_t>{c.code}) << "height " << height << ", x " << c.x - button.left();
        }
    }
}

TEST_F(GradmoorDialogTest, AStrengthAddAtThreeLevelsDoesNothing)
{
    CDialogGradmoor dlg;
    for (int i = 0; i < 4; ++i)
        dlg.OnAddLevel();
    EXPECT_EQ(RatingData().StrengthLevelCount, 3);
    EXPECT_EQ(dlg.StrengthPage()->RowCount(), 3);
    // The star marks only the page that was changed; the activity tab keeps its plain name.
    EXPECT_EQ(dlg.Tabs()->tabText(0), QStringLiteral("Strength *"));
    EXPECT_EQ(dlg.Tabs()->tabText(1), QStringLiteral("Activity"));
}

TEST_F(GradmoorDialogTest, ANewConditionTakesTheLowestUnusedParameter)
{
    // Parameters 0 and 2 are taken, so the lowest free one is 1, in the gap and not after the end.
    OneRule({{0, 50}, {2, 10}});
    CDialogGradmoor dlg;
    CDialogGradmoorStrength* page = dlg.StrengthPage();
    // Row 0 is the level, row 1 the rule, and rows 2 and 3 its two conditions. The added condition
    // therefore appears as row 4, with a threshold of 0.
    ASSERT_EQ(page->KindOf(1), CDialogGradmoorStrength::kRuleRow);
    Click(page->ButtonCell(1), true);
    page->OnTimer();
    const StrengthRule& rule = RatingData().StrengthLevels[0].Rules[0];
    ASSERT_EQ(rule.ConditionCount, 3);
    EXPECT_EQ(rule.ParameterId[2], 1);
    EXPECT_EQ(tarq_test::Unpacked(rule.Threshold[2]), 0.0);
    ASSERT_EQ(page->RowCount(), 5);
    EXPECT_EQ(page->ParameterCell(4)->currentText(), QStringLiteral("ASL"));
}

TEST_F(GradmoorDialogTest, ChangingTheParameterKindShowsTheValueInTheNewKind)
{
    OneRule({{0, 45.6}});
    CDialogGradmoor dlg;
    CDialogGradmoorStrength* page = dlg.StrengthPage();
    const int row = 2;
    // Duration shows whole numbers, so 45.6 appears as 45, but the stored threshold keeps its
    // fraction for now.
    page->ParameterCell(row)->setCurrentIndex(3); // Duration
    const StrengthRule& rule = RatingData().StrengthLevels[0].Rules[0];
    EXPECT_EQ(rule.ParameterId[0], 3);
    EXPECT_EQ(page->ItemOf(row)->text(1), QStringLiteral("45"));
    EXPECT_DOUBLE_EQ(rule.Threshold[0], 45.6);
    // Changing the kind again takes the value from the text shown, so the 45 on screen replaces
    // 45.6 in the data and the fraction is lost.
    page->ParameterCell(row)->setCurrentIndex(0); // AMP
    EXPECT_EQ(rule.ParameterId[0], 0);
    EXPECT_DOUBLE_EQ(rule.Threshold[0], 45.0);
    EXPECT_EQ(page->ItemOf(row)->text(1).toDouble(), 45.0);
}

TEST_F(GradmoorDialogTest, DeletionsApplyOnTheTimerOncePerRow)
{
    // Two rules with one condition each, told apart by their parameters, 0 and 7, so that the test
    // can see which one survives.
    OneRule({{0, 1}});
    RatingData().StrengthLevels[0].RuleCount = 2;
    StrengthRule& second = RatingData().StrengthLevels[0].Rules[1];
    second.ConditionCount = 1;
    second.ParameterId[0] = 7;
    CDialogGradmoor dlg;
    CDialogGradmoorStrength* page = dlg.StrengthPage();
    // Rows: level, rule 1, its condition, rule 2, its condition.
    ASSERT_EQ(page->RowCount(), 5);
    Click(page->ButtonCell(1), false);
    Click(page->ButtonCell(1), false); // twice before the tick: still one rule
    // Nothing has changed yet, because the clicks wait for the tick.
    EXPECT_EQ(RatingData().StrengthLevels[0].RuleCount, 2);
    page->OnTimer();
    ASSERT_EQ(RatingData().StrengthLevels[0].RuleCount, 1);
    // The second rule has moved into the first slot. Its row is renamed from its new position,
    // which leaves three rows: level, Rule_1 and the RMS condition.
    EXPECT_EQ(RatingData().StrengthLevels[0].Rules[0].ParameterId[0], 7);
    ASSERT_EQ(page->RowCount(), 3);
    EXPECT_EQ(page->ItemOf(1)->text(0), QStringLiteral("Rule_1"));
    EXPECT_EQ(page->ParameterCell(2)->currentText(), QStringLiteral("RMS"));

    // A condition and the level holding it in one tick: the level goes, nothing else moves.
    Click(page->ButtonCell(2), false);
    Click(page->ButtonCell(0), false);
    page->OnTimer();
    EXPECT_EQ(RatingData().StrengthLevelCount, 0);
    EXPECT_EQ(page->RowCount(), 0);
}

TEST_F(GradmoorDialogTest, ActivityRowsBeyondFourAreRefusedWithAMessage)
{
    CDialogGradmoor dlg;
    // OnAddLevel acts on the page in front, so the activity tab has to be chosen first.
    dlg.Tabs()->setCurrentIndex(1);
    for (int i = 0; i < 4; ++i)
        dlg.OnAddLevel();
    EXPECT_EQ(RatingData().Activity.LevelCount, 4);
    dlg.OnAddLevel(); // at the limit: nothing, silently
    // Calling the page directly goes past the dialog's silent stop at four and reaches the page's
    // own refusal, which does give a message.
    dlg.ActivityPage()->AddActivityRow(5);
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, QStringLiteral("The maximum number of activity is 4."));
    EXPECT_TRUE(host.questions()[0].noCaption);
    EXPECT_EQ(host.questions()[0].icon, ui::Icon::Warning);
    EXPECT_EQ(dlg.ActivityPage()->Grid()->topLevelItemCount(), 4);

    Click(dlg.ActivityPage()->ButtonCell(0), false);
    dlg.ActivityPage()->OnTimer();
    EXPECT_EQ(RatingData().Activity.LevelCount, 3);
    // The rows are renumbered after a deletion, so the first one is Activity_1 again although the
    // old first row is gone.
    EXPECT_EQ(dlg.ActivityPage()->Grid()->topLevelItem(0)->text(0), QStringLiteral("Activity_1"));
    EXPECT_EQ(dlg.Tabs()->tabText(1), QStringLiteral("Activity *"));
}

// Only the values are edited in place: names and operation cells stay as they are.
TEST_F(GradmoorDialogTest, OnlyTheValueColumnTakesAnEditor)
{
    RatingData().StrengthLevelCount = 1;
    RatingData().StrengthLevels[0].RuleCount = 1;
    RatingData().StrengthLevels[0].Rules[0] = StrengthRule{1, {0, -1, -1, -1, -1, -1, -1, -1}, 0, {40}};
    RatingData().Activity = ActivityBlock{1, {100, 0, 0, 0}};
    CDialogGradmoor dlg;
    dlg.show();
    QTreeWidget* activity = dlg.ActivityPage()->Grid();
    QTreeWidget* strength = dlg.StrengthPage()->Grid();
    // The strength tree is nested as level, rule, condition, and only a condition holds a value to
    // edit.
    QTreeWidgetItem* condition = strength->topLevelItem(0)->child(0)->child(0);
    const struct {
        QTreeWidget* grid;
        QTreeWidgetItem* item;
        int column;
        bool editor;
    } cases[] = {{activity, activity->topLevelItem(0), 0, false}, {activity, activity->topLevelItem(0), 1, true},
                 {activity, activity->topLevelItem(0), 2, false}, {strength, condition, 1, true},
                 {strength, condition, 2, false}};
    for (const auto& c : cases) {
        c.grid->editItem(c.item, c.column);
        // An open editor is a child of the tree's viewport, so finding none means that the cell
        // refused to be edited.
        QLineEdit* editor = c.grid->viewport()->findChild<QLineEdit*>();
        EXPECT_EQ(editor != nullptr, c.editor) << c.column;
        if (editor != nullptr) {
            QTest::keyClick(editor, Qt::Key_Escape);
            // Escape closes the editor without storing its text, but Qt deletes the widget only
            // later. Without this flush the next search in the same tree could find the old editor
            // and report one for a cell that has none.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    EXPECT_EQ(activity->topLevelItem(0)->text(0), QStringLiteral("Activity_1"));
}

// OK runs the strength check, the activity check and the statistics time, in that order;
// a refusal keeps the dialog open with the message.
TEST_F(GradmoorDialogTest, OkChecksGiveTheirMessages)
{
    struct Case {
        std::vector<std::pair<int, double>> conditions;
        std::vector<int> activity;
        const char* time;
        const char* message; // nullptr: accepted
    };
    // The repeated parameter 7 has another condition between its two uses, so comparing neighbours
    // would not find it. Equal activity values fail as well as a value of 0. For the time, 0 and
    // 864001 are refused while 864000 is accepted, which makes that the upper limit.
    const Case cases[] = {
        {{{7, 1}, {0, 2}, {7, 3}}, {}, "20", "Repeated: Strengths_1/Rule_1/RMS"},
        {{}, {100, 100}, "20", "Activity must be increasing and greater than 0."},
        {{}, {0}, "20", "Activity must be increasing and greater than 0."},
        {{}, {100, 200}, "0", "Rating statistics time error."},
        {{}, {}, "864001", "Rating statistics time error."},
        {{}, {}, "abc", "Rating statistics time error."},
        // Read as a signed whole number: any other text reads 0.
        {{}, {}, "1e3", "Rating statistics time error."},
        {{}, {}, "20.5", "Rating statistics time error."},
        {{}, {}, "30s", "Rating statistics time error."},
        {{{0, 1}, {7, 2}}, {100, 200}, "864000", nullptr},
    };
    for (const Case& c : cases) {
        // The rating data outlives each dialog, so every case starts again from the defaults.
        LoadDefaultRatingData(RatingData());
        if (!c.conditions.empty()) {
            // Makes one level with an empty rule. The conditions are added by hand because OneRule
            // takes an initializer list, which cannot be made from the case's vector.
            OneRule({});
            StrengthRule& rule = RatingData().StrengthLevels[0].Rules[0];
            for (const auto& [id, threshold] : c.conditions) {
                rule.ParameterId[rule.ConditionCount] = id;
                // The count is raised only here, after the line above has used it as the index for
                // the same condition.
                rule.Threshold[rule.ConditionCount++] = threshold;
            }
        }
        RatingData().Activity.LevelCount = static_cast<int32_t>(c.activity.size());
        for (size_t i = 0; i < c.activity.size(); ++i)
            RatingData().Activity.Threshold[i] = c.activity[i];
        CDialogGradmoor dlg;
        dlg.setItemText(CDialogGradmoor::IdStatisticsTime, QString::fromUtf8(c.time));
        // The host keeps the messages of all earlier cases, so each case counts from this point.
        const size_t asked = host.questions().size();
        dlg.accept();
        if (c.message == nullptr) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.time;
            EXPECT_EQ(host.questions().size(), asked);
            // The accepted time is written back to the rating data as a number of seconds.
            EXPECT_EQ(RatingData().StatisticsTime, 864000u);
        } else {
            EXPECT_NE(dlg.result(), QDialog::Accepted) << c.message;
            ASSERT_EQ(host.questions().size(), asked + 1) << c.message;
            EXPECT_EQ(host.questions().back().text, QString::fromUtf8(c.message));
            // The activity check's box has an empty title bar.
            if (QString::fromUtf8(c.message).startsWith(QStringLiteral("Activity"))) {
                EXPECT_TRUE(host.questions().back().noCaption) << c.message;
            }
        }
    }
}

TEST_F(GradmoorDialogTest, ChineseTextsFollowTheLanguageIndex)
{
    // Chosen before the dialog is built, so that its title, rows and buttons come up in Chinese
    // from the start.
    SetGradmoorLanguage(1);
    OneRule({{3, 5}});
    CDialogGradmoor dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("系统评级 - 强度/活度设置"));
    EXPECT_EQ(dlg.StrengthPage()->ItemOf(0)->text(0), QStringLiteral("强度_1"));
    EXPECT_EQ(dlg.StrengthPage()->ParameterCell(2)->currentText(), QStringLiteral("持续时间"));
    EXPECT_EQ(dlg.itemText(CDialogGradmoor::IdAdd), QStringLiteral("添加强度"));
}

// Both pages' trees show their captions whole, in both languages.
TEST_F(GradmoorDialogTest, TheTreesShowTheirCaptionsWhole)
{
    OneRule({{0, 45.6}});
    for (int language : {0, 1}) {
        SetGradmoorLanguage(language);
        CDialogGradmoor dlg;
        dlg.show();
        for (int tab = 0; tab < dlg.Tabs()->count(); ++tab) {
            dlg.Tabs()->setCurrentIndex(tab);
            // The trees of both pages are children of the dialog. The test for visibility keeps
            // the one on the chosen tab.
            for (QTreeWidget* tree : dlg.findChildren<QTreeWidget*>())
                if (tree->isVisibleTo(&dlg))
                    tarq_test::ExpectColumnsWhole(*tree, *tree->header(),
                                                  "language " + std::to_string(language) + ", tab " + std::to_string(tab));
        }
    }
}
