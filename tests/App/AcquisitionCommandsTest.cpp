// The frame's acquisition and view-group commands on the program's session, with a test
// driver under the live driver's name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTextEdit>
#include <QTreeWidget>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NamedView.h"

#include "App/FileSaveDlg.h"
#include "App/MainFrame.h"
#include "App/TagDialogs.h"
#include "HardDrive/KEMDriveManager.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/KEMView.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "KEMView/ViewClasses.h"
#include "Session/CoreSession.h"
#include "support/DialogFit.h"
#include "support/FakeDrive.h"
#include "support/Screenshots.h"
#include "support/TempFolder.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/Res.h"
#include "UiKit/RibbonElements.h"
#include "UiKit/RibbonGallery.h"

using namespace frame_ids;

namespace {

// The session creates drivers by class name. Registering the test driver under these names makes
// the frame's own commands run on it.
constexpr const char* kLiveName = "CKEMDrive_USB30_16Bit";
constexpr const char* kReplayName = "CKEMDrive_File_USB30";

// Adds to the fake drive what these tests ask about: the pause state, how often Stop arrived, and
// where a seek was sent.
class PausingDrive : public tarq_test::FakeDrive {
public:
    using FakeDrive::FakeDrive;
    // Gives the slot for a number in range without asking whether that card was opened, and null
    // outside the range.
    CKEM_HardWare* GetCard(int cardNo) override
    {
        return cardNo >= 0 && cardNo < kMaxLiveCards ? CardSlot(cardNo) : nullptr;
    }
    // Returns the new state, so the first call gives 1 and the second 0.
    int TogglePause() override { return paused = !paused; }
    // Counts each call, including one that reaches a driver which is not running.
    void StopSample() override
    {
        FakeDrive::StopSample();
        ++stops;
    }
    // Only noted down, so a test can compare the wave and hit numbers it was given.
    void Seek(uint32_t waveNo, uint32_t paramNo) override { seeks.push_back({waveNo, paramNo}); }
    bool paused = false;
    int stops = 0;
    std::vector<std::pair<uint32_t, uint32_t>> seeks;
};

// Holds the two driver names in the global class registry for the life of one test and takes them
// out again afterwards.
class ScopedPausingDrivers {
public:
    ScopedPausingDrivers()
    {
        ClassRegistry& registry = GetClassRegistry();
        // The base class may already be registered. The flag records who added it, so the
        // destructor removes it only if this object did.
        if (!registry.IsRegistered("CKEMDrive")) {
            registry.RegisterAbstract("CKEMDrive", "");
            m_ownsBase = true;
        }
        for (const char* name : {kLiveName, kReplayName}) {
            // The creator runs long after this loop, so it keeps its own copy of the name.
            const std::string n = name;
            registry.Register<CKEMDrive>(n, "CKEMDrive", [n] {
                return std::unique_ptr<CKEMDrive>(std::make_unique<PausingDrive>(n, tarq_test::RealDriveKind(n)));
            });
        }
    }
    ~ScopedPausingDrivers()
    {
        // The manager lets go of its drivers first, while the classes they were created from are
        // still registered.
        GetDriveManager().Release();
        ClassRegistry& registry = GetClassRegistry();
        registry.Unregister(kLiveName);
        registry.Unregister(kReplayName);
        if (m_ownsBase)
            registry.Unregister("CKEMDrive");
    }

private:
    bool m_ownsBase = false;
};

// Puts a plain view under three real class names, so the view commands can create and retype panes
// and a test can tell the result by its class name. Nothing here unregisters them; each SetUp
// registers them again.
void RegisterNamedViews()
{
    for (const char* name : {"CKEMParamView", "CKEMWaveView", "CKEMLocationView_Plane"}) {
        const std::string n = name;
        RegisterViewClass(n, "CKEMView",
                          [n](IAcquisitionSession& session, QWidget* parent) -> CKEMView* {
                              return new app_test::NamedView(session, parent, n);
                          });
    }
}

// Records the codes raised on the global event while it is alive. Events from before its
// construction are not counted, so a test creates it just before the step it watches.
class Bus {
public:
    Bus() { g_ErrorEvent.Hook<Bus>(this, &Bus::OnEvent); }
    ~Bus() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char*, intptr_t, const char*, int)
    {
        // An event can be raised on a thread other than the test's, so the list is guarded on both
        // the writing and the counting side.
        std::lock_guard lock(m_lock);
        m_codes.push_back(code);
    }
    int count(int code)
    {
        std::lock_guard lock(m_lock);
        int n = 0;
        for (int c : m_codes)
            n += c == code ? 1 : 0;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_codes;
};

// Gives each test a frame on the program's session, with a temporary home folder, scripted dialogs
// and a test driver of two cards. The settings are globals, so SetUp writes the ones the tests
// depend on instead of relying on what an earlier test left.
class AcquisitionCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        // The Chinese pause captions expected further down belong to this language index.
        g_LanguageIndex.store(0);
        g_SystemConfig.LangID = 4;
        // Start then asks for no file name. The test of that question turns it on itself.
        g_SystemConfig.PromptSaveFile = 0;
        g_SystemConfig.Tags.clear();
        g_SystemConfig.Rows.assign(SystemConfig::kRowsAtStart, CChannelConfigGridRow{});
        for (size_t i = 0; i < g_SystemConfig.Rows.size(); ++i)
            g_SystemConfig.Rows[i].ChannelId = static_cast<int16_t>(i);
        // The folder needs its closing slash, because the file pane shows folder and name simply
        // joined.
        g_SystemConfig.DataFilePath = (m_home.Path() / "Data").string() + "/";
        g_SystemConfig.DataFileName = "Vorn";
        IniCache::Load((m_home.Path() / "Config.Ini").string());
        RegisterNamedViews();
        // The cast succeeds only if the manager really built the driver from the test's
        // registration. It has to follow the drivers' registration and precede the frame.
        m_drive = std::dynamic_pointer_cast<PausingDrive>(GetDriveManager().CreateLiveDriver(kLiveName));
        ASSERT_TRUE(m_drive);
        m_drive->SetCardsToOpen(2);
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        // The wait a start may make is replaced by nothing, so the tests do not sleep.
        m_frame->setStartDelay([](int) {});
    }
    // The frame goes first, while the driver and the registrations it works with still exist. The
    // registrations leave later, with the fixture's members.
    void TearDown() override
    {
        m_frame.reset();
        m_drive.reset();
        g_SystemConfig.Tags.clear();
        g_SystemConfig.PromptSaveFile = 1;
        ::unsetenv("TARQ_HOME");
    }
    QString Pane(int id) const { return m_frame->statusBar()->findPane(id)->text(); }
    QString PauseLabel() const { return m_frame->ribbon()->findById(32782, false)->text(); }
    // The category is looked up by its caption in the current language. One that is not found
    // counts as not shown.
    bool ViewCategoryShown() const
    {
        ui::RibbonBar* ribbon = m_frame->ribbon();
        const int index = ribbon->findCategory(ui::str(491));
        return index >= 0 && ribbon->isCategoryVisible(ribbon->category(index));
    }
    CKEMViewGroup* Group() const { return m_frame->viewGroups()->GetActiveGroup(); }

    // Members are destroyed in reverse order: the frame and the driver before the registrations,
    // and those before the scripted host and the dispatcher. Keep this order when adding a member.
    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
    ScopedPausingDrivers m_drivers;
    std::shared_ptr<PausingDrive> m_drive;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace

TEST_F(AcquisitionCommands, StartBeforePreparationSaysNoCardAndStartsNothing)
{
    // A start that goes through clears the tags, so this one still being there shows that the
    // refusal came first.
    g_SystemConfig.Tags.push_back(TagItem{});
    Bus bus;
    // True means the router handled the command, not that the recording started; the checks below
    // look at that.
    ASSERT_TRUE(m_frame->router().execute(32780));
    ASSERT_EQ(m_host.questions().size(), 1u);
    EXPECT_EQ(m_host.questions()[0].text, ui::str(433));
    EXPECT_EQ(m_drive->State(), 0);
    EXPECT_EQ(g_SystemConfig.Tags.size(), 1u) << "tags kept";
    EXPECT_EQ(bus.count(kEventUpdateTag), 0);
    EXPECT_FALSE(m_frame->hardwarePrepared());
}

TEST_F(AcquisitionCommands, PreparedHardwareStartsPausesStopsAndRefusesTheClose)
{
    g_SystemConfig.Tags.push_back(TagItem{});
    const QString cardsBefore = Pane(kPaneCards);
    m_frame->PrepareHardware(0);
    ASSERT_TRUE(m_frame->hardwarePrepared());
    // Eight channels: two cards of four.
    EXPECT_EQ(Pane(kPaneCards), ui::fmtRes(621, 8));
    EXPECT_NE(Pane(kPaneCards), cardsBefore);
    EXPECT_EQ(Pane(kPaneFile), ui::str(641) + ": " + QString::fromStdString(g_SystemConfig.DataFilePath) + "Vorn");

    // Hooked after the preparation, so only the events of the start and what follows are counted.
    Bus bus;
    ASSERT_TRUE(m_frame->router().execute(32780));
    EXPECT_TRUE(m_host.questions().empty());
    EXPECT_EQ(m_drive->State(), 1);
    EXPECT_TRUE(g_SystemConfig.Tags.empty()) << "a new recording starts without tags";
    EXPECT_EQ(bus.count(kEventUpdateTag), 1);

    m_frame->router().execute(32782);
    EXPECT_EQ(PauseLabel(), QStringLiteral("继续"));
    m_frame->router().execute(32782);
    EXPECT_EQ(PauseLabel(), QStringLiteral("暂停"));
    // The third press leaves the recording paused, so the refused close and the stop are tried in
    // that state, and Stop has to bring the caption back.
    m_frame->router().execute(32782);

    EXPECT_FALSE(m_frame->OnClose());
    EXPECT_EQ(m_host.questions().back().text, ui::str(610));
    EXPECT_EQ(m_host.questions().back().icon, ui::Icon::Information);

    // The View category is away while the driver runs.
    ui::IdleUpdater idle(m_frame->router());
    idle.addRoot(m_frame.get());
    // The category's visibility follows the updater's pass. Running one by hand saves waiting for
    // the event loop to be idle.
    idle.runOnce();
    EXPECT_FALSE(ViewCategoryShown());

    m_frame->router().execute(32781);
    EXPECT_EQ(m_drive->State(), 0);
    EXPECT_EQ(PauseLabel(), ui::str(466));
    idle.runOnce();
    EXPECT_TRUE(ViewCategoryShown());
    // Stop also reaches a driver that does not run (the button is disabled then).
    m_frame->OnStopSample();
    // One stop came through the command, the other through the direct call, which goes past the
    // button's state.
    EXPECT_EQ(m_drive->stops, 2);
}

TEST_F(AcquisitionCommands, TheFileQuestionCancelledStartsNothing)
{
    g_SystemConfig.PromptSaveFile = 1;
    g_SystemConfig.Tags.push_back(TagItem{});
    m_frame->PrepareHardware(0);
    Bus bus;
    // The answer is laid down before the call that opens the dialog, and it serves that dialog.
    m_host.answerDialog([](QDialog&) { return ui::IdCancel; });
    m_frame->OnStartSample();
    EXPECT_EQ(m_drive->State(), 0);
    EXPECT_EQ(g_SystemConfig.Tags.size(), 1u);
    EXPECT_EQ(bus.count(kEventSampleStart), 0);

    m_host.answerDialog([](QDialog& dialog) {
        // The edit is found by the name derived from its control number, the way a user's typing
        // would reach it.
        dialog.findChild<QLineEdit*>(ui::controlName(CKEMFileSaveDlg::kEditName))->setText("Brenn");
        return ui::IdOk;
    });
    // The same frame tries again, which shows that the cancelled question left nothing behind that
    // blocks a start.
    m_frame->OnStartSample();
    EXPECT_EQ(m_drive->State(), 1);
    EXPECT_EQ(g_SystemConfig.DataFileName, "Brenn");
    EXPECT_EQ(Pane(kPaneFile), ui::str(641) + ": " + QString::fromStdString(g_SystemConfig.DataFilePath) + "Brenn");
    // One event over both attempts, so the cancelled one announced nothing.
    EXPECT_EQ(bus.count(kEventSampleStart), 1);
    m_frame->OnStopSample();
}

TEST_F(AcquisitionCommands, StartAfterAReplayReturnsToTheLiveDriver)
{
    m_frame->PrepareHardware(0);
    auto replay = std::dynamic_pointer_cast<PausingDrive>(GetDriveManager().CreateReplayDriver(kReplayName));
    ASSERT_TRUE(replay);
    // The replay is running and current, so the start has to stop it before the live driver can
    // take over.
    replay->StartSample();
    int waited = 0;
    // Adds up the requested waits instead of sleeping, so the test can check that the change of
    // driver asks for 1000 ms in all.
    m_frame->setStartDelay([&waited](int ms) { waited += ms; });
    m_frame->OnStartSample();
    EXPECT_EQ(replay->State(), 0);
    EXPECT_EQ(waited, 1000);
    EXPECT_EQ(GetDriveManager().GetCurrentDriver(), GetDriveManager().GetLiveDriver());
    EXPECT_EQ(GetDriveManager().GetCurrentDriver()->State(), 1);
    GetDriveManager().GetCurrentDriver()->StopSample();
}

TEST_F(AcquisitionCommands, StartRunsCardsFoundAgainWithTheSettingsTheHeaderIsBuiltFrom)
{
    // A card takes one waveform length for all its channels.
    for (size_t i = 0; i < 8; ++i) {
        // Row c * 4 + k belongs to channel k of card c. Row 5 is therefore card 1, channel 1, with
        // frequency 2000 and length 4096. The frequency differs between channels and the length
        // between cards, so a mixed-up index shows.
        g_SystemConfig.Rows[i].SampleFreq = i % 2 == 0 ? 5000 : 2000;
        g_SystemConfig.Rows[i].SampleLength = i < 4 ? 1024 : 4096;
        g_SystemConfig.Rows[i].ParamThreashold = 55;
    }
    m_frame->PrepareHardware(0);
    // The cards found again (the sheet's Refresh) start at their own defaults; the sheet is
    // left with Cancel, so nothing copies the rows into them.
    for (int c = 0; c < 2; ++c)
        for (uint32_t k = 0; k < 4; ++k)
            m_drive->GetCard(c)->ChannelRecords()[k] = CardChannelRecord{};
    m_frame->OnStartSample();
    ASSERT_EQ(m_drive->State(), 1);
    for (int c = 0; c < 2; ++c) {
        for (uint32_t k = 0; k < 4; ++k) {
            // Four rows per card keep odd and even in step, so k alone decides the frequency and c
            // alone the length.
            const CardChannelRecord& r = m_drive->GetCard(c)->ChannelRecords()[k];
            EXPECT_EQ(r.SampleFreq, k % 2 == 0 ? 5000u : 2000u) << "card " << c << " channel " << k;
            EXPECT_EQ(r.SampleLength, c == 0 ? 1024u : 4096u) << "card " << c << " channel " << k;
            EXPECT_EQ(r.ParamThreashold, 55u) << "card " << c << " channel " << k;
        }
    }
    m_frame->OnStopSample();
}

// The settings file at threshold 55; a recording's header at 40 applied as the store applies
// it when a replay opens the recording, or when a recomputation tool's reader does.
TEST_F(AcquisitionCommands, TheCloseAfterARecordingsSettingsWereAppliedLeavesTheSettingsFileAsItWas)
{
    const std::string path = (m_home.Path() / "default.aec").string();
    // Both ways a recording's settings can come into use have to leave the same file behind.
    for (const bool replayCurrent : {true, false}) {
        SCOPED_TRACE(replayCurrent ? "replay current" : "a reader closed");
        // The second pass must not read the file that the first one saved.
        std::filesystem::remove(path);
        ASSERT_EQ(ProgramSession().RetargetSettingsFile(path), 1);
        for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
            row.ParamThreashold = 40;
        ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
        // The header is taken while the rows stand at 40. They then go back to 55 before anything
        // is saved, so the file and the header differ.
        const std::string header = g_SystemConfig.GetHeaderText();
        for (CChannelConfigGridRow& row : g_SystemConfig.Rows)
            row.ParamThreashold = 55;
        ASSERT_EQ(ProgramSession().SaveSettings(), 1);
        // As the next start reads and saves it.
        ASSERT_EQ(g_SystemConfig.LoadFile(path), 1);
        ASSERT_EQ(g_SystemConfig.Apply(0), 1);
        ASSERT_EQ(ProgramSession().SaveSettings(), 1);
        // Taken after a load and a save, so the comparison at the end is with text the program
        // writes from settings it has read.
        const std::string saved = tarq_test::ReadFile(path);
        ASSERT_NE(saved.find("ParamThreashold=\"55\""), std::string::npos);

        if (replayCurrent)
            ProgramSession().CreateReplayDriver(kReplayName);
        else
            ProgramSession().HoldSettingsInUse();
        ASSERT_EQ(g_SystemConfig.ApplyRecordingHeader(header), 1);
        // Confirms that the header took effect. Without that, an unchanged file at the end would
        // prove nothing.
        ASSERT_EQ(g_SystemConfig.Rows[0].ParamThreashold, 40u);
        if (!replayCurrent) {
            // The tool closed without a replay: the settings in use before are again.
            ProgramSession().PutBackSettingsInUse();
            EXPECT_EQ(g_SystemConfig.Rows[0].ParamThreashold, 55u);
        }
        // The close is the step under test: with 40 in the rows in the replay case, it must not
        // write that value to the file.
        ASSERT_TRUE(m_frame->OnClose());
        EXPECT_TRUE(m_host.questions().empty());
        EXPECT_EQ(tarq_test::ReadFile(path), saved);
        // The first pass leaves a replay driver behind, so a live one is made before the next pass
        // begins.
        GetDriveManager().CreateLiveDriver(kLiveName);
    }
}

TEST_F(AcquisitionCommands, AddTagTakesTheNewestWaveAndTheEditedMoment)
{
    TagPosition newest;
    newest.WaveNo = 17;
    newest.ParamNo = 250;
    newest.WallClock.wYear = 2026;
    newest.WallClock.wMonth = 12;
    newest.WallClock.wDay = 14;
    newest.WallClock.wHour = 12;
    newest.WallClock.wMilliseconds = 950;
    // The part below a millisecond is 600,050 ns, which the tag keeps as 600,000. The milliseconds
    // expected below, 950, come from the wall clock and not from this value.
    newest.TimeNs = 5'000'600'050;
    SetTagPosition(newest);
    Bus bus;
    m_host.answerDialog([](QDialog& dialog) {
        dialog.findChild<QTextEdit*>(ui::controlName(CKEMAddTagDlg::kEditRemark))->setPlainText("Riss");
        return ui::IdOk;
    });
    m_frame->router().execute(32816);
    // The position is global. Clearing it lets the later tags in this test start without a newest
    // waveform.
    ClearTagPosition();
    ASSERT_EQ(g_SystemConfig.Tags.size(), 1u);
    const TagItem& tag = g_SystemConfig.Tags[0];
    EXPECT_EQ(tag.WaveNo, 17u);
    EXPECT_EQ(tag.ParamNo, 250u);
    EXPECT_EQ(tag.Time.wMilliseconds, 950);
    EXPECT_EQ(tag.USNS, 600'000u) << "100 ns resolution";
    EXPECT_EQ(tag.Remark, "Riss");
    EXPECT_EQ(g_SystemConfig.TagsChanged, 1);
    EXPECT_EQ(bus.count(kEventUpdateTag), 1);

    m_host.answerDialog([](QDialog&) { return ui::IdCancel; });
    m_frame->OnAddTag();
    EXPECT_EQ(g_SystemConfig.Tags.size(), 1u);

    // No waveform shown yet: the tag starts at the present, with the counts there are now.
    m_drive->SetSavedHitCount(4321);
    m_drive->SetSavedWaveCount(65);
    m_host.answerDialog([](QDialog&) { return ui::IdOk; });
    m_frame->OnAddTag();
    ASSERT_EQ(g_SystemConfig.Tags.size(), 2u);
    // The time is the computer's own clock here, so only a lower bound can be checked.
    EXPECT_GE(g_SystemConfig.Tags[1].Time.wYear, 2026);
    EXPECT_EQ(g_SystemConfig.Tags[1].ParamNo, 4321u);
    EXPECT_EQ(g_SystemConfig.Tags[1].WaveNo, 65u);

    // A waveform view showing a waveform stamps it with the hits there were then.
    m_drive->SetSavedHitCount(900);
    SessionNewestWave wave;
    wave.WaveNo = 31;
    wave.Time = newest.WallClock;
    ProgramSession().SetNewestWave(wave);
    m_drive->SetSavedHitCount(1200);
    m_host.answerDialog([](QDialog&) { return ui::IdOk; });
    m_frame->OnAddTag();
    ClearTagPosition();
    ASSERT_EQ(g_SystemConfig.Tags.size(), 3u);
    EXPECT_EQ(g_SystemConfig.Tags[2].ParamNo, 900u);
    EXPECT_EQ(g_SystemConfig.Tags[2].WaveNo, 31u);
}

TEST_F(AcquisitionCommands, ViewGroupsSplitMergeAndRetype)
{
    // The frame gets a real size and is shown, so the panes have room to be split.
    m_frame->resize(1000, 700);
    m_frame->show();
    m_frame->OnNewViewGroup();
    EXPECT_EQ(m_frame->viewGroups()->GroupCount(), 2);
    EXPECT_EQ(m_frame->OnRenameTab(1, "Kessel"), 0);
    EXPECT_EQ(m_frame->viewGroups()->GroupAt(1)->Name(), QStringLiteral("Kessel"));
    EXPECT_EQ(m_frame->viewGroups()->Tabs()->tabLabel(1), QStringLiteral("Kessel"));

    CKEMViewSplitter* top = Group()->TopSplitter();
    auto* picker = m_frame->ribbon()->find<ui::RibbonTableButton>(ui::RibbonTableButton::kCommandId, false);
    ASSERT_NE(picker, nullptr);
    picker->openPopup();
    picker->clickCell(12); // 2 rows, 3 columns
    EXPECT_EQ(top->Rows() * top->Columns(), 1) << "nothing selected, nothing split";

    // The split works on the selected pane, so the same click that did nothing before now divides
    // it.
    top->ChildAt(0, 0)->SelectByClick();
    picker->openPopup();
    picker->clickCell(12);
    ASSERT_EQ(top->Rows(), 2);
    ASSERT_EQ(top->Columns(), 3);

    CKEMView* view = top->ChildAt(1, 2);
    view->SelectByClick();
    m_frame->router().execute(33039);
    // Fetched again, because a view of another class now stands in the cell and the earlier
    // pointer must not be used.
    CKEMView* wave = top->ChildAt(1, 2);
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->GetRuntimeClassName(), "CKEMWaveView");

    // Maximised: the gallery refuses always, the buttons while the group shows several panes.
    wave->SelectByClick();
    ASSERT_TRUE(top->ToggleMaximise(wave, true, true));
    // The choice and the command after it both run while the pane is maximised, and the class name
    // has to stay as it was.
    m_frame->SetViewTypeGalleryItem(0);
    m_frame->router().execute(32778);
    EXPECT_STREQ(top->ChildAt(1, 2)->GetRuntimeClassName(), "CKEMWaveView");
    m_frame->router().execute(33038);
    EXPECT_STREQ(top->ChildAt(1, 2)->GetRuntimeClassName(), "CKEMWaveView");
    top->ToggleMaximise(top->ChildAt(1, 2), false, true);
    // The same command that was refused above works once the pane is back to its normal size.
    m_frame->router().execute(32778);
    EXPECT_STREQ(top->ChildAt(1, 2)->GetRuntimeClassName(), "CKEMParamView");
    m_frame->SetViewTypeGalleryItem(14);
    m_frame->router().execute(32778);
    EXPECT_STREQ(top->ChildAt(1, 2)->GetRuntimeClassName(), "CKEMParamView") << "items 14 and 15 do nothing";

    top->ChildAt(1, 2)->SelectByClick();
    m_frame->router().execute(32777);
    // Six panes before, so fewer now. How the splitter arranges the remaining ones is left open.
    EXPECT_LT(top->Rows() * top->Columns(), 6);
}

TEST_F(AcquisitionCommands, TagListFollowsTagsAddedOnAnyThreadAndSeeksOnlyInReplay)
{
    CKEMTagDlg list(ProgramSession());
    EXPECT_EQ(list.List()->topLevelItemCount(), 0);
    std::thread store([] {
        {
            // The lock ends with this block, before the event is raised, so whoever handles the
            // event can take it to read the tags.
            std::lock_guard lock(g_SystemConfig.DocLock);
            TagItem tag;
            tag.WaveNo = 3;
            tag.ParamNo = 9;
            tag.Time.wYear = 2026;
            tag.Time.wMonth = 12;
            tag.Time.wDay = 14;
            tag.Time.wHour = 8;
            tag.USNS = 1500;
            tag.Remark = "Naht";
            g_SystemConfig.Tags.push_back(tag);
        }
        g_ErrorEvent.MyErrorEvent(kEventUpdateTag, kTextUpdateTag, 0, __FILE__, __LINE__);
    });
    // After the join the tag and its event exist, but the list may still wait for its own thread
    // to handle the event.
    store.join();
    QElapsedTimer waited;
    waited.start();
    // Processes events until the row appears, for five seconds at most, so a list that never
    // updates fails the test instead of hanging it.
    while (list.List()->topLevelItemCount() == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(list.List()->topLevelItemCount(), 1);
    QTreeWidgetItem* row = list.List()->topLevelItem(0);
    EXPECT_EQ(row->text(0), QStringLiteral("1"));
    // Day, hour, minute, second, then milli-, micro- and nanoseconds. The 1500 ns of the tag show
    // as 001:500.
    EXPECT_EQ(row->text(1), QStringLiteral("14:08:00:00:000:001:500"));
    EXPECT_EQ(row->text(2), QStringLiteral("Naht"));

    list.List()->setCurrentItem(row);
    list.OnDblClkList();
    EXPECT_TRUE(m_drive->seeks.empty()) << "live: nothing";

    auto replay = std::dynamic_pointer_cast<PausingDrive>(GetDriveManager().CreateReplayDriver(kReplayName));
    ASSERT_TRUE(replay);
    // Clears the start announcement, so the 1 found after the double click can only have been set
    // by it.
    replay->ExchangeStartAnnouncement(0);
    Bus bus;
    list.List()->clearSelection();
    // NoUpdate makes the row current without selecting it, which separates the two states: the
    // seek needs a selected row.
    list.List()->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    list.OnDblClkList();
    EXPECT_TRUE(replay->seeks.empty()) << "no row selected: nothing";
    row->setSelected(true);
    list.OnDblClkList();
    ASSERT_EQ(replay->seeks.size(), 1u);
    // The tag's wave number comes first, then its hit number.
    EXPECT_EQ(replay->seeks[0], (std::pair<uint32_t, uint32_t>{3, 9}));
    EXPECT_EQ(replay->StartAnnouncement(), 1);
    EXPECT_EQ(bus.count(kEventSampleRunning), 1);
    // The views start again up to the new place.
    EXPECT_EQ(bus.count(kEventSampleStart), 1);
}

// The tag list opens with its captions and a tag's time whole, in both languages.
TEST_F(AcquisitionCommands, TheTagListShowsItsCaptionsAndTimesWhole)
{
    TagItem tag;
    // SYSTEMTIME holds the weekday before the day, so 28 is the day that the list shows.
    tag.Time = SYSTEMTIME{2026, 12, 4, 28, 23, 59, 58, 998};
    // With nines in all six places, the time text has its full length and no short digits hide a
    // narrow column.
    tag.USNS = 999999;
    tag.Remark = "Naht";
    {
        std::lock_guard lock(g_SystemConfig.DocLock);
        g_SystemConfig.Tags.push_back(tag);
    }
    // A new list is built for each language, so its captions and column widths are those of that
    // language.
    tarq_test::InBothLanguages([this](const QString& language) {
        CKEMTagDlg list(ProgramSession());
        list.show();
        ASSERT_EQ(list.List()->topLevelItemCount(), 1);
        EXPECT_EQ(list.List()->topLevelItem(0)->text(1), QStringLiteral("28:23:59:58:998:999:999"));
        tarq_test::ExpectColumnsWhole(*list.List(), *list.List()->header(), language.toStdString());
    });
    std::lock_guard lock(g_SystemConfig.DocLock);
    // The tags are global, so the test takes its own out again, under the same lock it added it
    // with.
    g_SystemConfig.Tags.clear();
}
