// Every kind of view in a pane of a group under real clicks on a display: only the left
// button selects it and only a left double click maximises it, wherever its own widgets
// (lists, grids, the 3D graph) cover it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>

#include <map>

#include "KEMView/KEMAlarmView.h"
#include "KEMView/KEMRelGraphView.h"
#include "KEMView/KEMRelGraphViewEx.h"
#include "KEMView/KEMStrengthActivityAnalyzeView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "KEMView/ViewClasses.h"
#include "LocationView/LocationView.h"
#include "UiKit/Host.h"
#include "WaveView/KEMWaveView.h"
#include "support/ViewSession.h"
#include "support/XInput.h"

namespace {

// Counts the button releases the application delivers, so that a test waits until a click
// it sent has been handled in full.
class ReleaseCounter : public QObject {
public:
    ReleaseCounter() { qApp->installEventFilter(this); }
    ~ReleaseCounter() override { qApp->removeEventFilter(this); }
    int Count(Qt::MouseButton button) const
    {
        const auto it = m_released.find(button);
        return it == m_released.end() ? 0 : it->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Each release reaches the native window first and is then handed to the widget
        // under the pointer: counted once, at the window.
        if (event->type() == QEvent::MouseButtonRelease && watched->isWindowType())
            ++m_released[static_cast<QMouseEvent*>(event)->button()];
        return false;
    }

private:
    std::map<Qt::MouseButton, int> m_released;
};

} // namespace

TEST(ViewSelectionInput, OnlyTheLeftButtonSelectsAndMaximisesEveryKindOfView)
{
    RegisterBaseViewClasses();
    RegisterRelGraphViewClass();
    RegisterRatingViewClasses();
    RegisterLegacyRelGraphViewClass();
    RegisterParamViewClasses();
    RegisterWaveViewClasses();
    RegisterAlarmViewClass();
    RegisterLocationViewClasses();
    tarq_test::RecordingSession session(tarq_test::RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    session.SetDriver(true, 0, 100);
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    ReleaseCounter releases;

    int tried = 0;
    for (const std::string& name : ViewClassNames()) {
        if (name == CKEMViewSplitter::kClassName)
            continue;
        SCOPED_TRACE(name);
        QWidget window;
        window.setGeometry(0, 0, 1000, 600);
        CKEMViewGroupManager manager(session);
        ASSERT_TRUE(manager.Create(&window, QRect(0, 0, 1000, 600)));
        CKEMViewSplitter* top = manager.GetActiveGroup()->TopSplitter();
        ASSERT_TRUE(manager.GetActiveGroup()->SplitView(top->ChildAt(0, 0), 1, 2));
        ASSERT_TRUE(top->ReplacePane(0, 0, name));
        CKEMView* view = top->ChildAt(0, 0);
        CKEMView* other = top->ChildAt(0, 1);
        ASSERT_NE(view, nullptr);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        top->SetSelected(other, 1);
        const QPoint centre = view->rect().center();

        // Menus the other buttons open are answered "nothing chosen".
        for (const auto& [button, xButton] : {std::pair{Qt::MiddleButton, 2}, std::pair{Qt::RightButton, 3}}) {
            const int before = releases.Count(button);
            tarq_test::ClickAt(view, centre, xButton);
            tarq_test::DoubleClickAt(view, centre, xButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return releases.Count(button) >= before + 3; }, 10000)) << xButton;
            EXPECT_EQ(top->GetSelected(), other) << "button " << xButton << " selected the view";
            EXPECT_FALSE(view->IsMaximised()) << "button " << xButton << " maximised the view";
        }

        tarq_test::DoubleClickAt(view, centre, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->IsMaximised(); }, 10000)) << "not maximised";
        EXPECT_EQ(top->GetSelected(), view) << "not selected";
        ++tried;
    }
    EXPECT_GE(tried, 10) << "the view kinds are registered";
}

// The rating grid's header row is part of the grid, as its cells are.
TEST(ViewSelectionInput, TheRatingGridsHeaderRowSelectsAndMaximisesOnTheLeftButtonOnly)
{
    RegisterBaseViewClasses();
    RegisterRatingViewClasses();
    tarq_test::RecordingSession session(tarq_test::RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    ReleaseCounter releases;
    QWidget window;
    window.setGeometry(0, 0, 1000, 600);
    CKEMViewGroupManager manager(session);
    ASSERT_TRUE(manager.Create(&window, QRect(0, 0, 1000, 600)));
    CKEMViewSplitter* top = manager.GetActiveGroup()->TopSplitter();
    ASSERT_TRUE(manager.GetActiveGroup()->SplitView(top->ChildAt(0, 0), 1, 2));
    ASSERT_TRUE(top->ReplacePane(0, 0, CKEMStrengthActivityAnalyzeView::kClassName));
    CKEMView* view = top->ChildAt(0, 0);
    CKEMView* other = top->ChildAt(0, 1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    top->SetSelected(other, 1);
    auto* grid = view->findChild<QTableView*>();
    ASSERT_NE(grid, nullptr);
    const QHeaderView* header = grid->horizontalHeader();
    ASSERT_TRUE(header->isVisible());
    const QPoint onHeader(header->sectionPosition(1) + 5, header->height() / 2);

    const int before = releases.Count(Qt::RightButton);
    tarq_test::DoubleClickAt(header, onHeader, 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return releases.Count(Qt::RightButton) >= before + 2; }, 10000));
    EXPECT_EQ(top->GetSelected(), other);
    EXPECT_FALSE(view->IsMaximised());
    tarq_test::DoubleClickAt(header, onHeader, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->IsMaximised(); }, 10000));
    EXPECT_EQ(top->GetSelected(), view);
}
