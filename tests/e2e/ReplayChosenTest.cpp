// Two recordings made in one run lie side by side; the one chosen for replay replays as itself.
#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("ReplayChosen_e2e"));

// A hit file while its pair is open: 1 MiB nominal plus the 100 MiB every pair is given more.
constexpr uintmax_t kOpenHitFileSize = 1048576u + 104857600u;

std::vector<fs::path> HitFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".pra")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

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

} // namespace

TEST(ReplayChosen, TheFirstOfTwoRecordingsReplaysItsOwnHitsToTheEnd)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString replayCategory = QString::fromUtf8("数据回放");
    const QString finished = QString::fromUtf8("回放完成.");
    UserSession user;
    const fs::path data = user.Home() / "Data";

    // Pairs of 1 MiB, none deleted, so that a few seconds of acquisition make a recording of
    // several.
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    user.Close();
    std::string settings = tarq_test::ReadFile(user.Home() / "default.aec");
    for (const auto& [name, value] : {std::pair{"SaveFileMaxSize", "1"}, std::pair{"SaveFileMaxCount", "50"},
                                      std::pair{"SaveFileCycle", "0"}}) {
        const std::string attribute = std::string(name) + "=\"";
        const size_t at = settings.find(attribute);
        ASSERT_NE(at, std::string::npos) << name;
        const size_t from = at + attribute.size();
        settings.replace(from, settings.find('"', from) - from, value);
    }
    std::ofstream(user.Home() / "default.aec", std::ios::binary) << settings;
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
