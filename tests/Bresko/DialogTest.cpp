#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "BreskoDlg.h"
#include "BreskoFixtures.h"
#include "BreskoStrings.h"
#include "HyperbolaStatic.h"
#include "KEMCommon/Language.h"
#include "LocationStatic.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "support/RefusedText.h"

using namespace bresko_test;

namespace {

// A dialog shown offscreen with the four sensors and six records, target at (0, 0),
// v = 5000 m/s; menus and messages answered by the script.
class BreskoDialog : public ::testing::Test {
protected:
    void open(int language, std::vector<COORDINATE> candidates = {})
    {
        bresko::ChooseTemplate(language);
        dlg = std::make_unique<CBreskoDlg>();
        dlg->InitData(nullptr, [this](int w, long l) {
            saved.push_back(w);
            EXPECT_EQ(l, 0);
            EXPECT_TRUE(dlg->isVisible()); // told before the dialog ends
        });
        ASSERT_NO_FATAL_FAILURE(GiveFourSensors(*dlg));
        if (candidates.empty())
            candidates.push_back(Point(0, 1500, 800));
        dlg->SetLocationCoordinate(candidates.data(), static_cast<int>(candidates.size()));
        dlg->SetLocationCoordinate(0, 0, 0);
        dlg->Show(1);
    }
    void TearDown() override { bresko::ChooseTemplate(4); }

    QString cell(int row, int column) const { return dlg->pairList()->topLevelItem(row)->text(column); }
    int rows() const { return dlg->pairList()->topLevelItemCount(); }
    QLineEdit* edit(int id) const { return dlg->control<QLineEdit>(id); }
    void spin(int id, bool up)
    {
        dlg->control(id)->findChild<QToolButton*>(up ? QStringLiteral("up") : QStringLiteral("down"))->click();
    }
    void enterIn(int id)
    {
        edit(id)->setFocus();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &key);
    }
    static void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // A zoom band dragged from one point to another; `during` runs while it is drawn.
    static void band(QWidget* w, QPoint from, QPoint to, const std::function<void()>& during = {})
    {
        mouse(w, QEvent::MouseButtonPress, from);
        mouse(w, QEvent::MouseMove, to);
        if (during)
            during();
        mouse(w, QEvent::MouseButtonRelease, to);
    }
    static void rightClick(QWidget* w, QPoint at)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &e);
    }

    ui::ScriptedHost host;
    ui::ScopedHost scoped{host};
    std::unique_ptr<CBreskoDlg> dlg;
    std::vector<int> saved;
};

} // namespace

// Seen from (0, 0): base dT = (dA - dB) / v, velocity = (dA - dB) / deltaT, signed.
TEST_F(BreskoDialog, PairRowsWorkedOutByHand)
{
    open(4);
    ASSERT_EQ(rows(), 6);
    const char* channels[] = {"1(0,0)/2(3000,0)", "1(0,0)/3(0,4000)", "1(0,0)/4(3000,4000)",
                              "2(3000,0)/3(0,4000)", "2(3000,0)/4(3000,4000)", "3(0,4000)/4(3000,4000)"};
    const char* base[] = {"-600μs", "-800μs", "-1000μs", "-200μs", "-400μs", "-200μs"};
    const char* measured[] = {"500μs", "-1000μs", "3μs", "0μs", "300μs", "-7μs"};
    const char* velocity[] = {"-6000m / s", "4000m / s", "-1666667m / s", "-", "-6667m / s", "142857m / s"};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(cell(r, 0), QString::fromUtf8(channels[r])) << r;
        EXPECT_EQ(cell(r, 1), QString::fromUtf8(base[r])) << r;
        EXPECT_EQ(cell(r, 2), QString::fromUtf8(measured[r])) << r;
        EXPECT_EQ(cell(r, 3), QString::fromUtf8(velocity[r])) << r;
    }
    // The record 4/2 is stored reversed and still found; its velocity is kept truncated.
    EXPECT_EQ(dlg->data().records()[4].calibratedVelocity, -6666);
    EXPECT_EQ(dlg->data().records()[3].calibratedVelocity, 0);
    EXPECT_EQ(dlg->pairList()->colors().size(), 6u);
    EXPECT_EQ(dlg->pairList()->headerItem()->text(1), QStringLiteral("原时差"));
    EXPECT_TRUE(dlg->control(CBreskoDlg::IdApplyTarget)->isHidden());
}

TEST_F(BreskoDialog, DeletingIsRefusedAtThreeSensors)
{
    open(9);
    dlg->DeleteSensor(0);
    EXPECT_TRUE(host.questions().empty());
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(cell(0, 0), QStringLiteral("2(3000,0)/3(0,4000)"));
    EXPECT_EQ(cell(2, 2), QString::fromUtf8("-7μs"));
    dlg->DeleteSensor(0);
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_EQ(host.questions()[0].text, QStringLiteral("Sensors lacked and deletion not permitted."));
    EXPECT_EQ(rows(), 3);
}

TEST_F(BreskoDialog, GraphMenusDeleteAndAddBack)
{
    open(4);
    CHyperbolaStatic* graph = dlg->hyperbola();
    // Away from every sensor the item is offered greyed.
    host.answerMenu(0);
    rightClick(graph, QPoint(5, 5));
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_FALSE(host.questions()[0].menu[0].enabled);
    // After a pan the drawn sensor is still the one hit.
    graph->SetMoveMode();
    mouse(graph, QEvent::MouseButtonPress, QPoint(100, 100));
    mouse(graph, QEvent::MouseMove, QPoint(120, 90));
    mouse(graph, QEvent::MouseButtonRelease, QPoint(120, 90));
    EXPECT_EQ(graph->view().panX, 20);
    host.answerMenu(32771);
    rightClick(graph, graph->DrawnPosition(3000, 0) + QPoint(3, -2));
    EXPECT_TRUE(host.questions()[1].menu[0].enabled);
    EXPECT_EQ(host.questions()[1].menu[0].text, QStringLiteral("删除该传感器"));
    ASSERT_EQ(dlg->data().sensors().size(), 3u);
    EXPECT_EQ(dlg->data().sensors()[1].id, 3);

    // The location graph still shows sensor 2: "Add this channel" puts it back, last.
    CLocationStatic* location = dlg->location();
    host.answerMenu(32772);
    rightClick(location, location->DrawnSensor(1));
    ASSERT_EQ(dlg->data().sensors().size(), 4u);
    EXPECT_EQ(dlg->data().sensors()[3].id, 2);
    EXPECT_EQ(rows(), 6);
    EXPECT_EQ(cell(5, 0), QStringLiteral("4(3000,4000)/2(3000,0)"));
    EXPECT_EQ(cell(5, 2), QString::fromUtf8("300μs"));
    // Its pairs' records now stand last, yet each curve keeps the colour of its list row:
    // the pair 1/2 is row 2, drawn in palette entry 2 (0xCC3399), not in that of record 3.
    const std::vector<uint32_t>& rowColors = dlg->pairList()->colors();
    ASSERT_EQ(rowColors.size(), 6u);
    EXPECT_EQ(cell(2, 0), QStringLiteral("1(0,0)/2(3000,0)"));
    EXPECT_EQ(graph->CurveColor(2), 0xCC3399u);
    for (size_t k = 0; k < rowColors.size(); ++k)
        EXPECT_EQ(graph->CurveColor(k), rowColors[k]) << k;
    // Away from everything: add and select greyed.
    host.answerMenu(0);
    rightClick(location, QPoint(2, 2));
    const auto& menu = host.questions().back().menu;
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_TRUE(menu[1].enabled);
    EXPECT_FALSE(menu[2].enabled);
}

TEST_F(BreskoDialog, CandidateTipAndSelectionInBothLanguages)
{
    COORDINATE candidate = Point(0, 1500, 800);
    candidate.hitSequence[0] = 120;
    candidate.hitSequence[1] = 121;
    candidate.hitSequence[2] = 125;
    for (const auto& [language, tip] : {std::pair{4, "x:1500, y:800, 参数序号:120, 121, 125"},
                                        std::pair{9, "x:1500, y:800, Hit Sequence:120, 121, 125"}}) {
        open(language, {candidate});
        CLocationStatic* location = dlg->location();
        mouse(location, QEvent::MouseMove, location->DrawnCandidate(0) + QPoint(2, 2));
        EXPECT_EQ(location->tipText(), QString::fromUtf8(tip));
        mouse(location, QEvent::MouseMove, location->DrawnSensor(0));
        EXPECT_EQ(location->tipText(), QStringLiteral("x:0, y:0"));
    }
    host.answerMenu(32775);
    rightClick(dlg->location(), dlg->location()->DrawnCandidate(0));
    EXPECT_EQ(edit(CBreskoDlg::IdTargetX)->text(), QStringLiteral("1500"));
    EXPECT_EQ(edit(CBreskoDlg::IdLocationY)->text(), QStringLiteral("800"));
    EXPECT_EQ(dlg->pairList()->headerItem()->text(3), QStringLiteral("Calibrated Velocity"));
}

TEST_F(BreskoDialog, SpinsStepAndClamp)
{
    open(4);
    spin(CBreskoDlg::IdSpinVelocity, true);
    EXPECT_EQ(edit(CBreskoDlg::IdVelocity)->text(), QStringLiteral("5010"));
    edit(CBreskoDlg::IdVelocity)->setText(QStringLiteral("29995"));
    spin(CBreskoDlg::IdSpinVelocity, true);
    EXPECT_EQ(edit(CBreskoDlg::IdVelocity)->text(), QStringLiteral("30000"));
    spin(CBreskoDlg::IdSpinTargetX, false);
    EXPECT_EQ(edit(CBreskoDlg::IdTargetX)->text(), QStringLiteral("0"));
    spin(CBreskoDlg::IdSpinTargetY, true);
    EXPECT_EQ(edit(CBreskoDlg::IdTargetY)->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg->data().target().y, 1);
}

// Up and Down in an edit step its spin as a click on the arrows does.
TEST_F(BreskoDialog, ArrowKeysInTheEditsStepTheirSpins)
{
    open(4);
    const struct {
        int edit;
        Qt::Key key;
        const char* before;
        const char* after;
    } cases[] = {
        {CBreskoDlg::IdTargetX, Qt::Key_Up, "0", "1"},
        {CBreskoDlg::IdTargetX, Qt::Key_Down, "1", "0"},
        {CBreskoDlg::IdTargetX, Qt::Key_Down, "0", "0"},
        {CBreskoDlg::IdTargetY, Qt::Key_Up, "29999", "30000"},
        {CBreskoDlg::IdTargetY, Qt::Key_Up, "30000", "30000"},
        {CBreskoDlg::IdVelocity, Qt::Key_Up, "5000", "5010"},
        {CBreskoDlg::IdVelocity, Qt::Key_Down, "5", "0"},
        {CBreskoDlg::IdVelocity, Qt::Key_Down, "25", "15"},
    };
    for (const auto& c : cases) {
        edit(c.edit)->setText(QString::fromUtf8(c.before));
        edit(c.edit)->setFocus();
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(edit(c.edit), &key);
        EXPECT_EQ(edit(c.edit)->text(), QString::fromUtf8(c.after)) << c.edit << " " << c.before;
    }
    // Each step was applied.
    EXPECT_EQ(dlg->data().target().x, 0);
    EXPECT_EQ(dlg->data().target().y, 30000);
    EXPECT_EQ(dlg->data().velocity(), 15);
}

// The columns take 4, 2, 2 and 4 tenths of the list's client width as it is shown.
TEST_F(BreskoDialog, PairColumnsAreTenthsOfTheShownList)
{
    for (const int language : {4, 9}) {
        open(language);
        QTreeWidget* list = dlg->pairList();
        const int w = list->viewport()->width() / 10;
        ASSERT_GT(w, 40) << language;
        EXPECT_EQ(list->columnWidth(0), 4 * w) << language;
        EXPECT_EQ(list->columnWidth(1), 2 * w) << language;
        EXPECT_EQ(list->columnWidth(2), 2 * w) << language;
        EXPECT_EQ(list->columnWidth(3), 4 * w) << language;
    }
}

TEST_F(BreskoDialog, EnterRecomputesTheColumnsOfItsEdit)
{
    open(4);
    edit(CBreskoDlg::IdVelocity)->setText(QStringLiteral("2500"));
    enterIn(CBreskoDlg::IdVelocity);
    EXPECT_EQ(cell(0, 1), QString::fromUtf8("-1200μs"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("-6000m / s"));
    // A target change shows velocities as magnitudes: from (3000, 0) pair 1/2 has dA - dB = 3000.
    edit(CBreskoDlg::IdTargetX)->setText(QStringLiteral("3000"));
    enterIn(CBreskoDlg::IdTargetX);
    EXPECT_EQ(cell(0, 1), QString::fromUtf8("1200μs"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("2000m / s")); // 1/3: (3000 - 5000) / -1000 µs
    // Escape does not end the dialog.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &escape);
    EXPECT_TRUE(dlg->isVisible());
}

// The target is applied with the velocity as it stands in its edit, applied or not: from
// (0, 0) pair 1/2 has dA - dB = -3000 mm, so 2500 m/s gives -3000 / 2500 x 1000 = -1200 µs.
TEST_F(BreskoDialog, ATargetChangeUsesTheVelocityTypedButNotApplied)
{
    open(4);
    ASSERT_EQ(cell(0, 1), QString::fromUtf8("-600μs"));
    edit(CBreskoDlg::IdVelocity)->setText(QStringLiteral("2500"));
    enterIn(CBreskoDlg::IdTargetX);
    EXPECT_EQ(cell(0, 1), QString::fromUtf8("-1200μs"));
    EXPECT_EQ(cell(1, 1), QString::fromUtf8("-1600μs")); // 1/3: -4000 mm
    EXPECT_EQ(cell(0, 3), QStringLiteral("6000m / s")); // the magnitude of -3000 / 500 µs
}

// A location point from outside brings the sensors back and rewrites the edits from the
// values, so text typed but not applied goes; the target stays where it was.
TEST_F(BreskoDialog, ALocationPointFromOutsideRestoresSensorsAndEdits)
{
    open(4);
    dlg->DeleteSensor(3);
    ASSERT_EQ(rows(), 3);
    edit(CBreskoDlg::IdTargetX)->setText(QStringLiteral("1234"));
    edit(CBreskoDlg::IdVelocity)->setText(QStringLiteral("2500"));
    dlg->OnSetLocationPoint(3000, -400);
    EXPECT_EQ(edit(CBreskoDlg::IdLocationX)->text(), QStringLiteral("3000"));
    EXPECT_EQ(edit(CBreskoDlg::IdLocationY)->text(), QStringLiteral("-400"));
    EXPECT_EQ(edit(CBreskoDlg::IdTargetX)->text(), QStringLiteral("0"));
    EXPECT_EQ(edit(CBreskoDlg::IdVelocity)->text(), QStringLiteral("5000"));
    ASSERT_EQ(rows(), 6);
    EXPECT_EQ(cell(0, 1), QString::fromUtf8("-600μs"));
}

TEST_F(BreskoDialog, DraggingTheTargetPutsItUnderTheMouse)
{
    open(4);
    CHyperbolaStatic* graph = dlg->hyperbola();
    const QPoint target = graph->DrawnPosition(0, 0);
    mouse(graph, QEvent::MouseButtonPress, target + QPoint(2, 2));
    EXPECT_EQ(graph->mode(), 1);
    const QPoint to = graph->DrawnPosition(1500, 2000);
    mouse(graph, QEvent::MouseMove, to);
    mouse(graph, QEvent::MouseButtonRelease, to);
    EXPECT_EQ(graph->mode(), 4);
    EXPECT_NEAR(dlg->data().target().x, 1500, 2 * graph->scale().kx);
    EXPECT_NEAR(dlg->data().target().y, 2000, 2 * graph->scale().ky);
}

TEST_F(BreskoDialog, ZoomToolBandAndReset)
{
    open(4);
    CHyperbolaStatic* graph = dlg->hyperbola();
    const bresko::AxisValues first = graph->scale().shown;
    graph->findChild<QToolButton*>(QStringLiteral("c27017"))->click();
    EXPECT_EQ(graph->mode(), 2);
    band(graph, QPoint(100, 100), QPoint(119, 200));
    EXPECT_EQ(graph->view().sx, 1.0);
    band(graph, QPoint(100, 100), QPoint(180, 180));
    EXPECT_GT(graph->view().sx, 1.0);
    EXPECT_EQ(graph->mode(), 2);
    graph->findChild<QToolButton*>(QStringLiteral("c27019"))->click();
    EXPECT_EQ(graph->mode(), 4);
    EXPECT_EQ(graph->scale().shown.left, first.left);
    EXPECT_EQ(graph->scale().shown.top, first.top);
    EXPECT_EQ(graph->findChild<QToolButton*>(QStringLiteral("c27018"))->toolTip(), QStringLiteral("平移"));
}

// The zoom band inverts what lies under it; the move cross is repainted only while the
// button is down, so a hovering mouse leaves the picture alone.
TEST_F(BreskoDialog, ZoomBandInvertsAndTheMoveCrossFollowsOnlyADrag)
{
    open(4);
    CHyperbolaStatic* graph = dlg->hyperbola();
    graph->findChild<QToolButton*>(QStringLiteral("c27017"))->click();
    const QImage before = graph->grab().toImage();
    QImage during;
    band(graph, QPoint(100, 100), QPoint(180, 180), [&] { during = graph->grab().toImage(); });
    ASSERT_FALSE(during.isNull());
    for (const QPoint at : {QPoint(130, 100), QPoint(180, 150), QPoint(100, 170)}) {
        const QColor under = before.pixelColor(at);
        // The band's colour is cyan: inverted and laid over, it flips the red of what is under.
        EXPECT_EQ(during.pixelColor(at), QColor(255 - under.red(), under.green(), under.blue())) << at.x() << "," << at.y();
    }
    EXPECT_EQ(during.pixelColor(140, 140), before.pixelColor(140, 140)) << "inside the band nothing changes";
    EXPECT_GT(graph->view().sx, 1.0);

    struct PaintCount : QObject {
        bool eventFilter(QObject*, QEvent* e) override
        {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
        int paints = 0;
    } count;
    graph->installEventFilter(&count);
    graph->findChild<QToolButton*>(QStringLiteral("c27018"))->click();
    ASSERT_EQ(graph->mode(), 3);
    auto settle = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    settle();
    count.paints = 0;
    QMouseEvent hover(QEvent::MouseMove, QPointF(150, 150), graph->mapToGlobal(QPointF(150, 150)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(graph, &hover);
    settle();
    EXPECT_EQ(count.paints, 0) << "hovering";
    const int64_t panX = graph->view().panX;
    mouse(graph, QEvent::MouseButtonPress, QPoint(150, 150));
    mouse(graph, QEvent::MouseMove, QPoint(170, 160));
    settle();
    EXPECT_GT(count.paints, 0) << "dragging";
    EXPECT_EQ(graph->view().panX, panX + 20);
    mouse(graph, QEvent::MouseButtonRelease, QPoint(170, 160));
    graph->removeEventFilter(&count);
}

// The edits show a velocity or a point as given, to the last digit, so that Save without
// an edit hands back the velocity the caller gave.
TEST_F(BreskoDialog, EditsKeepEveryDigitOfTheirValues)
{
    open(4, {Point(0, 1234.5678, 812.0625)});
    dlg->SetVel(3456.789);
    dlg->Show(1);
    EXPECT_EQ(edit(CBreskoDlg::IdVelocity)->text(), QStringLiteral("3456.789"));
    dlg->SelectLocationPoint(0);
    EXPECT_EQ(edit(CBreskoDlg::IdLocationX)->text(), QStringLiteral("1234.5678"));
    EXPECT_EQ(edit(CBreskoDlg::IdLocationY)->text(), QStringLiteral("812.0625"));
    dlg->findChild<QPushButton*>(QStringLiteral("c27022"))->click();
    EXPECT_EQ(saved, std::vector<int>{3456});
    EXPECT_EQ(dlg->savedVelocity(), 3456.789);
}

TEST_F(BreskoDialog, SaveTellsTheOwnerCloseDoesNot)
{
    open(4);
    edit(CBreskoDlg::IdVelocity)->setText(QStringLiteral("4321.9"));
    dlg->findChild<QPushButton*>(QStringLiteral("c27022"))->click();
    EXPECT_EQ(saved, std::vector<int>{4321});
    EXPECT_EQ(dlg->result(), 1);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(dlg->data().sensors().empty());

    open(4);
    dlg->close();
    EXPECT_EQ(dlg->result(), 2);
    EXPECT_EQ(saved.size(), 1u);
}

// The velocity is read as a number and the target as whole numbers: text that is none is
// refused with the usual message, and Save hands nothing back and keeps the dialog open
// instead of saving the velocity read before.
TEST_F(BreskoDialog, SaveRefusesAVelocityOrTargetThatIsNoNumber)
{
    const QString notNumber = tarq_test::NotANumber();
    const QString notInteger = tarq_test::NotAnInteger();
    const tarq_test::RefusedText cases[] = {{CBreskoDlg::IdVelocity, "4321,9", notNumber},
                                            {CBreskoDlg::IdVelocity, "", notNumber},
                                            {CBreskoDlg::IdTargetX, "12.5", notInteger}};
    for (const auto& c : cases) {
        open(4);
        edit(c.id)->setText(QString::fromUtf8(c.text));
        const size_t asked = host.questions().size();
        dlg->findChild<QPushButton*>(QStringLiteral("c27022"))->click();
        EXPECT_TRUE(saved.empty()) << c.text;
        EXPECT_TRUE(dlg->isVisible()) << c.text;
        ASSERT_EQ(host.questions().size(), asked + 1) << c.text;
        EXPECT_EQ(host.questions().back().text, c.said) << c.text;
    }
}

// The y values before the plot are long when the sensors lie far up (40570 mm): each label
// shows as much ink as the same text drawn alone, in both graphs, with whatever font the
// graph font falls back to here. No curve or point is drawn in the text's yellow.
TEST(BreskoGraphs, AxisLabelsShowWhole)
{
    bresko::ChooseTemplate(9);
    CBreskoDlg dlg;
    dlg.InitData(nullptr, {});
    dlg.SetVel(5000);
    const std::vector<COORDINATE> sensors{Point(1, 0, 0), Point(2, 3000, 0), Point(3, 0, 40570),
                                          Point(4, 3000, 40570)};
    const std::vector<HYPERBOLA> records = SixRecords();
    ASSERT_EQ(dlg.SetSensorCoordinate(sensors.data(), 4), 6);
    ASSERT_EQ(dlg.SetHyperbola(records.data(), 6), 0);
    const COORDINATE candidate = Point(0, 1500, 20000);
    dlg.SetLocationCoordinate(&candidate, 1);
    dlg.SetLocationCoordinate(1500, 20000, 0);
    dlg.Show(1);
    const QFontMetrics fm(bresko::GraphFont());
    const auto isText = [](QRgb c) { return qRed(c) > 120 && qGreen(c) > 120 && qBlue(c) < 90; };
    // The columns of yellow ink in a band of rows of a picture.
    const auto inkWidth = [&](const QImage& picture, int top, int bottom, int right) {
        int left = picture.width();
        int last = -1;
        for (int row = std::max(top, 0); row < std::min(bottom, picture.height()); ++row)
            for (int x = 0; x < std::min(right, picture.width()); ++x)
                if (isText(picture.pixel(x, row))) {
                    left = std::min(left, x);
                    last = std::max(last, x);
                }
        return std::pair{left, last - left + 1};
    };
    const auto alone = [&](const QString& text) {
        QImage picture(fm.horizontalAdvance(text) + 20, fm.height() + 4, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter p(&picture);
        p.setFont(bresko::GraphFont());
        p.setPen(QColor(255, 255, 0));
        p.drawText(QPoint(10, 2 + fm.ascent()), text);
        p.end();
        return inkWidth(picture, 0, picture.height(), picture.width()).second;
    };
    const struct {
        QWidget* graph;
        double bottom;
        double top;
        const char* format;
        int every; // labelled grid lines
    } graphs[] = {
        {dlg.hyperbola(), dlg.hyperbola()->scale().shown.bottom, dlg.hyperbola()->scale().shown.top, "%.1f", 2},
        {dlg.location(), dlg.location()->scale().edges.bottom, dlg.location()->scale().edges.top, "%.f", 1},
    };
    const bresko::IRect hp = dlg.hyperbola()->scale().plot;
    const bresko::IRect lp = dlg.location()->scale().plot;
    const QRect plots[] = {QRect(QPoint(static_cast<int>(hp.left), static_cast<int>(hp.top)),
                                 QPoint(static_cast<int>(hp.right), static_cast<int>(hp.bottom))),
                           QRect(QPoint(static_cast<int>(lp.left), static_cast<int>(lp.top)),
                                 QPoint(static_cast<int>(lp.right), static_cast<int>(lp.bottom)))};
    for (size_t g = 0; g < 2; ++g) {
        const auto& c = graphs[g];
        const QRect plot = plots[g];
        const QImage picture = c.graph->grab().toImage();
        // Lines counted from the top, values from the bottom; the bottom line shares its rows
        // with the x labels and is left out.
        for (int i = 0; i < 10; i += c.every) {
            const int y = plot.top() + plot.height() * i / 10;
            const QString label = ui::fmt(c.format, (c.top - c.bottom) * (10 - i) / 10 + c.bottom);
            const auto [left, width] = inkWidth(picture, y - fm.height() / 2, y + fm.height() / 2,
                                                plot.left() + fm.height());
            SCOPED_TRACE(testing::Message() << "graph " << g << ", label " << label.toStdString());
            EXPECT_GE(left, c.graph->contentsRect().left());
            // A pixel either way where the text's smoothing meets a grid line.
            EXPECT_NEAR(width, alone(label), 1);
        }
    }
    bresko::ChooseTemplate(4);
}

// The library speaks the language of its handle, its refusals of typed text included, also
// where the program around it speaks the other one.
TEST_F(BreskoDialog, RefusalsSpeakTheHandlesLanguage)
{
    struct ProgramLanguage {
        ~ProgramLanguage() { g_LanguageIndex.store(saved); }
        int saved = g_LanguageIndex.load();
    } restore;
    const struct {
        int handle;
        int program; // language index: 0 Chinese, 1 English
        int id;
        const char* said;
    } cases[] = {{9, 0, CBreskoDlg::IdVelocity, "Please enter a number."},
                 {9, 0, CBreskoDlg::IdTargetY, "Please enter an integer."},
                 {4, 1, CBreskoDlg::IdVelocity, "请输入一个数字。"},
                 {4, 1, CBreskoDlg::IdTargetX, "请输入整数。"}};
    for (const auto& c : cases) {
        g_LanguageIndex.store(c.program);
        open(c.handle);
        edit(c.id)->setText(QStringLiteral("4321,9"));
        dlg->findChild<QPushButton*>(QStringLiteral("c27022"))->click();
        ASSERT_FALSE(host.questions().empty()) << c.said;
        EXPECT_EQ(host.questions().back().text, QString::fromUtf8(c.said));
        EXPECT_TRUE(dlg->isVisible()) << c.said;
    }
}
