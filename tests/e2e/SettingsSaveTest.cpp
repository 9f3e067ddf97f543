// The program's exit save: on a disk that fills as it writes, and after a replay of a
// recording made with other settings. The window is closed as a window manager closes it;
// the settings file is found as it was.
#include "UserSession.h"

#include <cerrno>
#include <cstring>

#include "support/FileLimits.h"
#include "support/WindowManagerClose.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("SettingsSave_e2e"));

// The program's visible top-level X windows and their sizes.
std::vector<std::pair<unsigned long, QSize>> WindowsOf(qint64 pid)
{
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    search.waitForFinished(10000);
    std::vector<std::pair<unsigned long, QSize>> windows;
    for (const QString& line : QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        QProcess geometry;
        geometry.start("xdotool", {"getwindowgeometry", "--shell", line.trimmed()});
        geometry.waitForFinished(10000);
        const QString text = QString::fromUtf8(geometry.readAllStandardOutput());
        const auto value = [&](const char* key) {
            const qsizetype at = text.indexOf(QLatin1String(key));
            return at < 0 ? 0 : text.mid(at + qsizetype(std::strlen(key))).section('\n', 0, 0).toInt();
        };
        windows.emplace_back(line.trimmed().toULong(), QSize(value("WIDTH="), value("HEIGHT=")));
    }
    return windows;
}

// The program's largest visible top-level window: its main window.
unsigned long MainWindowOf(qint64 pid)
{
    unsigned long best = 0;
    long long bestArea = -1;
    for (const auto& [window, size] : WindowsOf(pid)) {
        const long long area = static_cast<long long>(size.width()) * size.height();
        if (area > bestArea) {
            bestArea = area;
            best = window;
        }
    }
    return best;
}

// The main window closed as a window manager closes it, and the program's end awaited.
void CloseMainWindow(UserSession& user)
{
    const unsigned long window = MainWindowOf(user.ProcessId());
    ASSERT_NE(window, 0ul);
    ASSERT_TRUE(tarq_test::SendWindowManagerClose(window));
    user.WaitForEnd();
}

// The program's visible top-level window of that size, or 0.
unsigned long WindowOfSize(qint64 pid, const QSize& wanted)
{
    for (const auto& [window, size] : WindowsOf(pid))
        if (size == wanted)
            return window;
    return 0;
}

// Every channel's hit threshold in a settings file's text set to value; false when the file
// names none.
bool SetThresholds(std::string& settings, const std::string& value)
{
    const std::string attribute = "ParamThreashold=\"";
    bool any = false;
    for (size_t at = settings.find(attribute); at != std::string::npos; at = settings.find(attribute, at)) {
        at += attribute.size();
        settings.replace(at, settings.find('"', at) - at, value);
        any = true;
    }
    return any;
}

} // namespace

TEST(SettingsSave, AnExitSaveOnAFullDiskKeepsTheSettingsFileAndSaysSo)
{
    const QString viewCategory = QString::fromUtf8("视图");
    UserSession user;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(viewCategory) != nullptr; });
    user.Close();
    const fs::path settings = user.Home() / "default.aec";
    const std::string kept = tarq_test::ReadFile(settings);
    ASSERT_GT(kept.size(), 1000u);

    // The next run's disk takes no file past half the settings file.
    user.LimitFileSize(static_cast<long long>(kept.size() / 2));
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(viewCategory) != nullptr; });
    const unsigned long window = MainWindowOf(user.ProcessId());
    ASSERT_NE(window, 0ul);
    ASSERT_TRUE(tarq_test::SendWindowManagerClose(window));

    // The warning box is what this waits for, so it is looked for in the dump directly.
    const QString told = QString::fromUtf8("配置文件“") + Q(settings) + QString::fromUtf8("”保存失败：") +
                         QString::fromUtf8(std::strerror(EFBIG));
    const Layout::Item* button = nullptr;
    Layout now;
    for (int polls = 0; polls < 200 && button == nullptr; ++polls) {
        if (std::optional<Layout> layout = Layout::Parse(tarq_test::ReadFile(user.DumpPath()))) {
            now = *layout;
            button = UserSession::MessageButton(now, told);
        }
        if (button == nullptr)
            QThread::msleep(50);
    }
    ASSERT_NE(button, nullptr) << "no message " << told.toStdString() << " in:\n" << tarq_test::ReadFile(user.DumpPath());
    user.Shot("save_failed");
    UserSession::Click(button->Box);
    user.WaitForEnd();

    EXPECT_EQ(tarq_test::ReadFile(settings), kept);
    for (const std::string& name : tarq_test::FolderNames(user.Home()))
        EXPECT_TRUE(name == "default.aec" || name.find("default.aec") == std::string::npos)
            << name << " is left beside the settings file";
}

TEST(SettingsSave, AReplayOfARecordingMadeWithOtherSettingsLeavesTheSettingsFileAsItWas)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    const fs::path settings = user.Home() / "default.aec";
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Close();

    // A recording made at threshold 40.
    std::string text = tarq_test::ReadFile(settings);
    ASSERT_TRUE(SetThresholds(text, "40"));
    std::ofstream(settings, std::ios::binary) << text;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.PrepareAndStart(sample, 1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Stop();
    const fs::path recording = user.OnlyRecording();
    user.WaitFor("the recording closed", [&](const Layout&) { return fs::file_size(recording) < (uintmax_t{100} << 20); });
    user.Close();
    ASSERT_NE(tarq_test::ReadFile(recording).find("ParamThreashold=\"40\""), std::string::npos);

    // The user's settings at 55; the recording replayed to its end, then the window closed.
    text = tarq_test::ReadFile(settings);
    ASSERT_TRUE(SetThresholds(text, "55"));
    std::ofstream(settings, std::ios::binary) << text;
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    ReplayRecording(user, recording, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the end of the replay", [&](const Layout& l) {
        return user.NoticesClicked() > 0 && UserSession::MessageButton(l, QString::fromUtf8("回放完成.")) == nullptr;
    });
    user.Shot("replayed");
    CloseMainWindow(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(tarq_test::ReadFile(settings), text);

    // The recording chosen in the recomputation tool, whose reader opens it as a replay does,
    // and the tool closed without a run.
    fs::path waves = recording;
    waves.replace_extension(".aed");
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Command(QString::fromUtf8("分析"), 33078);
    user.ClickControl("dlg629", "c1035");
    user.ChooseFiles({Q(waves)});
    const Layout chosen = user.WaitForSteadyControl("dlg629", "c1034");
    // Closed as a window manager closes it: the tool takes no Escape.
    const unsigned long tool = WindowOfSize(user.ProcessId(), chosen.Window("dlg629")->Box.size());
    ASSERT_NE(tool, 0ul);
    ASSERT_TRUE(tarq_test::SendWindowManagerClose(tool));
    user.WaitForNoWindow("dlg629");
    CloseMainWindow(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(tarq_test::ReadFile(settings), text);
}
