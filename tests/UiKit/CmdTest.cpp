/*
 * Registers handlers and update callbacks with a command router, then checks which elements end up
 * enabled, checked or relabelled and which commands run. Elements are tied to the router by a
 * command id. An idle pass over a root widget applies the update results to the elements below it,
 * so a change in the router shows only after the next pass. Running a command consults the update
 * callback again.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

#include <vector>

#include "UiKit/Cmd.h"

namespace {

// The parent owns the button, so it goes when the test's root widget does.
QPushButton* button(QWidget* parent, int id)
{
    auto* b = new QPushButton(parent);
    ui::setCommandId(b, id);
    return b;
}

} // namespace

TEST(Cmd, IdlePassAppliesTheUpdateRules)
{
    ui::CommandRouter router;
    // Declares the command without giving it a handler; its button must stay enabled all the same.
    router.noEffect(101);
    router.on(102, [] {});
    router.onUpdate(102, [](ui::CmdUI& ui) { ui.enable = false; });
    router.on(103, [] {});
    router.onUpdate(103, [](ui::CmdUI& ui) { ui.check = 1; ui.text = QStringLiteral("Pause"); });
    router.onUpdate(104, [](ui::CmdUI&) {}); // says nothing about enable, has no handler
    router.onUpdate(105, [](ui::CmdUI& ui) { ui.enable = true; });
    // Runs for each id of the range, but only 249 sets the mark, so 251 comes out unchecked.
    router.onUpdateRange(233, 258, [](ui::CmdUI& ui) { ui.radio = ui.id == 249; });
    router.onRange(233, 258, [](int) {});
    // A check value of 2 is the third state, which a check box shows as partially checked.
    router.onUpdate(110, [](ui::CmdUI& ui) { ui.check = 2; });
    router.noEffect(110);

    QWidget root;
    QPushButton* noHandler = button(&root, 100);
    QPushButton* noEffect = button(&root, 101);
    QPushButton* disabledByUpdate = button(&root, 102);
    QPushButton* checked = button(&root, 103);
    QPushButton* updateOnly = button(&root, 104);
    QPushButton* enabledByUpdate = button(&root, 105);
    auto* nested = new QWidget(&root);
    // Same id as noHandler but one level deeper, so the pass has to reach past the root's direct
    // children.
    QPushButton* deep = button(nested, 100);
    // Has no command id, so the pass must leave it enabled although no handler belongs to it.
    auto* withoutId = new QPushButton(&root);
    auto* blue = new QAction(&root);
    ui::setCommandId(blue, 249);
    auto* black = new QAction(&root);
    ui::setCommandId(black, 251);
    auto* box = new QCheckBox(&root);
    ui::setCommandId(box, 110);

    ui::IdleUpdater idle(router);
    idle.addRoot(&root);
    idle.runOnce();

    EXPECT_FALSE(noHandler->isEnabled());
    EXPECT_FALSE(deep->isEnabled());
    EXPECT_TRUE(noEffect->isEnabled());
    EXPECT_FALSE(disabledByUpdate->isEnabled());
    EXPECT_TRUE(checked->isEnabled());
    EXPECT_TRUE(checked->isChecked());
    EXPECT_EQ(checked->text(), QStringLiteral("Pause"));
    EXPECT_FALSE(updateOnly->isEnabled());
    EXPECT_TRUE(enabledByUpdate->isEnabled());
    EXPECT_TRUE(withoutId->isEnabled());
    EXPECT_TRUE(blue->isEnabled());
    EXPECT_TRUE(blue->isChecked());
    EXPECT_FALSE(black->isChecked());
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);

    // Once a handler exists, the next pass enables the element again.
    router.on(100, [] {});
    idle.runOnce();
    EXPECT_TRUE(noHandler->isEnabled());
}

TEST(Cmd, ExecuteRoutesIdsAndRangesAndHonoursTheUpdateState)
{
    ui::CommandRouter router;
    std::vector<int> ran;
    router.onRange(563, 581, [&](int id) { ran.push_back(id); });
    router.on(570, [&] { ran.push_back(-570); }); // a later row for the same id never runs
    bool allowed = false;
    router.on(32780, [&] { ran.push_back(32780); });
    router.onUpdate(32780, [&](ui::CmdUI& ui) { ui.enable = allowed; });

    EXPECT_TRUE(router.execute(563));
    // 570 lies inside the range registered first, so that row records 570 and the later one is not
    // reached.
    EXPECT_TRUE(router.execute(570));
    EXPECT_FALSE(router.execute(582));
    // The update callback disables the command, so execute refuses it and nothing is recorded.
    EXPECT_FALSE(router.execute(32780));
    // The callback captured this flag by reference and reads it afresh on the next execute.
    allowed = true;
    EXPECT_TRUE(router.execute(32780));
    EXPECT_EQ(ran, (std::vector<int>{563, 570, 32780}));
}

TEST(Cmd, BoundElementsRunTheirCommand)
{
    ui::CommandRouter router;
    int runs = 0;
    router.on(32804, [&] { ++runs; });
    QWidget root;
    auto* about = new QPushButton(&root);
    auto* action = new QAction(&root);
    router.bind(about, 32804);
    router.bind(action, 32804);
    // bind also gives the element its command id, so no separate setCommandId call is needed.
    EXPECT_EQ(ui::commandId(about), 32804);
    about->click();
    action->trigger();
    EXPECT_EQ(runs, 2);
}
