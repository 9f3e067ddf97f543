// A recording chosen on the replay page: of two made in one run, the chosen one replays as
// itself; one whose recomputation cannot make its new files stays as recorded.
#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"

#include <sys/resource.h>

#include <map>

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("ReplayChosen_e2e"));

// A hit file while its pair is open: 1 MiB nominal plus the 100 MiB every pair is given more.
constexpr uintmax_t kOpenHitFileSize = 1048576u + 104857600u;

// Every hit file closed: cut to its header and records.
bool AllClosed(const fs::path& folder)
{
    for (const fs::path& file : HitFiles(folder))
        if (fs::file_size(file) == kOpenHitFileSize)
            return false;
    return true;
}

// The hits that closed hit files hold, from their lengths alone.
uint64_t HitsIn(const std::vector<fs::path>& files)
{
    uint64_t hits = 0;
    for (const fs::path& file : files)
        hits += (fs::file_size(file) - recording_file::kDataOffset) / sizeof(HitRecord);
    return hits;
}

// Pairs of 1 MiB, none deleted, so that a few seconds of acquisition make a recording of
// several.
void SmallPairs(UserSession& user)
{
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(QString::fromUtf8("硬件与采集")) != nullptr; });
    user.Close();
    std::string settings = tarq_test::ReadFile(user.Home() / "default.aec");
    ASSERT_TRUE(SetPairs(settings, 1, 50, false));
    std::ofstream(user.Home() / "default.aec", std::ios::binary) << settings;
}

} // namespace

TEST(ReplayChosen, TheFirstOfTwoRecordingsReplaysItsOwnHitsToTheEnd)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString replayCategory = QString::fromUtf8("数据回放");
    const QString finished = QString::fromUtf8("回放完成.");
    UserSession user;
    const fs::path data = user.Home() / "Data";

    SmallPairs(user);
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });

    // The first recording: acquired until its second pair was begun.
    user.PrepareAndStart(sample, 1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("a second pair", [&](const Layout&) { return HitFiles(data).size() >= 2; });
    user.Stop();
    user.WaitFor("the first recording closed", [&](const Layout&) { return AllClosed(data); });
    const std::vector<fs::path> first = HitFiles(data);
    const uint64_t firstHits = HitsIn(first);
    ASSERT_GE(first.size(), 2u);

    // The second one beside it, again of more than one pair.
    user.ClickElement(32780);
    user.WaitForWindow("dlg332");
    user.ClickControl("dlg332", "c1");
    user.WaitFor("the second recording's second pair",
                 [&](const Layout&) { return HitFiles(data).size() >= first.size() + 2; });
    user.Stop();
    user.WaitFor("the second recording closed", [&](const Layout&) { return AllClosed(data); });
    user.Shot("two_recordings");

    // The first recording chosen by its first file and replayed: to its end, with its own hits.
    user.Command(replayCategory, 32788);
    user.ChooseFiles({Q(first.front())});
    const QString sheet = QStringLiteral("CKEMSystemReplaySetDlg_USBT5120");
    user.WaitForWindow(sheet);
    user.ClickControl(sheet, "c1");
    user.WaitForNoWindow(sheet);
    user.ClickElement(32789);
    // At the default speed of 200 hits a second at most, with a margin.
    const auto end = user.TryWaitFor("the end of the replay",
                                     [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; },
                                     static_cast<int>(firstHits / 200 + 60) * 1000);
    ASSERT_TRUE(end.has_value()) << "no end of the replay of " << firstHits << " hits";
    user.Shot("replayed");
    user.Acknowledge(finished);
    user.WaitFor("the replayed hit count of the first recording",
                 [&](const Layout& l) { return l.PaneNumber(521) == static_cast<long long>(firstHits); });
    user.Close();
}

TEST(ReplayChosen, ARecomputationRefusedForWantOfRoomLeavesTheRecordingAsItWas)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString sheet = QStringLiteral("CKEMSystemReplaySetDlg_USBT5120");
    UserSession user;
    const fs::path data = user.Home() / "Data";
    SmallPairs(user);
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.PrepareAndStart(sample, 1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("a second pair", [&](const Layout&) { return HitFiles(data).size() >= 2; });
    user.Stop();
    user.WaitFor("the recording closed", [&](const Layout&) { return AllClosed(data); });
    user.Close();
    std::map<fs::path, std::string> recorded;
    for (const auto& entry : fs::directory_iterator(data))
        recorded[entry.path()] = tarq_test::ReadFile(entry.path());

    // Started where a file may grow to 200 MiB only: the new hit files of a recomputation,
    // of 500 MiB each, cannot be made.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const struct rlimit limited {rlim_t{200} << 20, before.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);

    user.Command(QString::fromUtf8("数据回放"), 32788);
    user.ChooseFiles({Q(HitFiles(data).front())});
    user.WaitForWindow(sheet);
    user.Tick(sheet, "c1018");
    user.ClickControl(sheet, "c1");
    user.WaitForNoWindow(sheet);
    user.ClickElement(32789);
    const QString question = QString::fromUtf8("bak");
    const Layout asked = user.WaitFor("the question", [&](const Layout& l) {
        return l.Find("message", [&](const Layout::Item& i) { return i.Text.contains(question); }) != nullptr;
    });
    const Layout::Item* message = asked.Find("message", [&](const Layout::Item& i) { return i.Text.contains(question); });
    ASSERT_NE(message, nullptr);
    const Layout::Item* box =
        asked.Find("window", [&](const Layout::Item& i) { return i.Words.value(0) == message->Words.value(0); });
    const Layout::Item* ok = asked.Button(box, QString::fromUtf8("确定"));
    if (ok == nullptr)
        ok = asked.Button(box, QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    UserSession::Click(ok->Box);
    user.Acknowledge(QString::fromUtf8("创建缓存文件失败"));

    // Every file of the recording as it was, and nothing beside them.
    std::map<fs::path, std::string> after;
    for (const auto& entry : fs::directory_iterator(data))
        after[entry.path()] = tarq_test::ReadFile(entry.path());
    EXPECT_EQ(after.size(), recorded.size());
    for (const auto& [file, bytes] : recorded)
        EXPECT_TRUE(after.count(file) != 0 && after[file] == bytes) << file;
    user.Close();
}
