// Every settings sheet and dialog of this folder, opened as the program opens it (through the
// modal host), in both languages: each page it shows has all its controls in view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KEMCommon/IniCache.h"
#include "KEMCommon/ParamDescriptors.h"
#include "KEMCommon/StringTable.h"
#include "KEMDialog/AnalysisOptionSheet.h"
#include "KEMDialog/ConditionEditors.h"
#include "KEMDialog/OptionPage.h"
#include "KEMDialog/ParamItemTable.h"
#include "KEMDialog/ReplaySetDlgs.h"
#include "KEMDialog/SystemSetDlgs.h"
#include "KEMDialog/TOLMDialogs.h"
#include "GridHeaderFit.h"
#include "PageFixture.h"
#include "UiKit/Dialog.h"
#include "support/DialogFit.h"
#include "support/TempFolder.h"

namespace {

using pages_test::PageDrive;

// Runs each dialog against a temporary program folder, a fixed set of channels and one stored
// device, so its pages have rows to measure. The test picks a language, builds a dialog and passes
// it to ExpectOpenedWhole, which queues an answer on the scripted host, starts the modal call and
// measures the pages from inside that answer. The language, pick lists, configuration and ini
// cache are global, so TearDown puts them back for the tests that follow.
class DialogFitTest : public pages_test::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // A fresh program folder, with what start-up makes in it.
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        // Kept because the configuration outlives the test; TearDown writes this path back.
        m_savedFolder = g_SystemConfig.DataFilePath;
        g_SystemConfig.DataFilePath = SystemConfig::DefaultDataFilePath();
        SystemConfig::MakeDefaultDataFolder();
        // Eight rows match the two four-channel cards that the test adds to its drive, 2 x 4 = 8.
        MarkExisting({0, 1, 2, 3, 4, 5, 6, 7});
        IniCache::Load("");
        // One stored device, D0001 on channel 1, gives the device sheet a row whose texts can be
        // measured.
        IniCache::SetString("TOLMCount", "1");
        IniCache::SetString("TOLM0", "D0001");
        IniCache::SetString("Channel0", "1");
        ResetParamDescriptors();
    }
    void TearDown() override
    {
        // The library and language index are reset before the pick lists are rebuilt, the same
        // order as in Language, so the lists do not keep English entries.
        UnloadResourceLibrary();
        g_LanguageIndex = 0;
        ResetPickLists();
        ReloadPickLists();
        ResetParamDescriptors();
        IniCache::Load("");
        g_SystemConfig.DataFilePath = m_savedFolder;
        ::unsetenv("TARQ_HOME");
        PageTest::TearDown();
    }
    // Switches the global language and rebuilds the lists and names made from it. It has to run
    // before a dialog is constructed. Index 1 also needs the resource library from the folder in
    // TARQ_BIN_DIR; index 0 loads nothing.
    void Language(int index)
    {
        g_LanguageIndex = index;
        if (index == 1) {
            const char* bin = std::getenv("TARQ_BIN_DIR");
            // Checked before the path is built, since a filesystem path must not be constructed
            // from a null pointer.
            ASSERT_NE(bin, nullptr);
            ASSERT_EQ(LoadResourceLibraryFrom(std::filesystem::path(bin) / kResourceLibraryFileName), 1);
        }
        ResetPickLists();
        ReloadPickLists();
        BuildParamNameTable();
    }
    tarq_test::TempFolder m_home{"dialogfit"};
    std::string m_savedFolder;

    // Opens the dialog through the modal host and checks what it shows, page by page.
    void ExpectOpenedWhole(QDialog& dialog, const std::function<int()>& open, const std::string& where)
    {
        // Queued before open() is called, because the modal call returns only after this handler
        // has answered. All measuring therefore happens while the dialog is open.
        host.answerDialog([&](QDialog& opened) {
            EXPECT_EQ(&opened, &dialog) << where;
            // Showing the dialog and running the pending events lets the layouts settle, so that
            // sizes are final when they are compared.
            opened.show();
            QApplication::processEvents();
            // A dialog that is not a property sheet counts as a single page and skips the page
            // switching.
            auto* sheet = dynamic_cast<CKEMPropertySheet*>(&opened);
            const int pages = sheet != nullptr ? sheet->GetPageCount() : 1;
            for (int page = 0; page < pages; ++page) {
                if (sheet != nullptr) {
                    // A page may refuse to be left and ask something instead. Comparing the count
                    // before and after makes the failure text quote only a question raised by this
                    // switch.
                    const size_t asked = host.questions().size();
                    EXPECT_TRUE(sheet->SetActivePage(page))
                        << where << " leaving " << sheet->PageTitle(sheet->GetActiveIndex()).toStdString() << ": "
                        << (host.questions().size() > asked ? host.questions().back().text.toStdString() : "");
                    QApplication::processEvents();
                }
                const std::string at =
                    sheet != nullptr ? where + " / " + sheet->PageTitle(page).toStdString() : where;
                tarq_test::ExpectEveryControlShown(opened, at);
                pages_test::ExpectHeaderCaptionsWhole(opened, at);
                pages_test::ExpectCellTextsWhole(opened, at);
            }
            opened.hide();
            // Cancel ends the modal call without taking the OK path.
            return ui::IdCancel;
        });
        open();
    }
};

TEST_F(DialogFitTest, EverySheetAndDialogOpensShowingAllItsControls)
{
    for (int language = 0; language < 2; ++language) {
        Language(language);
        const std::string lang = language == 0 ? " zh" : " en";
        PageDrive drive;
        for (int card = 0; card < 2; ++card)
            drive.Add<pages_test::FourChannelCard>(card);
        using Make = std::function<std::unique_ptr<CKEMPropertySheet>()>;
        // Factories rather than finished sheets: each sheet is built when its turn comes, after
        // the language switch, and is destroyed before the next one opens.
        const std::pair<const char*, Make> sheets[] = {
            {"usb30_16bit", [&] { return std::make_unique<CKEMSystemSetDlg_Usb30_16Bit>(&drive); }},
            {"lan", [&] { return std::make_unique<CKEMSystemSetDlg_Lan>(&drive); }},
            {"usb16bit", [&] { return std::make_unique<CKEMSystemSetDlg_Usb16Bit>(&drive); }},
            {"usb30", [&] { return std::make_unique<CKEMSystemSetDlg_USB30>(&drive); }},
            {"wlan", [&] { return std::make_unique<CKEMSystemSetDlg_WLan>(&drive); }},
            {"tolm", [] { return std::make_unique<CKEMSystemSetDlg_TOLM>(); }},
            {"replay_usb20", [&] { return std::make_unique<CKEMSystemReplaySetDlg_USB20>(&drive); }},
            {"replay_usbt5120", [&] { return std::make_unique<CKEMSystemReplaySetDlg_USBT5120>(&drive); }},
            {"replay_wlan", [&] { return std::make_unique<CKEMSystemReplaySetDlg_WLan>(&drive); }},
        };
        for (const auto& [name, make] : sheets) {
            std::unique_ptr<CKEMPropertySheet> sheet = make();
            ExpectOpenedWhole(*sheet, [&] { return sheet->DoModal(); }, name + lang);
        }
        // This global is 1 only while the option sheets are built and shown, and goes back to 0
        // before the remaining dialogs.
        g_nFilterTarget = 1;
        for (int mode : {0, 1, 2, 3}) {
            CKEMSystemOptionSetDlg options(mode, CKEMSystemOptionSetDlg::kIconsDefault);
            ExpectOpenedWhole(options, [&] { return options.doModal(); }, "options " + std::to_string(mode) + lang);
        }
        g_nFilterTarget = 0;
        {
            CKEMParamAlarmSetDlg alarm;
            ExpectOpenedWhole(alarm, [&] { return alarm.doModal(); }, "alarm" + lang);
        }
        {
            CKEMParamItemSet columns(&g_SystemConfig.ColumnConfig);
            ExpectOpenedWhole(columns, [&] { return columns.doModal(); }, "columns" + lang);
        }
        {
            CDialogTOLMAddress address;
            ExpectOpenedWhole(address, [&] { return address.DoModal(); }, "tolm address" + lang);
        }
        {
            CDialogTOLMChannel channel;
            ExpectOpenedWhole(channel, [&] { return channel.DoModal(); }, "tolm channel" + lang);
        }
        // Unloaded at the end of both rounds. TearDown unloads again, which covers a round that
        // ended early.
        UnloadResourceLibrary();
    }
}

} // namespace
