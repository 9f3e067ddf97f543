// A cycled recording (pairs of 1 MB, three kept) whose first tags were made in pairs cycled
// away: double-clicked in the tag view, each is told as not held and moves no view, while a tag
// of a pair kept brings every view to its moment. Recomputed in a replay, the tags cycled away
// stay out of the new numbering in every header, and are told again, also when the recomputed
// recording is replayed.
#include "TaggedViews.h"

#include <regex>

#include "HardDrive/KEMDataFileManager.h"
#include "support/HeaderTags.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("CycledTags_e2e"));

const QString kSample = QString::fromUtf8("硬件与采集");

// The files of the recording in its folder, in name order (time order).
std::vector<fs::path> Files(const fs::path& folder, const char* extension)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Adds a tag once hits more hits than now were counted.
void TagAfter(UserSession& user, long long hits, const QString& remark)
{
    const long long now = user.WaitFor("the hit count", [](const Layout&) { return true; }).PaneNumber(521);
    ASSERT_TRUE(user.TryWaitFor("more hits", [&](const Layout& l) { return l.PaneNumber(521) >= now + hits; }, 60000));
    AddTag(user, remark);
}

// Double-clicks tag row and acknowledges that its moment is not held; the hit count is
// where it was.
void ToldNotHeld(UserSession& user, int row)
{
    const long long before = user.WaitFor("the hit count", [](const Layout&) { return true; }).PaneNumber(521);
    DoubleClickTag(user, row);
    user.Acknowledge(QString::fromUtf8("第 %1 个标签的时刻不在记录中，回放不能跳到该处。").arg(row + 1));
    EXPECT_EQ(user.WaitFor("the hit count", [](const Layout&) { return true; }).PaneNumber(521), before) << row;
}

} // namespace

TEST(CycledTags, TagsOfPairsCycledAwayAreToldWhenDoubleClickedAndStayOutOfTheRecomputedNumbering)
{
    UserSession user;
    StartWithListAboveWaveform(user, [](std::string& settings) { ASSERT_TRUE(SetPairs(settings, 1, 3, true)); });
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // The simulated cards' 2000 hits a second fill a pair in about two seconds: the two early
    // tags lie some ten seconds before the stop, the late one two.
    user.PrepareAndStart(kSample, 500);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("a waveform shown", [&](const Layout& l) { return Shown(l, QStringLiteral("CKEMWaveView")).first > 0; });
    for (const auto& [hits, remark] : {std::pair{0, "early 1"}, std::pair{1500, "early 2"}, std::pair{20000, "late"}}) {
        TagAfter(user, hits, QString::fromLatin1(remark));
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    const long long tagged = user.WaitFor("the hit count", [](const Layout&) { return true; }).PaneNumber(521);
    ASSERT_TRUE(
        user.TryWaitFor("hits after the last tag", [&](const Layout& l) { return l.PaneNumber(521) >= tagged + 4000; }, 60000));
    user.Stop();

    const fs::path data = user.Home() / "Data";
    user.WaitFor("the recording closed", [&](const Layout&) {
        for (const fs::path& file : Files(data, ".pra"))
            if (fs::file_size(file) > (uintmax_t{2} << 20))
                return false;
        return true;
    });
    const std::vector<fs::path> hitFiles = Files(data, ".pra");
    ASSERT_EQ(hitFiles.size(), 3u);
    const fs::path oldest = hitFiles.front();
    const std::vector<tarq_test::TagCounts> recorded = tarq_test::HeaderTagCounts(tarq_test::ReadFile(oldest));
    ASSERT_EQ(recorded.size(), 3u);
    // The pairs kept begin after the early tags and before the late one.
    uint32_t firstWave = 0;
    uint32_t firstHit = 0;
    {
        CKEMDataFileManager store;
        ASSERT_EQ(store.CreateDataFiles(data.string() + "/", oldest.filename().string(), 1), 1);
        firstWave = store.Pair(0).WaveStartIndex;
        firstHit = store.Pair(0).ParamStartIndex;
        store.CloseAll(1);
    }
    ASSERT_LT(recorded[1].WaveNo, firstWave);
    ASSERT_GE(recorded[2].WaveNo, firstWave);

    // Replayed to its end: the early tags are told and move nothing; the late one is sought.
    ReplayToItsEnd(user, oldest, "replayed");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.Command(kSample, 32798);
    ToldNotHeld(user, 0);
    ToldNotHeld(user, 1);
    user.Shot("told");
    DoubleClickTag(user, 2);
    const StoredTag late{recorded[2].ParamNo, recorded[2].WaveNo};
    EXPECT_TRUE(user.TryWaitFor("every view at the late tag", [&](const Layout& l) { return AtTag(l, late, 400, firstHit); }, 15000))
        << tarq_test::ReadFile(user.DumpPath());

    // Recomputed: in every header the early tags stand just before the new first hit (hit 0),
    // out of the numbering, with their waveforms; the late one counts the new hits by its
    // waveform.
    ReplayRecording(user, oldest, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    AnswerOk(user, QString::fromUtf8("bak"));
    AcknowledgeReplayEnd(user, "recomputed");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    user.WaitFor("the recomputed files closed", [&](const Layout&) { return fs::file_size(oldest) < (uintmax_t{2} << 20); });
    const long long lateHits = HitsByWaveform(oldest, recorded[2].WaveNo);
    ASSERT_GE(lateHits, 0);
    const std::vector<tarq_test::TagCounts> recounted{{4294967295u, recorded[0].WaveNo},
                                                      {4294967295u, recorded[1].WaveNo},
                                                      {static_cast<uint32_t>(lateHits), recorded[2].WaveNo}};
    for (const char* extension : {".pra", ".aed"})
        for (const fs::path& file : Files(data, extension))
            EXPECT_EQ(tarq_test::HeaderTagCounts(tarq_test::ReadFile(file)), recounted) << file;

    // Told again after the recomputation, and in a replay of the recomputed recording, whose
    // tags are read back from its headers; the late tag still brings every view to its moment.
    ToldNotHeld(user, 0);
    ToldNotHeld(user, 1);
    ReplayToItsEnd(user, oldest, "recomputed_replayed");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ToldNotHeld(user, 0);
    ToldNotHeld(user, 1);
    DoubleClickTag(user, 2);
    const StoredTag recountedLate{lateHits, recorded[2].WaveNo};
    EXPECT_TRUE(user.TryWaitFor("every view at the recounted late tag",
                                [&](const Layout& l) { return AtTag(l, recountedLate, 2); }, 15000))
        << tarq_test::ReadFile(user.DumpPath());
    user.Close();
}
