#include "LongPlate.h"

#include <signal.h>

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("LongPlateExport_e2e"));

} // namespace

// A table of 300,000 located events exported over an earlier one and cut short while its
// progress shows: by its Cancel button, by the window manager's close of the main window, and
// by SIGTERM. Each time the earlier table stays as it was with nothing left beside it; the close
// and SIGTERM end the program as a close does (exit 0, no crash report), and the next start
// finds no crash to tell. The program is held (SIGSTOP) while the close or the signal is sent,
// so that both reach it while the export runs.
TEST_F(LongPlateTest, AnExportCutShortKeepsTheEarlierTableAndTheProgramEndsCleanly)
{
    constexpr uint32_t kLongEvents = 300000;
    const fs::path tables = user.Home() / "tables";
    fs::create_directories(tables);
    const fs::path table = tables / "plate.xls";
    std::ofstream(table) << "the earlier table";
    const std::vector<std::string> names = tarq_test::FolderNames(tables);
    const auto keptAsItWas = [&](const std::string& step) {
        EXPECT_TRUE(tarq_test::ReadFile(table) == "the earlier table") << "the earlier table as it was: " << step;
        EXPECT_EQ(tarq_test::FolderNames(tables), names) << step;
    };
    for (const bool terminate : {false, true}) {
        const std::string how = terminate ? "sigterm" : "close";
        ReplayLongTest(kLongEvents, PlateAndListLayout());
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
        if (!terminate) {
            const Layout shown = StartExport(table);
            const Layout::Item* cancel =
                shown.Control(shown.Window(QStringLiteral("progressWnd")), QStringLiteral("c10"));
            ASSERT_TRUE(Enabled(cancel)) << "the progress shows its Cancel button";
            user.Shot("export_progress");
            UserSession::Click(cancel->Box);
            user.WaitForNoWindow(QStringLiteral("progressWnd"));
            // The window hides at the click; the export lets its file go once its stretch is read.
            user.WaitFor("the cancelled export's file gone", [&](const Layout&) { return tarq_test::FolderNames(tables) == names; });
            keptAsItWas("cancelled");
        }
        const Layout progress = StartExport(table);
        const qint64 pid = user.ProcessId();
        const unsigned long main = MainWindowOf(pid);
        ASSERT_NE(main, 0ul);
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0);
        std::cout << "the " << how << " came at \""
                  << progress.Window(QStringLiteral("progressWnd"))->Text.toStdString() << "\"" << std::endl;
        if (terminate)
            EXPECT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        else
            EXPECT_TRUE(tarq_test::SendWindowManagerClose(main));
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGCONT), 0);
        user.WaitForEnd();
        keptAsItWas(how);
        EXPECT_TRUE(user.CrashReports().empty()) << how;
    }
    // The next start has no crash to tell of.
    user.Start("zh");
    user.WaitFor("the main window", [](const Layout& l) { return PlateShown(l); });
    EXPECT_TRUE(user.CrashReports().empty());
    user.Close();
}
