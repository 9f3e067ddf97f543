#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "KEMCommon/Language.h"
#include "RibbonDemo.h"
#include "UiKit/RibbonKeyTips.h"

// A real window under Xvfb: the Chinese frame above the English one, saved as a picture
// for a person to look at.
TEST(RibbonShot, DemoFrameInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    const QString path = QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("ribbon_demo.png"));
    QFile::remove(path);

    ui::CommandRouter router;
    router.noEffectRange(1, 65535);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const int saved = g_LanguageIndex;
    g_LanguageIndex = 0;
    auto* chinese = new demo::DemoFrame(router, &window);
    g_LanguageIndex = 1;
    auto* english = new demo::DemoFrame(router, &window);
    g_LanguageIndex = saved;
    layout->addWidget(chinese);
    layout->addWidget(english);
    ui::IdleUpdater idle(router);
    idle.addRoot(&window);
    idle.runOnce();

    window.setGeometry(0, 0, 1280, 1000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);

    // The whole screen, as a person sees it; the window's own picture when import fails.
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    const bool imported = import.waitForFinished(20000) && import.exitStatus() == QProcess::NormalExit &&
                          import.exitCode() == 0 && QFile::exists(path);
    if (!imported) {
        ASSERT_TRUE(window.grab().save(path));
    }

    QImage shot(path);
    ASSERT_FALSE(shot.isNull());
    EXPECT_GE(shot.width(), 1200);
    // Something was drawn: the ribbon's style colour is there, not just a blank screen.
    const QColor frame = chinese->ribbon->palette().color(QPalette::Window);
    const QPoint inRibbon = chinese->ribbon->mapTo(&window, QPoint(chinese->ribbon->width() - 5, chinese->ribbon->height() - 3));
    EXPECT_EQ(QColor(shot.pixel(inRibbon)).rgb(), frame.rgb());

    // The two galleries' popups, one picture each.
    auto* picker = english->ribbon->find<ui::RibbonTableButton>(ui::RibbonTableButton::kCommandId);
    ASSERT_NE(picker, nullptr);
    picker->openPopup();
    picker->highlightCell(22);
    QTest::qWait(100);
    EXPECT_TRUE(picker->popup()->grab().save(QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("ribbon_table_picker.png"))));
    picker->closePopup();
    auto* gallery = chinese->ribbon->find<ui::RibbonListButton>(ui::RibbonListButton::kCommandId);
    ASSERT_NE(gallery, nullptr);
    gallery->openPopup();
    gallery->selectItem(4);
    QTest::qWait(100);
    EXPECT_TRUE(gallery->popup()->grab().save(QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("ribbon_location_gallery.png"))));
    gallery->closePopup();

    // The key tips of the tabs and then of the Analysis category, drawn whole over the ribbon.
    for (const Qt::Key key : {Qt::Key_Alt, Qt::Key_A}) {
        QTest::keyClick(english, key);
        QTest::qWait(100);
        for (QWidget* label : english->ribbon->keyTips()->shownLabels())
            EXPECT_TRUE(english->geometry().contains(QRect(label->mapTo(&window, QPoint(0, 0)), label->size())));
        EXPECT_TRUE(window.grab(english->geometry()).save(QDir(QString::fromLocal8Bit(artifacts))
                                             .filePath(key == Qt::Key_Alt ? QStringLiteral("ribbon_key_tips_tabs.png")
                                                                          : QStringLiteral("ribbon_key_tips_analysis.png"))));
    }
    EXPECT_EQ(english->ribbon->keyTips()->shownTips(), (QStringList{"Q", "M", "X"}));
    // Each under its element, though the category was laid out only when its letter came.
    const int elements[] = {33055, 33056, 33058};
    for (size_t i = 0; i < 3; ++i) {
        const QWidget* element = english->ribbon->findById(elements[i]);
        const QRect box(element->mapTo(&window, QPoint(0, 0)), element->size());
        const QWidget* label = english->ribbon->keyTips()->shownLabels()[i];
        const int middle = label->mapTo(&window, QPoint(label->width() / 2, 0)).x();
        EXPECT_TRUE(middle >= box.left() && middle <= box.right()) << elements[i];
    }
}
