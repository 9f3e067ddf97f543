// A crash as the program meets it, a fatal signal while it runs: the report it writes is
// named in a message at the next start, once.
#include "UserSession.h"

#include <signal.h>

#include <QElapsedTimer>
#include <QThread>

#include "Platform/MiniDumper.h"
#include "support/SilentServer.h"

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

// A symbol server that never answers, as a user's environment may name one, and a user who
// ends the program while it makes its report: the next start runs and names the report,
// which the report's copy completes with the whole call stack.
TEST(CrashNotice, AReportBesideASilentSymbolServerIsNamedAtTheNextStart)
{
    tarq_test::SilentServer server;
    UserSession user;
    qputenv("DEBUGINFOD_URLS", QByteArray::fromStdString(server.Url()));
    // No answer an earlier run kept stands in for the server's.
    qputenv("DEBUGINFOD_CACHE_PATH", QByteArray::fromStdString((user.Home() / "symbol-cache").string()));
    user.Start("zh");
    const auto mainWindow = [](const Layout& l) { return l.Tab(QString::fromUtf8("硬件与采集")) != nullptr; };
    user.WaitFor("the main window", mainWindow);
    // The report once it holds text after its call stack's heading; empty when it never does
    // (the copy that writes it is ended by its alarm at 30 s at the latest).
    const auto reportHolding = [&user](const std::string& text) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            const std::vector<fs::path> reports = user.CrashReports();
            const std::string held = reports.size() == 1 ? tarq_test::ReadFile(reports[0]) : std::string();
            const size_t stack = held.find("CallStack:\r\n");
            if (stack != std::string::npos && held.find(text, stack) != std::string::npos)
                return reports[0];
            QThread::msleep(50);
        }
        return fs::path();
    };
    ASSERT_EQ(::kill(static_cast<pid_t>(user.ProcessId()), SIGSEGV), 0);
    // The copy that symbolises has found the first frame: the user ends the window.
    const fs::path report = reportHolding(") : [");
    ASSERT_FALSE(report.empty()) << "no frame in the report";
    if (const qint64 pid = user.ProcessId(); pid != 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(user.WaitForKilled());

    user.Start("zh");
    user.Acknowledge(QString::fromStdString(report.string()));
    EXPECT_FALSE(fs::exists(user.Home() / (std::string(CMiniDumper::kReportNotePrefix) + "TARQ")));
    user.WaitFor("the main window", mainWindow);
    // Out to the program's own start, through libraries without debugging information here.
    EXPECT_FALSE(reportHolding("\r\nmain() : [TARQ]").empty()) << tarq_test::ReadFile(report);
    EXPECT_EQ(server.Taken(), 0);
    user.Close();
    qunsetenv("DEBUGINFOD_URLS");
    qunsetenv("DEBUGINFOD_CACHE_PATH");
}
