// Real windows under Xvfb: every settings sheet in Chinese and in English, saved for a person
// to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/PickLists.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMDialog/ReplaySetDlgs.h"
#include "KEMDialog/SystemSetDlgs.h"
#include "UiKit/Res.h"
#include "support/FakeDrive.h"
#include "GridHeaderFit.h"
#include "ShotSupport.h"

namespace {

// Hands out a card slot for card numbers below kMaxLiveCards and null from there on, so a sheet
// that asks past the last card gets null instead of a slot.
class ShotDrive : public tarq_test::FakeDrive {
public:
    ShotDrive() : FakeDrive("CKEMDrive_USB30_16Bit", CKEMDrive::kKindUsb30) {}
    CKEM_HardWare* GetCard(int cardNo) override { return cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr; }
};

TEST(SheetShot, EverySheetInBothLanguages)
{
    const QByteArray artifacts = qgetenv("TARQ_ARTIFACT_DIR");
    ASSERT_FALSE(artifacts.isEmpty());
    const QDir folder(QString::fromLocal8Bit(artifacts));
    ASSERT_TRUE(QDir().mkpath(folder.path()));
    // QApplication keeps a reference to argc and to the argv array for as long as it lives, so
    // both are static and not temporaries.
    static int argc = 1;
    static char name[] = "KEMDialog_sheets_xvfb";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    IniCache::Load("");
    // TOLMCount has to match the numbered pairs below it: 2 goes with TOLM0/Channel0 and
    // TOLM1/Channel1, counted from 0.
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    IniCache::SetString("TOLMPort", "6000");
    IniCache::SetString("TOLMCount", "2");
    IniCache::SetString("TOLM0", "D0001");
    IniCache::SetString("Channel0", "1");
    IniCache::SetString("TOLM1", "D0002");
    IniCache::SetString("Channel1", "2");

    const auto savedRows = g_SystemConfig.Rows;
    g_SystemConfig.Rows.assign(128, CChannelConfigGridRow{});
    // Rows 0 to 3 are marked as existing and rows 4 to 127 are not, so the sheets find four
    // channels in a full table.
    for (size_t i = 0; i < g_SystemConfig.Rows.size(); ++i) {
        g_SystemConfig.Rows[i].ChannelId = static_cast<int16_t>(i);
        g_SystemConfig.Rows[i].Exsisted = i < 4 ? 1 : 0;
    }

    using Make = std::function<std::unique_ptr<CKEMPropertySheet>(CKEMDrive*)>;
    // The table holds factories, not sheets, because each sheet must be built after the language
    // of its round is set and on a drive of its own. The TOLM sheet takes no drive, so its entry
    // ignores the argument.
    const std::pair<const char*, Make> sheets[] = {
        {"usb30_16bit", [](CKEMDrive* d) { return std::make_unique<CKEMSystemSetDlg_Usb30_16Bit>(d); }},
        {"lan", [](CKEMDrive* d) { return std::make_unique<CKEMSystemSetDlg_Lan>(d); }},
        {"usb16bit", [](CKEMDrive* d) { return std::make_unique<CKEMSystemSetDlg_Usb16Bit>(d); }},
        {"usb30", [](CKEMDrive* d) { return std::make_unique<CKEMSystemSetDlg_USB30>(d); }},
        {"wlan", [](CKEMDrive* d) { return std::make_unique<CKEMSystemSetDlg_WLan>(d); }},
        {"tolm", [](CKEMDrive*) { return std::make_unique<CKEMSystemSetDlg_TOLM>(); }},
        {"replay_usb20", [](CKEMDrive* d) { return std::make_unique<CKEMSystemReplaySetDlg_USB20>(d); }},
        {"replay_usbt5120", [](CKEMDrive* d) { return std::make_unique<CKEMSystemReplaySetDlg_USBT5120>(d); }},
        {"replay_wlan", [](CKEMDrive* d) { return std::make_unique<CKEMSystemReplaySetDlg_WLan>(d); }},
    };
    const int savedLanguage = g_LanguageIndex;
    for (int language = 0; language < 2; ++language) {
        g_LanguageIndex = language;
        if (language == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        // The lists are rebuilt after the language index and, for English, the resource library
        // are in place, and before a sheet is made that could show them.
        ResetPickLists();
        ReloadPickLists();
        for (const auto& [sheetName, make] : sheets) {
            // Declared before the sheet, so it is destroyed after it and the pointer the sheet was
            // given stays valid.
            ShotDrive drive;
            drive.Open(1);
            std::unique_ptr<CKEMPropertySheet> sheet = make(&drive);
            // At the size it opens at, as the program shows it.
            sheet->OnInitDialog();
            // A negative index means that opening chose no page; page 0 is then selected so that
            // the picture shows one.
            if (sheet->GetActiveIndex() < 0)
                sheet->SetActivePage(0);
            sheet->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
            QTest::qWait(50);
            pages_test::ExpectHeaderCaptionsWhole(*sheet, sheetName);
            pages_test::ExpectCellTextsWhole(*sheet, sheetName);
            const QImage shot = sheet->grab().toImage();
            // Gives for example sheet_lan_zh.png in the first round and sheet_lan_en.png in the
            // second, so neither language overwrites the other.
            const QString file = QStringLiteral("sheet_%1_%2.png").arg(sheetName, language == 0 ? "zh" : "en");
            ASSERT_TRUE(shot.save(folder.filePath(file)));
            // An evenly filled window has too few colours to pass. As an EXPECT it lets the
            // remaining sheets still be saved.
            EXPECT_GT(shots_test::ColourCount(shot), 8) << sheetName;
            sheet->hide();
        }
    }
    // The library and the language index go back first, since the pick lists are then reloaded
    // under them.
    UnloadResourceLibrary();
    g_LanguageIndex = savedLanguage;
    ResetPickLists();
    ReloadPickLists();
    g_SystemConfig.Rows = savedRows;
    IniCache::Load("");
}

} // namespace
