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

// A window with a group of two panes: a view of the class on the left, the pane on the right
// selected.
class TwoPanes {
public:
    TwoPanes(IAcquisitionSession& session, const std::string& className) : m_manager(session)
    {
        m_window.setGeometry(0, 0, 1000, 600);
        if (!m_manager.Create(&m_window, QRect(0, 0, 1000, 600)))
            return;
        top = m_manager.GetActiveGroup()->TopSplitter();
        if (!m_manager.GetActiveGroup()->SplitView(top->ChildAt(0, 0), 1, 2) || !top->ReplacePane(0, 0, className))
            return;
        view = top->ChildAt(0, 0);
        other = top->ChildAt(0, 1);
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            view = nullptr;
        else
            top->SetSelected(other, 1);
    }

    CKEMViewSplitter* top = nullptr;
    CKEMView* view = nullptr; // null when the set-up failed
    CKEMView* other = nullptr;

private:
    QWidget m_window;
    CKEMViewGroupManager m_manager;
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
        TwoPanes panes(session, name);
        CKEMViewSplitter* top = panes.top;
        CKEMView* view = panes.view;
        CKEMView* other = panes.other;
        ASSERT_NE(view, nullptr);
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
    TwoPanes panes(session, CKEMStrengthActivityAnalyzeView::kClassName);
    CKEMViewSplitter* top = panes.top;
    CKEMView* view = panes.view;
    CKEMView* other = panes.other;
    ASSERT_NE(view, nullptr);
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
