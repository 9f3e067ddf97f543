/*
 * Drives a status bar, a caption bar, a location node pane and a grid splitter as real widgets,
 * then reads back their sizes, texts, visibility and painted pixels. Panes and controls are found
 * again through numeric ids, and commands reach their handlers through a router built in the test.
 * Mouse events are sent to the widgets themselves, so a click or a drag takes the same path as a
 * user's. Each test builds its own widgets and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "UiKit/CaptionBar.h"
#include "UiKit/Cmd.h"
#include "UiKit/Dialog.h"
#include "UiKit/GridSplitter.h"
#include "UiKit/LocationNodePane.h"
#include "UiKit/RibbonStyle.h"
#include "UiKit/StatusBar.h"
#include "UiKit/SysColor.h"
#include "support/TextPixels.h"

TEST(StatusBar, PanesAreFoundByIdAndWrittenTogether)
{
    ui::StatusBar bar;
    bar.addPane(642, QStringLiteral("Cards/Channel Count: --"));
    bar.addPane(641, QStringLiteral("File Name: --"));
    ui::StatusBarPane* hits = bar.addPane(521, QStringLiteral("Hit Count: --"));
    bar.resize(800, 24);
    bar.show();
    EXPECT_EQ(bar.paneCount(), 3);
    EXPECT_EQ(bar.findPane(521), hits);
    EXPECT_EQ(bar.findPane(529), nullptr);
    // Positions follow the order of adding, not the ids: 642 is at 0, 641 at 1 and 521 at 2.
    EXPECT_EQ(ui::findControl(&bar, 641), bar.pane(1));

    // Taken while the text is still short, as the baseline for the growth check further down.
    const int narrow = hits->sizeHint().width();
    EXPECT_TRUE(bar.setPane(521, QStringLiteral("Hit Count: 123456789"), QStringLiteral("Hit Count"),
                            QStringLiteral("123456789")));
    // The pane's real width is compared with its new size hint below, so the bar is laid out again
    // first.
    bar.recalcLayout();
    EXPECT_EQ(hits->text(), QStringLiteral("Hit Count: 123456789"));
    EXPECT_EQ(hits->toolTipText(), QStringLiteral("Hit Count"));
    EXPECT_EQ(hits->description(), QStringLiteral("123456789"));
    // The pane grows with its text: the text plus the fixed spacing.
    EXPECT_GT(hits->sizeHint().width(), narrow);
    // The spacing is counted once on each side of the text, hence twice.
    EXPECT_EQ(hits->sizeHint().width(),
              QFontMetrics(hits->font()).horizontalAdvance(hits->text()) + 2 * ui::StatusBarPane::kSpacing);
    EXPECT_EQ(hits->width(), hits->sizeHint().width());
    // No pane was added with id 529, so the write reports false.
    EXPECT_FALSE(bar.setPane(529, QStringLiteral("x"), {}, {}));
}

TEST(StatusBar, ALongTextShortensItsPaneInsteadOfWideningTheWindow)
{
    // A main window of 600 pixels whose file pane is handed a path far wider than the window.
    QWidget window;
    // The bar sits in the window's layout, so a minimum width demanded by its panes would push the
    // window beyond 600 pixels.
    auto* column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto* bar = new ui::StatusBar;
    column->addWidget(bar);
    ui::StatusBarPane* cards = bar->addPane(642, QStringLiteral("Cards/Channel Count: 2 / 8"));
    ui::StatusBarPane* file = bar->addPane(641, QStringLiteral("File Name: --"));
    ui::StatusBarPane* hits = bar->addPane(521, QStringLiteral("Hit Count: 1769979"));
    window.resize(600, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    bar->setPane(641, QStringLiteral("File Name: /data/") + QString(300, QLatin1Char('a')), {}, {});
    bar->recalcLayout();
    // Qt posts layout requests as events. Without this turn the window could still measure 600
    // simply because the request had not been handled yet.
    QApplication::processEvents();
    EXPECT_EQ(window.width(), 600);
    // The last pane must still end inside the bar, so the long pane before it has to absorb the
    // whole shortage.
    EXPECT_LE(hits->geometry().right(), bar->width());
    // The short panes keep their whole text; only the long one gives way.
    EXPECT_EQ(cards->width(), cards->sizeHint().width());
    EXPECT_EQ(hits->width(), hits->sizeHint().width());
    EXPECT_LT(file->width(), file->sizeHint().width());
}

TEST(StatusBar, TextIsReadableInEveryVisualStyle)
{
    ui::StatusBar bar;
    bar.addPane(642, QStringLiteral("Hit Count: 12"));
    bar.resize(400, 24);
    bar.show();
    // One text colour serves all the styles, so only the background sampled in the loop changes
    // from pass to pass.
    const QColor text = ui::fromColorRef(ui::StatusBarPane::kTextColor);
    for (int id = ui::kStyleFirst; id <= ui::kStyleLast; ++id) {
        bar.setPalette(ui::paletteOf(ui::visualStyle(id)));
        // What is drawn behind the text: the bar's background beyond the last pane.
        const QImage shot = bar.grab().toImage();
        const QColor behind = shot.pixelColor(shot.width() - 3, shot.height() / 2);
        EXPECT_GE(tarq_test::Contrast(text, behind), 4.5) << "style " << id << " background " << behind.name().toStdString();
    }
}

TEST(CaptionBar, ButtonRunsItsCommandAndTheCloseBoxHides)
{
    ui::CommandRouter router;
    std::vector<int> ran;
    ui::CaptionBar* seen = nullptr;
    QWidget frame;
    auto* bar = new ui::CaptionBar(router, 262, &frame);
    // The handler itself hides the bar. That the bar is gone after the click therefore shows that
    // the command ran, not that the button closes anything by itself.
    router.on(260, [&] {
        ran.push_back(260);
        seen = bar;
        bar->hide();
    });
    bar->setButton(QStringLiteral("Close"), 260);
    bar->setText(QStringLiteral("This is no param for alarm."));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(1, 1, qRgb(200, 0, 0));
    // The second argument is the colour to turn transparent. Of the 16 pixels only the red one at
    // (1, 1) differs from it.
    bar->setImage(image, 0xFFFFFF);
    bar->setImageToolTip(QStringLiteral("Important"), QStringLiteral("There is no informational message for the user."));
    bar->setTextColor(255);
    frame.show();
    EXPECT_EQ(ui::findControl(&frame, 262), bar);
    EXPECT_TRUE(bar->isVisible());
    // 255 in decimal is 0x0000FF, so the colour reads back unchanged.
    EXPECT_EQ(bar->textColor(), 0x0000FFu);

    // White became see-through, the rest of the picture stays.
    const QImage shown = bar->findChild<QLabel*>()->pixmap().toImage();
    // Alpha 0 at a corner that was white shows that the colour was keyed out, not merely painted
    // over.
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(shown.pixel(1, 1), qRgb(200, 0, 0));

    QTest::mouseClick(bar->button(), Qt::LeftButton);
    EXPECT_EQ(ran, std::vector<int>{260});
    EXPECT_EQ(seen, bar);
    EXPECT_FALSE(bar->isVisible());

    bar->setText(QStringLiteral("Alarm triggered by no. 12 Hit Data!"));
    bar->show();
    QTest::mouseClick(bar->closeBox(), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());
    // Still one run: the close box hides the bar without running command 260.
    EXPECT_EQ(ran.size(), 1u);
    // The text set before the bar was shown again outlives hiding it.
    EXPECT_EQ(bar->text(), QStringLiteral("Alarm triggered by no. 12 Hit Data!"));
}

namespace {

// Stands in for the list inside the pane. It keeps the callback and every title it is handed, so
// the test can call back as a list would and count the titles.
class FakeNodeList : public QWidget, public ui::LocationNodeContent {
public:
    // The parameter hides the member of the same name, hence the explicit this.
    void setNodeCallback(ui::Callback callback) override { this->callback = std::move(callback); }
    void setColumns(const QString& title) override { columns.push_back(title); }
    ui::Callback callback;
    std::vector<QString> columns;
};

} // namespace

TEST(LocationNodePane, HandsTheViewsCallbackAndTitleToItsList)
{
    auto* list = new FakeNodeList;
    ui::LocationNodePane pane(list, 651);
    EXPECT_EQ(ui::findControl(&pane, 651), nullptr); // the pane itself carries the id
    EXPECT_EQ(ui::controlId(&pane), 651);
    EXPECT_EQ(pane.content(), list);

    int64_t highlighted = -1;
    // Code 0 stores the point and returns it, any other code returns 0. Starting from -1 shows
    // whether the lambda ran at all.
    pane.setView([&](int64_t code, int64_t point) { return code == 0 ? (highlighted = point) : 0; },
                 QStringLiteral("Sphere Location Graph"));
    EXPECT_EQ(pane.windowTitle(), QStringLiteral("Sphere Location Graph"));
    EXPECT_EQ(pane.title(), QStringLiteral("Sphere Location Graph"));
    ASSERT_EQ(list->columns.size(), 1u);
    EXPECT_EQ(list->columns.front(), QStringLiteral("Sphere Location Graph"));
    ASSERT_TRUE(static_cast<bool>(list->callback));
    // Called through the list's member, so the value arrives only if the pane passed the view's
    // callback on.
    list->callback(0, 4711);
    EXPECT_EQ(highlighted, 4711);

    pane.resize(350, 350);
    pane.show();
    EXPECT_EQ(pane.lastClientSize(), list->size());
    // The pane is 350 wide; the bound of 300 leaves room for a frame but fails if the list was
    // never stretched to fill it.
    EXPECT_GT(pane.lastClientSize().width(), 300);
    EXPECT_EQ(pane.contextMenuPolicy(), Qt::PreventContextMenu);
}

TEST(GridSplitter, PanesFollowTheGridAndTheBarsMoveThem)
{
    ui::GridSplitter splitter(2, 2);
    QLabel* panes[2][2];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            splitter.setPane(r, c, panes[r][c] = new QLabel);
    std::vector<std::pair<int, int>> framed;
    // Records each pane whose border is drawn and returns true for (0, 0) alone.
    splitter.setFrameHook([&](QPainter&, const QRect&, int row, int column) {
        framed.emplace_back(row, column);
        return row == 0 && column == 0;
    });
    splitter.setColumnIdeal(0, 100);
    splitter.resize(400, 300);
    splitter.show();
    // geometry() here is the splitter's grid model with its pane rectangles, not the widget
    // rectangle of QWidget.
    EXPECT_EQ(panes[1][0]->geometry(), splitter.geometry().paneRect(1, 0));
    EXPECT_EQ(panes[1][0]->width(), 100);
    EXPECT_EQ(panes[0][1]->property("gridPaneId").toInt(), ui::GridSplitterGeometry::paneId(0, 1));

    // Every displayed pane's border goes through the hook.
    framed.clear();
    (void)splitter.grab();
    // A 2 x 2 grid with nothing hidden gives four calls. The list was emptied first because
    // showing the splitter may already have painted it.
    EXPECT_EQ(framed.size(), 4u);

    // Dragging the column bar moves both rows.
    const int barX = splitter.geometry().columnBar(0).center().x();
    // The bar starts at 2 + 100 = 102 and is 7 wide, so its centre is 105. Moving the pointer by
    // 50 puts the bar's left edge at 152, and without the border of 2 column 0 becomes 150 wide.
    QTest::mousePress(&splitter, Qt::LeftButton, Qt::NoModifier, QPoint(barX, 20));
    // Built by hand so that the move carries the left button as held down: no button changes
    // during a move, but buttons() must still report the drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(barX + 50, 20), splitter.mapToGlobal(QPointF(barX + 50, 20)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&splitter, &move);
    QTest::mouseRelease(&splitter, Qt::LeftButton, Qt::NoModifier, QPoint(barX + 50, 20));
    EXPECT_EQ(panes[0][0]->width(), 150);
    EXPECT_EQ(panes[1][0]->width(), 150);

    // Maximising shows one pane over the whole grid; restoring brings the rest back.
    splitter.showSinglePane(1, 1);
    EXPECT_FALSE(panes[0][0]->isVisible());
    EXPECT_TRUE(panes[1][1]->isVisible());
    // The border of 2 stays on every side: 400 - 4 = 396 and 300 - 4 = 296.
    EXPECT_EQ(panes[1][1]->geometry(), QRect(2, 2, 396, 296));
    // While it is alone on display the pane goes by the first pane id instead of the one for row
    // 1, column 1.
    EXPECT_EQ(panes[1][1]->property("gridPaneId").toInt(), ui::GridSplitterGeometry::kFirstPaneId);
    splitter.restorePanes();
    splitter.showPane(0, 1, false);
    EXPECT_TRUE(panes[0][0]->isVisible());
    EXPECT_FALSE(panes[0][1]->isVisible());
    // A hidden pane carries id 0, so it can't be mistaken for a displayed one.
    EXPECT_EQ(panes[0][1]->property("gridPaneId").toInt(), 0);

    // Taking a pane gives it back; a smaller grid deletes the panes outside it.
    QWidget* taken = splitter.takePane(0, 1);
    EXPECT_EQ(taken, panes[0][1]);
    EXPECT_EQ(splitter.pane(0, 1), nullptr);
    // The splitter has let go of the pane, so the caller must delete it.
    delete taken;
    const QPointer<QLabel> outside = panes[1][1];
    EXPECT_TRUE(splitter.setGrid(1, 1));
    // QPointer clears itself when its object dies. No event loop turns in between, so the pane is
    // deleted inside setGrid and not later.
    EXPECT_TRUE(outside.isNull());
    EXPECT_EQ(splitter.pane(0, 0), panes[0][0]);
}
