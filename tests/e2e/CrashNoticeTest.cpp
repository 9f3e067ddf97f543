// A crash as the program meets it, a fatal signal while it runs: the report it writes is
// named in a message at the next start, once.
#include "UserSession.h"

#include <signal.h>

#include "Platform/MiniDumper.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("CrashNotice_e2e"));

} // namespace

TEST(CrashNotice, TheNextStartNamesTheReportOfTheCrash)
{
    UserSession user;
    user.Start("zh");
    const auto mainWindow = [](const Layout& l) { return l.Tab(QString::fromUtf8("硬件与采集")) != nullptr; };
    user.WaitFor("the main window", mainWindow);
    ASSERT_EQ(::kill(static_cast<pid_t>(user.ProcessId()), SIGSEGV), 0);
    ASSERT_TRUE(user.WaitForCrash());
    const std::vector<fs::path> reports = user.CrashReports();
    ASSERT_EQ(reports.size(), 1u);
    const fs::path note = user.Home() / (std::string(CMiniDumper::kReportNotePrefix) + "TARQ");
    ASSERT_TRUE(fs::exists(note));

    user.Start("zh");
    user.Acknowledge(QString::fromStdString(reports[0].string()));
    EXPECT_FALSE(fs::exists(note));
    user.WaitFor("the main window", mainWindow);
    user.Close();
}
