// A recording whose hit and waveform numbers pass the 32-bit wrap, made by the program from
// the simulated cards with its numbering started just below the wrap (TARQ_FIRST_NUMBERS),
// then replayed through the ribbon: every record is stored in its place and the replay runs
// to the last one.
#include "UserSession.h"

#include "KEMCommon/WaveRecord.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("WrapRecording_e2e"));

// Two simulated cards give 2000 hits and 10 waveforms a second: the hits wrap after about
// 2 s, the waveforms after about 1 s.
constexpr uint32_t kFirstHit = 0xFFFFFFFFu - 3999;
constexpr uint32_t kFirstWave = 0xFFFFFFFFu - 9;

// The records the store holds out of their places, reading by number from the first ones.
struct Stored {
    uint32_t Hits = 0;
    uint32_t Waves = 0;
    uint32_t FirstHit = 0;
    uint32_t FirstWave = 0;
    uint32_t MisplacedHits = 0;
    uint32_t MisplacedWaves = 0;
};

Stored ReadBack(const fs::path& firstHitFile)
{
    Stored s;
    CKEMDataFileManager store;
    if (store.CreateDataFiles(firstHitFile.parent_path().string() + "/", firstHitFile.filename().string(), 1) != 1)
        return s;
    for (int i = 0; i < store.GetPairCount(); ++i) {
        s.Hits += store.Pair(i).ParamCount.load();
        s.Waves += store.Pair(i).WaveCount.load();
    }
    s.FirstHit = store.Pair(0).ParamStartIndex;
    s.FirstWave = store.Pair(0).WaveStartIndex;
    for (uint32_t done = 0; done < s.Hits;) {
        uint32_t count = s.Hits - done;
        const HitRecord* hits = store.MapParamView(s.FirstHit + done, count, CKEMDataFileManager::kViewRead);
        if (hits == nullptr || count == 0) {
            s.MisplacedHits += s.Hits - done;
            break;
        }
        for (uint32_t k = 0; k < count; ++k)
            s.MisplacedHits += hits[k].sequence != s.FirstHit + done + k ? 1 : 0;
        store.UnmapView(hits);
        done += count;
    }
    for (uint32_t k = 0; k < s.Waves; ++k) {
        uint32_t bytes = sizeof(WaveRecord);
        const auto* w = static_cast<const WaveRecord*>(store.MapWaveView(s.FirstWave + k, bytes, CKEMDataFileManager::kViewRead));
        s.MisplacedWaves += w == nullptr || w->index != s.FirstWave + k ? 1 : 0;
        if (w != nullptr)
            store.UnmapView(w);
    }
    store.CloseAll(1);
    return s;
}

} // namespace

TEST(WrapRecording, ARecordingAcrossTheWrapIsStoredWholeAndReplaysToItsLastHit)
{
    UserSession user;
    user.SetEnvironment("TARQ_FIRST_NUMBERS", QString("%1,%2").arg(kFirstHit).arg(kFirstWave));
    const QString sample = QString::fromUtf8("硬件与采集");
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });

    // The hit-count pane shows the saved count, which passes the wrap to small numbers.
    user.PrepareAndStart(sample, 1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("hits well past the wrap", [](const Layout& l) {
        const long long shown = l.PaneNumber(521);
        return shown >= 2000 && shown < 1000000;
    });
    user.Stop();

    const fs::path recording = user.OnlyRecording();
    ASSERT_FALSE(recording.empty());
    const Stored stored = ReadBack(recording);
    EXPECT_EQ(stored.FirstHit, kFirstHit);
    EXPECT_EQ(stored.FirstWave, kFirstWave);
    EXPECT_GE(stored.Hits, 6000u);
    EXPECT_GE(stored.Waves, 20u);
    EXPECT_EQ(stored.MisplacedHits, 0u);
    EXPECT_EQ(stored.MisplacedWaves, 0u);
    // One past the newest hit: the hits after the wrap, 4000 after the first.
    const long long end = static_cast<long long>(stored.Hits) - 4000;
    user.WaitFor("the final hit count", [&](const Layout& l) { return l.PaneNumber(521) == end; });

    const QString finished = QString::fromUtf8("回放完成.");
    ReplayRecording(user, recording, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const auto ended = user.TryWaitFor("the end of the replay",
                                       [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; },
                                       120000);
    ASSERT_TRUE(ended.has_value()) << "no end of the replay";
    user.Shot("replayed");
    user.Acknowledge(finished);
    // Replayed, the pane counts the hits the recording holds, wherever their numbers lie.
    const long long held = stored.Hits;
    const Layout counted = user.WaitFor("the recording's hits in the hit-count pane",
                                        [&](const Layout& l) { return l.PaneNumber(521) == held; });
    EXPECT_EQ(counted.PaneNumber(521), held);
    user.Close();
}
