// Real windows under Xvfb: a hit page and a waveform page in Chinese and in English, saved for
// a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "KEMCommon/Language.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/HitPages.h"
#include "KEMDialog/WavePages.h"
#include "UiKit/Res.h"
#include "ShotSupport.h"

namespace {

TEST(PageShot, HitAndWaveformPagesInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    // Checked before any shared state is changed, as a failed ASSERT leaves the test at once.
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    // QApplication keeps references to argc and argv, so they must live as long as it does; static
    // storage ensures that.
    static int argc = 1;
    static char name[] = "KEMDialog_xvfb";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const auto savedRows = g_SystemConfig.Rows;
    g_SystemConfig.Rows.assign(128, CChannelConfigGridRow{});
    // The remainders spread different modes over the rows: row 7 gets trigger mode 2, sync mode 1,
    // wave mode 1, streaming on and parameters on, while rows 0, 3 and 6 have parameters off.
    for (int i = 0; i < 8; ++i) {
        CChannelConfigGridRow& row = g_SystemConfig.Rows[static_cast<size_t>(i)];
        row.ChannelId = static_cast<int16_t>(i);
        row.Exsisted = 1;
        row.WaveTrigMode = static_cast<int16_t>(i % 5);
        row.SyncMode = static_cast<int16_t>(i % 3);
        row.WaveMode = static_cast<uint32_t>(i % 3);
        row.IsStreaming = i % 2;
        row.ParamEnable = i % 3 != 0;
    }

    const int savedLanguage = g_LanguageIndex;
    QImage shots[2];
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        // Rebuilt after the language and its library are in place and before the pages are
        // created.
        ResetPickLists();
        ReloadPickLists();
        QWidget window;
        auto* layout = new QGridLayout(&window);
        // The window owns both pages, so they are deleted at the end of each pass, before the
        // resource library is unloaded.
        auto* hit = new CKEMPropPage_T5120HitParamSet(&window);
        auto* wave = new CKEMPropPage_T5120WaveSet(&window);
        hit->Create();
        wave->Create();
        hit->CountText()->setText(ui::fmtRes(CKEMPropPage_T5120HitParamSet::kStrChannelCount,
                                             static_cast<int>(hit->Rows().size())));
        // Pins each page to the size it has after Create, so the layout cannot stretch it.
        hit->setFixedSize(hit->size());
        wave->setFixedSize(wave->size());
        layout->addWidget(hit, 0, 0);
        layout->addWidget(wave, 0, 1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Keeps the event loop running a little longer, so pending paint events are handled before
        // the grab.
        QTest::qWait(100);
        shots[language] = window.grab().toImage();
        const QString file = language == 0 ? QStringLiteral("grid_pages_zh.png") : QStringLiteral("grid_pages_en.png");
        ASSERT_TRUE(shots[language].save(QDir(QString::fromLocal8Bit(artifacts)).filePath(file)));
        // A blank window would have only a colour or two.
        EXPECT_GT(shots_test::ColourCount(shots[language]), 8) << language;
    }
    UnloadResourceLibrary();
    // The language goes back before the lists are reloaded, so they match it again.
    g_LanguageIndex = savedLanguage;
    ResetPickLists();
    ReloadPickLists();
    g_SystemConfig.Rows = savedRows;
    // Equal pictures would mean the language switch never reached the pages.
    EXPECT_NE(shots[0], shots[1]);
}

} // namespace
