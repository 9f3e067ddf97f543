// The program's ribbon on a real X screen of 1280 x 1024: one picture per category in each
// language, kept for a person to look at, and full-screen mode on that screen.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "RibbonFixture.h"
#include "UiKit/RibbonGallery.h"
#include "UiKit/RibbonKeyTips.h"
#include "UiKit/RibbonStyle.h"

using namespace ribbon_test;

namespace {

// Gives the full path for a picture and creates the folder on the way; a folder that already
// exists is no error, so this can be called for each picture.
QString ArtifactPath(const QString& name)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("TARQ_ARTIFACT_DIR"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// A text is cut when its widget is narrower than it asks to be or reaches out of the ribbon.
void ExpectNothingClipped(ui::RibbonBar& ribbon, const std::string& where)
{
    // The rectangle is in the ribbon's own coordinates, starting at 0,0, which is why each
    // widget's position is mapped to the ribbon before the two are compared.
    const QRect bar = ribbon.rect();
    for (QWidget* widget : ribbon.findChildren<QWidget*>()) {
        // Widgets of inactive categories and closed popups are not visible, so one call judges
        // only what is on show. It has to be repeated for each category.
        if (!widget->isVisible())
            continue;
        const bool text = qobject_cast<QToolButton*>(widget) || qobject_cast<QCheckBox*>(widget) ||
                          qobject_cast<QLabel*>(widget);
        if (!text)
            continue;
        const QRect at(widget->mapTo(&ribbon, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(bar.contains(at)) << where << ": " << widget->metaObject()->className() << " at "
                                      << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
        // Only the width is compared with the size hint: a button 80 wide that asks for 92 fails
        // here even if it lies wholly inside the ribbon.
        EXPECT_GE(widget->width(), widget->sizeHint().width()) << where << ": " << widget->metaObject()->className();
    }
}

} // namespace

// Goes through the languages in turn, first with the frame from SetUp and then with the one that
// English makes. Each pass takes every category as it stands, then the View category with two
// selected views, its popups and the black style.
TEST_F(RibbonTest, EveryCategoryInBothLanguagesOnARealScreen)
{
    std::unique_ptr<FakeView> graph = MakeView("CKEMRelGraphViewEx");
    graph->graph.XValueType = 3;
    std::unique_ptr<FakeView> cylinder = MakeView("CKEMLocationView_Cylinder");
    // Sets the first nine options; the other eleven of the twenty become 0.
    cylinder->options = {2400, 6000, 3, 4, 1, 900, 0, 1, 350};
    for (bool english : {false, true}) {
        if (english)
            English();
        const char* language = english ? "en" : "zh";
        m_frame->setGeometry(0, 0, 1280, 1024);
        m_frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
        // Fetched anew in each pass, because English destroys the earlier frame together with its
        // ribbon.
        ui::RibbonBar* ribbon = m_frame->ribbon();
        // Bound to this frame's router and local to the loop body, so it is gone before English
        // replaces the frame. The updates are run by hand, so the elements' states are current
        // before a picture is taken.
        ui::IdleUpdater idle(m_frame->router());
        idle.addRoot(m_frame.get());
        idle.runOnce();

        // Waits for pending layout and painting, checks the texts and then saves the picture. A
        // failed ASSERT leaves only this lambda, so the test goes on with the next picture.
        const auto shoot = [&](const QString& name) {
            QTest::qWait(150);
            const std::string where = name.toStdString();
            ExpectNothingClipped(*ribbon, where);
            const QImage shot = m_frame->grab().toImage();
            ASSERT_FALSE(shot.isNull()) << where;
            EXPECT_EQ(shot.size(), QSize(1280, 1024)) << where;
            // Something was drawn: the style's colour under the ribbon's last row.
            const QColor frame = ribbon->palette().color(QPalette::Window);
            // The picture shows the whole frame, so the point is mapped from ribbon to frame
            // coordinates. In a ribbon 1280 wide it lies at x = 1277, near the right end and one
            // row above the bottom one.
            const QPoint inRibbon = ribbon->mapTo(m_frame.get(), QPoint(ribbon->width() - 3, ribbon->height() - 2));
            EXPECT_EQ(QColor(shot.pixel(inRibbon)).rgb(), frame.rgb()) << where;
            EXPECT_TRUE(shot.save(ArtifactPath(name))) << where;
        };
        for (int c = 0; c < ribbon->categoryCount(); ++c) {
            ASSERT_TRUE(ribbon->setActiveCategory(ribbon->category(c)));
            // Pictures are numbered from 1, so the first category in Chinese gives
            // ribbon_zh_1.png.
            shoot(QStringLiteral("ribbon_%1_%2.png").arg(QLatin1String(language)).arg(c + 1));
        }
        // The View category with its widest set-up panels.
        ASSERT_TRUE(ribbon->setActiveCategory(ViewCategory()));
        // Selecting a view rebuilds the set-up panel, so the idle update has to run again before
        // the picture.
        Select(graph.get());
        idle.runOnce();

        shoot(QStringLiteral("ribbon_%1_3_graph.png").arg(QLatin1String(language)));
        // The set-up panel gives way to the view's type and operation panels and opens in a
        // popup.
        EXPECT_FALSE(ViewCategory()->panel(0)->isCollapsed());
        EXPECT_FALSE(ViewCategory()->panel(1)->isCollapsed());
        // Looked up only after Select, since the panel belongs to the view just selected.
        ui::RibbonPanel* setup = SetupPanel();
        ASSERT_NE(setup, nullptr);
        EXPECT_TRUE(setup->isCollapsed());
        setup->openPopup();
        QTest::qWait(150);
        ASSERT_TRUE(setup->isPopupShown());
        EXPECT_TRUE(setup->popup()->grab().save(ArtifactPath(QStringLiteral("ribbon_%1_3_setup_popup.png").arg(QLatin1String(language)))));
        setup->closePopup();
        Select(cylinder.get());
        idle.runOnce();
        shoot(QStringLiteral("ribbon_%1_3_cylinder.png").arg(QLatin1String(language)));
        // The location views' gallery with every label whole under its picture.
        auto* gallery = Find<ui::RibbonListButton>(33043);
        ASSERT_NE(gallery, nullptr);
        gallery->openPopup();
        QTest::qWait(150);
        ASSERT_TRUE(gallery->isPopupShown());
        // The label as drawn must equal the item's full label, so a shortened one fails and is
        // named by language and index.
        for (int i = 0; i < gallery->itemCount(); ++i)
            EXPECT_EQ(gallery->displayedLabel(i), gallery->itemLabel(i)) << language << " " << i;
        EXPECT_TRUE(gallery->popup()->grab().save(ArtifactPath(QStringLiteral("ribbon_%1_3_gallery_popup.png").arg(QLatin1String(language)))));
        gallery->closePopup();
        // The darkest style, status bar and all.
        ASSERT_TRUE(m_frame->router().execute(ui::kStyleOffice2007Black));
        shoot(QStringLiteral("ribbon_%1_3_black.png").arg(QLatin1String(language)));
        ASSERT_TRUE(m_frame->router().execute(ui::kStyleDefault));
        m_frame->hide();
    }
}

TEST_F(RibbonTest, FullScreenCoversTheScreenAndGivesTheRectangleBack)
{
    // Differs from the screen in both position and size, so a frame left in full screen cannot
    // pass the last check.
    const QRect before(60, 40, 1000, 760);
    m_frame->setGeometry(before);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    m_frame->EnterFullScreen();
    QTest::qWait(100);
    EXPECT_EQ(m_frame->geometry(), QRect(0, 0, 1280, 1024));
    ASSERT_NE(m_frame->endFullScreenDialog(), nullptr);
    // QRect::right() is left + width - 1, so a dialog touching the edge of the 1280 screen would
    // give 1279. The gap is half the height the caption has to spare: with a caption of 30 and a
    // dialog of 20, the right edge is expected at 1274.
    EXPECT_EQ(m_frame->endFullScreenDialog()->geometry().right(), 1279 - (m_frame->ribbon()->captionHeight() - m_frame->endFullScreenDialog()->height()) / 2);
    m_frame->endFullScreenDialog()->grab().save(ArtifactPath(QStringLiteral("end_full_screen.png")));
    m_frame->ExitFullScreen();
    QTest::qWait(100);
    EXPECT_EQ(m_frame->geometry(), before);
}

TEST_F(RibbonTest, NavigationGroupKeyTipsStandApartEachUnderItsElement)
{
    m_frame->setGeometry(0, 0, 1280, 1024);
    m_frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame.get()));
    ui::RibbonBar* ribbon = m_frame->ribbon();
    QWidget* window = ribbon->window();
    // Alt and then the Analysis category's letter, as a user types them.
    QTest::keyClick(m_frame.get(), Qt::Key_Alt);
    QTest::keyClick(m_frame.get(), Qt::Key_A);
    ASSERT_EQ(ribbon->keyTips()->level(), ui::RibbonKeyTips::Level::Category);

    // Pairs each element's id with the key tip expected for it; the badges below are gathered in
    // this order.
    const std::pair<int, const char*> navigation[] = {{33055, "Q"}, {33056, "M"}, {33057, "W"}, {33058, "X"}, {33059, "V"}};
    // Badges and elements may have different parents, so both are mapped to the window before
    // their rectangles are compared.
    const auto inWindow = [window](const QWidget* widget) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); };
    // The category was laid out only when its letter came: the badges stand where the
    // elements ended up, and stay there once everything in hand has run.
    for (const bool settled : {false, true}) {
        SCOPED_TRACE(settled ? "settled" : "at once");
        if (settled)
            QCoreApplication::processEvents();
        const QStringList tips = ribbon->keyTips()->shownTips();
        const std::vector<QWidget*> labels = ribbon->keyTips()->shownLabels();
        std::vector<QRect> badges;
        for (const auto& [id, tip] : navigation) {
            SCOPED_TRACE(tip);
            // The two lists run in parallel: the position of a tip's text is also the position of
            // its label.
            const int at = tips.indexOf(QString::fromLatin1(tip));
            ASSERT_GE(at, 0);
            ASSERT_LT(static_cast<size_t>(at), labels.size());
            const QWidget* element = ribbon->findById(id);
            ASSERT_NE(element, nullptr);
            const QRect box = inWindow(element);
            const QRect badge = inWindow(labels[static_cast<size_t>(at)]);
            // The badge's centre must lie within the element's width, though its edges may reach
            // beyond it.
            EXPECT_GE(badge.center().x(), box.left());
            EXPECT_LE(badge.center().x(), box.right());
            // The badge may overlap its element as long as it reaches lower: with the element's
            // bottom at 100, a badge from 92 to 108 passes.
            EXPECT_GT(badge.bottom(), box.bottom()) << "under its element";
            badges.push_back(badge);
        }
        // Compares each pair once, ten pairs for five badges. The indexes also fit navigation,
        // because a failed ASSERT above would have ended the test before a badge could be left
        // out.
        for (size_t i = 0; i < badges.size(); ++i) {
            for (size_t j = i + 1; j < badges.size(); ++j)
                EXPECT_FALSE(badges[i].intersects(badges[j])) << navigation[i].second << " and " << navigation[j].second;
        }
    }
    m_frame->grab().save(ArtifactPath(QStringLiteral("ribbon_key_tips_navigation.png")));
    // The tips were opened in two steps, Alt and then the letter, so Escape is sent twice to back
    // out of them.
    QTest::keyClick(m_frame.get(), Qt::Key_Escape);
    QTest::keyClick(m_frame.get(), Qt::Key_Escape);
}
