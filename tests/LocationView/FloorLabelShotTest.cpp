// The plate and tank-floor views at their usual window sizes with the camera as it starts,
// in Chinese and in English: every text of the scene whole inside the window and apart from
// every other.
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

QString Text(const GraphTextBox& box)
{
    return QString::fromStdWString(box.Text);
}

// Every text inside the window and clear of every other; the graph draws the lines at the
// top, the sensor numbers and the floor's labels.
void ExpectWholeAndApart(const std::vector<GraphTextBox>& boxes, QSize window, const QString& shot)
{
    SCOPED_TRACE(shot.toStdString());
    EXPECT_GE(boxes.size(), 27u + 2u) << "the floor's labels and the lines at the top";
    const auto rect = [](const GraphTextBox& b) { return QRect(b.Left, b.Top, b.Width, b.Height); };
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(QRect(QPoint(0, 0), window).contains(rect(boxes[i])))
            << Text(boxes[i]).toStdString() << " is cut at the window's edge";
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(rect(boxes[i]).intersects(rect(boxes[j])))
                << Text(boxes[i]).toStdString() << " and " << Text(boxes[j]).toStdString() << " overlap";
    }
}

template <class View>
void ShootAtDefaultCamera(RecordingSession& session, View& view, QSize size, size_t clusters, const QString& file)
{
    view.resize(size);
    view.move(0, 0);
    view.setWindowTitle(QStringLiteral("LocationView"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    LinkBuildMedia();
    view.SetUpLocation();
    session.SetDriver(true, 0, session.Shape().Hits);
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == clusters; }, [&] { view.PollStep(); }));
    for (int i = 0; i < 3; ++i) {
        view.GraphWidget()->RenderNow();
        QTest::qWait(50);
    }
    const QImage shot = Shot(view, file.toUtf8().constData());
    ASSERT_FALSE(shot.isNull());
    ExpectWholeAndApart(view.Graph()->GetTextBoxes(), view.GraphWidget()->size(), file);
}

TEST(FloorLabelShots, TextsStandWholeAndApartAtBothSizesInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    tarq_test::InBothLanguages([](const QString& language) {
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            const QString tag = QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(language);
            {
                RecordingSession plate(FloorSourcesShape(4, kPlateGrid, {{250, 250, 0}, {500, 600, 0}}));
                ASSERT_TRUE(plate.Ready());
                CKEMLocationView_Plane view(plate);
                ShootAtDefaultCamera(plate, view, size, 4, QStringLiteral("locationview_plate_labels_%1.png").arg(tag));
            }
            {
                RecordingSession tank(FloorSourcesShape(4, TankRim(5, 1000), {{-250, -100, 0}, {0, 150, 0}}));
                ASSERT_TRUE(tank.Ready());
                CKEMLocationView_TankFloor view(tank);
                ShootAtDefaultCamera(tank, view, size, 4, QStringLiteral("locationview_tankfloor_labels_%1.png").arg(tag));
            }
        }
    });
}

} // namespace
