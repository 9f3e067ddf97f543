// The frame's location-node pane: created once, docked on the right, and the road from a
// location view's points to the list's rows and back from a click.
#include <gtest/gtest.h>

#include <QMainWindow>

#include "App/MainFrameLocation.h"
#include "LocationViewSupport.h"

using locview_test::PollUntil;

namespace {

TEST(LocationNodePane, ShownOnceOnTheRightAndFeedsItsList)
{
    QMainWindow frame;
    EXPECT_EQ(FindLocationNodePane(frame), nullptr);
    ILocationNodeList* list = ShowLocationNodePane(frame, QStringLiteral("Cube Location Graph"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ShowLocationNodePane(frame, QStringLiteral("Other")), list);
    EXPECT_EQ(FindLocationNodePane(frame), list);
    auto* pane = dynamic_cast<CLocationNodeDockablePane*>(list);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->objectName(), QStringLiteral("c651"));
    EXPECT_EQ(frame.dockWidgetArea(pane), Qt::RightDockWidgetArea);

    int64_t clicked = -1;
    list->SetView([&](int64_t code, int64_t id) { return clicked = code == 0 ? id : -1; }, QStringLiteral("Cube"));
    EXPECT_EQ(pane->windowTitle(), QStringLiteral("Cube"));
    list->AddPoint(77, 1, 2, 3);
    pane->Dialog()->DrainQueue();
    ASSERT_EQ(pane->Dialog()->Model().rowCount(), 1);
    ASSERT_TRUE(PollUntil([&] { return pane->Dialog()->ClicksEnabled(); }));
    pane->Dialog()->OnItemClick(0);
    EXPECT_EQ(clicked, 77);

    list->ClearPoints();
    EXPECT_EQ(pane->Dialog()->Model().rowCount(), 0);
}

} // namespace
