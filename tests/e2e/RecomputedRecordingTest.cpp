// Hits recomputed from the waveforms of a recording the program made with the simulated cards
// and the settings it starts with: as many hits as waveforms, each simulated waveform ringing
// as one hit, and the recomputed recording replays them all.
#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("RecomputedRecording_e2e"));

fs::path OnlyFile(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    EXPECT_EQ(files.size(), 1u) << extension;
    return files.empty() ? fs::path() : files.front();
}

} // namespace

TEST(RecomputedRecording, TheCardsRecordingRecomputesOneHitPerWaveformAndTheResultReplays)
{
    const QString sample = QString::fromUtf8("硬件与采集");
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

    ReplayRecording(user, hitFile, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user, QString::fromUtf8("bak"));
    AcknowledgeReplayEnd(user, "recomputed", 60000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the recomputed files closed", [&](const Layout&) { return fs::file_size(hitFile) < (uintmax_t{100} << 20); });

    uint32_t bad = 0;
    const uint32_t recomputed = StoredHits(hitFile, bad);
    EXPECT_EQ(recomputed, waves);
    EXPECT_EQ(bad, 0u);
    EXPECT_TRUE(fs::exists(hitFile.string() + ".bak0"));

    // The recomputed recording replays every hit it holds.
    ReplayRecording(user, hitFile, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AcknowledgeReplayEnd(user, "replayed", 60000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the replayed hit count", [&](const Layout& l) { return l.PaneNumber(521) == static_cast<long long>(recomputed); });
    user.Close();
}
