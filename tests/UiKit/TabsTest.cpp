#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "KEMCommon/Language.h"
#include "UiKit/Host.h"
#include "UiKit/RibbonStyle.h"
#include "UiKit/ViewGroupTabs.h"
#include "support/TextPixels.h"

namespace {

// A page that hears its close request, as a group's splitter does, and counts the page
// keys that reach it (QTest also presses Ctrl itself).
class Page : public QLineEdit {
public:
    int closes = 0;
    int keys = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        QLineEdit::closeEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)
            ++keys;
        QLineEdit::keyPressEvent(event);
    }
};

class TabsFixture : public ::testing::Test {
protected:
    TabsFixture()
    {
        for (int i = 0; i < 3; ++i) {
            pages[i] = new Page;
            tabs.addTab(pages[i], QStringLiteral("Group %1").arg(i));
        }
        tabs.enableActiveTabCloseButton(true);
        tabs.enableInPlaceEdit(true);
        tabs.resize(600, 400);
        tabs.show();
        tabs.setActiveTab(0);
    }

    void ctrlKey(QWidget* target, Qt::Key key)
    {
        QTest::keyClick(target, key, Qt::ControlModifier);
    }

    ui::ViewGroupTabs tabs;
    Page* pages[3] = {};
};

} // namespace

TEST_F(TabsFixture, CloseAsksFirstAndClosesOnlyOnYes)
{
    const int saved = g_LanguageIndex;
    g_LanguageIndex = 1;
    ui::ScriptedHost script;
    ui::ScopedHost installed(script);
    tabs.setActiveTab(2);
    QToolButton* close = tabs.closeButton();
    ASSERT_TRUE(close->isVisible());
    EXPECT_EQ(tabs.tabBar()->tabButton(2, QTabBar::RightSide), close);
    EXPECT_EQ(tabs.tabBar()->tabButton(0, QTabBar::RightSide), nullptr);

    // The question comes at the press, before any release.
    script.answerMessage(ui::IdNo);
    QTest::mousePress(close, Qt::LeftButton);
    ASSERT_EQ(script.questions().size(), 1u);
    const ui::ScriptedHost::Question& question = script.questions().front();
    EXPECT_EQ(question.text, QStringLiteral("Are you sure to close this tab?"));
    EXPECT_EQ(question.caption, QStringLiteral("Close"));
    EXPECT_EQ(question.buttons, ui::Buttons::YesNo);
    // No: the tab and its view stay as they were.
    EXPECT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.activeTab(), 2);
    EXPECT_EQ(pages[2]->closes, 0);
    // Its release asks nothing more.
    QTest::mouseRelease(close, Qt::LeftButton);
    EXPECT_EQ(script.questions().size(), 1u);

    // The double-click half of a double click asks nothing more.
    const QPointF centre(close->rect().center());
    QMouseEvent twice(QEvent::MouseButtonDblClick, centre, close->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(close, &twice);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, close->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(close, &release);
    EXPECT_EQ(script.questions().size(), 1u);

    script.answerMessage(ui::IdYes);
    g_LanguageIndex = 0;
    QTest::mousePress(close, Qt::LeftButton);
    EXPECT_EQ(script.questions().back().text, QStringLiteral("确认关闭该标签页？"));
    // Yes: the first tab is shown and the page that was active is asked to close.
    EXPECT_EQ(tabs.activeTab(), 0);
    EXPECT_EQ(pages[2]->closes, 1);
    EXPECT_EQ(pages[0]->closes, 0);
    EXPECT_EQ(script.unanswered(), 0);
    g_LanguageIndex = saved;
}

TEST_F(TabsFixture, CtrlPageKeysCycleTheVisibleTabsFromInsideAPage)
{
    tabs.setTabVisible(1, false);
    ctrlKey(pages[0], Qt::Key_PageDown);
    EXPECT_EQ(tabs.activeTab(), 2);
    // From the last visible tab to the first.
    ctrlKey(pages[2], Qt::Key_PageDown);
    EXPECT_EQ(tabs.activeTab(), 0);
    ctrlKey(pages[0], Qt::Key_PageUp);
    EXPECT_EQ(tabs.activeTab(), 2);
    // The tab control takes the keys; the page never sees them.
    EXPECT_EQ(pages[0]->keys + pages[2]->keys, 0);
    // Without Ctrl the page gets the key.
    QTest::keyClick(pages[2], Qt::Key_PageDown);
    EXPECT_EQ(tabs.activeTab(), 2);
    EXPECT_EQ(pages[2]->keys, 1);

    // With no other visible tab the key is still taken.
    tabs.setTabVisible(0, false);
    ctrlKey(pages[2], Qt::Key_PageUp);
    EXPECT_EQ(tabs.activeTab(), 2);
    EXPECT_EQ(pages[2]->keys, 1);
    EXPECT_EQ(tabs.nextVisibleTab(true), 2);

    // Keys to widgets outside the control are none of its business.
    QLineEdit outside;
    outside.show();
    ctrlKey(&outside, Qt::Key_PageDown);
    EXPECT_EQ(tabs.activeTab(), 2);
}

TEST_F(TabsFixture, TabIdsSurviveDetachAndInsert)
{
    EXPECT_EQ(tabs.tabId(0), 1);
    EXPECT_EQ(tabs.tabId(2), 3);
    QWidget* detached = tabs.detachTab(1);
    ASSERT_EQ(detached, pages[1]);
    EXPECT_EQ(detached->parent(), nullptr);
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.indexOfId(3), 1);
    EXPECT_EQ(tabs.indexOfId(2), -1);

    EXPECT_EQ(tabs.insertTab(1, detached, QStringLiteral("Group 1")), 1);
    EXPECT_EQ(tabs.activeTab(), 1);
    EXPECT_EQ(tabs.tabId(1), 4);
    EXPECT_EQ(tabs.page(1), pages[1]);
    EXPECT_EQ(tabs.indexOf(pages[2]), 2);
    EXPECT_EQ(tabs.tabBar()->tabButton(1, QTabBar::RightSide), tabs.closeButton());

    EXPECT_TRUE(tabs.removeTab(0));
    EXPECT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.detachTab(5), nullptr);
    EXPECT_EQ(tabs.insertTab(0, nullptr, QStringLiteral("x")), -1);
}

TEST_F(TabsFixture, LabelsAreRenamedInPlace)
{
    std::vector<std::pair<int, QString>> asked;
    bool accept = false;
    tabs.setRenameHandler([&](int index, const QString& label) {
        asked.emplace_back(index, label);
        return accept;
    });
    QTest::mouseDClick(tabs.tabBar(), Qt::LeftButton, Qt::NoModifier, tabs.tabBar()->tabRect(1).center());
    ASSERT_EQ(tabs.editedTab(), 1);
    QLineEdit* edit = tabs.renameEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("Group 1"));

    // Refused: the edit stays open and the label is unchanged.
    edit->setText(QStringLiteral("Waves"));
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), std::make_pair(1, QStringLiteral("Waves")));
    EXPECT_EQ(tabs.editedTab(), 1);
    EXPECT_EQ(tabs.tabLabel(1), QStringLiteral("Group 1"));
    // An empty label is refused without asking.
    edit->setText(QString());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(asked.size(), 1u);

    accept = true;
    edit->setText(QStringLiteral("Waves"));
    QTest::keyClick(edit, Qt::Key_Enter);
    EXPECT_EQ(tabs.editedTab(), -1);
    EXPECT_EQ(tabs.tabLabel(1), QStringLiteral("Waves"));

    // Escape leaves the label as it was.
    ASSERT_TRUE(tabs.startRename(0));
    tabs.renameEdit()->setText(QStringLiteral("Other"));
    QTest::keyClick(tabs.renameEdit(), Qt::Key_Escape);
    EXPECT_EQ(tabs.editedTab(), -1);
    EXPECT_EQ(tabs.tabLabel(0), QStringLiteral("Group 0"));

    // A press elsewhere in the control takes the label as Enter does.
    ASSERT_TRUE(tabs.startRename(2));
    tabs.renameEdit()->setText(QStringLiteral("Location"));
    QTest::mousePress(pages[tabs.activeTab()], Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(tabs.editedTab(), -1);
    EXPECT_EQ(tabs.tabLabel(2), QStringLiteral("Location"));
}

namespace {

// The control where the frame puts it: on the dark workspace that shows where no tab covers it.
class TabsOnWorkspace : public ::testing::Test {
protected:
    TabsOnWorkspace()
    {
        workspace.setBackgroundRole(QPalette::Dark);
        workspace.setAutoFillBackground(true);
        tabs = new ui::ViewGroupTabs(&workspace);
        for (const char* name : {"New view group", "新视图组", "A"})
            tabs->addTab(new QWidget, QString::fromUtf8(name));
        tabs->enableActiveTabCloseButton(true);
        tabs->resize(900, 300);
        workspace.resize(900, 300);
        workspace.show();
    }

    // The name's ink in a tab, left of the close box where the tab has it.
    tarq_test::Ink nameInk(int index) const
    {
        const QImage shot = tabs->tabBar()->grab().toImage();
        QRect area = tabs->tabBar()->tabRect(index).adjusted(3, 3, -3, -3);
        if (index == tabs->activeTab())
            area.setRight(tabs->closeButton()->geometry().left() - 1);
        return tarq_test::ReadInk(shot, area);
    }

    QWidget workspace;
    ui::ViewGroupTabs* tabs = nullptr;
};

} // namespace

TEST_F(TabsOnWorkspace, NamesStandOutOfTheirTabsInEveryVisualStyle)
{
    const int styles[] = {ui::kStylePlain, ui::kStyleOfficeXP, ui::kStyleWindowsXP, ui::kStyleOffice2003,
                          ui::kStyleVS2005, ui::kStyleVS2008, ui::kStyleOffice2007Blue, ui::kStyleOffice2007Black,
                          ui::kStyleOffice2007Silver, ui::kStyleOffice2007Aqua, ui::kStyleWindows7};
    for (const int style : styles) {
        workspace.setPalette(ui::paletteOf(ui::visualStyle(style)));
        for (int active = 0; active < tabs->count(); ++active) {
            tabs->setActiveTab(active);
            for (int i = 0; i < tabs->count(); ++i) {
                const tarq_test::Ink ink = nameInk(i);
                EXPECT_GE(ink.Contrast, 4.5) << "style " << style << (i == active ? " selected " : " ") << "tab " << i
                                             << ": " << ink.Text.name().toStdString() << " on "
                                             << ink.Face.name().toStdString();
            }
        }
    }
}

// A narrow active tab shows its name whole, clear of the close box and in the tab's middle,
// so a click there selects and never asks to close.
TEST_F(TabsOnWorkspace, TheMiddleOfANarrowActiveTabIsItsName)
{
    ui::ScriptedHost script;
    ui::ScopedHost installed(script);
    QTabBar* bar = tabs->tabBar();
    const QFontMetrics metrics = bar->fontMetrics();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setActiveTab(i);
        const QString name = tabs->tabLabel(i);
        const QRect tab = bar->tabRect(i);
        const QRect close = tabs->closeButton()->geometry();
        ASSERT_TRUE(tab.contains(close)) << i;
        const tarq_test::Ink ink = nameInk(i);
        // Whole: as wide as the name is written (a pixel of bearing on either side), and a
        // column of face at least between it and the close box.
        EXPECT_GE(ink.Box.width(), metrics.horizontalAdvance(name) - 3) << name.toStdString();
        EXPECT_LT(ink.Box.right(), close.left() - 1) << name.toStdString();
        EXPECT_TRUE(ink.Box.left() <= tab.center().x() && tab.center().x() <= ink.Box.right())
            << name.toStdString() << ": name " << ink.Box.left() << ".." << ink.Box.right() << ", tab middle "
            << tab.center().x();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, tab.center());
        EXPECT_TRUE(script.questions().empty()) << name.toStdString();
        EXPECT_EQ(tabs->activeTab(), i);
    }
}
