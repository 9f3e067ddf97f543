// Recorded groups with pairs gone, replayed through the ribbon: the hit-count pane counts the
// hits the files hold, not the number after the last one.
#include "UserSession.h"

#include "HardDrive/RecordingFiles.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/SystemConfig.h"
#include "support/RecordingBuilder.h"

using namespace tarq_e2e;

namespace {

[[maybe_unused]] ::testing::Environment* const g_qtCore =
    ::testing::AddGlobalTestEnvironment(new tarq_test::QtCoreEnvironment("ReplayGap_e2e"));

} // namespace

// Not the numbers of a middle pair that lost its hit file, nor those of the oldest pair
// cycled away.
TEST(ReplayGap, TheHitCountPaneCountsTheHitsTheGroupHolds)
{
    constexpr uint32_t kRecords = 700;
    struct Case {
        const char* Name;
        int Pair;        // the pair whose files go
        bool BothFiles;  // both, as cycling leaves the group; else the hit file only
    };
    for (const Case& c : {Case{"middle", 2, false}, Case{"cycled", 0, true}}) {
        SCOPED_TRACE(c.Name);
        UserSession user;
        const fs::path data = user.Home() / "Data";
        fs::create_directories(data);

        // Hit k and waveform k (3000 samples) at k x 5 ms: six pairs of about 117 each.
        std::string first;
        std::string gone;
        std::string kept;
        {
            tarq_test::ProgramFolder builder{"tarq_e2e_gap_build"};
            g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
            tarq_test::RecordingBuilder::Shape shape;
            shape.Hits = kRecords;
            shape.Waves = kRecords;
            shape.Plan.WaveSamples = 3000;
            shape.Plan.HitPeriodNs = 5000000;
            shape.Plan.WavePeriodNs = 5000000;
            first = tarq_test::RecordingBuilder::Build(data.string() + "/", shape);
            ASSERT_FALSE(first.empty());
            CKEMDataFileManager store;
            ASSERT_EQ(store.CreateDataFiles(data.string() + "/", first, 1), 1);
            ASSERT_EQ(store.GetPairCount(), 6);
            gone = recording_file::PairFileName(data.string() + "/", "VornData", store.Pair(c.Pair).CreateTime, "");
            kept = recording_file::PairFileName(data.string() + "/", "VornData", store.Pair(5).CreateTime, ".pra");
            store.CloseAll(1);
        }
        // The hits the lost file held, from its length.
        const uintmax_t lost = (fs::file_size(gone + ".pra") - recording_file::kDataOffset) / sizeof(HitRecord);
        ASSERT_GT(lost, 0u);
        ASSERT_TRUE(fs::remove(gone + ".pra"));
        if (c.BothFiles) {
            ASSERT_TRUE(fs::remove(gone + ".aed"));
        }
        const long long held = static_cast<long long>(kRecords - lost);

        const QString sample = QString::fromUtf8("硬件与采集");
        const QString finished = QString::fromUtf8("回放完成.");
        const QString sheet = QStringLiteral("CKEMSystemReplaySetDlg_USBT5120");
        user.Start("zh");
        user.WaitFor("the main window", [&](const Layout& l) { return l.Tab(sample) != nullptr; });
        user.Command(QString::fromUtf8("数据回放"), 32788);
        user.ChooseFiles({Q(fs::path(kept))});
        user.WaitForWindow(sheet);
        user.ClickControl(sheet, "c1");
        user.WaitForNoWindow(sheet);
        user.ClickElement(32789);
        // 700 steps of one hit and one waveform at the default 200 a second, with a margin.
        const auto end = user.TryWaitFor(
            "the end of the replay",
            [&](const Layout& l) { return UserSession::MessageButton(l, finished) != nullptr; }, 60000);
        ASSERT_TRUE(end.has_value()) << "no end of the replay";
        user.Shot(std::string("replayed_") + c.Name);
        user.Acknowledge(finished);
        const Layout counted = user.WaitFor("the hits the group holds in the hit-count pane",
                                            [&](const Layout& l) { return l.PaneNumber(521) == held; });
        EXPECT_EQ(counted.PaneNumber(521), held) << "of " << kRecords << " numbered, " << lost << " gone";
        user.Close();
    }
}
