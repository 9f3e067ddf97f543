// The sphere and cylinder-surface views with located events in real windows, as the 3D scene
// and as the flat map, in Chinese and in English.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "LocationShots.h"
#include "SurfaceSources.h"
#include "support/Screenshots.h"

using namespace locview_test;
using tarq_test::RecordingSession;

namespace {

// The texts across the top of the map in a shot of it: unit and read-outs apart from each
// other and inside the client, and painted where their boxes say (the read-outs' grey
// ground nowhere else, the unit's black strokes within its box).
void ExpectHeaderLaidOut(const CLocationMapView& view, const QImage& shot)
{
    ASSERT_FALSE(shot.isNull());
    const std::vector<QRect> boxes = view.MapHeaderBoxes(view.size());
    ASSERT_EQ(boxes.size(), 4u) << "the unit and three read-outs";
    const QRect client(QPoint(0, 0), view.size());
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(client.contains(boxes[i])) << "text " << i << " is cut at the client's edge";
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].intersects(boxes[j])) << "texts " << i << " and " << j << " overlap";
    }
    const QPoint origin = view.mapToGlobal(QPoint(0, 0)) - view.frameGeometry().topLeft();
    const QRect unit = boxes[0].adjusted(-2, -2, 2, 2); // strokes may stand a pixel past the advance
    int greyOutside = 0, unitInk = 0, unitInkOutside = 0;
    const int band = std::max_element(boxes.begin(), boxes.end(), [](const QRect& a, const QRect& b) {
                         return a.bottom() < b.bottom();
                     })->bottom();
    for (int y = 0; y <= band; ++y)
        for (int x = 0; x < client.width(); ++x) {
            const QColor c = shot.pixelColor(origin + QPoint(x, y));
            const QPoint at(x, y);
            // (The unit's black strokes fade through that grey at their edges.)
            if (c == QColor(192, 192, 192) && !unit.contains(at) &&
                std::none_of(boxes.begin() + 1, boxes.end(), [&](const QRect& b) { return b.contains(at); }))
                ++greyOutside;
            // Black strokes on the white ground at the unit's height, right of the read-outs.
            if (c.red() < 96 && c.green() < 96 && c.blue() < 96 && y >= boxes[0].top() && y <= boxes[0].bottom() &&
                x > boxes.back().right() + 2) {
                ++(unit.contains(at) ? unitInk : unitInkOutside);
            }
        }
    EXPECT_EQ(greyOutside, 0);
    EXPECT_GT(unitInk, 10);
    EXPECT_EQ(unitInkOutside, 0);
}

// Locates every event of the session, then shoots the scene and the map, at the test's
// size and in a small window.
template <class View>
void ShootSceneAndMap(View& view, size_t events, const QString& name)
{
    view.resize(800, 600);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() == events; }, [&] { view.PollStep(); }));
    for (int i = 0; i < 3; ++i) {
        view.GraphWidget()->RenderNow();
        QTest::qWait(50);
    }
    const QByteArray scene = QStringLiteral("locationview_%1.png").arg(name).toUtf8();
    // The body is white: the ink is the sensors, the events and the texts.
    EXPECT_GT(ShotInk(view, scene.constData(), QColor(192, 192, 192)), 150) << scene.constData();

    view.ShowMap(true);
    // The circle around the newest point, as "View Param" puts it on the map.
    view.SetCircle(true, view.MapPoints(view.size()).back().toPoint());
    QTest::qWait(100);
    const QByteArray map = QStringLiteral("locationview_%1_map.png").arg(name).toUtf8();
    EXPECT_GT(ShotInk(view, map.constData(), QColor(192, 192, 192)), 500) << map.constData();
    {
        SCOPED_TRACE(map.constData());
        ExpectHeaderLaidOut(view, Shot(view, map.constData()));
    }

    view.resize(480, 320);
    QTest::qWait(100);
    const QByteArray small = QStringLiteral("locationview_%1_map_small.png").arg(name).toUtf8();
    SCOPED_TRACE(small.constData());
    ExpectHeaderLaidOut(view, Shot(view, small.constData()));
}

TEST(SurfaceViewShots, SphereAndVesselWithEventsInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    tarq_test::InBothLanguages([](const QString& language) {
        {
            const std::vector<SphereSource> sources = {{1.0, 1.2}, {4.0, 2.0}, {2.5, 0.8}, {5.5, 1.6}, {0.3, 2.4}};
            RecordingSession session(SphereShape(100, sources));
            ASSERT_TRUE(session.Ready());
            CKEMLocationView_Sphere view(session);
            view.setWindowTitle(QStringLiteral("Sphere"));
            view.SetUpLocation();
            ASSERT_EQ(view.SetSphereOptions(kSphere, 5), 1);
            session.SetDriver(true, 0, 600);
            ShootSceneAndMap(view, 100, QStringLiteral("sphere_") + language);
        }
        {
            const std::vector<ShellSource> sources = {{1.0, 700}, {3.5, 1300}, {5.0, 400}, {2.2, 1700}};
            RecordingSession session(ShellShape(80, sources));
            ASSERT_TRUE(session.Ready());
            CKEMLocationView_Cylinder view(session);
            view.setWindowTitle(QStringLiteral("Cylinder"));
            view.SetUpLocation();
            ASSERT_EQ(view.SetOptions(kVessel, 9), 1);
            session.SetDriver(true, 0, 480);
            ShootSceneAndMap(view, 80, QStringLiteral("cylinder_") + language);
        }
    });
}

} // namespace
