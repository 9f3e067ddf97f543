// A raw recording is chosen, and the replay page of its settings sheet then names another:
// the replay runs on the one the page names, or is refused before anything starts.
#include "UserSession.h"

#include "usbsim/Usb30RawRecording.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("ReplayRenamed_e2e"));

// One card of the older USB 2.0 kind; hit k and waveform k every 2 ms, alternating channels
// 1 and 2.
usbsim::RawRecordingPlan Plan(uint32_t waveLength, int hits, int waves, bool withCard)
{
    usbsim::RawRecordingPlan plan;
    plan.usb20 = true;
    plan.waveLength = waveLength;
    if (withCard)
        plan.cards.resize(1);
    for (int k = 0; k < hits; ++k)
        plan.hits.push_back({1 + k % 2, uint64_t(k) * 2000000});
    for (int k = 0; k < waves; ++k)
        plan.waves.push_back({1 + k % 2, uint64_t(k) * 2000000 + 500000});
    return plan;
}

// The recordings the program wrote in its own folder (the replays record again as "tmp").
std::vector<fs::path> TmpHitFiles(const fs::path& home)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(home))
        if (entry.path().extension() == ".pra" && entry.path().filename().string().rfind("tmp", 0) == 0)
            files.push_back(entry.path());
    return files;
}

} // namespace

TEST(ReplayRenamed, TheReplayPageNamesTheRecordingThatIsReplayedOrRefused)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString replayCategory = QString::fromUtf8("数据回放");
    const QString refused = QString::fromUtf8("打开数据文件失败");
    const QString finished = QString::fromUtf8("回放完成.");
    const QString sheet = QStringLiteral("CKEMSystemReplaySetDlg_USB20");
    UserSession user;
    const fs::path raw = user.Home() / "raw";
    fs::create_directories(raw);
    // The one chosen: 64-sample waveforms. Another of 128 samples, 20 hits and 20 waveforms,
    // and one whose header lists no card.
    ASSERT_TRUE(usbsim::WriteUsb30RawRecording((raw / "chosen").string(), Plan(64, 12, 6, true)));
    ASSERT_TRUE(usbsim::WriteUsb30RawRecording((raw / "longer").string(), Plan(128, 20, 20, true)));
    ASSERT_TRUE(usbsim::WriteUsb30RawRecording((raw / "nocard").string(), Plan(64, 12, 6, false)));

    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    const auto replayRenamed = [&](const QString& name) {
        user.Command(replayCategory, 32788);
        user.ChooseFiles({Q(raw / "chosen.pra")});
        user.WaitForWindow(sheet);
        user.Fill(sheet, QStringLiteral("c1053"), name);
        user.ClickControl(sheet, QStringLiteral("c1"));
        user.WaitForNoWindow(sheet);
        user.ClickElement(32789);
    };

    // A name with no file and a header without a card: refused, and nothing started.
    for (const char* name : {"absent", "nocard"}) {
        SCOPED_TRACE(name);
        replayRenamed(QString::fromLatin1(name));
        user.Acknowledge(refused);
        user.WaitFor("the replay commands", [](const Layout& l) {
            return Enabled(l.Element(32788)) && Enabled(l.Element(32789));
        });
        EXPECT_TRUE(TmpHitFiles(user.Home()).empty());
        if (::testing::Test::HasFatalFailure())
            return;
    }

    // A recording of another waveform length replays whole, with its own length.
    replayRenamed(QStringLiteral("longer"));
    user.Acknowledge(finished);
    user.WaitFor("the replayed hit count", [](const Layout& l) { return l.PaneNumber(521) == 20; });
    const std::vector<fs::path> tmp = TmpHitFiles(user.Home());
    ASSERT_EQ(tmp.size(), 1u);
    uint32_t bad = 0;
    EXPECT_EQ(StoredHits(tmp.front(), bad), 20u);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(StoredWaves(tmp.front()), 20u);
    user.Close();
}
