// The program's exit save: on a disk that fills as it writes, and after a replay of a
// recording made with other settings. The window is closed as a window manager closes it;
// the settings file is found as it was.
#include "UserSession.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "HardDrive/RecordingFiles.h"
#include "support/FileLimits.h"
#include "support/WindowManagerClose.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("SettingsSave_e2e"));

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

// The recording of a hit file chosen in the recomputation tool, and the tool closed without a
// run, as a window manager closes it: the tool takes no Escape.
void ChooseInTheRecomputationTool(UserSession& user, const fs::path& hitFile)
{
    fs::path waves = hitFile;
    waves.replace_extension(".aed");
    user.Command(QString::fromUtf8("分析"), 33078);
    user.ClickControl("dlg629", "c1035");
    user.ChooseFiles({Q(waves)});
    const Layout chosen = user.WaitForSteadyControl("dlg629", "c1034");
    const Layout::Item* dialog = chosen.Window("dlg629");
    ASSERT_NE(dialog, nullptr);
    const unsigned long tool = WindowOfSize(user.ProcessId(), dialog->Box.size());
    ASSERT_NE(tool, 0ul);
    ASSERT_TRUE(tarq_test::SendWindowManagerClose(tool));
    user.WaitForNoWindow("dlg629");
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

// The value of an attribute on the "Channel" element of row id in a settings or header text,
// or -1.
int ChannelValue(const std::string& text, int id, const std::string& attribute)
{
    const std::string start = "<Channel ChannelId=\"" + std::to_string(id) + "\" ";
    const size_t at = text.find(start);
    if (at == std::string::npos)
        return -1;
    const std::string name = " " + attribute + "=\"";
    const size_t from = text.find(name, at);
    if (from == std::string::npos || from > text.find("/>", at))
        return -1;
    return std::atoi(text.c_str() + from + name.size());
}

// The threshold and the digital filter of channel 1 in the header of a recording's hit file.
std::vector<int> FirstChannelOf(const fs::path& hitFile)
{
    const std::string header = tarq_test::ReadFile(hitFile).substr(0, recording_file::kDataOffset);
    std::vector<int> values;
    for (const char* attribute : {"ParamThreashold", "DigFilterType", "DigFilterLow", "DigFilterHigh"})
        values.push_back(ChannelValue(header, 0, attribute));
    return values;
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
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    ChooseInTheRecomputationTool(user, recording);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    CloseMainWindow(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(tarq_test::ReadFile(settings), text);
}

// Threshold 55 typed for channel 1 on the hit page and not saved (the settings file has 40):
// the recomputation tool choosing a recording and closed, a replay and the return to the cards
// leave it in use, and a save after the replay writes the user's digital filter (band-stop 100
// to 400 kHz, as every channel has it), not the replay's pass-through. A language chosen after
// Save Settings As is the next start's, and the exit saves the settings in use into the file.
TEST(SettingsSave, TheSettingsInUseOutliveTheToolAReplayAndAnotherSettingsFile)
{
    const QString file = QString::fromUtf8("文件");
    const QString sample = QString::fromUtf8("硬件与采集");
    const std::vector<int> user55 = {55, 2, 100, 400};
    UserSession user;
    const fs::path settings = user.Home() / "default.aec";
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });

    user.Prepare(sample, [&](const QString& sheet) {
        Layout now = user.WaitForSteadyControl(sheet, "c100");
        const QRect nav = now.Control(now.Window(sheet), "c100")->Box;
        // Hardware, hit parameters.
        UserSession::Click(QPoint(nav.center().x(), nav.y() + 8));
        UserSession::Key("Down");
        now = user.WaitForSteadyControl(sheet, "c1002");
        ASSERT_NE(now.Control(now.Window(sheet), "c1002"), nullptr);
        const QRect grid = now.Control(now.Window(sheet), "c1002")->Box;
        // The first channel's threshold.
        UserSession::Click(QPoint(grid.x() + 90, grid.y() + 39));
        UserSession::Type("55");
    });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.StartRecording(1);
    user.Stop();
    const fs::path first = NewestRecording(user);
    ASSERT_EQ(FirstChannelOf(first), user55);

    // One more recording after the one before, from the sample tab.
    const auto recordAfter = [&](const fs::path& before) {
        user.ClickTab(sample);
        user.StartRecording(1);
        user.Stop();
        const fs::path made = NewestRecording(user);
        EXPECT_NE(made, before);
        return made;
    };

    ChooseInTheRecomputationTool(user, first);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const fs::path second = recordAfter(first);
    EXPECT_EQ(FirstChannelOf(second), user55) << "recorded after the tool";

    // A replay of it to its end, then Save Settings and the next recording.
    ReplayRecording(user, second, false, 100000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AcknowledgeReplayEnd(user, "replayed");
    // Replay Settings saved them before the replay: the file is written again, maybe as it was.
    const fs::file_time_type before = fs::last_write_time(settings);
    user.Command(file, 32784);
    user.WaitFor("the settings saved", [&](const Layout&) { return fs::last_write_time(settings) != before; });
    const std::string saved = tarq_test::ReadFile(settings);
    for (int id = 0; id < 8; ++id) {
        EXPECT_EQ(ChannelValue(saved, id, "DigFilterType"), 2) << "channel " << id + 1;
        EXPECT_EQ(ChannelValue(saved, id, "DigFilterLow"), 100) << "channel " << id + 1;
        EXPECT_EQ(ChannelValue(saved, id, "DigFilterHigh"), 400) << "channel " << id + 1;
    }
    EXPECT_EQ(FirstChannelOf(recordAfter(second)), user55) << "recorded after the replay";

    // Saved as another file, English chosen, the window closed.
    const fs::path day1 = user.Home() / "day1.aec";
    user.Command(file, 32786);
    user.ChooseFiles({Q(day1)});
    user.WaitFor("the settings saved as", [&](const Layout&) {
        return tarq_test::ReadFile(day1).find("</TARQ>") != std::string::npos;
    });
    user.Command(QString::fromUtf8("帮助"), 33097);
    const auto english = [](const Layout& l) {
        return l.Find(QStringLiteral("menuitem"), [](const Layout::Item& i) { return i.Words.value(1) == "2"; });
    };
    const Layout menu = user.WaitFor("the language menu", english);
    UserSession::Click(english(menu)->Box);
    user.Acknowledge(QString::fromUtf8("界面语言已经更改"));
    CloseMainWindow(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_NE(tarq_test::ReadFile(settings).find("LangID=\"9\""), std::string::npos);
    const std::string exitSaved = tarq_test::ReadFile(day1);
    EXPECT_NE(exitSaved.find("LangID=\"9\""), std::string::npos);
    EXPECT_EQ(ChannelValue(exitSaved, 0, "ParamThreashold"), 55);

    user.Start("en");
    user.WaitFor("the main window in English",
                 [](const Layout& l) { return l.Tab(QStringLiteral("Hardware And Sample")) != nullptr; });
    user.Close();
}
