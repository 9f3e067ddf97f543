// The calibration dialog under real mouse and key input (xdotool under Xvfb): drags of the
// target and zoom bands, with what a user may press or have typed meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <memory>

#include "BreskoDlg.h"
#include "BreskoFixtures.h"
#include "BreskoStrings.h"
#include "HyperbolaStatic.h"
#include "LocationStatic.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/XInput.h"

using namespace bresko_test;

namespace {

// The four sensors and six records at v = 5000 m/s, target at (0, 0), as an active window.
class BreskoInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        bresko::ChooseTemplate(9);
        dlg = std::make_unique<CBreskoDlg>();
        dlg->InitData(nullptr, {});
        ASSERT_NO_FATAL_FAILURE(GiveFourSensors(*dlg));
        const COORDINATE candidate = Point(0, 1500, 800);
        dlg->SetLocationCoordinate(&candidate, 1);
        dlg->SetLocationCoordinate(0, 0, 0);
        dlg->move(40, 40);
        dlg->Show(1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        graph = dlg->hyperbola();
    }
    void TearDown() override
    {
        dlg.reset();
        bresko::ChooseTemplate(4);
    }

    QLineEdit* edit(int id) const { return dlg->control<QLineEdit>(id); }
    QString cell(int row, int column) const { return dlg->pairList()->topLevelItem(row)->text(column); }

    // Replaces the text of an edit by typing, as a user does.
    void typeInto(int id, const QString& text)
    {
        tarq_test::ClickAt(edit(id), edit(id)->rect().center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit(id)->hasFocus(); }, 20000));
        tarq_test::Xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        tarq_test::TypeKeys(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit(id)->text() == text; }, 20000));
    }

    // "Base dT" of the pair of sensors a and b for the stored target, as the list prints it.
    QString baseDeltaT(const COORDINATE& a, const COORDINATE& b, double velocity) const
    {
        const COORDINATE& t = dlg->data().target();
        const double dA = std::hypot(t.x - a.x, t.y - a.y);
        const double dB = std::hypot(t.x - b.x, t.y - b.y);
        return ui::fmt("%.f", (dA - dB) / velocity * 1000) + QString::fromUtf8("μs");
    }

    // An xdotool run whose events the program handles as they come, the pauses in it
    // included, as a hand's do.
    static void xdoLive(const QStringList& args)
    {
        QProcess xdo;
        xdo.start(QStringLiteral("xdotool"), args);
        ASSERT_TRUE(xdo.waitForStarted(20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, 20000));
        ASSERT_EQ(xdo.exitCode(), 0) << args.join(' ').toStdString();
    }

    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    std::unique_ptr<CBreskoDlg> dlg;
    CHyperbolaStatic* graph = nullptr;
};

} // namespace

// Dragging the target applies the velocity the dialog holds: neither text typed in the
// velocity edit and not applied, nor text that is no number there, is read, and nothing asks
// the user; the list, the graph and the stored target move together.
TEST_F(BreskoInput, DraggingTheTargetAppliesTheStoredVelocityWhateverIsTyped)
{
    const auto sensors = FourSensors();
    const struct {
        const char* typed;
        bresko::PointD to;
    } cases[] = {{"abc", {600, 800}}, {"2500", {2400, 3100}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto(CBreskoDlg::IdVelocity, QString::fromUtf8(c.typed));
        const QPoint from = graph->DrawnPosition(dlg->data().target().x, dlg->data().target().y);
        const QPoint via = graph->DrawnPosition(1500, 2000);
        const QPoint to = graph->DrawnPosition(c.to.x, c.to.y);
        const bresko::PointD under = graph->scale().DataAt(to.x(), to.y());
        const int x = static_cast<int>(std::trunc(under.x));
        const int y = static_cast<int>(std::trunc(under.y));
        ASSERT_NE(dlg->data().target().x, x);
        tarq_test::Xdo(tarq_test::MoveTo(graph, from)
                       << QStringLiteral("mousedown") << QStringLiteral("1") << tarq_test::MoveTo(graph, via)
                       << tarq_test::MoveTo(graph, to) << QStringLiteral("mouseup") << QStringLiteral("1"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dlg->data().target().x == x && dlg->data().target().y == y && graph->mode() == 4; }, 20000))
            << dlg->data().target().x << "," << dlg->data().target().y << " mode " << graph->mode() << " for " << x << ","
            << y;
        EXPECT_TRUE(host.questions().empty());
        EXPECT_EQ(edit(CBreskoDlg::IdVelocity)->text(), QStringLiteral("5000"));
        EXPECT_EQ(edit(CBreskoDlg::IdTargetX)->text(), QString::number(x));
        EXPECT_EQ(edit(CBreskoDlg::IdTargetY)->text(), QString::number(y));
        EXPECT_EQ(dlg->data().velocity(), 5000);
        EXPECT_EQ(cell(0, 1), baseDeltaT(sensors[0], sensors[1], 5000));
        EXPECT_EQ(cell(5, 1), baseDeltaT(sensors[2], sensors[3], 5000));
        const QPoint drawn = graph->DrawnPosition(x, y);
        EXPECT_LE(std::abs(drawn.x() - to.x()), 1);
        EXPECT_LE(std::abs(drawn.y() - to.y()), 1);
    }
}

// A zoom band ends only when its button comes up: Escape (which the dialog ignores) and a
// right press while it is drawn neither end it nor open a menu, and the one zoom is into the
// band from the press to the release.
TEST_F(BreskoInput, AZoomBandEndsOnlyOnItsButtonsRelease)
{
    QToolButton* zoom = graph->findChild<QToolButton*>(QStringLiteral("c27017"));
    tarq_test::ClickAt(zoom, zoom->rect().center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->mode() == 2; }, 20000));
    const int64_t plotWidth = graph->scale().plot.width();
    const QPoint press(100, 100);
    const QString pause = QStringLiteral("sleep");
    const QString tenth = QStringLiteral("0.1");
    xdoLive(tarq_test::MoveTo(graph, press)
            << QStringLiteral("mousedown") << QStringLiteral("1") << pause << tenth
            << tarq_test::MoveTo(graph, QPoint(140, 130)) << pause << tenth << QStringLiteral("key")
            << QStringLiteral("Escape") << pause << tenth << tarq_test::MoveTo(graph, QPoint(170, 150)) << pause << tenth
            << QStringLiteral("mousedown") << QStringLiteral("3") << QStringLiteral("mouseup") << QStringLiteral("3")
            << pause << tenth << tarq_test::MoveTo(graph, QPoint(200, 190)) << pause << tenth
            << QStringLiteral("mouseup") << QStringLiteral("1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph->view().sx != 1.0; }, 20000));
    // The first band's factor: the plot's width over the band's, 200 - 100 pixels.
    EXPECT_DOUBLE_EQ(graph->view().sx, static_cast<double>(plotWidth) / 100);
    EXPECT_TRUE(host.questions().empty());
    EXPECT_EQ(graph->mode(), 2);
    EXPECT_TRUE(dlg->isVisible());
}
