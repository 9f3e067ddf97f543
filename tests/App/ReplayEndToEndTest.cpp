#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/TARQApp.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/UserMessage.h"
#include "Session/CoreSession.h"
#include "WaveView/KEMWaveView.h"
#include "ReplayFrameFixture.h"
#include "support/RecordingBuilder.h"
#include "support/ScriptedMessages.h"

using namespace replay_frame_test;
using namespace frame_ids;

namespace {

constexpr int kReplaySettings = 32788;
constexpr int kSingleStep = 33072;
constexpr int kStopReplay = 32792;
constexpr int kStartReplay = 32789;

// Shows the core messages as the program does, and keeps what the hit-count pane read when
// each box was asked; every other question goes to the scripted host.
class PaneAtMessage final : public tarq_test::MessageWatchingHost {
public:
    PaneAtMessage(ui::ScriptedHost& host, const CMainFrame& frame)
        : MessageWatchingHost(host), m_frame(frame), m_scoped(*this)
    {
        SetUserMessageHandler(ShowCoreMessage);
    }
    ~PaneAtMessage() override { SetUserMessageHandler(nullptr); }

    int message(const ui::Message& m) override
    {
        texts.push_back(m.text);
        const ui::StatusBarPane* pane = m_frame.statusBar()->findPane(kPaneHits);
        panes.push_back(pane ? pane->text() : QString());
        return ui::IdOk;
    }

    std::vector<QString> texts;
    std::vector<QString> panes;

private:
    const CMainFrame& m_frame;
    ui::ScopedHost m_scoped;
};

class ReplayEndToEndTest : public ReplayFrameTest {
protected:
    void SetUp() override
    {
        ClassRegistry& registry = GetClassRegistry();
        m_ownsBase = !registry.IsRegistered(driver_class::kBase);
        if (m_ownsBase)
            registry.RegisterAbstract(driver_class::kBase, "");
        m_ownsFile = !registry.IsRegistered(driver_class::kFile);
        ASSERT_EQ(RegisterKEMDrive_File_USB30_16Bit(), 1);
        CKEMDrive_File_USB30_16Bit::SetSetupDialog([this](CKEMDrive_File_USB30_16Bit&) {
            ++m_sheets;
            return true;
        });
        m_kept = {g_SystemConfig.ReplaySpeed, g_SystemConfig.WaveReplaySpeed, g_SystemConfig.ReplayParam,
                  g_SystemConfig.ReplayWave, g_SystemConfig.ReplayWaveToParam};
        // One hit a step, a step every 50 ms once the sheet was accepted.
        g_SystemConfig.ReplaySpeed = 20;
        g_SystemConfig.WaveReplaySpeed = 50;
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplayWaveToParam = 0;
        ReplayFrameTest::SetUp();
    }
    void TearDown() override
    {
        ReplayFrameTest::TearDown();
        CKEMDrive_File_USB30_16Bit::SetSetupDialog(nullptr);
        g_SystemConfig.ReplaySpeed = m_kept[0];
        g_SystemConfig.WaveReplaySpeed = m_kept[1];
        g_SystemConfig.ReplayParam = m_kept[2];
        g_SystemConfig.ReplayWave = m_kept[3];
        g_SystemConfig.ReplayWaveToParam = m_kept[4];
        ClassRegistry& registry = GetClassRegistry();
        registry.Unregister(driver_class::kFileUsb30_16Bit);
        if (m_ownsFile)
            registry.Unregister(driver_class::kFile);
        if (m_ownsBase)
            registry.Unregister(driver_class::kBase);
    }

    // The number the hit-count pane shows after a tick of the status timer.
    long PaneHits()
    {
        m_frame->OnTimer(kTimerStatus);
        const QString text = PaneText(kPaneHits);
        return text.mid(text.lastIndexOf(QLatin1Char(' ')) + 1).toLong();
    }

    int m_sheets = 0;
    bool m_ownsBase = false;
    bool m_ownsFile = false;
    std::array<int, 5> m_kept{};
};

} // namespace

TEST_F(ReplayEndToEndTest, ARecordingReplaysIntoTheHitCountPaneAndStepsOnCommand)
{
    g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 3000;
    const std::string first = tarq_test::RecordingBuilder::Build(m_dataFolder, shape);
    ASSERT_FALSE(first.empty());

    m_host.answerFile(QString::fromStdString(m_dataFolder + first));
    ASSERT_TRUE(Run(kReplaySettings));
    const auto replay = std::dynamic_pointer_cast<CKEMDrive_File_USB30_16Bit>(GetDriveManager().GetCurrentDriver());
    ASSERT_TRUE(replay);
    EXPECT_EQ(m_sheets, 1);
    const auto waiting = [&replay] { return replay->StartAnnouncement() == 0; };

    // Single step: the replay starts, plays one step and waits.
    ASSERT_TRUE(Run(kSingleStep));
    ASSERT_EQ(replay->State(), 1);
    ASSERT_TRUE(WaitFor(waiting));
    EXPECT_EQ(replay->SavedHitCount(), 1u);
    EXPECT_EQ(PaneHits(), 1);

    // Enter runs it on, and the pane follows.
    ASSERT_TRUE(theApp.OnReplayKey(Qt::Key_Return));
    ASSERT_TRUE(WaitFor([this] { return PaneHits() >= 4; }));

    // Space stops it after one more step; a second Space plays exactly one step.
    ASSERT_TRUE(theApp.OnReplayKey(Qt::Key_Space));
    ASSERT_TRUE(WaitFor(waiting));
    const uint32_t stopped = replay->SavedHitCount();
    ASSERT_TRUE(theApp.OnReplayKey(Qt::Key_Space));
    ASSERT_TRUE(WaitFor(waiting));
    EXPECT_EQ(replay->SavedHitCount(), stopped + 1);

    // Enter resumes it.
    ASSERT_TRUE(theApp.OnReplayKey(Qt::Key_Return));
    ASSERT_TRUE(WaitFor([&] { return replay->SavedHitCount() > stopped + 2; }));

    ASSERT_TRUE(Run(kStopReplay));
    EXPECT_EQ(replay->State(), 0);
}

TEST_F(ReplayEndToEndTest, AtItsEndAReplayShowsTheRecordingsHitCountBeforeItSaysSo)
{
    g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 40;
    const std::string first = tarq_test::RecordingBuilder::Build(m_dataFolder, shape);
    ASSERT_FALSE(first.empty());
    PaneAtMessage host(m_host, *m_frame);

    m_host.answerFile(QString::fromStdString(m_dataFolder + first));
    ASSERT_TRUE(Run(kReplaySettings));
    ASSERT_TRUE(Run(kStartReplay));
    ASSERT_TRUE(WaitFor([&host] { return !host.texts.empty(); }));
    EXPECT_EQ(host.texts.front(), QString::fromUtf8("回放完成."));
    // Every one of the 40 hits the recording holds was replayed.
    EXPECT_EQ(host.panes.front(), QString::fromUtf8("撞击总数: 40"));
}

// A group whose oldest pairs were cycled away numbers its hits from far above 0, and one whose
// middle pair lost its hit file has numbers no hit stands for: at the end of either replay the
// pane counts the hits the kept hit files hold. 700 hits make six pairs.
TEST_F(ReplayEndToEndTest, AtItsEndAReplayCountsTheHitsTheGroupHolds)
{
    namespace fs = std::filesystem;
    g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
    g_SystemConfig.ReplaySpeed = 100000;
    struct Case {
        const char* Name;
        std::vector<int> Gone;  // pairs whose two files are gone, as cycling leaves them
        int LostHitFile;        // a pair that lost only its hit file, or -1
    };
    for (const Case& c : {Case{"cycled", {0, 1}, -1}, Case{"middle hit file lost", {}, 2},
                          Case{"cycled and a hit file lost", {0}, 3}}) {
        SCOPED_TRACE(c.Name);
        const std::string folder = m_dataFolder + c.Name + "/";
        fs::create_directories(folder);
        tarq_test::RecordingBuilder::Shape shape;
        shape.Hits = 700;
        shape.Waves = 700;
        shape.Plan.WaveSamples = 3000;
        const std::string first = tarq_test::RecordingBuilder::Build(folder, shape);
        ASSERT_FALSE(first.empty());
        std::vector<std::string> pairs;
        {
            CKEMDataFileManager store;
            ASSERT_EQ(store.CreateDataFiles(folder, first, 1), 1);
            ASSERT_EQ(store.GetPairCount(), 6);
            for (int i = 0; i < store.GetPairCount(); ++i)
                pairs.push_back(recording_file::PairFileName(folder, "VornData", store.Pair(i).CreateTime, ""));
            store.CloseAll(1);
        }
        for (const int i : c.Gone) {
            ASSERT_TRUE(fs::remove(pairs[i] + ".pra"));
            ASSERT_TRUE(fs::remove(pairs[i] + ".aed"));
        }
        if (c.LostHitFile >= 0) {
            ASSERT_TRUE(fs::remove(pairs[c.LostHitFile] + ".pra"));
        }
        // The hits held, from the lengths of the hit files kept.
        uintmax_t held = 0;
        for (const std::string& pair : pairs)
            if (fs::exists(pair + ".pra"))
                held += (fs::file_size(pair + ".pra") - recording_file::kDataOffset) / sizeof(HitRecord);
        ASSERT_LT(held, 700u);

        PaneAtMessage host(m_host, *m_frame);
        m_host.answerFile(QString::fromStdString(pairs.back() + ".pra"));
        ASSERT_TRUE(Run(kReplaySettings));
        ASSERT_TRUE(Run(kStartReplay));
        ASSERT_TRUE(WaitFor([&host] { return !host.texts.empty(); }));
        EXPECT_EQ(host.texts.front(), QString::fromUtf8("回放完成."));
        EXPECT_EQ(host.panes.front().toStdString(), "撞击总数: " + std::to_string(held));
    }
}

// A replay ends in the pass after the one that released its last waveform, at once when it
// runs fast: the waveform view still shows the last one. 23 waveforms, all on channel 1:
// the view ends on No. 23.
TEST_F(ReplayEndToEndTest, AtItsEndAReplayShowsItsLastWaveform)
{
    g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
    g_SystemConfig.ReplaySpeed = 100000;
    g_SystemConfig.WaveReplaySpeed = 100;
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 23;
    shape.Waves = 23;
    shape.Plan.Cards = 1;
    shape.Plan.WavePeriodNs = 1000000;
    shape.Plan.WaveSamples = 256;
    const std::string first = tarq_test::RecordingBuilder::Build(m_dataFolder, shape);
    ASSERT_FALSE(first.empty());
    PaneAtMessage host(m_host, *m_frame);
    CKEMWaveView view(ProgramSession());
    view.OnInitialUpdate();

    m_host.answerFile(QString::fromStdString(m_dataFolder + first));
    ASSERT_TRUE(Run(kReplaySettings));
    ASSERT_TRUE(Run(kStartReplay));
    ASSERT_TRUE(WaitFor([&host] { return !host.texts.empty(); }));
    EXPECT_EQ(host.texts.front(), QString::fromUtf8("回放完成."));
    ASSERT_TRUE(WaitFor([&view] { return view.LastShown() == 23; })) << "shown up to " << view.LastShown();
    ASSERT_GE(view.SlotCount(), 1);
    EXPECT_EQ(view.SlotHeader(view.SlotCount() - 1).index + 1, 23u);
}
