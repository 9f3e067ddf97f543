/*
 * Builds the same split view group twice, once per language index, side by side in one window, and
 * saves a grab of that window as a PNG. Each pass of the loop sets the global language index
 * before it creates a manager, so the tab label made there follows that language. The environment
 * must supply TARQ_ARTIFACT_DIR, and TARQ_BIN_DIR for the second pass. Pixel counts in each half
 * then show that the picture is not blank.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "HitCountView.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "support/ViewSession.h"

// A real window under Xvfb: a 2 x 2 group with its selected view framed in red, in Chinese
// and in English, saved for a person to look at.
TEST(ViewGroupShot, TwoByTwoWithTheSelectionFrameInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    RegisterTestViews();
    tarq_test::RecordingSession session(tarq_test::RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());

    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    QWidget* halves[2] = {new QWidget(&window), new QWidget(&window)};
    // Locals are destroyed in reverse order, so the managers go before the window whose halves
    // they were created in and before the session they were given.
    std::unique_ptr<CKEMViewGroupManager> managers[2];
    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        layout->addWidget(halves[language]);
        halves[language]->setMinimumSize(600, 500);
        managers[language] = std::make_unique<CKEMViewGroupManager>(session);
        ASSERT_TRUE(managers[language]->Create(halves[language], QRect(0, 0, 600, 500)));
        CKEMViewGroup* group = managers[language]->GetActiveGroup();
        ASSERT_TRUE(group->SplitView(group->TopSplitter()->ChildAt(0, 0), 2, 2));
        ASSERT_TRUE(group->TopSplitter()->ReplacePane(0, 1, CHitCountView::kClassName));
        CKEMView* selected = group->TopSplitter()->ChildAt(1, 0);
        group->TopSplitter()->SetSelected(selected, 1);
        group->TopSplitter()->ChildAt(0, 1)->MarkSelected(false);
    }
    // The labels are compared after the library is unloaded and the index restored, so they must
    // be text the tabs already hold.
    UnloadResourceLibrary();
    g_LanguageIndex = savedLanguage;
    EXPECT_NE(managers[0]->Tabs()->tabLabel(0), managers[1]->Tabs()->tabLabel(0));

    window.setGeometry(0, 0, 1240, 540);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(200);

    const QImage shot = window.grab().toImage();
    const QString path = QDir(QString::fromLocal8Bit(artifacts)).filePath(QStringLiteral("view_group_2x2.png"));
    ASSERT_TRUE(shot.save(path));
    // Not blank: the grey placeholders and the red frame are both there, in each half.
    for (int half = 0; half < 2; ++half) {
        int red = 0;
        int grey = 0;
        // Each half is scanned in full for exact colours: in a grab 1240 pixels wide the halves
        // are columns 0 to 619 and 620 to 1239.
        for (int y = 0; y < shot.height(); y += 1)
            for (int x = half * shot.width() / 2; x < (half + 1) * shot.width() / 2; x += 1) {
                const QRgb p = shot.pixel(x, y);
                red += p == qRgb(255, 0, 0);
                grey += p == qRgb(111, 111, 111);
            }
        EXPECT_GT(red, 400) << half;
        EXPECT_GT(grey, 10000) << half;
    }
}
