// Real windows under Xvfb: every page of the system settings and the hardware, FFT and
// external-parameter grids in Chinese and in English, saved for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "KEMCommon/Language.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/HardwarePage.h"
#include "KEMDialog/LanSystemPages.h"
#include "KEMDialog/SaveReplayPages.h"
#include "KEMDialog/SystemPages.h"
#include "ShotSupport.h"

namespace {

// Runs the page's Create before handing it out as a plain QWidget, so one table can hold factories
// for pages of different classes. The caller owns the widget.
template <class Page>
std::unique_ptr<QWidget> Make()
{
    auto page = std::make_unique<Page>();
    page->Create();
    return page;
}

TEST(SystemPageShot, EveryPageInBothLanguages)
{
    // An empty or unset variable ends the test here, before the application object exists or a
    // shared setting has changed.
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(artifacts)));
    // QApplication keeps using argc and argv for as long as it lives, so they are static and
    // outlast it.
    static int argc = 1;
    static char name[] = "KEMDialog_system_xvfb";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    const auto savedRows = g_SystemConfig.Rows;
    g_SystemConfig.Rows.assign(128, CChannelConfigGridRow{});
    // Varied values make the grids show different choices from row to row: row 7, for example,
    // gets FrontPower 1, Gain 2, WinType 2 and FFTEnable 1. The other 120 rows stay at their
    // defaults.
    for (int i = 0; i < 8; ++i) {
        CChannelConfigGridRow& row = g_SystemConfig.Rows[static_cast<size_t>(i)];
        row.ChannelId = static_cast<int16_t>(i);
        row.Exsisted = 1;
        row.FrontPower = static_cast<int16_t>(i % 3);
        row.Gain = static_cast<uint32_t>(i % 5);
        row.Spectrum.WinType = static_cast<uint32_t>(i % 5);
        row.Spectrum.FFTEnable = i % 2;
    }

    const struct {
        const char* file;
        std::function<std::unique_ptr<QWidget>()> make;
    } pages[] = {
        {"save", Make<CKEMPropPage_SaveSet>},
        {"replay", Make<CKEMPropPage_ReplaySet>},
        {"hardware", Make<CKEMPropPage_T5120HardwareSet>},
        {"fft", Make<CKEMPropPage_FftParamSet>},
        {"exparam", Make<CKEMPropPage_OutParameterSet>},
        {"other", Make<CKEMPropPage_OtherSet>},
        {"lan_fft", Make<CKEMPropPage_T5120FftSet>},
        {"lan_exparam", Make<CKEMPropPage_T5120ExParamSet>},
        {"lan_other", Make<CKEMPropPage_T5120OtherSet>},
    };
    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        // The resource library is loaded for the second language alone, so the first pass has to
        // run before it.
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        // The lists are rebuilt after the language switch and before a page is made, so that no
        // page is filled from the previous language's lists.
        ResetPickLists();
        ReloadPickLists();
        for (const auto& p : pages) {
            std::unique_ptr<QWidget> page = p.make();
            page->show();
            // Grabbing waits until the window is exposed, so the picture is not taken before the
            // page is on screen.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get())) << p.file;
            const QImage shot = page->grab().toImage();
            const QString file = QStringLiteral("system_page_%1_%2.png")
                                     .arg(QString::fromLatin1(p.file), language == 0 ? "zh" : "en");
            ASSERT_TRUE(shot.save(QDir(QString::fromLocal8Bit(artifacts)).filePath(file)));
            // Checked after saving and without stopping the test, so a page that fails still
            // leaves its picture and the remaining pages are still taken.
            EXPECT_GT(shots_test::ColourCount(shot), 8) << p.file << " " << language;
        }
    }
    UnloadResourceLibrary();
    // The index goes back before the lists are reloaded, so they match the restored language.
    g_LanguageIndex = savedLanguage;
    ResetPickLists();
    ReloadPickLists();
    g_SystemConfig.Rows = savedRows;
}

} // namespace
