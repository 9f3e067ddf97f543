// The device switch as a user makes it: the application button, the question answered with
// Yes, and the program ending and coming back as a new copy of itself in the other sample
// mode, past the single-instance guard that the old copy gave up.
#include "UserSession.h"

#include <signal.h>

#include <QDir>
#include <QFile>

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("DeviceSwitch_e2e"));

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The running copies of the built program whose program folder is home, by process id.
std::vector<qint64> CopiesIn(const fs::path& home)
{
    std::vector<qint64> copies;
    const std::string program = fs::canonical(ProgramBinDir() / "TARQ").string();
    const std::string folder = "TARQ_HOME=" + home.string();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        std::error_code ec;
        const fs::path exe = fs::read_symlink(fs::path("/proc") / entry.toStdString() / "exe", ec);
        if (ec || exe.string() != program)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& variable : environ.readAll().split('\0')) {
            if (variable.toStdString() == folder)
                copies.push_back(pid);
        }
    }
    return copies;
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

TEST(DeviceSwitch, YesEndsTheProgramAndANewCopyStartsInTheOtherSampleMode)
{
    UserSession user;
    user.Start("zh");
    user.WaitFor("the main window", [](const Layout& l) { return l.Tab(QString::fromUtf8("硬件与采集")) != nullptr; });
    const qint64 first = user.ProcessId();
    const fs::path log = user.Home() / "Log" / "TARQ_Log.txt";

    user.ClickElement(33169);
    const auto question = [](const Layout::Item& i) { return i.Text.contains(QStringLiteral("DRALM1")); };
    const Layout asked = user.WaitFor("the switch question", [&](const Layout& l) { return l.Find("message", question); });
    const Layout::Item* message = asked.Find("message", question);
    ASSERT_NE(message, nullptr);
    const Layout::Item* yes = asked.Button(
        asked.Find("window", [&](const Layout::Item& i) { return i.Words.value(0) == message->Words.value(0); }),
        QString::fromUtf8("是(Y)"));
    ASSERT_NE(yes, nullptr);
    user.Shot("switch_question");
    UserSession::Click(yes->Box);
    user.WaitForEnd();

    // The new copy started itself, passed the guard and finished its start-up.
    ASSERT_TRUE(WaitUntil([&] { return Count(tarq_test::ReadFile(log), "启动完成") == 2; }, 20000))
        << tarq_test::ReadFile(log);
    const std::vector<qint64> copies = CopiesIn(user.Home());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0], first);
    EXPECT_NE(tarq_test::ReadFile(user.Home() / "Config.Ini").find("SampleMode=1"), std::string::npos)
        << tarq_test::ReadFile(user.Home() / "Config.Ini");
    user.Shot("restarted");

    // It ends as any copy does.
    ASSERT_EQ(::kill(static_cast<pid_t>(copies[0]), SIGTERM), 0);
    EXPECT_TRUE(WaitUntil([&] { return CopiesIn(user.Home()).empty(); }, UserSession::kWaitMs));
    EXPECT_FALSE(user.CrashReported());
}
