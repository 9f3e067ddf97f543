// The view-group tabs of the frame on a real X screen, at the two window sizes users run it at,
// in both languages and in the default and the darkest visual style: every name readable and
// whole, clear of the close box. The pictures are kept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <memory>

#include "App/MainFrame.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/KEMViewGroup.h"
#include "support/Screenshots.h"
#include "support/TempFolder.h"
#include "support/TextPixels.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonStyle.h"
#include "UiKit/ViewGroupTabs.h"

namespace {

class GroupTabsShot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        IniCache::Load((m_home.Path() / "Config.Ini").string());
    }
    void TearDown() override
    {
        g_SystemConfig.LangID = 4;
        ::unsetenv("TARQ_HOME");
    }

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
};

} // namespace

TEST_F(GroupTabsShot, NamesStandReadableAndWholeAtBothWindowSizes)
{
    tarq_test::InBothLanguages([](const QString& language) {
        g_SystemConfig.LangID = language == QLatin1String("en") ? 9 : 4;
        for (const QSize size : {QSize(1280, 800), QSize(1600, 1000)}) {
            CMainFrame frame;
            ASSERT_EQ(frame.OnCreate(), 0);
            // The first group by its usual name, a second renamed to one letter (the narrowest
            // tab there is) and a third by the usual name again.
            CKEMViewGroupManager* groups = frame.viewGroups();
            ASSERT_NE(groups->AddGroup(QStringLiteral("A")), nullptr);
            ASSERT_NE(groups->AddGroup(ui::str(127)), nullptr);
            ui::ViewGroupTabs* tabs = groups->Tabs();
            QTabBar* bar = tabs->tabBar();
            frame.setGeometry(QRect(QPoint(0, 0), size));
            frame.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

            for (const int style : {int(ui::kStyleDefault), int(ui::kStyleOffice2007Black)}) {
                ASSERT_TRUE(frame.router().execute(style));
                for (int active = 0; active < tabs->count(); ++active) {
                    tabs->setActiveTab(active);
                    QTest::qWait(50);
                    const QString name = QStringLiteral("group_tabs_%1_%2x%3_%4_%5.png")
                                             .arg(language)
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(style)
                                             .arg(active);
                    const QString path = tarq_test::ArtifactPath(name);
                    ASSERT_EQ(QProcess::execute("import", {"-window", "root", path}), 0);
                    const QImage shot(path);
                    ASSERT_FALSE(shot.isNull());
                    const QRect close(tabs->closeButton()->mapToGlobal(QPoint(0, 0)), tabs->closeButton()->size());
                    for (int i = 0; i < tabs->count(); ++i) {
                        SCOPED_TRACE(name.toStdString() + " tab " + std::to_string(i));
                        const QRect tab(bar->mapToGlobal(bar->tabRect(i).topLeft()), bar->tabRect(i).size());
                        ASSERT_TRUE(shot.rect().contains(tab));
                        QRect area = tab.adjusted(3, 3, -3, -3);
                        if (i == active)
                            area.setRight(close.left() - 1);
                        const tarq_test::Ink ink = tarq_test::ReadInk(shot, area);
                        EXPECT_GE(ink.Contrast, 4.5)
                            << ink.Text.name().toStdString() << " on " << ink.Face.name().toStdString();
                        // Whole: as wide as it is written, a pixel of bearing either side,
                        // and clear of the close box.
                        EXPECT_GE(ink.Box.width(), bar->fontMetrics().horizontalAdvance(tabs->tabLabel(i)) - 3);
                        if (i == active) {
                            EXPECT_LT(ink.Box.right(), close.left() - 1);
                        }
                    }
                }
            }
            frame.hide();
        }
    });
}
