// A tagged recording extracted by the extraction dialog, its hits and its waveforms by frame
// ranges of their own, and the extracted pair replayed: both extracted files carry the tags
// whose moment both hold, and each tag double-clicked brings the hit count, the hit list and
// the waveform view to its moment. The same for the recording's merged pair.
#include "TaggedViews.h"

#include "support/HeaderTags.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("ExtractedTags_e2e"));

const QString kSample = QString::fromUtf8("硬件与采集");

// In the open extraction dialog: the file chosen, its frames first..last extracted, the
// completion acknowledged.
void Extract(UserSession& user, const fs::path& file, long long first, long long last)
{
    user.ClickControl("dlg30735", "c1109");
    user.ChooseFiles({Q(file)});
    user.WaitFor("the frame range of " + file.filename().string(), [&](const Layout& l) {
        const Layout::Item* edit = l.Control(l.Window("dlg30735"), "c1113");
        return edit != nullptr && Enabled(edit) && edit->Text.toLongLong() > 0;
    });
    user.Fill("dlg30735", "c1099", QString::number(first));
    user.Fill("dlg30735", "c1113", QString::number(last));
    const QString done = QString::fromUtf8("转换完成");
    user.Press("dlg30735", "c1103", "the extraction of " + file.filename().string(), [&](const Layout& l) {
        return UserSession::MessageButton(l, done) != nullptr || !Enabled(l.Control(l.Window("dlg30735"), "c1109"));
    });
    user.Acknowledge(done);
}

// Each tag of the tag view double-clicked: the hit count, the hit list and the waveform view
// come to its moment.
void DoubleClickEachTag(UserSession& user, const std::vector<tarq_test::TagCounts>& tags, const std::string& step)
{
    for (size_t k = 0; k < tags.size(); ++k) {
        SCOPED_TRACE(step + " " + std::to_string(k));
        DoubleClickTag(user, static_cast<int>(k));
        const StoredTag tag{tags[k].ParamNo, tags[k].WaveNo};
        const std::optional<Layout> moved =
            user.TryWaitFor("every view at the tag", [&](const Layout& l) { return AtTag(l, tag, 400); }, 15000);
        user.Shot(step + "_at_tag_" + std::to_string(k + 1));
        EXPECT_TRUE(moved.has_value()) << "tag at hit " << tag.ParamNo << ", waveform " << tag.WaveNo << "; shown:\n"
                                       << tarq_test::ReadFile(user.DumpPath());
    }
}

} // namespace

TEST(ExtractedTags, EveryTagOfAnExtractedOrMergedPairBringsEveryViewToItsMoment)
{
    UserSession user;
    StartWithListAboveWaveform(user);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Four tags, some ten waveforms apart.
    user.PrepareAndStart(kSample, 1000);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const QString waveView = QStringLiteral("CKEMWaveView");
    long long tagged = 0;
    const auto tenMore = [&](const Layout& l) { return Shown(l, waveView).first >= tagged + 10; };
    for (int k = 0; k < 4; ++k) {
        tagged = Shown(user.WaitFor("ten more waveforms", tenMore), waveView).first;
        AddTag(user, QStringLiteral("t%1").arg(k + 1));
    }
    user.WaitFor("ten more waveforms", tenMore);
    user.Stop();
    const fs::path hits = user.OnlyRecording();
    fs::path waves = hits;
    waves.replace_extension(".aed");
    user.WaitFor("the recording closed", [&](const Layout&) {
        return fs::file_size(hits) < (uintmax_t{100} << 20) && fs::file_size(waves) < (uintmax_t{100} << 20);
    });
    const std::vector<tarq_test::TagCounts> recorded = tarq_test::HeaderTagCounts(tarq_test::ReadFile(hits));
    ASSERT_EQ(recorded.size(), 4u);
    uint32_t bad = 0;
    const uint32_t hitCount = StoredHits(hits, bad);
    const uint32_t waveCount = StoredWaves(hits);

    // The hits from halfway between the first two tags to the end, the waveforms from the
    // first to halfway between the last two: the second and third tags lie within both.
    const uint32_t firstHit = (recorded[0].ParamNo + recorded[1].ParamNo) / 2;
    const uint32_t lastWave = (recorded[2].WaveNo + recorded[3].WaveNo) / 2;
    user.Command(QString::fromUtf8("文件"), 32799);
    Extract(user, hits, firstHit, hitCount - 1);
    Extract(user, waves, 0, lastWave);
    user.Escape("dlg30735");
    const fs::path cutHits = hits.parent_path() / ("to" + hits.filename().string());
    const fs::path cutWaves = waves.parent_path() / ("to" + waves.filename().string());
    ASSERT_EQ(StoredHits(cutHits, bad), hitCount - firstHit);
    ASSERT_EQ(StoredWaves(cutHits), lastWave + 1);
    ASSERT_LT(lastWave + 1, waveCount);

    // Each counts the hits before it less those left out, and names the same waveform.
    const std::vector<tarq_test::TagCounts> held{{recorded[1].ParamNo - firstHit, recorded[1].WaveNo},
                                                 {recorded[2].ParamNo - firstHit, recorded[2].WaveNo}};
    EXPECT_EQ(tarq_test::HeaderTagCounts(tarq_test::ReadFile(cutHits)), held);
    EXPECT_EQ(tarq_test::HeaderTagCounts(tarq_test::ReadFile(cutWaves)), held);

    // The extracted pair replayed to its end, then each tag double-clicked.
    ReplayToItsEnd(user, cutHits, "extracted_replayed");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Command(kSample, 32798);
    DoubleClickEachTag(user, held, "extracted");

    // The recording's waveforms merged, then its hits, without a replay: the merged pair
    // carries the tags of the recording and replays as one, each tag at its moment.
    user.Command(QString::fromUtf8("文件"), 33079);
    MergeWithoutReplay(user, waves);
    MergeWithoutReplay(user, hits);
    user.Escape("dlg628");
    const fs::path mergedHits = hits.parent_path() / ("Merge-" + hits.filename().string());
    const fs::path mergedWaves = waves.parent_path() / ("Merge-" + waves.filename().string());
    EXPECT_EQ(tarq_test::HeaderTagCounts(tarq_test::ReadFile(mergedHits)), recorded);
    EXPECT_EQ(tarq_test::HeaderTagCounts(tarq_test::ReadFile(mergedWaves)), recorded);
    ReplayToItsEnd(user, mergedHits, "merged_replayed");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(user.WaitFor("the hit count", [](const Layout&) { return true; }).PaneNumber(521),
              static_cast<long long>(hitCount));
    DoubleClickEachTag(user, recorded, "merged");
    user.Close();
}
