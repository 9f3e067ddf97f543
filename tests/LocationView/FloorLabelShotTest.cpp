// The plate, tank-floor and cube views at their usual window sizes and in the panes of a
// layout, with the camera as it starts, in Chinese and in English: every text of the scene
// whole inside the window and apart from every other, and the scene below the lines at the top.
#include <gtest/gtest.h>

#include <QTest>

#include "FloorViewSupport.h"
#include "Graph3D/Widget/LocationGraphWidget.h"
#include "KEMView/KEMViewSplitter.h"
#include "LocationShots.h"
#include "LocationView/PlaneViews.h"
#include "LocationViewSupport.h"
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
// top, the sensor numbers and the floor's labels. A label stands a line's gap (2 px) above or
// below any other text and two spaces of its font (8 px) beside it: closer, side by side, the
// texts at a corner read as one ("1000 mm 0 0 0").
void ExpectWholeAndApart(const std::vector<GraphTextBox>& boxes, QSize window, const QString& shot)
{
    SCOPED_TRACE(shot.toStdString());
    constexpr int kBeside = 8, kAbove = 2;
    EXPECT_GE(boxes.size(), 3u * 2u + 2u) << "both ends of each row of labels and the lines at the top";
    const auto rect = [](const GraphTextBox& b) { return QRect(b.Left, b.Top, b.Width, b.Height); };
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(QRect(QPoint(0, 0), window).contains(rect(boxes[i])))
            << Text(boxes[i]).toStdString() << " is cut at the window's edge";
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const bool label = boxes[i].TickLabel || boxes[j].TickLabel;
            const QRect around = label ? rect(boxes[i]).adjusted(-kBeside, -kAbove, kBeside, kAbove) : rect(boxes[i]);
            EXPECT_FALSE(around.intersects(rect(boxes[j])))
                << Text(boxes[i]).toStdString() << " and " << Text(boxes[j]).toStdString()
                << (label ? " run together" : " overlap");
        }
    }
}

// The scene stays off the band of the lines at the top (across the whole width) and off the
// window's other edges: there only the background and the texts' own pixels.
void ExpectSceneBelowTheLinesAndInside(const QImage& shot, const std::vector<GraphTextBox>& boxes,
                                       const std::string& title, QColor background, const QString& file)
{
    SCOPED_TRACE(file.toStdString());
    const auto rect = [](const GraphTextBox& b) { return QRect(b.Left, b.Top, b.Width, b.Height); };
    int band = 0;
    for (const GraphTextBox& b : boxes) {
        const QString text = Text(b);
        if (text == QString::fromStdString(title) || text.startsWith(QStringLiteral("X:")) ||
            text.startsWith(QStringLiteral("Events Count")))
            band = std::max(band, b.Top + b.Height);
    }
    ASSERT_GT(band, 0) << "no lines at the top";
    const auto inText = [&](QPoint p) {
        return std::any_of(boxes.begin(), boxes.end(), [&](const GraphTextBox& b) { return rect(b).contains(p); });
    };
    int strays = 0;
    QPoint first;
    const auto check = [&](int x, int y) {
        if (shot.pixelColor(x, y) != background && !inText({x, y}) && strays++ == 0)
            first = {x, y};
    };
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < shot.width(); ++x)
            check(x, y);
    for (int y = band; y < shot.height(); ++y) {
        check(0, y);
        check(shot.width() - 1, y);
    }
    for (int x = 0; x < shot.width(); ++x)
        check(x, shot.height() - 1);
    EXPECT_EQ(strays, 0) << "the scene reaches the lines at the top or the window's edge, first at " << first.x()
                         << "," << first.y();
}

template <class View>
void ShootAtDefaultCamera(RecordingSession& session, View& view, QSize size, size_t clusters, const QString& file,
                          const TiXmlElement* settings = nullptr)
{
    view.resize(size);
    view.move(0, 0);
    view.setWindowTitle(QStringLiteral("LocationView"));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    LinkBuildMedia();
    view.SetUpLocation();
    if (settings != nullptr) {
        ASSERT_EQ(view.LoadSettings(const_cast<TiXmlElement*>(settings)), 1);
    }
    session.SetDriver(true, 0, session.Shape().Hits);
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == clusters; }, [&] { view.PollStep(); }));
    for (int i = 0; i < 3; ++i) {
        view.GraphWidget()->RenderNow();
        QTest::qWait(50);
    }
    const QImage shot = Shot(view, file.toUtf8().constData());
    ASSERT_FALSE(shot.isNull());
    const std::vector<GraphTextBox> boxes = view.Graph()->GetTextBoxes();
    ExpectWholeAndApart(boxes, view.GraphWidget()->size(), file);
    const QRect scene(view.GraphWidget()->mapTo(&view, QPoint(0, 0)), view.GraphWidget()->size());
    ExpectSceneBelowTheLinesAndInside(shot.copy(scene), boxes, view.Graph()->GetTitle(), QColor(192, 192, 192), file);
}

// A pane of a view group on a screen of the size: the frame's title, ribbon, tabs and status
// bar take about 180 px of the height, the splitter's bars come between the panes.
QSize Pane(QSize screen, int rows, int columns)
{
    constexpr int kChrome = 180;
    return {(screen.width() - (columns - 1) * CKEMViewSplitter::kBar) / columns,
            (screen.height() - kChrome - (rows - 1) * CKEMViewSplitter::kBar) / rows};
}

// The plate and the tank floor, and the cube when asked.
void ShootFloors(QSize size, const QString& tag, bool cube)
{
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
    if (cube) {
        RecordingSession box(locview_test::KnownSourcesShape(4, {{300, 400, 550}, {700, 250, 650}}));
        ASSERT_TRUE(box.Ready());
        CKEMLocationView_Cube view(box);
        const auto settings = locview_test::CubeSettings();
        ShootAtDefaultCamera(box, view, size, 4, QStringLiteral("locationview_cube_labels_%1.png").arg(tag),
                             settings.get());
    }
}

TEST(FloorLabelShots, TextsStandWholeAndApartAtBothSizesInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    tarq_test::InBothLanguages([](const QString& language) {
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            const QString tag = QStringLiteral("%1x%2_%3").arg(size.width()).arg(size.height()).arg(language);
            ShootFloors(size, tag, false);
        }
    });
}

// A half-screen pane (side by side and one above the other) and a pane of a 3 x 3 grid.
TEST(FloorLabelShots, TextsStandWholeAndApartInLayoutPanesInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    tarq_test::InBothLanguages([](const QString& language) {
        for (const QSize screen : {QSize(1280, 800), QSize(1600, 1000)})
            for (const auto& [rows, columns] : {std::pair{1, 2}, std::pair{2, 1}, std::pair{3, 3}}) {
                const QSize pane = Pane(screen, rows, columns);
                SCOPED_TRACE(QStringLiteral("%1 x %2 pane").arg(pane.width()).arg(pane.height()).toStdString());
                ShootFloors(pane, QStringLiteral("%1x%2_%3x%4_%5")
                                             .arg(screen.width())
                                             .arg(screen.height())
                                             .arg(rows)
                                             .arg(columns)
                                             .arg(language),
                            true);
            }
    });
}

} // namespace
