/*
 * Runs the frame's commands for settings files, replay and the recording tools, and checks what
 * they do to the current driver, the settings, the view groups and the status bar. The fixture
 * registers TestDrive under real driver class names, so the driver manager creates counting
 * drivers by its normal path. Answers to file and other dialogs are queued on the scripted host
 * before Run, because the command asks for them while it is still running; a file question without
 * an answer counts as cancelled. Settings, driver manager and data files are global objects, so a
 * test sets the values it depends on before the command.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QPushButton>

#include "ReplayFrameFixture.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "Thread/ThreadManager.h"
#include "Tools/DialogMerge.h"
#include "Tools/DialogWaveToParam.h"
#include "Tools/KEMWaveSplitDlg.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ParamView/KEMParamView.h"
#include "WaveView/KEMWaveView.h"
#include "support/FakeDrive.h"
#include "support/RecordingBuilder.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"

namespace fs = std::filesystem;
using namespace replay_frame_test;
using namespace frame_ids;

namespace {

// Run and the router take these bare numbers, so they must match the ids the frame handles. The
// one for pause also finds the ribbon button whose label is checked.
constexpr int kOpenSettings = 32783;
constexpr int kLoadDefault = 32785;
constexpr int kSaveSettings = 32784;
constexpr int kSaveSettingsAs = 32786;
constexpr int kSystemSettings = 32806;
constexpr int kReplaySettings = 32788;
constexpr int kStartReplay = 32789;
constexpr int kPauseReplay = 32791;
constexpr int kStopReplay = 32792;
constexpr int kSingleStep = 33072;
constexpr int kStepKey = 33026;
constexpr int kWaveToParam = 33078;
constexpr int kSplitFile = 32799;
constexpr int kMergeFiles = 33079;

// The two belong together: a recording made with kLive as the driver name is expected to be
// replayed by kReplay.
constexpr const char* kLive = "CKEMDrive_USB30_16Bit";
constexpr const char* kReplay = "CKEMDrive_File_USB30_16Bit";

// A driver under a real class name that counts what the commands ask of it.
class TestDrive : public tarq_test::FakeDrive {
public:
    using FakeDrive::FakeDrive;
    // For a replay kind the start leaves the announcement at 0, which means waiting. The commands
    // move it on from there: -1 lets the replay run on, 1 plays one step. A live kind keeps the
    // value the base gave it.
    int StartSample() override
    {
        FakeDrive::StartSample();
        ++starts;
        // Replays start waiting for their first step.
        if (IsReplayKind())
            ExchangeStartAnnouncement(0);
        return 1;
    }
    // Counts the call whether or not the driver was running, so a test can see that a stop reached
    // an idle replay.
    void StopSample() override
    {
        FakeDrive::StopSample();
        ++stops;
    }
    // Flips the flag without touching the driver's state and returns the new value, 1 for paused
    // and 0 for resumed.
    int TogglePause() override
    {
        paused = !paused;
        return paused ? 1 : 0;
    }
    // Opens no window and asks the host nothing, so the sheet never appears among the host's
    // questions; setups is the sign that it was shown.
    void ShowSetupDialog() override
    {
        ++setups;
        if (edits)
            edits();
    }

    // What the user changes on the settings sheet, for whichever driver shows it.
    static inline std::function<void()> edits;
    // The counters belong to one driver object. A driver newly made by a command starts from 0, so
    // a count of 1 is that command's own doing.
    int starts = 0;
    int stops = 0;
    int setups = 0;
    bool paused = false;
};

class ReplayCommandsTest : public ReplayFrameTest {
protected:
    void SetUp() override
    {
        // The classes are registered before the frame and the driver manager are set up, as the
        // live driver below is created by class name.
        ClassRegistry& registry = GetClassRegistry();
        // The base is added only when it is absent, and m_ownsBase remembers that, so TearDown
        // leaves a registration made elsewhere in place.
        if (!registry.IsRegistered("CKEMDrive")) {
            registry.RegisterAbstract("CKEMDrive", "");
            m_ownsBase = true;
        }
        for (const char* name : kNames) {
            // A copy for the factory to capture by value, since it is called after this loop has
            // ended.
            const std::string n = name;
            registry.Register<CKEMDrive>(n, "CKEMDrive", [n] {
                return std::unique_ptr<CKEMDrive>(std::make_unique<TestDrive>(n, tarq_test::RealDriveKind(n)));
            });
        }
        ReplayFrameTest::SetUp();
        GetDriveManager().CreateLiveDriver();
        // Kept for the whole test: comparing Current() with it shows that a command went back to
        // the live driver, or never left it.
        m_live = Current();
        ASSERT_TRUE(m_live);
    }
    void TearDown() override
    {
        // Dropped first, so the fixture does not keep the driver alive beyond the base's teardown.
        // The classes are unregistered after that.
        m_live.reset();
        ReplayFrameTest::TearDown();
        ClassRegistry& registry = GetClassRegistry();
        for (const char* name : kNames)
            registry.Unregister(name);
        if (m_ownsBase)
            registry.Unregister("CKEMDrive");
    }

    static std::shared_ptr<TestDrive> Current()
    {
        // Gives null when there is no current driver and also when it is not a TestDrive, so
        // callers assert the pointer before they use it.
        return std::dynamic_pointer_cast<TestDrive>(GetDriveManager().GetCurrentDriver());
    }
    std::shared_ptr<TestDrive> MakeReplay()
    {
        // Makes a replay driver current without a command, a dialog or a recording. Its counters
        // are therefore still 0 when the command under test runs.
        auto drive = std::dynamic_pointer_cast<TestDrive>(GetDriveManager().CreateReplayDriver(kReplay));
        EXPECT_TRUE(drive);
        return drive;
    }
    // A recording of a few hits made by the live driver kind, in the data folder.
    std::string Recording()
    {
        tarq_test::RecordingBuilder::Shape shape;
        shape.Hits = 10;
        return Recording(shape);
    }
    std::string Recording(const tarq_test::RecordingBuilder::Shape& shape)
    {
        // Gives the bare file name, empty on failure. Callers put m_dataFolder in front of it,
        // which already ends with a separator.
        const std::string first = tarq_test::RecordingBuilder::Build(m_dataFolder, shape);
        EXPECT_FALSE(first.empty());
        return first;
    }

    // One list for registering and unregistering, so a name added here is also removed again.
    static constexpr const char* kNames[] = {kLive, kReplay, "CKEMDrive_File_WLan", "CKEMDrive_File_USB16Bit",
                                             "CKEMDrive_File_Mobrix"};
    bool m_ownsBase = false;
    std::shared_ptr<TestDrive> m_live;
};

} // namespace

TEST_F(ReplayCommandsTest, ReplaySettingsChooseTheDriverOfTheRecordingAndNameItInTheStatusBar)
{
    g_SystemConfig.DriverName = kLive;
    const std::string first = Recording();
    // A leftover that the command has to clear; the check for an empty label below would prove
    // nothing without it.
    g_SystemConfig.ReplayFileLabel = "old label";
    m_host.answerFile(QString::fromStdString(m_dataFolder + first));
    ASSERT_TRUE(Run(kReplaySettings));

    // Just the file dialog: the settings sheet of a TestDrive does not go through the host.
    ASSERT_EQ(m_host.questions().size(), 1u);
    const ui::FileDialog& asked = m_host.questions()[0].file;
    EXPECT_EQ(asked.fileName, QStringLiteral("*.pra;*.aed"));
    EXPECT_EQ(asked.filter, QStringLiteral("ae data file(*.pra);;All(*.*)(*)"));
    const std::shared_ptr<TestDrive> replay = Current();
    ASSERT_TRUE(replay);
    EXPECT_STREQ(replay->GetRuntimeClassName(), kReplay);
    EXPECT_EQ(replay->setups, 1) << "the replay settings sheet is shown";
    // Folder and name are kept apart, the folder with its closing separator, so that joining the
    // two gives the full path again.
    EXPECT_EQ(g_SystemConfig.ReplayFilePath, m_dataFolder);
    EXPECT_EQ(g_SystemConfig.ReplayFileName, first);
    EXPECT_EQ(g_SystemConfig.ReplayFileLabel, "");
    const QString shown = QString::fromUtf8("回放：") + QString::fromStdString(m_dataFolder + first);
    EXPECT_EQ(PaneText(kPaneFile), shown);
    // The description holds the bare path, while the text of the pane has the replay prefix before
    // it.
    EXPECT_EQ(m_frame->statusBar()->findPane(kPaneFile)->description(), QString::fromStdString(m_dataFolder + first));

    // A file of no known kind, or a settings file that holds no recording, changes nothing
    // and says so with the message of a recording that cannot be opened.
    const std::string files[] = {
        m_home.Write("notes.pra", "PK\x03\x04 garbage").string(),
        m_home.Write("settings.pra", "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30_16Bit\" />\n")
            .string(),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        // Two more questions are expected for each bad file, the file dialog and the message: the
        // count goes from 1 to 3, then from 3 to 5.
        const size_t asked = m_host.questions().size();
        m_host.answerFile(QString::fromStdString(file));
        ASSERT_TRUE(Run(kReplaySettings));
        ASSERT_EQ(m_host.questions().size(), asked + 2);
        EXPECT_EQ(m_host.questions().back().kind, ui::ScriptedHost::Kind::Message);
        EXPECT_EQ(m_host.questions().back().text, ui::str(104));
        // The same driver object as before, with its sheet shown no second time, so the file was
        // rejected before anything was replaced.
        EXPECT_EQ(Current(), replay);
        EXPECT_EQ(replay->setups, 1);
        EXPECT_EQ(g_SystemConfig.ReplayFileName, first);
        EXPECT_EQ(PaneText(kPaneFile), shown);
    }

    // The sheet's page edited to name another recording: the bar names that one, which replays.
    const std::string other = "Other_261214100001000.pra";
    // Stands for the user typing another name on the sheet. No file of that name is made here: the
    // pane must follow the setting as it is after the sheet, not the file chosen before it.
    TestDrive::edits = [&] { g_SystemConfig.ReplayFileName = other; };
    m_host.answerFile(QString::fromStdString(m_dataFolder + first));
    ASSERT_TRUE(Run(kReplaySettings));
    // The hook is static and captures a local by reference, so it must be cleared before this test
    // ends, or a later driver's sheet would call it.
    TestDrive::edits = nullptr;
    EXPECT_EQ(PaneText(kPaneFile), QString::fromUtf8("回放：") + QString::fromStdString(m_dataFolder + other));
}

TEST_F(ReplayCommandsTest, ReplaySettingsSaveTheSettingsFirstOnlyWhenTheCardsWerePrepared)
{
    g_SystemConfig.DriverName = kLive;
    const std::string first = Recording();
    for (bool prepared : {false, true}) {
        // The pass before left a replay driver current, so each pass goes back to the live driver
        // first.
        GetDriveManager().CreateLiveDriver();
        // With the file gone, its presence after the command tells whether the command saved the
        // settings.
        fs::remove(m_settingsFile);
        m_frame->setHardwarePrepared(prepared);
        m_host.answerFile(QString::fromStdString(m_dataFolder + first));
        ASSERT_TRUE(Run(kReplaySettings));
        EXPECT_EQ(fs::exists(m_settingsFile), prepared);
    }
}

TEST_F(ReplayCommandsTest, CancellingTheReplayDialogStillClosesTheRecording)
{
    const std::string first = Recording();
    // Opens the recording, so that there is a pair of data files for the command to close.
    ASSERT_EQ(g_DataFileManager.CreateDataFiles(m_dataFolder, first, 1), 1);
    ASSERT_GT(g_DataFileManager.GetPairCount(), 0);
    // No file answer is queued, which the host takes as Cancel. The data files must be closed all
    // the same, and the driver must not change.
    ASSERT_TRUE(Run(kReplaySettings));
    EXPECT_EQ(g_DataFileManager.GetPairCount(), 0);
    EXPECT_EQ(Current(), m_live);
}

TEST_F(ReplayCommandsTest, StartReplayClearsTheTagsStartsAnIdleReplayAndRunsItOn)
{
    for (const char* name : {"", "VornData_0101.pra"}) {
        // Drops the driver of the pass before, so the counters and the announcement start afresh.
        GetDriveManager().Release();
        const std::shared_ptr<TestDrive> replay = MakeReplay();
        ASSERT_TRUE(replay);
        g_SystemConfig.ReplayFileName = name;
        // Two tags and a set change flag, so that clearing the one and resetting the other can
        // both be seen.
        g_SystemConfig.Tags.resize(2);
        g_SystemConfig.TagsChanged = 1;
        EventCounter events;
        ASSERT_TRUE(Run(kStartReplay));
        EXPECT_TRUE(g_SystemConfig.Tags.empty()) << name;
        EXPECT_EQ(g_SystemConfig.TagsChanged, 0);
        EXPECT_EQ(events.Count(kEventUpdateTag), 1) << name;
        // With a name, the start puts the announcement at 0 and the command moves it to -1, which
        // sends the running event once. Without a name there is no start, the value was not 0, and
        // no event follows.
        EXPECT_EQ(replay->StartAnnouncement(), -1) << "runs on";
        const bool named = *name != '\0';
        EXPECT_EQ(replay->starts, named ? 1 : 0) << "a replay without a recording is not started";
        EXPECT_EQ(events.Count(kEventSampleRunning), named ? 1 : 0) << "announced when it was waiting";
    }

    // A live driver is not replayed.
    GetDriveManager().CreateLiveDriver();
    // A tag that must survive: with a live driver the command has to leave before it clears
    // anything.
    g_SystemConfig.Tags.resize(1);
    EventCounter events;
    ASSERT_TRUE(Run(kStartReplay));
    EXPECT_EQ(g_SystemConfig.Tags.size(), 1u);
    EXPECT_EQ(events.Count(kEventUpdateTag), 0);
    EXPECT_EQ(Current()->starts, 0);
}

TEST_F(ReplayCommandsTest, SingleStepAndTheStepKeyPlayOneStep)
{
    const std::shared_ptr<TestDrive> replay = MakeReplay();
    g_SystemConfig.ReplayFileName = "VornData_0101.pra";
    // Start Replay would clear this tag. A step must not, as it plays on within the same replay.
    g_SystemConfig.Tags.resize(1);
    EventCounter events;
    ASSERT_TRUE(Run(kSingleStep));
    EXPECT_EQ(replay->starts, 1);
    EXPECT_EQ(replay->StartAnnouncement(), 1);
    EXPECT_EQ(events.Count(kEventSampleRunning), 1);
    EXPECT_EQ(g_SystemConfig.Tags.size(), 1u) << "the tags stay";
    EXPECT_EQ(events.Count(kEventUpdateTag), 0);

    // Running on, a step turns it into one more step; no new announcement.
    replay->ExchangeStartAnnouncement(-1);
    // The announcement goes from -1 to 1. It was not waiting at 0, so the event count stays at 1,
    // and the driver is already running, so it is not started again.
    ASSERT_TRUE(Run(kSingleStep));
    EXPECT_EQ(replay->StartAnnouncement(), 1);
    EXPECT_EQ(replay->starts, 1) << "a running replay is not started again";
    EXPECT_EQ(events.Count(kEventSampleRunning), 1);

    // The Space key's command neither starts a stopped replay nor keeps it from stepping.
    replay->StopSample();
    // Uses up the step set above, so the replay waits again. That is why the step key's command
    // brings a second running event although it starts nothing.
    replay->CountDownReplayStep();
    ASSERT_TRUE(Run(kStepKey));
    EXPECT_EQ(replay->starts, 1);
    EXPECT_EQ(replay->StartAnnouncement(), 1);
    EXPECT_EQ(events.Count(kEventSampleRunning), 2);

    // Nothing for a live driver.
    GetDriveManager().CreateLiveDriver();
    // Both step commands are tried on the live driver, and neither may change its announcement or
    // start it.
    ASSERT_TRUE(Run(kSingleStep));
    ASSERT_TRUE(Run(kStepKey));
    EXPECT_EQ(m_live->StartAnnouncement(), -1);
    EXPECT_EQ(m_live->starts, 0);
}

TEST_F(ReplayCommandsTest, PauseAndStopActOnTheReplayOrARunningDriverAndKeepTheButtonLabel)
{
    // Looks the button up at each call, so it reads the label as it is after the latest command.
    const auto label = [this] { return m_frame->ribbon()->findById(kPauseReplay, false)->text(); };
    // An idle live driver is left alone.
    ASSERT_TRUE(Run(kPauseReplay));
    // Neither command may reach a live driver that is idle, in contrast to the idle replay further
    // down, which takes both.
    ASSERT_TRUE(Run(kStopReplay));
    EXPECT_FALSE(m_live->paused);
    EXPECT_EQ(m_live->stops, 0);
    // A running one is paused from here too.
    m_live->SetState(1);
    ASSERT_TRUE(Run(kPauseReplay));
    EXPECT_TRUE(m_live->paused);
    EXPECT_EQ(label(), QString::fromUtf8("继续"));
    // Back to idle, so the running live driver plays no part in what follows.
    m_live->SetState(0);

    const std::shared_ptr<TestDrive> replay = MakeReplay();
    // The replay was never started, yet pause reaches it. The first press sets the flag and the
    // second clears it, and the label returns to its first text.
    ASSERT_TRUE(Run(kPauseReplay));
    EXPECT_TRUE(replay->paused);
    ASSERT_TRUE(Run(kPauseReplay));
    EXPECT_FALSE(replay->paused);
    EXPECT_EQ(label(), QString::fromUtf8("暂停"));
    ASSERT_TRUE(Run(kStopReplay));
    EXPECT_EQ(replay->stops, 1) << "stopped also when it was not running";

    replay->SetState(1);
    ASSERT_TRUE(Run(kPauseReplay));
    EXPECT_EQ(label(), QString::fromUtf8("继续"));
    ASSERT_TRUE(Run(kStopReplay));
    // Stop puts the label back by itself. The driver's paused flag is still set at this point, so
    // the text cannot come from a second toggle.
    EXPECT_EQ(label(), ui::str(466));
    EXPECT_EQ(replay->State(), 0);
}

TEST_F(ReplayCommandsTest, SettingsAndReplayChoiceWaitWhileADriverRuns)
{
    // A command whose update leaves enable unset counts as disabled here, so the true checks need
    // an explicit yes.
    const auto enabled = [this](int id) { return m_frame->router().update(id).enable.value_or(false); };
    for (int id : {kOpenSettings, kLoadDefault, kReplaySettings, kSystemSettings}) {
        m_live->SetState(0);
        EXPECT_TRUE(enabled(id)) << id;
        m_live->SetState(1);
        EXPECT_FALSE(enabled(id)) << id;
    }
    m_live->SetState(0);
    EXPECT_TRUE(enabled(kWaveToParam));
    m_live->SetState(1);
    EXPECT_FALSE(enabled(kWaveToParam));
    m_live->SetState(0);
    // The fixture's reference and the manager's are both let go, so the update finds no driver at
    // all.
    m_live.reset();
    GetDriveManager().Release();
    EXPECT_TRUE(enabled(kReplaySettings)) << "without a driver the command stays enabled";
}

TEST_F(ReplayCommandsTest, OpenSettingsAppliesTheFileAndMakesItTheOneSavesGoTo)
{
    const std::string other = (m_home.Path() / "other.aec").string();
    // Loading a path that has no file yet still makes it the target of Save, which is how the test
    // writes a settings file of its own.
    g_SystemConfig.LoadFile(other);
    g_SystemConfig.DataFileName = "FromOther";
    ASSERT_EQ(g_SystemConfig.Save(), 1);
    // Differs from the value in the file, so that the check after the command can pass only if the
    // file was read.
    g_SystemConfig.DataFileName = "Before";
    g_SystemConfig.LoadFile(m_settingsFile);
    // Makes a replay current, so finding m_live again afterwards shows that the command went back
    // to it.
    MakeReplay();

    m_host.answerFile(QString::fromStdString(other));
    ASSERT_TRUE(Run(kOpenSettings));
    // Opening adds no extension to what was chosen, unlike Save As, which sets aec as its suffix.
    EXPECT_TRUE(m_host.questions()[0].file.defaultSuffix.isEmpty());
    EXPECT_EQ(m_host.questions()[0].file.filter, QStringLiteral("setting file(*.aec);;All(*.*)(*)"));
    EXPECT_EQ(g_SystemConfig.FilePath, other);
    EXPECT_EQ(g_SystemConfig.DataFileName, "FromOther");
    EXPECT_EQ(Current(), m_live) << "the live driver is current again";

    // Cancelled: nothing happens.
    ASSERT_TRUE(Run(kOpenSettings));
    EXPECT_EQ(g_SystemConfig.FilePath, other);
}

TEST_F(ReplayCommandsTest, ASettingsFileThatCannotBeReadIsToldAndTheSettingsInUseStay)
{
    // The text breaks off inside a tag, so it begins like a settings file but is not well-formed
    // XML.
    const std::string unreadable = "<?xml version=\"1.0\" ?>\r\n<TARQ>\r\n    <ViewGr";
    const std::string chosen = (m_home.Path() / "chosen.aec").string();
    const std::string defaults = (m_home.Path() / "resettings.aec").string();
    // A second group makes a reset visible: had the views been rebuilt before the failure was
    // noticed, the count would no longer be 2.
    m_frame->viewGroups()->AddGroup(QStringLiteral("Second"));
    g_SystemConfig.DataFileName = "Mine";
    for (const auto& [command, file] : {std::pair{kOpenSettings, chosen}, std::pair{kLoadDefault, defaults}}) {
        SCOPED_TRACE(file);
        std::ofstream(file, std::ios::binary) << unreadable;
        if (command == kOpenSettings)
            m_host.answerFile(QString::fromStdString(file));
        const size_t asked = m_host.questions().size();
        ASSERT_TRUE(Run(command));
        // Open Settings asks for a file and then gives the warning, which makes two. Load Default
        // knows its file and gives the warning alone.
        ASSERT_EQ(m_host.questions().size(), asked + (command == kOpenSettings ? 2 : 1));
        const ui::ScriptedHost::Question& told = m_host.questions().back();
        EXPECT_EQ(told.icon, ui::Icon::Warning);
        EXPECT_NE(told.text.toStdString().find(file), std::string::npos) << told.text.toStdString();
        EXPECT_EQ(m_frame->viewGroups()->GroupCount(), 2);
        EXPECT_EQ(g_SystemConfig.FilePath, m_settingsFile);
        EXPECT_EQ(g_SystemConfig.DataFileName, "Mine");
        EXPECT_EQ(tarq_test::ReadFile(file), unreadable) << "the chosen file is not replaced";
        // Nor is a copy set aside under another name: a file the user picked stays where it is,
        // byte for byte.
        EXPECT_FALSE(fs::exists(file + ".bad"));
    }
}

TEST_F(ReplayCommandsTest, ASaveThatFailsSaysSo)
{
    // The folder of the file in use is gone: the message names the file and why.
    g_SystemConfig.FilePath = (m_home.Path() / "gone" / "default.aec").string();
    // The folder was never made and the save does not create it, so the write fails with ENOENT,
    // whose text the message must contain.
    ASSERT_TRUE(Run(kSaveSettings));
    ASSERT_EQ(m_host.questions().size(), 1u);
    EXPECT_EQ(m_host.questions().back().icon, ui::Icon::Warning);
    const std::string told = m_host.questions().back().text.toStdString();
    EXPECT_NE(told.find(g_SystemConfig.FilePath), std::string::npos) << told;
    EXPECT_NE(told.find(std::strerror(ENOENT)), std::string::npos) << told;
}

TEST_F(ReplayCommandsTest, SaveAsWritesTheNameAsTypedAndLaterSavesGoThere)
{
    // A mark set in memory alone. It would be lost if Save As read settings back in after writing
    // them.
    g_SystemConfig.ColumnConfig.IsCheck[20] = 1;
    const std::string typed = (m_home.Path() / "mine.aec").string();
    m_host.answerFile(QString::fromStdString(typed));
    ASSERT_TRUE(Run(kSaveSettingsAs));
    // A plain name gets the extension Open Settings lists.
    EXPECT_EQ(m_host.questions()[0].file.defaultSuffix, QStringLiteral("aec"));
    EXPECT_TRUE(fs::exists(typed));
    EXPECT_EQ(g_SystemConfig.FilePath, typed);
    EXPECT_EQ(g_SystemConfig.ColumnConfig.IsCheck[20], 1) << "the columns in effect stay";

    // A file that cannot be written is reported, and saves keep going to the file they went to.
    m_host.answerFile(QString::fromStdString((m_home.Path() / "no-such-folder" / "x.aec").string()));
    ASSERT_TRUE(Run(kSaveSettingsAs));
    EXPECT_EQ(m_host.questions().back().kind, ui::ScriptedHost::Kind::Message);
    // The failed name must not become the save target, or every later save would fail too.
    EXPECT_EQ(g_SystemConfig.FilePath, typed);
}

TEST_F(ReplayCommandsTest, LoadDefaultPutsTheDefaultsIntoEffectButKeepsTheLanguageAndTheSaveTarget)
{
    // The file is written with language 9 and its own data file name. Then the settings in memory
    // get language 4 and another name, so each value can be traced to its source.
    const std::string defaults = (m_home.Path() / "resettings.aec").string();
    g_SystemConfig.LoadFile(defaults);
    g_SystemConfig.DataFileName = "Defaults";
    g_SystemConfig.LangID = 9;
    ASSERT_EQ(g_SystemConfig.Save(), 1);
    g_SystemConfig.LangID = 4;
    g_SystemConfig.DataFileName = "Mine";
    g_SystemConfig.LoadFile(m_settingsFile);
    MakeReplay();

    ASSERT_TRUE(Run(kLoadDefault));
    EXPECT_EQ(g_SystemConfig.DataFileName, "Defaults");
    EXPECT_EQ(g_SystemConfig.LangID, 4);
    // The defaults are read from their own file but must not become the save target, since a later
    // save would overwrite them.
    EXPECT_EQ(g_SystemConfig.FilePath, m_settingsFile);
    EXPECT_EQ(Current(), m_live);
    // Saves and reads the text back, which proves the target by the file itself and not just by
    // the path held in the settings.
    ASSERT_EQ(g_SystemConfig.Save(), 1);
    std::ifstream saved(m_settingsFile);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Defaults"), std::string::npos) << "the save went to the file loaded before";
}

namespace {

// The recording filter keeping channel 1 only and the alarm on from 60 dB, or both as a fresh
// settings file has them.
void SetFilters(bool on)
{
    // Filters as constructed are inactive, so with on false both settings are simply reset,
    // whatever they held before.
    HitEventFilter recording;
    HitEventFilter alarm;
    if (on) {
        recording.IsActiveFilter = 1;
        recording.FilterCount = 1;
        // The two numbers are the lower and upper bound: from 1.0 to 1.0 leaves a single channel,
        // and the alarm below takes 60.0 to 200.0.
        recording.Conditions[0] = {HitEventFilter::kParamChannel, 1.0, 1.0};
        alarm.IsActiveFilter = 1;
        alarm.FilterCount = 1;
        alarm.Conditions[0] = {HitEventFilter::kParamAmplitude, 60.0, 200.0};
    }
    g_SystemConfig.ParamFilter = recording;
    g_SystemConfig.AlarmFilter = alarm;
}

// Whether a settings or header text holds the filters SetFilters(true) sets.
bool HoldsTheFilters(const std::string& text)
{
    // The search for a minimum ends before the closing quote, so 1.0 matches however many decimals
    // are written after it. The parameter numbers 2 and 3 are channel and amplitude as the text
    // stores them.
    return text.find("<ParamFilter FilterCount=\"1\" IsActiveFilter=\"1\"") != std::string::npos &&
           text.find("FilterParam=\"2\" FilterMin=\"1.0") != std::string::npos &&
           text.find("<AlarmFilter FilterCount=\"1\" IsActiveFilter=\"1\"") != std::string::npos &&
           text.find("FilterParam=\"3\" FilterMin=\"60.0") != std::string::npos;
}

} // namespace

// A settings file opened, or the defaults loaded, while a replay is current: its recording and
// alarm filters are in force as all else it holds, the pane says so, the next recording's
// header has them, and the exit writes them into the file later saves go to.
TEST_F(ReplayCommandsTest, ASettingsFileAppliedDuringAReplayPutsItsFiltersInUse)
{
    // The settings ask the driver manager whether a replay is current, as in the program.
    struct ReplayQuery {
        // Set in the constructor and cleared in the destructor, so the global settings do not keep
        // the query when an ASSERT leaves the test early.
        ReplayQuery() { g_SystemConfig.SetReplayDriverQuery([] { return GetDriveManager().IsReplayDriverCurrent(); }); }
        ~ReplayQuery() { g_SystemConfig.SetReplayDriverQuery(nullptr); }
    } query;
    const std::string chosen = (m_home.Path() / "chosen.aec").string();
    const std::string defaults = (m_home.Path() / "resettings.aec").string();
    // Both files hold the filters, so whichever command runs has them to apply.
    for (const std::string& file : {chosen, defaults}) {
        g_SystemConfig.LoadFile(file);
        SetFilters(true);
        ASSERT_EQ(g_SystemConfig.Save(), 1);
    }
    const struct {
        int command;
        // The exit saves to a different file in each case: an opened file becomes the save target,
        // while the defaults leave the target as it was.
        std::string savedTo;
    } cases[] = {{kOpenSettings, chosen}, {kLoadDefault, m_settingsFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        g_SystemConfig.LoadFile(m_settingsFile);
        // Switches the filters off and refreshes the pane, so that the text checked later can only
        // come from the command. The replay is made current after that.
        SetFilters(false);
        m_frame->UpdateFilterStatusText();
        MakeReplay();
        if (c.command == kOpenSettings)
            m_host.answerFile(QString::fromStdString(chosen));
        ASSERT_TRUE(Run(c.command));
        EXPECT_EQ(Current(), m_live);
        EXPECT_TRUE(PaneText(kPaneFilter).contains(QString::fromUtf8("硬件 - 开启"))) << PaneText(kPaneFilter).toStdString();
        // The header text is built on demand, so it has to be rebuilt before it is read.
        ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
        EXPECT_TRUE(HoldsTheFilters(g_SystemConfig.GetHeaderText())) << "the next recording's header";
        ASSERT_TRUE(m_frame->OnClose());
        EXPECT_TRUE(HoldsTheFilters(tarq_test::ReadFile(c.savedTo))) << "saved at the exit";
    }
    // The settings are global, so the filters are switched off again for the tests that follow.
    SetFilters(false);
}

namespace {

// The merge runs on the first worker queue.
struct WorkerQueues {
    // Starting and stopping are tied to the object's lifetime, so the queues are also stopped when
    // an ASSERT returns from the test early.
    WorkerQueues() { g_ThreadManager.Start(); }
    ~WorkerQueues() { g_ThreadManager.Stop(); }
};

} // namespace

TEST_F(ReplayCommandsTest, AFinishedMergeForReplayReplaysTheMergedFileUnlessTheDialogWasCancelled)
{
    g_SystemConfig.DriverName = kLive;
    WorkerQueues queues;
    const std::string folderA = m_dataFolder + "a/";
    const std::string folderB = m_dataFolder + "b/";
    fs::create_directories(folderA);
    fs::create_directories(folderB);
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 4;
    const std::string a = folderA + tarq_test::RecordingBuilder::Build(folderA, shape);
    const std::string b = folderB + tarq_test::RecordingBuilder::Build(folderB, shape);
    // The output lands in the folder of the first input, with Merge- before that input's name:
    // a/X.pra gives a/Merge-X.pra.
    const QString merged = QString::fromStdString(folderA + "Merge-" + fs::path(a).filename().string());

    // The cancelled pass comes first, because the other one leaves a replay driver current and a
    // replay file name set, and the checks for cancel need neither.
    for (bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "ended with OK");
        // Removed before each pass, so the file found after the command was written in that pass.
        fs::remove(merged.toStdString());
        // Queued here but used inside the dialog, when AddFiles asks for the files.
        m_host.answerFiles({QString::fromStdString(a), QString::fromStdString(b)});
        // The host calls this in place of the user while the command shows the dialog, and what it
        // returns is the dialog's outcome for the command.
        m_host.answerDialog([&](QDialog& d) {
            auto& dialog = static_cast<CDialogMerge&>(d);
            dialog.AddFiles();
            dialog.control<QCheckBox>(1071)->click();
            dialog.OnStartMerge();
            // The merge works on another thread, so the test waits until the dialog is accepted
            // instead of checking at once.
            EXPECT_TRUE(WaitFor([&] { return dialog.result() == QDialog::Accepted; }));
            // The merge finished for replay; the user may still leave with Cancel.
            return cancelled ? ui::IdCancel : ui::IdOk;
        });
        ASSERT_TRUE(Run(kMergeFiles));
        // Holds for both passes: leaving with Cancel gives up the replay, not the merged file.
        ASSERT_TRUE(fs::exists(merged.toStdString()));
        if (cancelled) {
            EXPECT_EQ(Current(), m_live);
            EXPECT_EQ(g_SystemConfig.ReplayFileName, "");
            continue;
        }
        const std::shared_ptr<TestDrive> replay = Current();
        ASSERT_TRUE(replay);
        EXPECT_STREQ(replay->GetRuntimeClassName(), kReplay);
        EXPECT_EQ(replay->setups, 0) << "no settings sheet";
        EXPECT_EQ(replay->starts, 1);
        EXPECT_EQ(replay->StartAnnouncement(), -1) << "runs on";
        // Folder and name now point at the output in the first input's folder, not at either of
        // the inputs.
        EXPECT_EQ(g_SystemConfig.ReplayFilePath, folderA);
        EXPECT_EQ(g_SystemConfig.ReplayFileName, fs::path(merged.toStdString()).filename().string());
        EXPECT_EQ(PaneText(kPaneFile), QString::fromUtf8("回放：") + merged);
        ASSERT_NE(m_frame->ribbon()->activeCategory(), nullptr);
        // A replay started by a tool also brings its ribbon page to the front.
        EXPECT_EQ(m_frame->ribbon()->activeCategory()->name(), ui::str(460));
    }
}

TEST_F(ReplayCommandsTest, ExtractionReplaysOnlyAFinishedCutAndAWaveformCutReplaysWaveformsOnly)
{
    g_SystemConfig.DriverName = kLive;
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 4;
    // Four waveforms of 32 samples give the recording an .aed file beside the .pra file, which the
    // extraction needs as its input.
    shape.Waves = 4;
    shape.Plan.WaveSamples = 32;
    const std::string hits = m_dataFolder + Recording(shape);
    const std::string waves = fs::path(hits).replace_extension(".aed").string();
    ASSERT_TRUE(fs::exists(waves));
    // Both kinds are on, so it shows whether a command switched one off.
    g_SystemConfig.ReplayParam = 1;
    g_SystemConfig.ReplayWave = 1;

    // Replay asked for, but the dialog closed before an extraction ran to its end.
    m_host.answerFile(QString::fromStdString(waves));
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = static_cast<CKEMWaveSplitDlg&>(d);
        dialog.OpenDataFiles();
        dialog.control<QCheckBox>(1062)->click();
        // Asking for replay sets the flag at once. The dialog then ends without an extraction, so
        // the command must not act on the flag alone.
        EXPECT_TRUE(dialog.ReplayFlag());
        return ui::IdCancel;
    });
    ASSERT_TRUE(Run(kSplitFile));
    EXPECT_EQ(Current(), m_live);
    EXPECT_EQ(g_SystemConfig.ReplayParam, 1);
    EXPECT_EQ(g_SystemConfig.ReplayWave, 1);

    m_host.answerFile(QString::fromStdString(waves));
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = static_cast<CKEMWaveSplitDlg&>(d);
        dialog.OpenDataFiles();
        dialog.control<QCheckBox>(1062)->click();
        dialog.OnExtract();
        // With replay on, a finished extraction closes the dialog by itself.
        EXPECT_TRUE(WaitFor([&] { return dialog.result() == QDialog::Accepted; }));
        // Passes on the result the dialog set itself, as no button is pressed to end it.
        return dialog.result();
    });
    ASSERT_TRUE(Run(kSplitFile));
    const std::shared_ptr<TestDrive> replay = Current();
    ASSERT_TRUE(replay);
    EXPECT_STREQ(replay->GetRuntimeClassName(), kReplay);
    EXPECT_EQ(replay->starts, 1);
    EXPECT_EQ(g_SystemConfig.ReplayWave, 1);
    // The cut holds waveforms alone, so the command has to switch off the hits that were on
    // before.
    EXPECT_EQ(g_SystemConfig.ReplayParam, 0);
    // The cut is named after its input with to in front: X.aed gives toX.aed.
    const std::string cut = "to" + fs::path(waves).filename().string();
    EXPECT_EQ(g_SystemConfig.ReplayFileName, cut);
    EXPECT_EQ(PaneText(kPaneFile), QString::fromUtf8("回放：") + QString::fromStdString(m_dataFolder + cut));
}

// A tool's replay plays what the tool wrote, whatever kinds an earlier replay left: a
// recomputed hit file its hits, a merged hit file its hits, and with the merge of its
// recording's waveform file beside it both.
TEST_F(ReplayCommandsTest, EachToolsReplayPlaysTheKindsItWrote)
{
    g_SystemConfig.DriverName = kLive;
    WorkerQueues queues;
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = 4;
    shape.Waves = 4;
    shape.Plan.WaveSamples = 32;
    // Clock times the recomputation's time range accepts.
    shape.EditWave = [](uint32_t k, WaveRecord& wave) {
        // The day of the week, 1, stands before the day, 14, and k is the second, so waveform k
        // lies k seconds after 10:00:00. Without the cast the braces would not accept the 32-bit
        // value.
        wave.wallClock = SYSTEMTIME{2026, 12, 1, 14, 10, 0, static_cast<uint16_t>(k), 0};
    };
    const std::string hits = m_dataFolder + Recording(shape);
    const std::string waves = fs::path(hits).replace_extension(".aed").string();
    // As a waveform cut's replay leaves them.
    g_SystemConfig.ReplayParam = 0;
    g_SystemConfig.ReplayWave = 1;

    m_host.answerFile(QString::fromStdString(waves));
    m_host.answerDialog([&](QDialog& d) {
        auto& dialog = static_cast<CDialogWaveToParam&>(d);
        dialog.OpenWaveFile();
        // Ticks replay before the button below starts the work, so the finished recomputation
        // closes the dialog by itself.
        dialog.control<QCheckBox>(1046)->click();
        dialog.control<QPushButton>(1034)->click();
        EXPECT_TRUE(WaitFor([&] { return dialog.result() == QDialog::Accepted; }));
        return dialog.result();
    });
    ASSERT_TRUE(Run(kWaveToParam));
    // The input was an .aed file and the output is a hit file, so the two switches must go from 0
    // and 1 to 1 and 0.
    EXPECT_EQ(fs::path(g_SystemConfig.ReplayFileName).extension(), ".pra");
    EXPECT_EQ(g_SystemConfig.ReplayParam, 1);
    EXPECT_EQ(g_SystemConfig.ReplayWave, 0);

    g_SystemConfig.ReplayParam = 0;
    g_SystemConfig.ReplayWave = 1;
    // Each input comes with the expected ReplayParam and ReplayWave. The hit file must turn 0 and
    // 1 into 1 and 0, and the waveform file, which starts from that, must turn them into 1 and 1.
    const std::pair<std::string, std::pair<int, int>> merges[] = {{hits, {1, 0}}, {waves, {1, 1}}};
    for (const auto& [input, kinds] : merges) {
        SCOPED_TRACE(input);
        // The replay before has ended: an output is replayed only when no run goes on.
        ASSERT_TRUE(Run(kStopReplay));
        // One input is enough for a merge, and it keeps the kinds written easy to tell.
        m_host.answerFiles({QString::fromStdString(input)});
        m_host.answerDialog([&](QDialog& d) {
            auto& dialog = static_cast<CDialogMerge&>(d);
            dialog.AddFiles();
            dialog.control<QCheckBox>(1071)->click();
            dialog.OnStartMerge();
            EXPECT_TRUE(WaitFor([&] { return dialog.result() == QDialog::Accepted; }));
            return ui::IdOk;
        });
        ASSERT_TRUE(Run(kMergeFiles));
        EXPECT_EQ(g_SystemConfig.ReplayFileName, "Merge-" + fs::path(input).filename().string());
        EXPECT_EQ(g_SystemConfig.ReplayParam, kinds.first);
        EXPECT_EQ(g_SystemConfig.ReplayWave, kinds.second);
    }
}

TEST_F(ReplayCommandsTest, RecomputationReplaysNothingWhenItDidNotFinish)
{
    m_host.answerDialog([](QDialog& d) {
        auto& dialog = static_cast<CDialogWaveToParam&>(d);
        // Sets the replay wish through the dialog's own handler, and then leaves without computing
        // anything.
        dialog.OnReplayCheck();
        EXPECT_TRUE(dialog.ReplayFlag());
        return ui::IdCancel;
    });
    ASSERT_TRUE(Run(kWaveToParam));
    ASSERT_FALSE(m_host.questions().empty());
    // The host records a dialog as dlg and its template id. As the last question it also shows
    // that no message came after the dialog.
    EXPECT_EQ(m_host.questions().back().text, QStringLiteral("dlg%1").arg(CDialogWaveToParam::kTemplateId));
    EXPECT_EQ(Current(), m_live);
    EXPECT_EQ(g_SystemConfig.ReplayFileName, "");
}

TEST_F(ReplayCommandsTest, LoadDefaultWithoutItsFileSaysSoAndKeepsTheViewGroups)
{
    CKEMViewGroupManager* groups = m_frame->viewGroups();
    ASSERT_NE(groups, nullptr);
    // Taken before the command, so the comparison does not depend on how many groups the frame
    // starts with.
    const int before = groups->GroupCount();
    ASSERT_GT(before, 0);
    g_SystemConfig.DataFileName = "Mine";
    ASSERT_TRUE(Run(kLoadDefault));
    // One question, the message itself: the command knows its file and opens no file dialog.
    ASSERT_EQ(m_host.questions().size(), 1u);
    EXPECT_TRUE(m_host.questions()[0].text.contains("resettings.aec")) << m_host.questions()[0].text.toStdString();
    EXPECT_EQ(groups->GroupCount(), before);
    EXPECT_EQ(g_SystemConfig.DataFileName, "Mine");
    EXPECT_FALSE(fs::exists(m_home.Path() / "resettings.aec")) << "no empty file is made in its place";
}

TEST_F(ReplayCommandsTest, TheShippedDefaultsHoldOneGroupWithAHitListAndAWaveformView)
{
    const char* bin = std::getenv("TARQ_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const fs::path shipped = fs::path(bin) / "resettings.aec";
    ASSERT_TRUE(fs::exists(shipped)) << "resettings.aec lies beside the program";
    // Load Default looks in the home folder, so the file is copied there and the shipped one is
    // left alone.
    fs::copy_file(shipped, m_home.Path() / "resettings.aec");
    // The view classes must be registered before the command runs, as it makes the two views
    // checked below.
    RegisterParamViewClasses();
    RegisterWaveViewClasses();
    // A group that must be gone afterwards: the count of 1 shows that the defaults replaced the
    // groups and were not added to them.
    m_frame->viewGroups()->AddGroup(QStringLiteral("mine"));

    ASSERT_TRUE(Run(kLoadDefault));
    EXPECT_TRUE(m_host.questions().empty());
    CKEMViewGroupManager* groups = m_frame->viewGroups();
    ASSERT_EQ(groups->GroupCount(), 1);
    CKEMViewSplitter* top = groups->GetActiveGroup()->TopSplitter();
    ASSERT_NE(top, nullptr);
    // Both children are asserted first, because the class names below are read through these
    // pointers.
    ASSERT_NE(top->ChildAt(0, 0), nullptr);
    ASSERT_NE(top->ChildAt(1, 0), nullptr);
    EXPECT_STREQ(top->ChildAt(0, 0)->GetRuntimeClassName(), "CKEMParamView");
    EXPECT_STREQ(top->ChildAt(1, 0)->GetRuntimeClassName(), "CKEMWaveView");
    // Compared with freshly constructed settings, so the shipped file and the built-in default
    // cannot drift apart unnoticed.
    EXPECT_EQ(g_SystemConfig.DataFileName, SystemConfig().DataFileName);
}
