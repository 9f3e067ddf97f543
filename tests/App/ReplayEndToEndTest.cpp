#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "App/TARQApp.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "KEMDialog/ConditionEditors.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/SettingsXml.h"
#include "KEMCommon/UserMessage.h"
#include "Platform/TextEncoding.h"
#include "Session/CoreSession.h"
#include "Tools/DialogWaveToParam.h"
#include "WaveView/KEMWaveView.h"
#include "ReplayFrameFixture.h"
#include "support/FakeDrive.h"
#include "support/RecordingBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempFolder.h"
#include "UiKit/Dialog.h"

using namespace replay_frame_test;
using namespace frame_ids;

namespace {

constexpr int kReplaySettings = 32788;
constexpr int kSingleStep = 33072;
constexpr int kStopReplay = 32792;
constexpr int kStartReplay = 32789;
constexpr int kSaveSettings = 32784;
constexpr int kSaveSettingsAs = 32786;
constexpr int kWaveToParam = 33078;

// The values one attribute has on the "Channel" elements of rows 0 to 7 of a settings text.
std::vector<int> ChannelValues(const std::string& text, const char* attribute)
{
    std::vector<int> values(8, -1);
    const std::regex channel("<Channel ChannelId=\"([0-7])\"[^>]*/>");
    const std::regex value(std::string(" ") + attribute + "=\"(-?[0-9]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), channel); it != std::sregex_iterator(); ++it) {
        const std::string element = it->str();
        std::smatch m;
        if (std::regex_search(element, m, value))
            values[size_t(std::stoi((*it)[1].str()))] = std::stoi(m[1].str());
    }
    return values;
}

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

namespace {

// The rows of a settings file, with rows 0 to 7 in use at a threshold and with a digital filter.
void SetRows(uint32_t threshold, int16_t filterType, uint32_t filterLow, uint32_t filterHigh)
{
    g_SystemConfig.Rows.assign(SystemConfig::kRowsAfterLoad, CChannelConfigGridRow{});
    for (size_t r = 0; r < g_SystemConfig.Rows.size(); ++r)
        g_SystemConfig.Rows[r].ChannelId = static_cast<int16_t>(r);
    for (size_t r = 0; r < 8; ++r) {
        CChannelConfigGridRow& row = g_SystemConfig.Rows[r];
        row.Exsisted = 1;
        row.ParamThreashold = threshold;
        row.DigFilterType = filterType;
        row.DigFilterLow = filterLow;
        row.DigFilterHigh = filterHigh;
    }
}

// A recording of the USB 3.0 16-bit cards with hits and waveforms, made with the rows in use,
// in a folder of its own; the name of its first hit file with its folder.
std::string RecordWithRowsInUse(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    EXPECT_EQ(g_SystemConfig.BuildXml(), 1);
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 40;
    shape.Waves = 8;
    shape.Plan.WaveSamples = 256;
    const std::string first = tarq_test::RecordingBuilder::Build(folder, shape);
    EXPECT_FALSE(first.empty());
    return folder + first;
}

} // namespace

// The settings a user applied (threshold 55 on every channel, not saved: the settings file
// holds 40) are in use again once a recording's settings give way: after the recomputation
// tool chose a recording and was closed, at the return to the cards after a replay, and at the
// exit after a replay, which saves them. The tool closed while a replay is current leaves the
// replay's settings in use.
TEST_F(ReplayEndToEndTest, TheSettingsInUseBeforeARecordingsComeBackWhenTheyGiveWay)
{
    tarq_test::ScopedFakeDrivers live({driver_class::kUsb30_16Bit});
    ASSERT_TRUE(GetDriveManager().CreateLiveDriver());
    g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
    g_SystemConfig.ReplaySpeed = 100000;
    const auto threshold = [] { return g_SystemConfig.Rows[0].ParamThreashold; };
    SetRows(30, 2, 100, 400);
    const std::string at30 = RecordWithRowsInUse(m_dataFolder + "at30/");
    SetRows(20, 2, 100, 400);
    const std::string at20 = RecordWithRowsInUse(m_dataFolder + "at20/");
    SetRows(40, 2, 100, 400);
    ASSERT_TRUE(Run(kSaveSettings));
    ASSERT_EQ(ChannelValues(tarq_test::ReadFile(m_settingsFile), "ParamThreashold"), std::vector<int>(8, 40));
    SetRows(55, 2, 100, 400);

    const auto chooseInTool = [&](const std::string& hitFile, uint32_t recorded) {
        m_host.answerFile(QString::fromStdString(std::filesystem::path(hitFile).replace_extension(".aed").string()));
        m_host.answerDialog([&, recorded](QDialog& d) {
            static_cast<CDialogWaveToParam&>(d).OpenWaveFile();
            EXPECT_EQ(threshold(), recorded) << "the tool's reader applies the recording's header";
            return ui::IdCancel;
        });
        ASSERT_TRUE(Run(kWaveToParam));
    };
    const auto replayOneStep = [&](const std::string& hitFile) {
        m_host.answerFile(QString::fromStdString(hitFile));
        ASSERT_TRUE(Run(kReplaySettings));
        ASSERT_TRUE(Run(kSingleStep));
        ASSERT_EQ(GetDriveManager().GetCurrentDriver()->State(), 1);
        ASSERT_TRUE(Run(kStopReplay));
    };

    chooseInTool(at30, 30);
    EXPECT_EQ(threshold(), 55u) << "the tool closed";

    replayOneStep(at30);
    EXPECT_EQ(threshold(), 30u) << "the replay's";
    chooseInTool(at20, 20);
    EXPECT_EQ(threshold(), 30u) << "the tool closed while the replay is current";
    m_frame->PrepareHardware(0);
    EXPECT_EQ(GetDriveManager().GetCurrentDriver(), GetDriveManager().GetLiveDriver());
    EXPECT_EQ(threshold(), 55u) << "back to the cards";

    replayOneStep(at20);
    ASSERT_TRUE(m_frame->OnClose());
    EXPECT_EQ(ChannelValues(tarq_test::ReadFile(m_settingsFile), "ParamThreashold"), std::vector<int>(8, 55))
        << "the exit saves the settings in use before the replay";
}

// The replay of a USB 3.0 16-bit recording plays its waveforms with the digital filter passed
// through; a save or a save as during it, or a save after it, writes the user's digital filter
// (band-stop 100 to 400 kHz), never that pass-through nor the recording's (band-pass 100 to
// 400), and the return to the cards takes the user's.
TEST_F(ReplayEndToEndTest, ASaveDuringOrAfterAReplayKeepsTheUsersDigitalFilter)
{
    tarq_test::ScopedFakeDrivers live({driver_class::kUsb30_16Bit});
    ASSERT_TRUE(GetDriveManager().CreateLiveDriver());
    g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
    SetRows(40, 3, 400, 100);
    const std::string recording = RecordWithRowsInUse(m_dataFolder + "filtered/");
    SetRows(40, 2, 100, 400);
    // Saved to the settings file in use, or saved as another that is in use from then on.
    const auto savedFilter = [this](const std::string& step, const std::string& saveAs = {}) {
        SCOPED_TRACE(step);
        if (saveAs.empty()) {
            ASSERT_TRUE(Run(kSaveSettings));
        } else {
            m_host.answerFile(QString::fromStdString(saveAs));
            ASSERT_TRUE(Run(kSaveSettingsAs));
        }
        const std::string text = tarq_test::ReadFile(g_SystemConfig.FilePath);
        EXPECT_EQ(ChannelValues(text, "DigFilterType"), std::vector<int>(8, 2));
        EXPECT_EQ(ChannelValues(text, "DigFilterLow"), std::vector<int>(8, 100));
        EXPECT_EQ(ChannelValues(text, "DigFilterHigh"), std::vector<int>(8, 400));
    };

    m_host.answerFile(QString::fromStdString(recording));
    ASSERT_TRUE(Run(kReplaySettings));
    ASSERT_TRUE(Run(kSingleStep));
    ASSERT_EQ(GetDriveManager().GetCurrentDriver()->State(), 1);
    ASSERT_EQ(g_SystemConfig.Rows[0].DigFilterType, 0) << "the replay passes the filter through";
    savedFilter("during the replay");
    savedFilter("saved as during the replay", m_dataFolder + "day1.aec");
    ASSERT_TRUE(Run(kStopReplay));
    savedFilter("after the replay");

    m_frame->PrepareHardware(0);
    EXPECT_EQ(g_SystemConfig.Rows[0].DigFilterType, 2);
    EXPECT_EQ(g_SystemConfig.Rows[0].DigFilterLow, 100u);
    EXPECT_EQ(g_SystemConfig.Rows[0].DigFilterHigh, 400u);
    savedFilter("back at the cards");
}

// The hit-list columns and the global filter are the user's, whatever a recording's header
// holds: the replay of a recording made with the global filter on and the ASL column shown
// leaves the user's in use. The RMS column and the global filter the user sets during the
// replay are in force: a save writes them, the return to the cards keeps them, the filter pane
// says so and the next recording's header has them.
TEST_F(ReplayEndToEndTest, ColumnsAndTheGlobalFilterChosenDuringAReplayAreTheUsers)
{
    constexpr int kGlobalFilter = 33085;
    constexpr int kAsl = 10;
    constexpr int kRms = 9;
    tarq_test::ScopedFakeDrivers live({driver_class::kUsb30_16Bit});
    ASSERT_TRUE(GetDriveManager().CreateLiveDriver());
    g_SystemConfig.DriverName = driver_class::kUsb30_16Bit;
    SetRows(40, 2, 100, 400);
    const ParamViewConfig userColumns = g_SystemConfig.ColumnConfig;
    ASSERT_EQ(userColumns.IsCheck[kAsl] + userColumns.IsCheck[kRms], 0);
    g_SystemConfig.GlobalFilter.IsActiveFilter = 1;
    g_SystemConfig.ColumnConfig.IsCheck[kAsl] = 1;
    const std::string recording = RecordWithRowsInUse(m_dataFolder + "shown/");
    g_SystemConfig.GlobalFilter.IsActiveFilter = 0;
    g_SystemConfig.ColumnConfig = userColumns;
    ASSERT_TRUE(Run(kSaveSettings));
    // The global filter's switch and the ASL and RMS columns of a settings or header text.
    // A settings file holds its group names in code page 936.
    const auto chosen = [](const std::string& text) {
        std::string utf8 = text;
        TiXmlDocument doc;
        const bool read = platform::IsValidUtf8(text) || platform::Cp936ToUtf8(text, utf8);
        const TiXmlElement* root = read && settings_xml::ParseText(utf8, doc) ? doc.FirstChildElement("TARQ") : nullptr;
        HitEventFilter global;
        ParamViewConfig shown;
        if (root == nullptr || !global.ReadXml(root->FirstChildElement("GlobalFilter"), "ParamFilter") ||
            !shown.ReadXml(root->FirstChildElement("ColumnConfig")))
            return std::string("none");
        return std::to_string(global.IsActiveFilter) + std::to_string(shown.IsCheck[kAsl]) +
               std::to_string(shown.IsCheck[kRms]);
    };
    ASSERT_EQ(chosen(g_SystemConfig.GetHeaderText()), "110") << "the recording's";

    m_host.answerFile(QString::fromStdString(recording));
    ASSERT_TRUE(Run(kReplaySettings));
    ASSERT_TRUE(Run(kSingleStep));
    ASSERT_EQ(GetDriveManager().GetCurrentDriver()->State(), 1);
    ASSERT_TRUE(Run(kStopReplay));
    EXPECT_EQ(g_SystemConfig.GlobalFilter.IsActiveFilter, 0) << "the replay shows through the user's";
    EXPECT_EQ(g_SystemConfig.ColumnConfig.IsCheck[kAsl], 0);

    // The RMS column applied as every column command applies it; the global filter switched
    // on through its sheet.
    ParamViewConfig columns = ProgramSession().ColumnConfig();
    columns.IsCheck[kRms] = 1;
    ProgramSession().SetColumnConfig(columns);
    m_host.answerDialog([](QDialog& sheet) {
        auto* enable = sheet.findChild<QCheckBox*>(ui::controlName(CKEMParamFilterSetDlg::kIdEnable));
        EXPECT_NE(enable, nullptr);
        if (enable != nullptr)
            enable->setChecked(true);
        sheet.accept();
        return ui::IdOk;
    });
    ASSERT_TRUE(Run(kGlobalFilter));
    ASSERT_TRUE(Run(kSaveSettings));
    EXPECT_EQ(chosen(tarq_test::ReadFile(m_settingsFile)), "101") << "saved during the replay";

    m_frame->PrepareHardware(0);
    ASSERT_EQ(GetDriveManager().GetCurrentDriver(), GetDriveManager().GetLiveDriver());
    EXPECT_TRUE(PaneText(kPaneFilter).contains(QString::fromUtf8("全局 - 开启"))) << PaneText(kPaneFilter).toStdString();
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    EXPECT_EQ(chosen(g_SystemConfig.GetHeaderText()), "101") << "the next recording's header";
    ASSERT_TRUE(m_frame->OnClose());
    EXPECT_EQ(chosen(tarq_test::ReadFile(m_settingsFile)), "101") << "saved at the exit";

    g_SystemConfig.GlobalFilter.IsActiveFilter = 0;
    g_SystemConfig.ColumnConfig = userColumns;
}
