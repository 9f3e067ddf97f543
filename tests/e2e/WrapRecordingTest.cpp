// A recording whose hit and waveform numbers pass the 32-bit wrap, made by the program from
// the simulated cards with its numbering started just below the wrap (TARQ_FIRST_NUMBERS),
// then replayed through the ribbon: every record is stored in its place and the replay runs
// to the last one.
#include <fstream>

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

// Starts the program with its numbering just below the wrap and records until the hit-count
// pane has counted on past the wrap: the recording.
fs::path RecordAcrossTheWrap(UserSession& user)
{
    user.SetEnvironment("TARQ_FIRST_NUMBERS", QString("%1,%2").arg(kFirstHit).arg(kFirstWave));
    const QString sample = QString::fromUtf8("硬件与采集");
    user.Start("zh");
    user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
    // The hit-count pane counts on past the wrap of the numbers: from 2^32 - 4000 at the
    // start, so 2^32 + 2000 is 6000 hits in.
    constexpr long long kWrap = 4294967296LL;
    user.PrepareAndStart(sample, 1);
    if (::testing::Test::HasFatalFailure())
        return fs::path();
    user.WaitFor("hits well past the wrap", [&](const Layout& l) {
        const long long shown = l.PaneNumber(521);
        return shown >= kWrap + 2000 && shown < kWrap + 1000000;
    });
    user.Stop();
    return user.OnlyRecording();
}

} // namespace

TEST(WrapRecording, ARecordingAcrossTheWrapIsStoredWholeAndReplaysToItsLastHit)
{
    UserSession user;
    const fs::path recording = RecordAcrossTheWrap(user);
    ASSERT_FALSE(recording.empty());
    const Stored stored = ReadBack(recording);
    EXPECT_EQ(stored.FirstHit, kFirstHit);
    EXPECT_EQ(stored.FirstWave, kFirstWave);
    EXPECT_GE(stored.Hits, 6000u);
    EXPECT_GE(stored.Waves, 20u);
    EXPECT_EQ(stored.MisplacedHits, 0u);
    EXPECT_EQ(stored.MisplacedWaves, 0u);
    // One past the newest hit, counted on past the wrap: 2^32 - 4000 + the hits stored.
    const long long end = 4294963296LL + static_cast<long long>(stored.Hits);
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

namespace {

// The header's count of records of a tool's output.
uint32_t Counted(const fs::path& file, const char* counter)
{
    std::ifstream in(file, std::ios::binary);
    std::string header(131072, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    const std::string key = std::string(counter) + "=\"";
    const size_t at = header.find(key);
    return at == std::string::npos ? 0u : static_cast<uint32_t>(std::stoul(header.substr(at + key.size())));
}

} // namespace

// Both files of a recording across the wrap cut out whole with the extraction's own frame
// range, which runs from below the wrap to past it.
TEST(WrapRecording, TheExtractionsFrameRangeTakesARecordingAcrossTheWrapWhole)
{
    UserSession user;
    const fs::path recording = RecordAcrossTheWrap(user);
    ASSERT_FALSE(recording.empty());
    const Stored stored = ReadBack(recording);
    ASSERT_EQ(stored.FirstHit, kFirstHit);
    ASSERT_GE(stored.Waves, 20u);

    const QString converted = QString::fromUtf8("转换完成");
    user.Command(QString::fromUtf8("文件"), 32799);
    for (const char* extension : {".pra", ".aed"}) {
        fs::path chosen = recording;
        chosen.replace_extension(extension);
        const bool waves = std::string(extension) == ".aed";
        const uint32_t first = waves ? kFirstWave : kFirstHit;
        const uint32_t records = waves ? stored.Waves : stored.Hits;
        user.ClickControl("dlg30735", "c1109");
        user.ChooseFiles({Q(chosen)});
        // The range the dialog offers: the first number to one past the last, across the wrap.
        user.WaitFor("the frame range of " + chosen.filename().string(), [&](const Layout& l) {
            const Layout::Item* last = l.Control(l.Window("dlg30735"), "c1113");
            return last != nullptr && last->Text == QString::number(first + records);
        });
        const Layout offered = user.WaitForSteadyControl("dlg30735", "c1099");
        EXPECT_EQ(offered.Control(offered.Window("dlg30735"), "c1099")->Text, QString::number(first));
        user.Press("dlg30735", "c1103", "the extraction of " + chosen.filename().string(),
                   [&](const Layout& l) { return UserSession::MessageButton(l, converted) != nullptr; });
        user.Acknowledge(converted);
        const fs::path cut = recording.parent_path() / ("to" + chosen.filename().string());
        EXPECT_EQ(Counted(cut, waves ? "WaveCount" : "ParamCount"), records) << cut;
    }
    user.Shot("extracted");
    user.Close();
}
