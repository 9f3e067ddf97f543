// The plate view with columns of rising colour and the tank-floor view, in real windows, in
// Chinese and in English.
#include <gtest/gtest.h>

#include <QTest>

#include "FloorViewSupport.h"
#include "Graph3D/Widget/LocationGraphWidget.h"
#include "LocationShots.h"
#include "LocationView/PlaneViews.h"
#include "support/Screenshots.h"

using namespace locview_test;
using namespace floorview_test;
using tarq_test::RecordingSession;

namespace {

// Locates the whole recording, tilts the camera with a left drag and shoots the view.
template <class View>
int LocateAndShoot(RecordingSession& session, View& view, size_t clusters, const QString& file)
{
    view.resize(800, 600);
    view.move(0, 0);
    view.setWindowTitle(QStringLiteral("LocationView"));
    view.show();
    // The function returns a value, so gtest's ASSERT macros can't be used here; -1 reports a
    // failure instead and also fails the callers' check for more than 500.
    if (!QTest::qWaitForWindowExposed(&view))
        return -1;
    LinkBuildMedia();
    view.SetUpLocation();
    session.SetDriver(true, 0, session.Shape().Hits);
    // The count must match exactly: a view that goes past the expected number of clusters fails
    // just as one that never reaches it.
    if (!PollUntil([&] { return view.Clusters().size() == clusters; }, [&] { view.PollStep(); }))
        return -1;
    CKEMLocationGraphDraw& graph = *view.Graph();
    CLocationGraphWidget& widget = *view.GraphWidget();
    widget.RenderNow();
    graph.PostMouseButton(GraphMouseButton::Left, true, 400, 300);
    widget.RenderNow();
    // Five moves, y from 290 down to 250 at a fixed x, make a drag of 40 px straight up, with a
    // frame rendered after each step.
    for (int y = 290; y >= 250; y -= 10) {
        graph.PostMouseMove(400, y);
        widget.RenderNow();
    }
    // The button goes up where the last move ended, so the release adds no further travel to the
    // drag.
    graph.PostMouseButton(GraphMouseButton::Left, false, 400, 250);
    for (int i = 0; i < 3; ++i) {
        widget.RenderNow();
        QTest::qWait(50);
    }
    return ShotInk(view, file.toUtf8().constData(), QColor(192, 192, 192));
}

TEST(FloorViewShots, PlateWithThreeColumnsAndTankFloorInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    tarq_test::InBothLanguages([](const QString& language) {
        // Columns of 1, 3 and 12 events: yellow, orange and red.
        std::vector<Source> sources = {{250, 250, 0}, {500, 600, 0}, {500, 600, 0}, {500, 600, 0}};
        // With these twelve the list holds 1 + 3 + 12 = 16 sources, the number given to the shape
        // and awaited as clusters below.
        sources.insert(sources.end(), 12, Source{750, 400, 0});
        RecordingSession plate(FloorSourcesShape(16, kPlateGrid, sources));
        // A failed ASSERT in the lambda leaves only this call of it, not the whole test.
        ASSERT_TRUE(plate.Ready());
        CKEMLocationView_Plane plateView(plate);
        EXPECT_GT(LocateAndShoot(plate, plateView, 16, QStringLiteral("locationview_plate_%1.png").arg(language)), 500);
        // The tallest column is the twelve events at 750, 400.
        EXPECT_EQ(plateView.Graph()->GetMaxCellCount(), 12);

        // One, two and six events at three places make the 9 clusters awaited.
        RecordingSession tank(FloorSourcesShape(9, TankRim(5, 1000), {{-250, -100, 0}, {0, 150, 0}, {0, 150, 0},
                                                                     {200, -200, 0}, {200, -200, 0}, {200, -200, 0},
                                                                     {200, -200, 0}, {200, -200, 0}, {200, -200, 0}}));
        ASSERT_TRUE(tank.Ready());
        CKEMLocationView_TankFloor tankView(tank);
        EXPECT_GT(LocateAndShoot(tank, tankView, 9, QStringLiteral("locationview_tankfloor_%1.png").arg(language)), 500);
    });
}

} // namespace
