// The sphere and cylinder-surface views with located events in real windows, as the 3D scene
// and as the flat map, in Chinese and in English.
#include <gtest/gtest.h>

#include <QTest>

#include "Graph3D/Widget/LocationGraphWidget.h"
#include "LocationShots.h"
#include "SurfaceSources.h"
#include "support/Screenshots.h"

using namespace locview_test;
using tarq_test::RecordingSession;

namespace {

// Locates every event of the session, then shoots the scene and the map.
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
