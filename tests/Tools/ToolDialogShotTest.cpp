// The tool dialogs as they open on the screen the test runs on (the suite runs it on
// 1280 x 800 and 1600 x 1000 screens): each fits the screen, every control in view and no
// text cut, in both languages.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "KEMCommon/ParamDescriptors.h"
#include "Tools/DialogMerge.h"
#include "Tools/DialogWaveToParam.h"
#include "Tools/KEMFileConvertDlg.h"
#include "Tools/KEMWaveSplitDlg.h"
#include "support/DialogFit.h"
#include "support/Screenshots.h"
#include "ToolSession.h"

using namespace tarq_test;

namespace {

const auto* const kApp = ::testing::AddGlobalTestEnvironment(new ToolsApp);

TEST(ToolDialogShot, EveryToolDialogFitsTheScreenWithItsTextsWhole)
{
    const QRect screenRect = QGuiApplication::primaryScreen()->availableGeometry();
    const QString screen = QStringLiteral("%1x%2").arg(screenRect.width()).arg(screenRect.height());
    // The test's X server has no title bar and no panel; a desktop takes about 80 pixels.
    const QRect room = screenRect.adjusted(0, 0, 0, -80);
    InBothLanguages([&](const QString& language) {
        StubSession session(language == QStringLiteral("zh") ? 4 : 9);
        BuildParamNameTable();   // the column names, as start-up makes them
        const std::pair<const char*, std::function<std::unique_ptr<ui::Dialog>()>> dialogs[] = {
            {"convert", [&] { return std::make_unique<CKEMFileConvertDlg>(session); }},
            {"extract", [&] { return std::make_unique<CKEMWaveSplitDlg>(session); }},
            {"merge", [&] { return std::make_unique<CDialogMerge>(session); }},
            {"wave_to_param", [&] { return std::make_unique<CDialogWaveToParam>(session); }},
        };
        for (const auto& [name, make] : dialogs) {
            const std::string where = std::string(name) + " " + language.toStdString() + " " + screen.toStdString();
            std::unique_ptr<ui::Dialog> dialog = make();
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << where;
            const QImage shot = dialog->grab().toImage();
            ASSERT_TRUE(shot.save(ArtifactPath(QStringLiteral("tool_%1_%2_%3.png").arg(name, screen, language))));
            const QSize size = dialog->frameGeometry().size();
            EXPECT_TRUE(size.width() <= room.width() && size.height() <= room.height())
                << where << ": the dialog takes " << size.width() << "x" << size.height();
            ExpectEveryControlShown(*dialog, where);
            // Every column caption of a list lies in view, without scrolling.
            for (const QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
                if (!header->isVisibleTo(dialog.get()))
                    continue;
                for (int c = 0; c < header->count(); ++c) {
                    const int end = header->sectionViewportPosition(c) + header->sectionSize(c);
                    EXPECT_LE(end, header->viewport()->width()) << where << ": column " << c << " is out of view";
                }
            }
            dialog->close();
        }
    });
}

} // namespace
