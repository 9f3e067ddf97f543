// The linear views with located events, and the event list of a clicked column, in real
// windows in both languages.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTableView>

#include "LineViewSupport.h"
#include "LocationView/LineViews.h"
#include "UiKit/Host.h"
#include "support/Screenshots.h"

using namespace locview_test;
using namespace lineview_test;
using tarq_test::RecordingSession;

namespace {

// Saves the screen area of the window and counts the pixels that are not its background.
int ShotInk(QWidget& window, const QString& file, QColor plain)
{
    // Running the event loop for 150 ms lets pending paints reach the screen, which is what gets
    // grabbed.
    QTest::qWait(150);
    // The grab takes the desktop, not the widget, so whatever covers the window is in the picture,
    // and the frame's pixels count as ink too.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, window.x(), window.y(), window.frameGeometry().width(),
                                                                     window.frameGeometry().height()).toImage();
    // A failed grab or save gives -1, which is below every threshold the callers compare with.
    if (shot.isNull() || !shot.save(tarq_test::ArtifactPath(file)))
        return -1;
    int ink = 0;
    // Sampling every second pixel both ways reads a quarter of them: a 900 x 560 area gives 450 x
    // 280 = 126000 samples.
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            ink += shot.pixelColor(x, y) != plain ? 1 : 0;
    return ink;
}

// Points on both rows, some more often than others, and one in the gap between the rows.
const std::vector<double> kPoints = {1500.4, 1500.4, 1500.4, 100.3, 3500.2, 3500.2, 1700.6, 3800.1, 600.5, 2500.2};

void ShootLineView(const QString& language)
{
    RecordingSession session(LinePairsShape(200, kPoints));
    ASSERT_TRUE(session.Ready());
    ui::ScriptedHost host;
    ui::ScopedHost scoped(host);
    CKEMLocationView_LineEx view(session);
    view.setWindowTitle(QStringLiteral("LineView"));
    view.resize(900, 560);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.SetUpLocation();
    auto settings = LineSettings(1, 0);
    ASSERT_EQ(view.LoadSettings(settings.get()), 1);
    session.SetDriver(true, 0, 400);
    // Each of the ten points gets 20 of the 200 events; the 20 at 2500.2 lie between the rows and
    // enter no column, which leaves 180.
    ASSERT_TRUE(PollUntil([&] { return view.Histogram().EventsCount() == 180; }, [&] { view.PollStep(); }));
    view.repaint();
    EXPECT_GT(ShotInk(view, QStringLiteral("lineview_%1.png").arg(language), QColor(192, 192, 192)), 2000);

    host.answerMenu(100);
    view.OnContextMenu(QPoint(10, 10));
    const LineDrawLayout L = view.DrawLayout();
    const double w = L.cx / L.scale[0];
    // A column holds the keys up to and including its right edge, hence the ceil: were w 4 mm, key
    // 1500 would fall in column 375, centred at 374.5 x 4 = 1498 mm.
    const int column = L.Pixel(0, static_cast<int>((std::ceil(1500 / w) - 0.5) * w));
    ASSERT_EQ(view.SelectAtPoint(QPoint(column, L.baseline[0] - 3)), 1);
    CDialogLocateParam& list = *view.List();
    list.resize(620, 300);
    // Kept below the 560 pixel high view, so that neither covers the other in the grabs.
    list.move(300, 600);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    view.repaint();
    EXPECT_GT(ShotInk(view, QStringLiteral("lineview_marked_%1.png").arg(language), QColor(192, 192, 192)), 2000);
    EXPECT_GT(ShotInk(list, QStringLiteral("lineview_list_%1.png").arg(language),
                      list.List()->palette().color(QPalette::Base)),
              500);
}

void ShootLegacyView(const QString& language)
{
    RecordingSession session(LinePairsShape(200, kPoints));
    ASSERT_TRUE(session.Ready());
    CKEMLocationView_Line view(session);
    view.setWindowTitle(QStringLiteral("LegacyLineView"));
    view.resize(900, 500);
    view.move(0, 0);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int32_t line[2] = {4000, 5};
    ASSERT_EQ(view.SetOptions(line, 2), 1);
    session.SetDriver(true, 0, 400);
    // A step takes at most 100 hits, so the 400 need several polls.
    ASSERT_TRUE(PollUntil([&] { return view.Clusters().size() >= 190; }, [&] { view.PollStep(); }))
        << view.Clusters().size() << " " << view.NextHit();
    // The first paint with clusters raises the count maximum from 0; the second draws the lines
    // scaled by it.
    view.repaint();
    view.repaint();
    EXPECT_GT(view.CountMaximum(), 0);
    EXPECT_GT(ShotInk(view, QStringLiteral("lineview_legacy_%1.png").arg(language), QColor(Qt::white)), 1000);
}

TEST(LineViewShots, BothViewsWithLocatedEventsInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    tarq_test::InBothLanguages([](const QString& language) {
        // A failed ASSERT returns only from its own helper, so the legacy view is still shot.
        ShootLineView(language);
        ShootLegacyView(language);
    });
}

} // namespace
