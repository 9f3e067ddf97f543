/*
 * Fills the rating data with sample rules, opens the dialog once per language and saves a picture
 * of each of its two tabs as a PNG. A count of dark pixels then checks that something was drawn.
 * The target folder comes from the environment and is created if needed.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTabWidget>
#include <QTest>

#include "DialogGradmoor.h"
#include "RatingData.h"

// Both pages in both languages as real windows, saved for a person to look at.
TEST(GradmoorShot, BothPagesInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    const QDir dir(QString::fromLocal8Bit(artifacts));
    ASSERT_TRUE(QDir().mkpath(dir.path()));
    // A reference to the program's own data, not a copy, which is why the defaults are loaded
    // again at the end.
    GradmoorDataFile& data = RatingData();
    LoadDefaultRatingData(data);
    data.StrengthLevelCount = 2;
    data.StrengthLevels[0].RuleCount = 2;
    // Two conditions, AMP with 45.5 and Duration with 1200; the parameter slots not used hold -1.
    data.StrengthLevels[0].Rules[0] = StrengthRule{2, {0, 3, -1, -1, -1, -1, -1, -1}, 0, {45.5, 1200}};
    data.StrengthLevels[0].Rules[1] = StrengthRule{1, {7, -1, -1, -1, -1, -1, -1, -1}, 0, {0.25}};
    data.StrengthLevels[1].RuleCount = 1;
    data.StrengthLevels[1].Rules[0] = StrengthRule{1, {4, -1, -1, -1, -1, -1, -1, -1}, 0, {30}};
    data.Activity = ActivityBlock{3, {100, 250, 600, 0}};
    for (int language : {0, 1}) {
        SetGradmoorLanguage(language);
        CDialogGradmoor dlg;
        dlg.resize(760, 480);
        dlg.show();
        // The window has to be on screen before it is grabbed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        for (int tab : {0, 1}) {
            dlg.Tabs()->setCurrentIndex(tab);
            // Keeps the event loop running so that the newly chosen tab can be laid out and
            // painted.
            QTest::qWait(100);
            const QImage shot = dlg.grab().toImage();
            const QString name = QStringLiteral("gradmoor_%1_%2.png")
                                     .arg(tab == 0 ? QStringLiteral("strength") : QStringLiteral("activity"))
                                     .arg(language == 0 ? QStringLiteral("en") : QStringLiteral("zh"));
            ASSERT_TRUE(shot.save(dir.filePath(name)));
            // Not blank: the grid's text is drawn in dark pixels.
            int dark = 0;
            // Sampling every second pixel both ways looks at a quarter of them, and more than 200
            // of those must be darker than 80.
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2)
                    dark += qGray(shot.pixel(x, y)) < 80;
            EXPECT_GT(dark, 200) << name.toStdString();
        }
    }
    LoadDefaultRatingData(data);
}
