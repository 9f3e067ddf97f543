// A tag added while recording and double-clicked in the tag view during the recording's
// replay: the tag holds the counts of its moment, and the hit count, the hit list and the
// waveform view all go back to it.
#include "TaggedViews.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("TagSeek_e2e"));

// Records with a tag added once a waveform was shown and `more` hits after it; the recording's
// first hit file, its one tag in tag.
fs::path RecordWithATag(UserSession& user, long long more, StoredTag& tag)
{
    user.PrepareAndStart(QString::fromUtf8("硬件与采集"), 3000);
    if (::testing::Test::HasFatalFailure())
        return {};
    user.WaitFor("a waveform shown", [&](const Layout& l) { return Shown(l, QStringLiteral("CKEMWaveView")).first > 0; });
    AddTag(user, QStringLiteral("seek"));
    const long long after = user.WaitFor("the main window", [](const Layout&) { return true; }).PaneNumber(521);
    EXPECT_TRUE(user.TryWaitFor("more hits after the tag", [&](const Layout& l) { return l.PaneNumber(521) >= after + more; },
                                30000));
    user.Stop();
    const fs::path hitFile = user.OnlyRecording();
    user.WaitFor("the recording closed", [&](const Layout&) { return fs::file_size(hitFile) < (uintmax_t{100} << 20); });
    const std::vector<StoredTag> tags = HeaderTags(hitFile);
    EXPECT_EQ(tags.size(), 1u);
    if (!tags.empty())
        tag = tags[0];
    return hitFile;
}

// Types number into the go-to dialog that G opens in the waveform view, and accepts it.
void GoToInWaveformView(UserSession& user, const QString& number)
{
    const Layout now = user.WaitFor("the waveform view", [](const Layout& l) {
        return l.Find("view", [](const Layout::Item& i) { return i.Words.value(0) == "CKEMWaveView"; }) != nullptr;
    });
    const Layout::Item* view = now.Find("view", [](const Layout::Item& i) { return i.Words.value(0) == "CKEMWaveView"; });
    ASSERT_NE(view, nullptr);
    UserSession::Click(view->Box);
    UserSession::Key("g");
    user.Fill(QStringLiteral("dlg377"), QStringLiteral("c1006"), number);
    UserSession::Key("Return");
    user.WaitForNoWindow(QStringLiteral("dlg377"));
}

} // namespace

TEST(TagSeek, ADoubleClickedTagBringsTheCountTheHitListAndTheWaveformViewToItsMoment)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    UserSession user;
    StartWithListAboveWaveform(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Waveform 50 asked for before anything is recorded: told, and forgotten.
    GoToInWaveformView(user, QStringLiteral("50"));
    user.Acknowledge(QString::fromUtf8("第 50 个波形不在记录中，无法显示；记录中没有波形。"));

    // A tag a few thousand hits into the recording, some waveforms shown before it.
    StoredTag tag;
    const fs::path hitFile = RecordWithATag(user, 16000, tag);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // The stop shows the recording's newest waveform, not the one asked for before it.
    const QString waveView = QStringLiteral("CKEMWaveView");
    const long long newest = static_cast<long long>(StoredWaves(hitFile)) - 1;
    ASSERT_GT(newest, 50);
    EXPECT_TRUE(user.TryWaitFor("the newest waveform shown after the stop",
                                [&](const Layout& l) { return Shown(l, waveView).first == newest; },
                                UserSession::kWaitMs))
        << "newest " << newest << ", shown " << Shown(user.WaitFor("the views", [](const Layout&) { return true; }), waveView).first;
    // The hits stored when the newest waveform on screen was shown: within the recording,
    // and not 0 (a waveform had been shown).
    uint32_t bad = 0;
    const long long total = StoredHits(hitFile, bad);
    EXPECT_GT(tag.ParamNo, 0);
    EXPECT_LT(tag.ParamNo, total);
    EXPECT_GT(tag.WaveNo, 0);
    EXPECT_LT(tag.WaveNo, static_cast<long long>(StoredWaves(hitFile)));

    // Replayed past the tag, then the tag double-clicked in the tag view while the replay
    // goes on. Each step plays one waveform and the hits up to it: at 5 steps a second the
    // replay takes twice the recording's 10 waveforms a second, so some 15 s are left.
    ReplayRecording(user, hitFile, false, 5);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(user.TryWaitFor("the replay past the tag",
                                [&](const Layout& l) { return l.PaneNumber(521) >= tag.ParamNo + 1500; }, 30000));
    user.Command(sample, 32798);
    DoubleClickFirstTag(user);
    const std::optional<Layout> moved =
        user.TryWaitFor("every view at the tag", [&](const Layout& l) { return AtTag(l, tag, 500); }, 15000);
    user.Shot("at_tag");
    ASSERT_TRUE(moved.has_value()) << "tag at hit " << tag.ParamNo << ", waveform " << tag.WaveNo << "; shown:\n"
                                   << tarq_test::ReadFile(user.DumpPath());
}

// A tag double-clicked while the replay recomputes the hits: the recomputation still turns
// each waveform into its hit once, in its place, whatever the tag's counts. Afterwards the
// tag counts the recomputed hits by its waveform, and double-clicked at the end of a replay
// of the recomputed recording it brings every view to that moment.
TEST(TagSeek, ATagDoubleClickedDuringARecomputationLeavesOneHitPerWaveform)
{
    const QString sample = QString::fromUtf8("硬件与采集");
    const QString waveView = QStringLiteral("CKEMWaveView");
    UserSession user;
    StartWithListAboveWaveform(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    StoredTag tag;
    const fs::path hitFile = RecordWithATag(user, 8000, tag);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const uint32_t waves = StoredWaves(hitFile);
    ASSERT_GT(static_cast<long long>(waves), tag.WaveNo + 10);

    // Recomputed at 5 waveforms a second; the tag double-clicked once the recomputation is
    // well past it.
    ReplayRecording(user, hitFile, true, 5);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user, QString::fromUtf8("bak"));
    ASSERT_TRUE(user.TryWaitFor("the recomputation past the tag",
                                [&](const Layout& l) { return Shown(l, waveView).first >= tag.WaveNo + 8; }, 30000));
    user.Command(sample, 32798);
    DoubleClickFirstTag(user);
    // Refused with its reason: the recomputation goes on where it was.
    user.Acknowledge(QString::fromUtf8("回放不能跳到标签处"));
    AcknowledgeReplayEnd(user, "recomputed", 120000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the recomputed files closed", [&](const Layout&) { return fs::file_size(hitFile) < (uintmax_t{100} << 20); });

    uint32_t bad = 0;
    EXPECT_EQ(StoredHits(hitFile, bad), waves);
    EXPECT_EQ(bad, 0u);

    const std::vector<StoredTag> recounted = HeaderTags(hitFile);
    ASSERT_EQ(recounted.size(), 1u);
    EXPECT_EQ(recounted[0].WaveNo, tag.WaveNo);
    EXPECT_EQ(recounted[0].ParamNo, HitsByWaveform(hitFile, static_cast<uint32_t>(tag.WaveNo)));
    ReplayRecording(user, hitFile, false, 100000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AcknowledgeReplayEnd(user, "replayed", 60000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    DoubleClickFirstTag(user);
    const std::optional<Layout> moved =
        user.TryWaitFor("every view at the recounted tag", [&](const Layout& l) { return AtTag(l, recounted[0], 1); }, 15000);
    user.Shot("at_recounted_tag");
    EXPECT_TRUE(moved.has_value()) << "tag at hit " << recounted[0].ParamNo << ", waveform " << recounted[0].WaveNo
                                   << "; shown:\n" << tarq_test::ReadFile(user.DumpPath());
    user.Close();
}
