// Hits recomputed from the waveforms of a recording the program made with the simulated cards
// and the settings it starts with: as many hits as waveforms, each simulated waveform ringing
// as one hit, and the recomputed recording replays them all.
#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("RecomputedRecording_e2e"));

constexpr int kReplayRun = 32789;
const QString kSheet = QStringLiteral("CKEMSystemReplaySetDlg_USBT5120");

fs::path OnlyFile(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u) << extension;
    return files.empty() ? fs::path() : files.front();
}

// The waveforms of a closed recording as the recording store counts them.
uint32_t StoredWaves(const fs::path& firstHitFile)
{
    CKEMDataFileManager store;
    if (store.CreateDataFiles(firstHitFile.parent_path().string() + "/", firstHitFile.filename().string(), 1) != 1)
        return 0;
    uint32_t total = 0;
    for (int i = 0; i < store.GetPairCount(); ++i)
        total += store.Pair(i).WaveCount.load();
    store.CloseAll(1);
    return total;
}

// Answers the question of a box whose text holds part with its OK button.
void AnswerOk(UserSession& user, const QString& part)
{
    const auto asking = [&](const Layout::Item& i) { return i.Text.contains(part); };
    const Layout asked = user.WaitFor("the question " + part.toStdString(),
                                      [&](const Layout& l) { return l.Find("message", asking) != nullptr; });
    const Layout::Item* message = asked.Find("message", asking);
    ASSERT_NE(message, nullptr);
    const Layout::Item* box =
        asked.Find("window", [&](const Layout::Item& i) { return i.Words.value(0) == message->Words.value(0); });
    const Layout::Item* ok = asked.Button(box, QString::fromUtf8("确定"));
    if (ok == nullptr)
        ok = asked.Button(box, QStringLiteral("OK"));
    ASSERT_NE(ok, nullptr);
    UserSession::Click(ok->Box);
}

// Chooses the recording on the replay sheet, with the recomputation ticked or not, and runs it.
void Replay(UserSession& user, const fs::path& hitFile, bool recompute)
{
    user.Command(QString::fromUtf8("数据回放"), 32788);
    user.ChooseFiles({Q(hitFile)});
    user.WaitForWindow(kSheet);
    if (recompute) {
        user.Tick(kSheet, "c1018");
    } else {
        const Layout now = user.WaitForSteadyControl(kSheet, "c1018");
        const Layout::Item* box = now.Control(now.Window(kSheet), "c1018");
        ASSERT_NE(box, nullptr);
        if (Checked(box))
            UserSession::Click(QPoint(box->Box.x() + 8, box->Box.center().y()));
        user.WaitFor("the recomputation unticked",
                     [&](const Layout& l) { return !Checked(l.Control(l.Window(kSheet), "c1018")); });
    }
    user.ClickControl(kSheet, "c1");
    user.WaitForNoWindow(kSheet);
    user.ClickElement(kReplayRun);
}

} // namespace

TEST(RecomputedRecording, TheCardsRecordingRecomputesOneHitPerWaveformAndTheResultReplays)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString finished = QString::fromUtf8("回放完成.");
    UserSession user;
    const fs::path data = user.Home() / "Data";
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });

    // Two cards at 5 waveforms a second each: a few seconds give some tens of waveforms.
    user.PrepareAndStart(sample, 6000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Stop();
    const fs::path hitFile = OnlyFile(data, ".pra");
    const fs::path waveFile = OnlyFile(data, ".aed");
    user.WaitFor("the recording closed", [&](const Layout&) {
        return fs::file_size(hitFile) < (uintmax_t{100} << 20) && fs::file_size(waveFile) < (uintmax_t{100} << 20);
    });
    const uint32_t waves = StoredWaves(hitFile);
    ASSERT_GE(waves, 10u);

    Replay(user, hitFile, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user, QString::fromUtf8("bak"));
    const auto end = user.TryWaitFor("the end of the recomputation",
                                     [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; },
                                     60000);
    ASSERT_TRUE(end.has_value());
    user.Shot("recomputed");
    user.Acknowledge(finished);
    user.WaitFor("the recomputed files closed", [&](const Layout&) { return fs::file_size(hitFile) < (uintmax_t{100} << 20); });

    uint32_t bad = 0;
    const uint32_t recomputed = StoredHits(hitFile, bad);
    EXPECT_EQ(recomputed, waves);
    EXPECT_EQ(bad, 0u);
    EXPECT_TRUE(fs::exists(hitFile.string() + ".bak0"));

    // The recomputed recording replays every hit it holds.
    Replay(user, hitFile, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto replayed = user.TryWaitFor(
        "the end of the replay", [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; }, 60000);
    ASSERT_TRUE(replayed.has_value());
    user.Acknowledge(finished);
    user.WaitFor("the replayed hit count", [&](const Layout& l) { return l.PaneNumber(521) == static_cast<long long>(recomputed); });
    user.Close();
}
