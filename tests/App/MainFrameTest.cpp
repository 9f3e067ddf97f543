/*
 * Drives the main frame, the application object's keys and the About box with a driver, a clock
 * and user answers that the test scripts, then checks pane texts, bar visibility, questions asked
 * and files written. A test sets the fake driver's numbers, calls a handler, a routed command or a
 * timer tick by hand, or sends an event through g_ErrorEvent, and reads back what the frame shows.
 * Work from other threads and posted requests arrive only when the UI thread handles events, so
 * such tests pump the event loop before they check. The language, settings, driver manager and
 * restart flag are process-wide, so the fixture sets them before a frame is created, and tests
 * that change them put them back.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QTimer>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextEdit>

#include <tinyxml.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "App/AboutDlg.h"
#include "App/MainFrameLocation.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/KEMParamFIFO.h"
#include "HardDrive/KEMWaveFIFO.h"
#include "KEMCommon/ClassRegistry.h"
#include "support/FakeDrive.h"
#include "App/MainFrame.h"
#include "App/TARQApp.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Language.h"
#include "KEMCommon/StringTable.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMView/KEMAlarmView.h"
#include "Session/CoreSession.h"
#include "KEMView/KEMViewGroup.h"
#include "KEMView/KEMViewSplitter.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/RecordingFiles.h"
#include "support/RecordingBuilder.h"
#include "support/TempFolder.h"
#include "support/UnwritableFiles.h"
#include "UiKit/Dispatch.h"
#include "UiKit/Host.h"
#include "UiKit/LongRun.h"
#include "UiKit/Res.h"

namespace fs = std::filesystem;
using namespace frame_ids;

namespace {

// Handles the UI thread's events until done() holds; the bound only ends a wait that hangs.
void PumpUntil(const std::function<bool()>& done)
{
    // done() is asked before the first pass, so a condition that already holds handles no events.
    // After 20 seconds the function returns without a failure of its own; callers therefore check
    // the condition again afterwards.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A driver whose answers the test sets.
class TestDrive : public tarq_test::FakeDrive {
public:
    using FakeDrive::FakeDrive;
    using FakeDrive::SetDriveKind;
    // Answers ids 0 and 1 with the card and channel counts, and id 2 with the firmware word of
    // card subId. A result of 0 means "no such value" and leaves *out untouched, which happens for
    // counts while countsCards is false and for a subId past the end of firmware.
    int GetProperty(int id, int subId, DriveProperty* out) override
    {
        if (id == 0 && countsCards)
            *out = cards;
        else if (id == 1 && countsCards)
            *out = channels;
        else if (id == 2 && subId < static_cast<int>(firmware.size()))
            *out = firmware[static_cast<size_t>(subId)];
        else
            return 0;
        return 1;
    }
    // The counter is set to 0 after the base class has started, so a replay stands waiting
    // whatever the base start did. The replay key test builds on this: the key finds 0 and raises
    // it to 1.
    int StartSample() override
    {
        FakeDrive::StartSample();
        // Replays start waiting for their first step.
        if (IsReplayKind())
            ExchangeStartAnnouncement(0);
        return 1;
    }
    // The final count is set before the base class stops, so whoever reads it once the stop has
    // returned gets the number that includes the late hits.
    void StopSample() override
    {
        // A stop drains the save threads before it returns.
        if (savedAtStop != 0)
            SetSavedHitCount(savedAtStop);
        FakeDrive::StopSample();
        ++stops;
    }

    int64_t cards = 0;
    int64_t channels = 0;
    bool countsCards = true; // false: a replay, which has no cards to count
    // Indexed by subId, one word per card; a query past the end fails, so its size decides how
    // many versions can be read.
    std::vector<int64_t> firmware;
    // Counts completed stops, so a test can tell that no second stop was made.
    int stops = 0;
    // Saved hit count that a stop leaves behind; 0 keeps the count the test set.
    uint32_t savedAtStop = 0;
};

constexpr const char* kLiveName = "CKEMDrive_USB30_16Bit";
constexpr const char* kReplayName = "CKEMDrive_File_USB30";

// Registers the test driver under the names the program creates.
class ScopedTestDrivers {
public:
    // The abstract base is registered only when it is not there yet, because registering it is
    // shared with other code in the process; m_ownsBase remembers whether the destructor has to
    // take it away again.
    ScopedTestDrivers()
    {
        ClassRegistry& registry = GetClassRegistry();
        if (!registry.IsRegistered("CKEMDrive")) {
            registry.RegisterAbstract("CKEMDrive", "");
            m_ownsBase = true;
        }
        for (const char* name : {kLiveName, kReplayName}) {
            // The factory runs long after this loop has ended, so it captures its own copy of the
            // name instead of the loop's pointer variable.
            const std::string n = name;
            // Both names make a TestDrive and differ in the kind that belongs to the name. The
            // factory returns it as a CKEMDrive, so tests cast the manager's driver back to reach
            // the scripted fields.
            registry.Register<CKEMDrive>(n, "CKEMDrive", [n] {
                return std::unique_ptr<CKEMDrive>(std::make_unique<TestDrive>(n, tarq_test::RealDriveKind(n)));
            });
        }
    }
    ~ScopedTestDrivers()
    {
        // The manager gives up its driver before the classes leave the registry, and the two
        // derived names go before their base.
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

// Records the thread each alarm and each event of a code arrived on.
class BusListener {
public:
    // The bus keeps this object's address from here until the destructor unhooks it, so a listener
    // must stay where it was created.
    BusListener() { g_ErrorEvent.Hook<BusListener>(this, &BusListener::OnEvent); }
    ~BusListener() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char*, intptr_t, const char*, int line)
    {
        // Events may come in on any thread that raises them, while the test reads the list from
        // its own; the lock covers both sides.
        std::lock_guard lock(m_lock);
        m_events.push_back({code, line, std::this_thread::get_id()});
    }
    struct Event {
        int code;
        // Carries whatever the sender passed as line; the tests put a hit number or a string id
        // there rather than a source line.
        int line;
        std::thread::id thread;
    };
    // Returns a copy, so the caller can walk it without holding the lock while further events are
    // added.
    std::vector<Event> events()
    {
        std::lock_guard lock(m_lock);
        return m_events;
    }

private:
    std::mutex m_lock;
    std::vector<Event> m_events;
};

// A missing pane gives a text no pane shows, so the comparison fails with a readable message
// instead of following a null pointer.
QString paneText(CMainFrame& frame, int id)
{
    ui::StatusBarPane* pane = frame.statusBar()->findPane(id);
    return pane ? pane->text() : QStringLiteral("<no pane>");
}

// Members are destroyed in reverse order, so their order matters: the home folder outlives
// everything that may write into it, the dispatcher and the host outlive the frame, and the test
// drivers stay registered until driver and frame are gone. m_scopedHost needs m_host to be
// constructed before it.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("TARQ_HOME", m_home.Path().c_str(), 1);
        // The language and the home folder are set first because the ini file, the driver and the
        // frame created below start from them. A failed assertion here keeps the test body from
        // running.
        g_LanguageIndex.store(0);
        g_SystemConfig.LangID = 4;
        IniCache::Load((m_home.Path() / "Config.Ini").string());
        // The cast is null if the manager handed out anything but the registered test class, and
        // the assertion then ends the set-up.
        m_drive = std::dynamic_pointer_cast<TestDrive>(GetDriveManager().CreateLiveDriver(kLiveName));
        ASSERT_TRUE(m_drive);
        m_frame = std::make_unique<CMainFrame>();
        ASSERT_EQ(m_frame->OnCreate(), 0);
        // The frame asks for the time through this function, so a test moves time by adding to
        // m_now and never has to wait.
        m_frame->setClock([this] { return m_now; });
    }
    void TearDown() override
    {
        // The frame goes first, while the driver and the scripted host it works with still exist.
        m_frame.reset();
        m_drive.reset();
        // theApp outlives the test, so a restart asked for in one test would otherwise be seen by
        // the next.
        theApp.m_bRestart = 0;
        ::unsetenv("TARQ_HOME");
    }

    tarq_test::TempFolder m_home;
    ui::ScopedUiDispatcher m_dispatcher;
    ui::ScriptedHost m_host;
    ui::ScopedHost m_scopedHost{m_host};
    ScopedTestDrivers m_drivers;
    std::shared_ptr<TestDrive> m_drive;
    // In milliseconds; it stands still unless a test moves it, so alarms raised in a row all fall
    // at the same instant.
    int64_t m_now = 100000;
    std::unique_ptr<CMainFrame> m_frame;
};

} // namespace

TEST(MainFramePanes, InitialTextsFollowTheLanguage)
{
    // The folder that holds the English resource library comes from the environment; without it
    // the second case could not load its texts.
    const char* library = std::getenv("TARQ_BIN_DIR");
    ASSERT_NE(library, nullptr);
    // The Chinese case has to come first: the library loaded for the English case stays loaded
    // until the end of the test, and the texts of a frame created after that come from it.
    const struct {
        bool english;
        const char* cards;
        const char* file;
        const char* hits;
        const char* lost;
        const char* lostWaves;
        const char* filter;
        const char* alarm;
        // Once the filters were told: the label and the parts, one colon between them.
        const char* filters;
    } cases[] = {
        {false, "采集卡/通道总数: --", "文件: --", "撞击总数: --", "丢失撞击数: --", "丢失波形数: --", "参数滤波器", "当前没有参数触发报警。",
         "参数滤波器:   硬件 - 关闭,   全局 - 关闭,"},
        {true, "Cards/Channel Count: --", "File Name: --", "Hit Count: --", "Lost Hits: --", "Lost Waveforms: --",
         "Parameter Filter:",
         "This is no param for alarm.", "Parameter Filter:   hardware - Close,   Global - Close,"},
    };
    for (const auto& c : cases) {
        if (c.english) {
            // Loaded before the frame is created, since OnCreate writes the initial texts.
            ASSERT_EQ(LoadResourceLibraryFrom(fs::path(library) / "libTARQ.resources.so"), 1);
        }
        CMainFrame frame;
        ASSERT_EQ(frame.OnCreate(), 0);
        EXPECT_EQ(frame.statusBar()->paneCount(), 6);
        EXPECT_EQ(paneText(frame, kPaneCards), QString::fromUtf8(c.cards));
        EXPECT_EQ(paneText(frame, kPaneFile), QString::fromUtf8(c.file));
        EXPECT_EQ(paneText(frame, kPaneHits), QString::fromUtf8(c.hits));
        EXPECT_EQ(paneText(frame, kPaneLostHits), QString::fromUtf8(c.lost));
        EXPECT_EQ(paneText(frame, kPaneLostWaves), QString::fromUtf8(c.lostWaves));
        EXPECT_EQ(paneText(frame, kPaneFilter), QString::fromUtf8(c.filter));
        ui::StatusBarPane* hits = frame.statusBar()->findPane(kPaneHits);
        EXPECT_EQ(hits->toolTipText(), ui::str(kPaneHits));
        // The description holds the bare value and the text holds label and value, so here it is
        // just the placeholder.
        EXPECT_EQ(hits->description(), "--");
        EXPECT_EQ(frame.alarmBar()->text(), QString::fromUtf8(c.alarm));
        EXPECT_TRUE(frame.alarmBar()->isHidden());
        // Set only after the initial texts were compared, so those are checked with LangID still
        // as it was, and the filter line with the LangID of the case.
        g_SystemConfig.LangID = c.english ? 9 : 4;
        frame.UpdateFilterStatusText();
        EXPECT_EQ(paneText(frame, kPaneFilter).toStdString(), c.filters);
    }
    g_SystemConfig.LangID = 4;
    UnloadResourceLibrary();
}

TEST_F(MainFrameTest, AlarmsPostedByAWorkerReachTheFrameOnTheUiThread)
{
    BusListener listener;
    // Taken before anything is posted, so the comparison at the end shows whether a handled record
    // failed to return to the pool.
    const int freeBefore = g_ErrorEvent.Pool().FreeCount();
    constexpr int kAlarms = 20;
    std::thread worker([] {
        for (int hit = 1; hit <= kAlarms; ++hit)
            g_ErrorEvent.PostRecord(kEventAlarm, kTextAlarm, 0, __FILE__, hit);
        // A code the frame does not handle still reaches the other handlers.
        g_ErrorEvent.PostRecord(9999, "other", 0, __FILE__, 7);
    });
    // The worker has ended before the loop below handles events, so delivery does not depend on
    // the posting thread still being alive.
    worker.join();
    // Twenty alarms and the one foreign code make 21 events; waiting for fewer could end before
    // the last one arrives.
    PumpUntil([&] { return listener.events().size() >= kAlarms + 1; });

    const auto events = listener.events();
    ASSERT_EQ(events.size(), static_cast<size_t>(kAlarms + 1));
    for (const auto& event : events)
        EXPECT_EQ(event.thread, std::this_thread::get_id());
    // It was posted last and arrives last, so records keep their order on the way to the UI
    // thread.
    EXPECT_EQ(events.back().code, 9999);
    EXPECT_FALSE(m_frame->alarmBar()->isHidden());
    // The clock stands still, so the bar was brought up for the first alarm only, yet its text
    // follows every alarm and ends at hit 20.
    EXPECT_EQ(m_frame->alarmBar()->text(), ui::fmtRes(kStrAlarmCaption, 20u));
    // Every record went back to the pool.
    EXPECT_EQ(g_ErrorEvent.Pool().FreeCount(), freeBefore);
}

TEST_F(MainFrameTest, AlarmBarShowsAtMostOnceASecondWithTheLatestAlarm)
{
    g_ErrorEvent.MyErrorEvent(kEventAlarm, kTextAlarm, 0, __FILE__, 5);
    EXPECT_FALSE(m_frame->alarmBar()->isHidden());

    m_frame->HideAlarmBar();
    EXPECT_TRUE(m_frame->alarmBar()->isHidden());
    // Hiding the bar also puts back the text that says there is no alarm, so an old caption does
    // not linger.
    EXPECT_EQ(m_frame->alarmBar()->text(), ui::str(303));

    // The bar was shown at 100000. At 100999 only 999 ms have passed, so the alarm changes the
    // text but leaves the bar hidden; at 101000 the full second is over and the next alarm shows
    // it.
    m_now += 999;
    g_ErrorEvent.MyErrorEvent(kEventAlarm, kTextAlarm, 0, __FILE__, 6);
    EXPECT_TRUE(m_frame->alarmBar()->isHidden()) << "within a second of the last showing";
    EXPECT_EQ(m_frame->alarmBar()->text(), ui::fmtRes(kStrAlarmCaption, 6u));

    // The time of a skipped alarm does not count: one second after the last showing it shows.
    m_now += 1;
    g_ErrorEvent.MyErrorEvent(kEventAlarm, kTextAlarm, 0, __FILE__, 7);
    EXPECT_FALSE(m_frame->alarmBar()->isHidden());
    EXPECT_EQ(m_frame->alarmBar()->text(), ui::fmtRes(kStrAlarmCaption, 7u));

    m_frame->router().execute(kCmdHideAlarmBar);
    EXPECT_TRUE(m_frame->alarmBar()->isHidden());
}

TEST_F(MainFrameTest, StatusCountersWriteOneCounterPerTick)
{
    // Zero cards is a valid count and must appear as "0 / 0"; the "--" stands until the pane is
    // written for the first time.
    m_drive->cards = 0;
    m_drive->channels = 0;
    m_drive->SetSavedHitCount(10);
    // A tick writes one changed counter and takes the hits first. The counts 10 and 20 use up two
    // ticks, and the third, which finds no new hits, gets round to the cards.
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), "撞击总数: 10");
    EXPECT_EQ(m_frame->statusBar()->findPane(kPaneHits)->description(), "10");
    m_drive->SetSavedHitCount(20);
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), "撞击总数: 20");
    EXPECT_EQ(paneText(*m_frame, kPaneCards), "采集卡/通道总数: --") << "new hits at every tick hold the cards back";

    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneCards), "采集卡/通道总数: 0 / 0");
    EXPECT_EQ(m_frame->statusBar()->findPane(kPaneCards)->description(), "0 / 0");

    m_drive->cards = 2;
    m_drive->channels = 16;
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneCards), "采集卡/通道总数: 2 / 16");

    // A driver that counts no cards leaves the pane as it was, not "0 / 0"; one that counts
    // them again writes them, also the same counts.
    m_drive->countsCards = false;
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneCards), "采集卡/通道总数: 2 / 16");
    // The foreign text makes the rewrite visible: the counts are 2 / 16 before and after, so a
    // comparison with the last counts alone would leave this text standing.
    m_frame->statusBar()->setPane(kPaneCards, QStringLiteral("written meanwhile"), QString(), QString());
    m_drive->countsCards = true;
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneCards), "采集卡/通道总数: 2 / 16");

    // Without a driver nothing changes.
    GetDriveManager().Release();
    // m_drive still owns the object after the manager let go of it, so the call is valid, but the
    // frame no longer takes its count from there and stays at 20.
    m_drive->SetSavedHitCount(99);
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), "撞击总数: 20");
}

// Hits and waveforms full queues dropped are shown for the run they were lost in: counted
// from the run's start, every tick, and at once by the stop.
TEST_F(MainFrameTest, WhatARunLostShowsInItsPanes)
{
    KEMParamFIFO fifo;
    // Nothing takes items out of either queue. Four hits and two waveforms fit, so the first push
    // of 5 and 3 loses one of each, and from then on every push counts as one lost.
    ASSERT_EQ(fifo.Allocate(4), 1);
    KEMWaveFIFO waves;
    waves.SetItemSize(static_cast<uint32_t>(WaveRecordSize(8)));
    ASSERT_EQ(waves.Allocate(2), 1);
    // Shared by both loops, so arrival times keep rising over all pushes; the factor 1000000 turns
    // milliseconds into nanoseconds.
    uint64_t ms = 0;
    auto push = [&](int hits, int waveforms) {
        for (int i = 0; i < hits; ++i) {
            HitRecord hit{};
            hit.channel = 1;
            hit.arrivalNs = ++ms * 1000000;
            fifo.Push(hit, 1);
        }
        for (int i = 0; i < waveforms; ++i) {
            WaveRecord wave{};
            wave.channel = 1;
            wave.timeNs = ++ms * 1000000;
            waves.Push(wave);
        }
    };
    push(5, 3); // one hit and one waveform lost before the run
    // The second round shows that counting starts afresh. By then 1 + 3 + 2 = 6 hits and 1 + 2 + 1
    // = 4 waveforms have been lost in total, and both panes must still begin at 0.
    for (int run = 0; run < 2; ++run) {
        m_drive->StartSample();
        m_drive->SetState(1);
        m_frame->OnTimer(kTimerStatus);
        EXPECT_EQ(paneText(*m_frame, kPaneLostHits), "丢失撞击数: 0");
        EXPECT_EQ(paneText(*m_frame, kPaneLostWaves), "丢失波形数: 0");
        push(3, 0);
        m_frame->OnTimer(kTimerStatus);
        EXPECT_EQ(paneText(*m_frame, kPaneLostHits), "丢失撞击数: 3");
        EXPECT_EQ(m_frame->statusBar()->findPane(kPaneLostHits)->description(), "3");
        EXPECT_EQ(paneText(*m_frame, kPaneLostWaves), "丢失波形数: 0");
        push(0, 2);
        m_frame->OnTimer(kTimerStatus);
        EXPECT_EQ(paneText(*m_frame, kPaneLostWaves), "丢失波形数: 2");
        EXPECT_EQ(m_frame->statusBar()->findPane(kPaneLostWaves)->description(), "2");
        // No tick follows this push, so the 3 + 2 = 5 hits and 2 + 1 = 3 waveforms can reach the
        // panes only through the stop itself.
        push(2, 1);
        m_frame->OnStopSample();
        EXPECT_EQ(paneText(*m_frame, kPaneLostHits), "丢失撞击数: 5");
        EXPECT_EQ(paneText(*m_frame, kPaneLostWaves), "丢失波形数: 3");
    }
}

TEST_F(MainFrameTest, AStopShowsTheHitCountTheRecordingHoldsAtOnce)
{
    // The two ways a run ends here, by the frame's own stop and by the storage event, must both
    // write the final count. The event carries the id of its message in the line argument.
    const std::function<void()> stops[] = {
        [this] { m_frame->OnStopSample(); },
        [] { g_ErrorEvent.MyErrorEvent(kEventStorageStopped, nullptr, 0, __FILE__, kStrStorageFull); },
    };
    uint32_t saved = 24053;
    for (const auto& stop : stops) {
        m_drive->SetState(1);
        m_drive->SetSavedHitCount(saved);
        m_frame->OnTimer(kTimerStatus);
        // Makes sure that the pane holds the older number first, so the check after the stop
        // proves a change.
        ASSERT_EQ(paneText(*m_frame, kPaneHits), QString::fromUtf8("撞击总数: %1").arg(saved));
        // What was still on its way is saved by the time the stop returns.
        m_drive->savedAtStop = saved + 1474;
        // No tick comes after this call. In the first round the pane goes from 24053 to 25527
        // through the stop alone, in the second from 29053 to 30527.
        stop();
        EXPECT_EQ(m_drive->State(), 0);
        EXPECT_EQ(paneText(*m_frame, kPaneHits), QString::fromUtf8("撞击总数: %1").arg(saved + 1474));
        // The next round needs a count the pane does not show yet, above the last one written.
        saved += 5000;
    }
}

// A replayed group whose middle pair lost its hit file counts the hits its files hold; the
// count stays when the group's files are closed (the replay settings close them before a
// recording is chosen, and the choice may be cancelled), and a new saved count is shown.
TEST_F(MainFrameTest, TheHitCountOfAReplayedGroupStaysWhenItsFilesAreClosed)
{
    constexpr uint32_t kRecords = 700;
    const std::string folder = (m_home.Path() / "Data").string() + "/";
    std::filesystem::create_directories(folder);
    tarq_test::RecordingBuilder::Shape shape;
    shape.Hits = kRecords;
    shape.Waves = kRecords;
    shape.Plan.WaveSamples = 3000;
    shape.Plan.HitPeriodNs = 5000000;
    shape.Plan.WavePeriodNs = 5000000;
    const std::string first = tarq_test::RecordingBuilder::Build(folder, shape);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(g_DataFileManager.CreateDataFiles(folder, first, 1), 1);
    // With three pairs or more, Pair(1) has a neighbour on either side, so losing its file leaves
    // a gap inside the group.
    ASSERT_GE(g_DataFileManager.GetPairCount(), 3);
    // The name is built from the open pair's creation time, so it has to be read before CloseAll
    // drops the pairs.
    const std::string middle =
        recording_file::PairFileName(folder, "VornData", g_DataFileManager.Pair(1).CreateTime, ".pra");
    g_DataFileManager.CloseAll(1);
    // The hits the lost file held, from its length.
    const auto lost = static_cast<uint32_t>((std::filesystem::file_size(middle) - recording_file::kDataOffset) / 256);
    // The number is the file length without the part before the data, divided by 256 bytes per
    // hit: 51200 bytes of data would be 200 hits and leave 500 to show. With none lost, the
    // expected count would equal the full 700 and the test would prove nothing.
    ASSERT_GT(lost, 0u);
    ASSERT_TRUE(std::filesystem::remove(middle));
    // The same group is opened again, now without the middle hit file, so its counts come from
    // what is left on disk.
    ASSERT_EQ(g_DataFileManager.CreateDataFiles(folder, first, 1), 1);

    const QString held = QString::fromUtf8("撞击总数: %1").arg(kRecords - lost);
    // The driver replays the group.
    m_drive->SetDriveKind(CKEMDrive::kKindReplay);
    // The driver reports the full 700, so a pane that simply copied the driver's number would
    // differ from the expected one.
    m_drive->SetSavedHitCount(kRecords);
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), held);
    // Replay settings, no recording chosen: the group's files are closed.
    m_frame->router().execute(32788);
    // Confirms that the command really closed the files; otherwise the unchanged pane below would
    // say nothing about a closed group.
    ASSERT_EQ(g_DataFileManager.GetPairCount(), 0);
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), held);
    // A number the driver has not reported before, 750, ends the hold on the group's count and is
    // shown as it is.
    m_drive->SetSavedHitCount(kRecords + 50);
    m_frame->OnTimer(kTimerStatus);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), QString::fromUtf8("撞击总数: %1").arg(kRecords + 50));
}

TEST_F(MainFrameTest, StatusAndDeviceCountEvents)
{
    // The third argument is the hit count to show. It reaches the pane at once, without a tick,
    // and the refresh command afterwards must not replace it.
    g_ErrorEvent.MyErrorEvent(kEventRefreshStatus, kTextRefreshStatus, 100, __FILE__, 0);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), "撞击总数: 100");
    m_frame->router().execute(kCmdRefreshHitPane);
    EXPECT_EQ(paneText(*m_frame, kPaneHits), "撞击总数: 100");

    // This event takes over the card pane, label and tool tip included, with its own device text.
    g_ErrorEvent.MyErrorEvent(kEventDeviceCount, nullptr, 3, __FILE__, 0);
    EXPECT_EQ(paneText(*m_frame, kPaneCards), "TOLM Device: 3");
    EXPECT_EQ(m_frame->statusBar()->findPane(kPaneCards)->toolTipText(), "TOLM Device");
}

TEST_F(MainFrameTest, StorageFailureStopsARunningDriverAndSaysWhy)
{
    // The driver is not running, so the event must neither stop it nor ask the user to confirm
    // anything.
    g_ErrorEvent.MyErrorEvent(kEventStorageStopped, nullptr, 0, __FILE__, kStrStorageFull);
    EXPECT_EQ(m_drive->stops, 0);
    EXPECT_TRUE(m_host.questions().empty()) << "nothing runs: no message";

    m_drive->SetState(1);
    // With 0 as the third argument, the line argument names the string to show as the reason.
    g_ErrorEvent.MyErrorEvent(kEventStorageStopped, nullptr, 0, __FILE__, kStrFileLimit);
    EXPECT_EQ(m_drive->stops, 1);
    ASSERT_EQ(m_host.questions().size(), 1u);
    EXPECT_EQ(m_host.questions()[0].text, ui::str(kStrFileLimit));

    // A pair the store could not create: the reason it was given, not storage.
    m_drive->SetState(1);
    // A value other than 0 in the third argument is a system error number. Its description then
    // goes into the message, and the string id in the line argument is not used.
    g_ErrorEvent.MyErrorEvent(kEventStorageStopped, nullptr, EMFILE, __FILE__, kStrStorageFull);
    EXPECT_EQ(m_drive->stops, 2);
    ASSERT_EQ(m_host.questions().size(), 2u);
    EXPECT_EQ(m_host.questions()[1].text,
              QString::fromUtf8("无法创建下一个数据文件，采集已停止。\n(Too many open files)"));
}

TEST_F(MainFrameTest, LanguageChoiceTakesEffectAtTheNextStart)
{
    // Picking the language already in use ends with the menu, one question in all. The second
    // choice adds its menu and the restart message, which makes three.
    m_host.answerMenu(1); // Chinese, as it is
    m_frame->OnLanguage();
    ASSERT_EQ(m_host.questions().size(), 1u);
    EXPECT_EQ(m_host.questions()[0].kind, ui::ScriptedHost::Kind::Menu);
    EXPECT_TRUE(m_host.questions()[0].menu[0].checked);
    EXPECT_EQ(m_frame->chosenLanguage(), 4);

    m_host.answerMenu(2); // English
    m_frame->OnLanguage();
    ASSERT_EQ(m_host.questions().size(), 3u);
    EXPECT_EQ(m_host.questions()[2].text, "界面语言已经更改，重新启动后生效。");
    EXPECT_EQ(m_frame->chosenLanguage(), 9);
    EXPECT_EQ(g_SystemConfig.LangID, 4) << "the run keeps its language";
}

TEST_F(MainFrameTest, CloseStoresTheChosenLanguageInTheSettingsFile)
{
    // The file need not exist yet; what matters is that its path becomes the one the close saves
    // to.
    const fs::path settings = m_home.Path() / "default.aec";
    ASSERT_NE(g_SystemConfig.LoadFile(settings.string()), 0);
    m_host.answerMenu(2);
    m_frame->OnLanguage();

    // State 1 stands for a running acquisition, in which the close is turned down with string 610
    // and the frame stays open.
    m_drive->SetState(1);
    EXPECT_FALSE(m_frame->OnClose()) << "refused while acquiring";
    EXPECT_EQ(m_host.questions().back().text, ui::str(610));

    m_drive->SetState(0);
    // Hooked only now, so the list holds nothing from the refused attempt, and the exit event must
    // be the last one of the close that succeeds.
    BusListener listener;
    EXPECT_TRUE(m_frame->OnClose());
    EXPECT_NE(tarq_test::ReadFile(settings).find("LangID=\"9\""), std::string::npos);
    ASSERT_FALSE(listener.events().empty());
    EXPECT_EQ(listener.events().back().code, kEventExit);
    g_SystemConfig.LangID = 4;
}

// The next start reads its language from "default.aec": a language chosen after Save Settings
// As or Open Settings, whose file the exit saves, is written there too, into a new one when it
// has gone meanwhile.
TEST_F(MainFrameTest, ALanguageChosenWhileAnotherSettingsFileIsInUseIsTheNextStarts)
{
    const fs::path start = m_home.Path() / "default.aec";
    struct Case {
        const char* Name;
        int Command;
        const char* Other;
        bool StartFileGone;
    };
    for (const Case& c : {Case{"Save Settings As", 32786, "day1.aec", false},
                          Case{"Open Settings", 32783, "other.aec", false},
                          Case{"Save Settings As, the start file gone", 32786, "day2.aec", true}}) {
        SCOPED_TRACE(c.Name);
        // Loading the start file also makes it the current settings file again, after the previous
        // round left another one in use.
        ASSERT_EQ(g_SystemConfig.LoadFile(start.string()), 1);
        ASSERT_EQ(g_SystemConfig.Save(), 1);
        ASSERT_NE(tarq_test::ReadFile(start).find("LangID=\"4\""), std::string::npos);
        const fs::path other = m_home.Path() / c.Other;
        // Open Settings needs a file that exists, while Save Settings As writes its own.
        if (c.Command == 32783)
            fs::copy_file(start, other, fs::copy_options::overwrite_existing);
        // Answers are queued before the command that asks for them, because the command runs its
        // dialog before it returns.
        m_host.answerFile(QString::fromStdString(other.string()));
        ASSERT_TRUE(m_frame->router().execute(c.Command));
        // Without this switch the close would save into the start file anyway, and the check on it
        // would pass for the wrong reason.
        ASSERT_EQ(g_SystemConfig.FilePath, other.string());
        m_host.answerMenu(2);
        m_frame->OnLanguage();
        if (c.StartFileGone)
            fs::remove(start);
        ASSERT_TRUE(m_frame->OnClose());
        EXPECT_NE(tarq_test::ReadFile(other).find("LangID=\"9\""), std::string::npos);
        EXPECT_NE(tarq_test::ReadFile(start).find("LangID=\"9\""), std::string::npos) << "the next start's file";
        // SetUp does not run between rounds, and the next round first saves the start file and
        // expects language 4 in it.
        g_SystemConfig.LangID = 4;
    }
}

// A language chosen after Save Settings As, with the program folder read-only at the exit:
// the saved-as file holds it, and the user learns that the file the next start reads does not.
TEST_F(MainFrameTest, AnExitThatCannotWriteTheLanguageForTheNextStartSaysSo)
{
    const fs::path start = m_home.Path() / "default.aec";
    ASSERT_EQ(g_SystemConfig.LoadFile(start.string()), 1);
    ASSERT_EQ(g_SystemConfig.Save(), 1);
    const std::string kept = tarq_test::ReadFile(start);
    const fs::path other = m_home.Path() / "elsewhere" / "day1.aec";
    // The second file lies in a subfolder. Only the home folder itself is made read-only below, so
    // this file can still be written at the exit.
    fs::create_directories(other.parent_path());
    m_host.answerFile(QString::fromStdString(other.string()));
    ASSERT_TRUE(m_frame->router().execute(32786));
    m_host.answerMenu(2);
    m_frame->OnLanguage();
    // Earlier questions stay in the list, so the number before the close tells which message the
    // exit added.
    const size_t before = m_host.questions().size();
    {
        tarq_test::UnwritableFiles readOnly({m_home.Path().string()});
        // Some environments let the process write regardless of permissions, and then there is no
        // failure to observe.
        if (!readOnly.Ok())
            GTEST_SKIP() << "a folder cannot be made read-only here";
        ASSERT_TRUE(m_frame->OnClose());
    }
    g_SystemConfig.LangID = 4;
    EXPECT_NE(tarq_test::ReadFile(other).find("LangID=\"9\""), std::string::npos);
    EXPECT_EQ(tarq_test::ReadFile(start), kept);
    ASSERT_EQ(m_host.questions().size(), before + 1);
    const QString told = m_host.questions().back().text;
    // Only the beginning is compared, up to the colon; the reason after it depends on the system.
    EXPECT_TRUE(told.startsWith(QString::fromUtf8("配置文件“") + QString::fromStdString(start.string()) +
                                QString::fromUtf8("”保存失败：")))
        << told.toStdString();
}

TEST_F(MainFrameTest, ATerminateRequestEndsOpenDialogsStopsTheRunAndClosesAsTheUserWould)
{
    const fs::path settings = m_home.Path() / "default.aec";
    ASSERT_NE(g_SystemConfig.LoadFile(settings.string()), 0);
    // Removed after loading, so a settings file found at the end can only have been written by the
    // close.
    fs::remove(settings);
    m_frame->show();
    m_drive->SetState(1);

    // A dialog that opened a message box, both waiting for the user, when the request comes.
    QDialog dialog(m_frame.get());
    bool boxReturned = false;
    // The outer timer fires in the dialog's loop and opens the box. The inner one is queued before
    // box.exec(), so it fires inside the box's loop, and the request arrives with both loops
    // nested.
    QTimer::singleShot(0, &dialog, [&] {
        QTimer::singleShot(0, m_frame.get(), [this] { m_frame->OnTerminateRequest(); });
        QMessageBox box(QMessageBox::Information, QStringLiteral("TARQ"), QStringLiteral("waiting"), QMessageBox::Ok,
                        &dialog);
        box.exec();
        boxReturned = true;
    });
    // Only a guard for the failure: a request that ends nothing would leave both open.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] {
        ADD_FAILURE() << "the dialogs were still open";
        // Closes whatever dialogs are still open, so a failure is reported instead of hanging the
        // whole test program.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* open = qobject_cast<QDialog*>(window))
                open->QDialog::done(QDialog::Rejected);
    });
    guard.start(20000);
    // Returns only once the box inside has returned too, since the box runs within the dialog's
    // loop.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    guard.stop();
    EXPECT_TRUE(boxReturned);

    // The close may follow after the nested loops have unwound, so events are handled until the
    // window is gone.
    PumpUntil([&] { return !m_frame->isVisible(); });
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(m_drive->State(), 0);
    // String 610 is the refusal of a close while acquiring; its absence shows that the run was
    // stopped before the close was tried.
    for (const auto& q : m_host.questions())
        EXPECT_NE(q.text, ui::str(610)) << "the close was refused";
    EXPECT_NE(tarq_test::ReadFile(settings).find("<TARQ"), std::string::npos) << "saved as on the user's close";
}

// SIGTERM while a run that handles events holds the UI thread (a start's progress, an export):
// the acquisition is stopped only once that run has ended, never from within its loop.
TEST_F(MainFrameTest, ATerminateRequestDuringABusyRunStopsTheAcquisitionAfterTheRunEnded)
{
    const fs::path settings = m_home.Path() / "default.aec";
    ASSERT_NE(g_SystemConfig.LoadFile(settings.string()), 0);
    m_frame->show();
    m_drive->SetState(1);
    // Neither state the driver takes here, so a value that was never recorded cannot pass for one.
    int stateAtRunEnd = -1;
    {
        // Lives to the end of the block and marks the UI thread as busy for that long; the request
        // falls inside it and is passed on as EndAsked().
        const ui::LongRun run;
        QTimer::singleShot(0, m_frame.get(), [this] { m_frame->OnTerminateRequest(); });
        PumpUntil([&] { return run.EndAsked(); });
        ASSERT_TRUE(run.EndAsked());
        // Read while the run still exists, so a driver stopped too early would show 0 here instead
        // of 1.
        stateAtRunEnd = m_drive->State();
    }
    EXPECT_EQ(stateAtRunEnd, 1) << "the acquisition was stopped from within the run's loop";
    // The stop and the close come with the events handled after the block, when the run no longer
    // stands in the way.
    PumpUntil([&] { return !m_frame->isVisible(); });
    EXPECT_FALSE(m_frame->isVisible());
    EXPECT_EQ(m_drive->State(), 0);
}

TEST_F(MainFrameTest, DeviceSwitchAnsweredNoChangesNothing)
{
    // From mode 0 the switch leads to mode 1, the value expected in the ini file after Yes.
    g_SystemConfig.SetSampleMode(0);
    m_host.answerMessage(ui::IdNo);
    m_frame->OnSwitchDevice();
    ASSERT_EQ(m_host.questions().size(), 1u);
    EXPECT_EQ(m_host.questions()[0].buttons, ui::Buttons::YesNo);
    EXPECT_EQ(m_host.questions()[0].defaultButton, 1) << "No is the default";
    EXPECT_TRUE(m_host.questions()[0].text.contains("K9T"));
    EXPECT_EQ(theApp.m_bRestart, 0);
    // Nothing was stored under the key, so No leaves neither a restart request nor a trace in the
    // ini file.
    EXPECT_EQ(IniCache::GetString("SampleMode"), "");

    m_host.answerMessage(ui::IdYes);
    m_frame->OnSwitchDevice();
    EXPECT_EQ(theApp.m_bRestart, 1);
    EXPECT_EQ(IniCache::GetInt("SampleMode"), 1);

    // While acquiring, the frame shows a message with just OK and does not put the question, so no
    // answer is queued here.
    m_drive->SetState(1);
    theApp.m_bRestart = 0;
    m_frame->OnSwitchDevice();
    EXPECT_EQ(m_host.questions().back().buttons, ui::Buttons::Ok) << "no switch while acquiring";
    EXPECT_EQ(theApp.m_bRestart, 0);
}

TEST_F(MainFrameTest, UpdateHandlersFollowTheDriverState)
{
    m_drive->SetState(0);
    // The fallback given to value_or is the opposite of the expected value, so a handler that sets
    // no state at all fails the check too.
    EXPECT_TRUE(m_frame->router().update(32779).enable.value_or(false));
    EXPECT_FALSE(m_frame->router().update(32782).enable.value_or(true));
    m_drive->SetState(1);
    EXPECT_FALSE(m_frame->router().update(32789).enable.value_or(true));
    EXPECT_TRUE(m_frame->router().update(32781).enable.value_or(false));
    m_drive->SetDriveKind(CKEMDrive::kKindReplay);
    EXPECT_FALSE(m_frame->router().update(32781).enable.value_or(true)) << "a replay is not paused from here";
}

TEST_F(MainFrameTest, ReplayKeysStepOrRunTheReplay)
{
    EXPECT_FALSE(theApp.OnReplayKey(Qt::Key_Space)) << "live drivers ignore the keys";
    auto replay = std::dynamic_pointer_cast<TestDrive>(GetDriveManager().CreateReplayDriver(kReplayName));
    ASSERT_TRUE(replay);
    // The settings are process-wide, so this name is cleared again at the end of the test.
    g_SystemConfig.ReplayFileName = "VornData_1";
    BusListener listener;
    // Counts the events that announce a running replay, out of everything the listener has
    // recorded so far.
    const auto announcements = [&listener] {
        int count = 0;
        for (const auto& event : listener.events())
            count += event.code == kEventSampleRunning ? 1 : 0;
        return count;
    };
    EXPECT_FALSE(theApp.OnReplayKey(Qt::Key_A));
    // The start sets the counter to 0; the key finds 0, raises it to 1 for a single step and
    // announces the run. Return then finds 1, sets -1 to run on, and makes no second announcement.
    EXPECT_TRUE(theApp.OnReplayKey(Qt::Key_Space));
    EXPECT_EQ(replay->State(), 1) << "the replay starts";
    EXPECT_EQ(replay->StartAnnouncement(), 1) << "one step";
    EXPECT_EQ(announcements(), 1);
    EXPECT_TRUE(theApp.OnReplayKey(Qt::Key_Return));
    EXPECT_EQ(replay->StartAnnouncement(), -1) << "run on";
    EXPECT_EQ(announcements(), 1) << "announced only when the counter was 0";
    g_SystemConfig.ReplayFileName.clear();
}

TEST_F(MainFrameTest, OnlyTheMainWindowsOwnKeysDriveTheReplay)
{
    auto replay = std::dynamic_pointer_cast<TestDrive>(GetDriveManager().CreateReplayDriver(kReplayName));
    ASSERT_TRUE(replay);
    g_SystemConfig.ReplayFileName = "VornData_1";
    QDialog dialog(m_frame.get());
    // The dialog and the frame own the two edits as their parents, so neither needs a delete.
    auto* fileName = new QLineEdit(&dialog);
    // This edit sits inside the main window itself, yet its keys must count as typing: belonging
    // to the window is not enough.
    auto* ribbonEdit = new QLineEdit(m_frame.get());
    // The counter is compared with its value before the keys, so the test does not depend on what
    // a fresh driver starts with.
    const int32_t before = replay->StartAnnouncement();
    for (const QWidget* typedInto : {static_cast<const QWidget*>(&dialog), static_cast<const QWidget*>(fileName),
                                     static_cast<const QWidget*>(ribbonEdit)}) {
        for (int key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
            EXPECT_FALSE(theApp.OnKeyPress(typedInto, key)) << typedInto->metaObject()->className() << " " << key;
    }
    EXPECT_EQ(replay->State(), 0) << "typing in a dialog leaves the replay alone";
    EXPECT_EQ(replay->StartAnnouncement(), before);
    // The same key sent to the frame itself starts the replay and takes one step, so the refusals
    // above were due to the receiving widget.
    EXPECT_TRUE(theApp.OnKeyPress(m_frame.get(), Qt::Key_Space));
    EXPECT_EQ(replay->State(), 1);
    EXPECT_EQ(replay->StartAnnouncement(), 1);
    g_SystemConfig.ReplayFileName.clear();
}

TEST_F(MainFrameTest, AboutBoxListsCardsAndFirmware)
{
    {
        // With no driver in the manager the box must still open, with zero counts and the heading
        // but no firmware lines.
        GetDriveManager().Release();
        CAboutDlg about;
        EXPECT_EQ(ui::controlText(about.control(1081)), ui::fmtRes(250, 0, 0));
        EXPECT_EQ(about.control<QTextEdit>(1187)->toPlainText(), ui::str(257) + "\n");
    }
    m_drive = std::dynamic_pointer_cast<TestDrive>(GetDriveManager().CreateLiveDriver(kLiveName));
    ASSERT_TRUE(m_drive);
    m_drive->cards = 2;
    m_drive->channels = 8;
    // The first word must read 1.2.3: its top byte 0x81 counts as 1 without the highest bit, the
    // next byte gives 2 and the low end 3. The second word, without that bit, gives 1.2.4.
    m_drive->firmware = {0x81020003, 0x01020004};
    // A second box is needed because the values are read after the driver was given them; the
    // first box was opened without a driver.
    CAboutDlg about;
    EXPECT_EQ(ui::controlText(about.control(1081)), ui::fmtRes(250, 2, 8));
    EXPECT_EQ(about.control<QTextEdit>(1187)->toPlainText(),
              ui::str(257) + "\n" + ui::fmtRes(259, 1) + "1.2.3\n" + ui::fmtRes(259, 2) + "1.2.4\n");
}

TEST_F(MainFrameTest, FilesDroppedOnTheWindowAreTakenAndNothingIsReadFromThem)
{
    const fs::path dropped = m_home.Path() / "other.aec";
    // The content would change the language to 9 if it were read, so LangID still being 4 at the
    // end shows that the file was left alone.
    std::ofstream(dropped) << "<TARQ LangID=\"9\"/>";
    const std::string settingsBefore = g_SystemConfig.FilePath;
    // Delivers the event directly to the frame and returns whether it was accepted; sendEvent has
    // finished by the time it returns, so the event can live on the stack.
    auto send = [this](const QMimeData& data, QEvent::Type type) {
        const QPoint at = m_frame->viewGroupArea()->geometry().center();
        if (type == QEvent::DragEnter) {
            QDragEnterEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_frame.get(), &event);
            return event.isAccepted();
        }
        QDropEvent event(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_frame.get(), &event);
        return event.isAccepted();
    };
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string()))});
    QMimeData text;
    text.setText(QStringLiteral("no file"));

    EXPECT_TRUE(m_frame->acceptDrops());
    EXPECT_TRUE(send(file, QEvent::DragEnter));
    // Text without a file is turned away on entering, so acceptance depends on the URLs in the
    // data.
    EXPECT_FALSE(send(text, QEvent::DragEnter));
    EXPECT_TRUE(send(file, QEvent::Drop));
    EXPECT_EQ(g_SystemConfig.FilePath, settingsBefore);
    EXPECT_EQ(g_SystemConfig.LangID, 4);
    EXPECT_TRUE(m_host.questions().empty());
}

TEST_F(MainFrameTest, ViewGroupsFillTheViewAreaAndMakeTheLayout)
{
    CKEMViewGroupManager* groups = m_frame->viewGroups();
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->GroupCount(), 1);
    EXPECT_TRUE(m_frame->viewGroupArea()->isAncestorOf(groups->Tabs()));
    EXPECT_EQ(groups->Tabs()->tabLabel(0), QString::fromUtf8("新视图组"));

    TiXmlDocument doc;
    // Loading replaces the group the frame started with. Group B has one row and two columns,
    // which is where the two columns checked below come from.
    doc.Parse("<ViewGroup ViewGroupCount=\"2\"><ViewGroupItem GroupName=\"A\"/>"
              "<ViewGroupItem GroupName=\"B\"><KEMSplitter RowCount=\"1\" ColCount=\"2\"/></ViewGroupItem></ViewGroup>");
    ASSERT_EQ(m_frame->LoadLayout(doc.RootElement()), 1);
    ASSERT_EQ(groups->GroupCount(), 2);
    EXPECT_EQ(groups->GroupAt(1)->TopSplitter()->Columns(), 2);

    // The settings document takes the frame's layout.
    TiXmlElement saved("ViewGroup");
    // Saving into an empty element shows that count and names come from the frame's groups and not
    // from the parsed document.
    ASSERT_EQ(m_frame->SaveLayout(&saved), 1);
    int count = 0;
    saved.QueryIntAttribute("ViewGroupCount", &count);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(saved.FirstChildElement("ViewGroupItem")->Attribute("GroupName"), "A");
}

TEST_F(MainFrameTest, AClickOnAViewRefreshesTheSelectedViewPanelOnce)
{
    // The override replaces the refresh with a record of the view it was asked for, so the calls
    // can be counted.
    struct Frame : CMainFrame {
        void OnViewSetupRefresh(CKEMView* view) override { refreshed.push_back(view); }
        std::vector<CKEMView*> refreshed;
    } frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.resize(1000, 700);
    frame.show();
    CKEMView* view = frame.viewGroups()->GetActiveGroup()->TopSplitter()->ChildAt(0, 0);
    view->SelectByClick();
    // The view is already selected at the second click, which must not ask for another refresh.
    view->SelectByClick();
    // Lets queued work run before the check, so a late second refresh would be counted too.
    QCoreApplication::processEvents();
    EXPECT_EQ(frame.refreshed, std::vector<CKEMView*>{view});
}

TEST_F(MainFrameTest, FullScreenHidesAShownLocationNodePaneAndLeavingShowsItAgain)
{
    m_frame->show();
    ASSERT_NE(ShowLocationNodePane(*m_frame, QStringLiteral("nodes")), nullptr);
    // The pane is a child of the frame, so this finds the object the call above created, whose
    // state the rest of the test follows.
    auto* pane = m_frame->findChild<CLocationNodeDockablePane*>();
    ASSERT_NE(pane, nullptr);
    ASSERT_FALSE(pane->isHidden());
    m_frame->EnterFullScreen();
    EXPECT_TRUE(pane->isHidden());
    m_frame->ExitFullScreen();
    EXPECT_FALSE(pane->isHidden());

    // A pane closed before full screen stays closed after it.
    pane->hide();
    m_frame->EnterFullScreen();
    m_frame->ExitFullScreen();
    EXPECT_TRUE(pane->isHidden());

    // A location view that asks for the pane in full screen (its view-coordinates command)
    // gets it when full screen ends, not over the full-screen frame.
    CKEMView* view = m_frame->viewGroups()->GetActiveGroup()->TopSplitter()->ChildAt(0, 0);
    ASSERT_NE(view, nullptr);
    m_frame->EnterFullScreen();
    // The pane was closed before full screen, so restoring the earlier state would leave it
    // hidden. That it appears on leaving is due to this request alone.
    view->ShowLocationNodes(QStringLiteral("nodes"));
    EXPECT_TRUE(pane->isHidden());
    m_frame->ExitFullScreen();
    EXPECT_FALSE(pane->isHidden());
}

TEST_F(MainFrameTest, AlarmsGoToTheAlarmViewWhileOneExistsElseToTheAlarmBar)
{
    // The two numbers live on the worker's stack and are gone once it has been joined. The channel
    // counts below hold only if PostRecord takes the values over before it returns.
    const auto postFromWorker = [](int32_t hit, int32_t channel) {
        std::thread worker([=] {
            const int32_t alarm[2] = {hit, channel};
            g_ErrorEvent.PostRecord(kEventAlarm, kTextAlarm, reinterpret_cast<intptr_t>(alarm), __FILE__, hit);
        });
        worker.join();
    };
    auto view = std::make_unique<CKEMAlarmView>(ProgramSession());
    view->OnInitialUpdate();
    for (int32_t channel : {5, 5, 5, 12})
        postFromWorker(1, channel);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The timers are called by hand, the draining one first, so that the alarms have been taken in
    // before the view is told to show them.
    view->OnTimer(CKEMAlarmView::kDrainTimer);
    view->OnTimer(CKEMAlarmView::kShowTimer);
    EXPECT_EQ(view->Channels().at(5), 3u);
    EXPECT_EQ(view->Channels().at(12), 1u);
    EXPECT_TRUE(m_frame->alarmBar()->isHidden()) << "the frame stays quiet while an alarm view exists";

    // Without the view the same kind of alarms must bring up the bar. The bar was never shown
    // before, so the one second limit cannot hold it back.
    view.reset();
    for (int32_t channel : {5, 5, 5, 12})
        postFromWorker(4, channel);
    PumpUntil([&] { return !m_frame->alarmBar()->isHidden(); });
    EXPECT_FALSE(m_frame->alarmBar()->isHidden());
}
