// Real windows under Xvfb: the analysis-option sheet and the sensor test in Chinese and in
// English, saved for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "KEMCommon/Language.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/AnalysisOptionSheet.h"
#include "KEMDialog/SensorCalibrateDlg.h"
#include "UiKit/Dispatch.h"
#include "support/ViewSession.h"
#include "ShotSupport.h"

namespace {

// Shows the window, waits until it is on screen, then grabs, saves and hides it. The caller keeps
// ownership of the window and gets the image for comparison.
QImage Shot(QWidget& window, const QString& file)
{
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Being exposed does not mean everything is painted, so the event loop runs a little longer.
    QTest::qWait(100);
    const QImage image = window.grab().toImage();
    EXPECT_TRUE(image.save(QDir(QString::fromLocal8Bit(qgetenv("TARQ_ARTIFACT_DIR"))).filePath(file)));
    // An empty or unpainted window has hardly any colours, so more than 8 are required.
    EXPECT_GT(shots_test::ColourCount(image), 8) << file.toStdString();
    window.hide();
    return image;
}

TEST(OptionShot, SheetAndSensorTestInBothLanguages)
{
    ASSERT_FALSE(qgetenv("TARQ_ARTIFACT_DIR").isEmpty());
    ASSERT_TRUE(QDir().mkpath(QString::fromLocal8Bit(qgetenv("TARQ_ARTIFACT_DIR"))));
    // QApplication refers to argc and argv for its whole lifetime, so they are static, and the
    // name is a writable array.
    static int argc = 1;
    static char name[] = "KEMDialog_option_xvfb";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ui::ScopedUiDispatcher dispatcher;
    ResetParamDescriptors();

    // The rows and the filter are global, so they are copied here and put back at the end.
    const auto savedRows = g_SystemConfig.Rows;
    const HitEventFilter savedFilter = g_SystemConfig.ParamFilter;
    g_SystemConfig.Rows.assign(128, CChannelConfigGridRow{});
    for (int i = 0; i < 6; ++i) {
        g_SystemConfig.Rows[static_cast<size_t>(i)].ChannelId = static_cast<int16_t>(i);
        g_SystemConfig.Rows[static_cast<size_t>(i)].Exsisted = 1;
    }
    g_SystemConfig.ParamFilter.GuardSensorId = "3,12";
    tarq_test::RecordingSession session(tarq_test::RecordingSession::SmallShape());
    ASSERT_TRUE(session.Ready());

    const int savedLanguage = g_LanguageIndex;
    QImage sheets[2];
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        // Language 0 runs first, without the resource library; language 1 needs it loaded before
        // its windows are built.
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        const QString suffix = language == 0 ? QStringLiteral("_zh.png") : QStringLiteral("_en.png");
        // Built anew in each pass, so that its texts are fetched in the language just set.
        CKEMSystemOptionSetDlg sheet(1, CKEMSystemOptionSetDlg::kIconsDefault);
        sheets[language] = Shot(sheet, QStringLiteral("option_sheet") + suffix);
        CKEMSensorCalibrateDlg sensor(session);
        Shot(sensor, QStringLiteral("sensor_test") + suffix);
    }
    UnloadResourceLibrary();
    g_LanguageIndex = savedLanguage;
    g_SystemConfig.Rows = savedRows;
    g_SystemConfig.ParamFilter = savedFilter;
    // Equal images would mean that switching the language changed nothing on the sheet.
    EXPECT_NE(sheets[0], sheets[1]);
}

} // namespace
