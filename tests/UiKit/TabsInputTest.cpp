// Renaming a view-group tab in place under real clicks and keys (xdotool): a click anywhere
// outside the edit takes the new name, as Enter does, also outside the tab control.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QWidget>

#include "UiKit/ViewGroupTabs.h"
#include "support/XInput.h"

TEST(TabsInput, AClickOutsideTakesTheNewName)
{
    QWidget window;
    window.setGeometry(40, 40, 700, 400);
    auto* tabs = new ui::ViewGroupTabs(&window);
    tabs->setGeometry(0, 0, 560, 400);
    for (int i = 0; i < 3; ++i)
        tabs->addTab(new QLineEdit, QStringLiteral("Group %1").arg(i));
    tabs->enableInPlaceEdit(true);
    // A control beside the tab control, as the ribbon and panes are beside the view groups.
    auto* beside = new QPushButton(QStringLiteral("Beside"), &window);
    beside->setGeometry(580, 20, 100, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    struct Case {
        const char* name;
        QWidget* target;
        QPoint at;
    };
    const Case cases[] = {
        {"the active page", tabs->page(tabs->activeTab()), QPoint(20, 20)},
        {"a control beside the tabs", beside, beside->rect().center()},
    };
    int tab = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++tab;
        tarq_test::DoubleClickAt(tabs->tabBar(), tabs->tabBar()->tabRect(tab).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->editedTab() == tab && tabs->renameEdit() && tabs->renameEdit()->hasFocus(); }, 20000));
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        const QString name = QStringLiteral("Waves %1").arg(tab);
        tarq_test::TypeKeys(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->renameEdit()->text() == name; }, 20000));
        tarq_test::ClickAt(c.target, c.at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->editedTab() == -1; }, 20000));
        EXPECT_EQ(tabs->tabLabel(tab), name);
        EXPECT_EQ(tabs->renameEdit(), nullptr);
    }
}
