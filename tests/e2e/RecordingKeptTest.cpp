// A finished recording is written only by what says it writes: the commands a user gives
// after it was made leave its files byte for byte as they were.
#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("RecordingKept_e2e"));

const QString kSample = QString::fromUtf8("硬件与采集");
const QString kReplayCategory = QString::fromUtf8("数据回放");
const QString kFileCategory = QString::fromUtf8("文件");
const QString kFinished = QString::fromUtf8("回放完成.");

// The bytes of every recording file of the folder.
std::map<std::string, std::string> RecordingFiles(const fs::path& data)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".pra" || ext == ".aed")
            files[entry.path().filename().string()] = tarq_test::ReadFile(entry.path());
    }
    return files;
}

// Each file of kept is there with the same bytes.
void ExpectKept(const fs::path& data, const std::map<std::string, std::string>& kept, const char* after)
{
    SCOPED_TRACE(after);
    const std::map<std::string, std::string> now = RecordingFiles(data);
    for (const auto& [name, bytes] : kept) {
        const auto it = now.find(name);
        ASSERT_NE(it, now.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
}

bool AllClosed(const fs::path& data)
{
    for (const auto& entry : fs::directory_iterator(data))
        if (fs::file_size(entry.path()) >= 104857600u)
            return false;
    return true;
}

// The settings file with the threshold given, beside the settings in use.
fs::path SettingsWithThreshold(const fs::path& home, const char* threshold)
{
    std::string settings = tarq_test::ReadFile(home / "default.aec");
    const std::string attribute = "ExParamThred=\"";
    const size_t at = settings.find(attribute);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
        const size_t from = at + attribute.size();
        settings.replace(from, settings.find('"', from) - from, threshold);
    }
    const fs::path file = home / "other.aec";
    std::ofstream(file, std::ios::binary) << settings;
    return file;
}

void WaitForTheReplayEnd(UserSession& user, long long hits)
{
    user.Acknowledge(kFinished);
    user.WaitFor("the replayed hits", [&](const Layout& l) {
        return l.PaneNumber(521) == hits && Enabled(l.Element(32789));
    });
}

} // namespace

TEST(RecordingKept, CommandsThatDoNotWriteARecordingLeaveItsFilesAsTheyWere)
{
    UserSession user;
    const fs::path data = user.Home() / "Data";
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });
    user.Close();
    const fs::path other = SettingsWithThreshold(user.Home(), "55");
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(kSample) != nullptr; });

    // The first recording, with a tag.
    user.PrepareAndStart(kSample, 20);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AddTag(user, QStringLiteral("kept tag"));
    user.Stop();
    user.WaitFor("the first recording closed", [&](const Layout&) { return AllClosed(data); });
    const fs::path first = user.OnlyRecording();
    ASSERT_FALSE(first.empty());
    uint32_t bad = 0;
    const uint32_t hits = StoredHits(first, bad);
    ASSERT_GT(hits, 0u);
    std::map<std::string, std::string> kept = RecordingFiles(data);
    ASSERT_NE(kept.at(first.filename().string()).find("kept tag"), std::string::npos);

    // Sample again: a second recording beside it.
    user.ClickElement(32780);
    user.WaitForWindow("dlg332");
    user.ClickControl("dlg332", "c1");
    user.WaitFor("the second recording", [&](const Layout&) { return RecordingFiles(data).size() > kept.size(); });
    user.Stop();
    user.WaitFor("the second recording closed", [&](const Layout&) { return AllClosed(data); });
    ExpectKept(data, kept, "sample again");
    kept = RecordingFiles(data);

    // Open Settings, with another threshold, while the second recording is open.
    user.Command(kFileCategory, 32783);
    user.ChooseFiles({Q(other)});
    user.WaitFor("the settings read", [](const Layout&) { return true; });
    ExpectKept(data, kept, "open settings");

    // Replay Settings, then the replay of the first recording to its end.
    ReplayRecording(user, first, false, 100000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    WaitForTheReplayEnd(user, hits);
    ExpectKept(data, kept, "replay settings and a replay");

    // The tools opened and closed again while it is open.
    for (const auto& [command, dialog] : {std::pair{32799, "dlg30735"}, std::pair{32801, "dlg291"}}) {
        user.Command(kFileCategory, command);
        user.Escape(QString::fromLatin1(dialog));
    }
    ExpectKept(data, kept, "the tools opened");

    // A tool whose output is replayed closes the recording that was replayed.
    const QString merged = QString::fromUtf8("文件合并完毕");
    user.Command(kFileCategory, 33079);
    user.ClickControl("dlg628", "c1060");
    user.ChooseFiles({Q(first)});
    user.Tick("dlg628", "c1071");
    user.ClickControl("dlg628", "c1069");
    const auto end = user.TryWaitFor(
        "the end of the merged recording's replay",
        [&](const Layout& l) { return UserSession::MessageButton(l, kFinished) != nullptr; },
        static_cast<int>(hits / 200 + 60) * 1000);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->Pane(641).contains(QStringLiteral("Merge-"))) << end->Pane(641).toStdString();
    user.Acknowledge(kFinished);
    ExpectKept(data, kept, "a tool");

    // A tag added during another replay of the first recording goes into its headers at
    // once, beside the one it was made with; nothing else of it changes.
    ReplayRecording(user, first, false, 100000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    WaitForTheReplayEnd(user, hits);
    user.ClickTab(kSample);
    AddTag(user, QStringLiteral("replay tag"));
    const std::string base = first.stem().string();
    for (auto& [name, bytes] : kept) {
        if (name.rfind(base, 0) != 0)
            continue;
        SCOPED_TRACE(name);
        const std::string now = tarq_test::ReadFile(data / name);
        ASSERT_EQ(now.size(), bytes.size());
        EXPECT_TRUE(now.compare(recording_file::kDataOffset, std::string::npos, bytes, recording_file::kDataOffset) == 0);
        const std::string header = now.substr(0, now.find('\0'));
        EXPECT_NE(header.find("kept tag"), std::string::npos);
        EXPECT_NE(header.find("replay tag"), std::string::npos);
        bytes = now;
    }
    ExpectKept(data, kept, "a tag added during a replay");

    // The exit.
    user.Close();
    ExpectKept(data, kept, "exit");
}
