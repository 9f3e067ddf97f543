/*
 * Runs the LAN driver against a simulated device over real loopback sockets and checks what
 * reaches the recording files, the event bus and the user questions. The fixture prepares a
 * temporary program folder and the global configuration, then creates the driver. A test connects
 * the command port first, which creates the card, then starts sampling and connects the data port,
 * whose first block the driver drops. Driver threads work in the background, so tests poll with
 * Eventually and use a UI sync before checking what was posted there.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/LAN/KEMDrive_Lan.h"
#include "HardDrive/LAN/Lan_DataTcp_Thread.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/UserQuestion.h"
#include "Platform/TickCount.h"
#include "landevice/LanDevice.h"
#include "support/FakeUiDispatcher.h"
#include "support/HeaderCounters.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"
#include "support/ThreadNice.h"

namespace {

using namespace std::chrono_literals;
using landevice::Bytes;
using landevice::HitEntry;

// Checks the predicate before the deadline, so it runs at least once and a condition that already
// holds returns at once. The timeout bounds the failing case; a passing test doesn't wait for it.
// The predicate runs on the calling thread while driver threads change what it reads, so it needs
// atomics or locked getters.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = 10s)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Atomic because driver threads read the clock through FakeTicks while a test moves it forward. It
// keeps its value from test to test, so code may rely on differences but not on the absolute
// value.
std::atomic<int64_t> g_Ticks{1000000};
int64_t FakeTicks()
{
    return g_Ticks.load();
}

// The bus events raised, with the thread they were raised on.
class EventLog {
public:
    struct Raised {
        int code;
        std::string text;
        std::thread::id thread;
    };
    // Hooking in the body means the mutex and the vector already exist when the first event
    // arrives. The destructor unhooks in its body for the same reason, before they are destroyed.
    EventLog() { g_ErrorEvent.Hook(this, &EventLog::OnEvent); }
    ~EventLog() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char* text, intptr_t, const char*, int)
    {
        std::lock_guard lock(m_lock);
        // The text is copied because the pointer belongs to the caller; a null text is stored as
        // an empty string.
        m_raised.push_back({code, text ? text : "", std::this_thread::get_id()});
    }
    // Returns copies, so a test can look through them while other threads go on raising events.
    std::vector<Raised> Of(int code)
    {
        std::lock_guard lock(m_lock);
        std::vector<Raised> out;
        for (const Raised& r : m_raised)
            if (r.code == code)
                out.push_back(r);
        return out;
    }

private:
    std::mutex m_lock;
    std::vector<Raised> m_raised;
};

// Answers the driver's questions from a script; an empty script answers Cancel. A gate
// holds the next answer back until the test opens it.
class Questions {
public:
    Questions()
    {
        // The handler runs on the thread that asks. It records the question before it waits at the
        // gate, so Count rises while the question is still open, and that is how a test knows the
        // driver is being held.
        SetUserQuestionHandler([this](const std::string& text, QuestionButtons) {
            std::unique_lock lock(m_lock);
            m_asked.push_back({text, std::this_thread::get_id()});
            m_changed.notify_all();
            // Waiting releases the lock, so the test can still call Answer, Count and Open. The
            // answer is picked after the gate opens, so one queued in the meantime is used.
            m_changed.wait(lock, [this] { return !m_gated; });
            if (m_answers.empty())
                return kAnswerCancel;
            const int answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    ~Questions()
    {
        // A handler still held at the gate would block its thread for good, so the gate opens
        // before the handler is removed.
        Open();
        SetUserQuestionHandler(nullptr);
    }
    void Answer(int answer)
    {
        std::lock_guard lock(m_lock);
        m_answers.push_back(answer);
    }
    // Takes effect for the next question and for later ones until Open is called; it does not
    // itself wait for a question.
    void Gate()
    {
        std::lock_guard lock(m_lock);
        m_gated = true;
    }
    void Open()
    {
        std::lock_guard lock(m_lock);
        m_gated = false;
        m_changed.notify_all();
    }
    size_t Count()
    {
        std::lock_guard lock(m_lock);
        return m_asked.size();
    }
    std::vector<std::pair<std::string, std::thread::id>> Asked()
    {
        std::lock_guard lock(m_lock);
        return m_asked;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<int> m_answers;
    std::vector<std::pair<std::string, std::thread::id>> m_asked;
    bool m_gated = false;
};

HitEntry Hit(uint32_t device, uint32_t channel, uint64_t arrival)
{
    HitEntry e;
    e.code = landevice::EntryCode(landevice::kHitKind, device, channel);
    e.arrival = arrival;
    e.end = arrival + 3000;
    e.peak = arrival + 40;
    e.amplitude = 2000;
    // Ties the counts to the arrival time (arrival 202 gives 202), so a recorded hit whose fields
    // were mixed up with another's is noticed.
    e.counts = uint16_t(arrival % 1000);
    e.riseCounts = 2;
    e.energySum = 1000000;
    e.aslSum = 40000;
    return e;
}

// Unlike a repeating pattern, every sample here differs from the others as long as the values stay
// within int16_t, so a caller must keep from + n - 1 at or below 32767.
std::vector<int16_t> Ramp(size_t n, int16_t from)
{
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t(from + int16_t(i));
    return s;
}

class LanDriveTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Named after the running test, so that tests don't share a folder. The steps below read
        // or create paths under it, so it comes first.
        program = std::make_unique<tarq_test::ProgramFolder>("tarq_lan_" + std::string(info->name()));
        home = program->Path();
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&layout);
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = "LanRun";
        g_SystemConfig.SaveFileMaxSize = 10;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        // Port 0 lets the system choose free ports, so a test doesn't collide with another
        // process. Tests ask the driver for the real numbers through CommandPort and DataPort.
        CKEMDrive_Lan::SetTestEndpoints(CKEMDrive_Lan::Endpoints{"127.0.0.1", 0, 0});
        drive = std::make_unique<CKEMDrive_Lan>();
        state = std::make_unique<tarq_test::DriveState>(*drive);
        g_DataFileManager.SetDriverState(state.get());
    }
    void TearDown() override
    {
        if (drive->State() == 1)
            drive->StopSample();
        // Lets work already posted to the UI thread finish while the driver still exists.
        ui.Sync();
        // The store must not ask a driver that is gone; a live driver's kind closes the
        // same without one.
        g_DataFileManager.SetDriverState(nullptr);
        // The state object was built on a reference to the driver, so it goes first, and the store
        // has let go of it in the line before.
        state.reset();
        drive.reset();
        g_DataFileManager.CloseAll(1);
        // The hooks and sources set here are global. They are cleared even when a test did not set
        // them, so that nothing of one test reaches the next.
        CKEMDrive_Lan::SetTestEndpoints(std::nullopt);
        CKEMDrive_Lan::SetSetupDialog(nullptr);
        platform::SetTickCounterSource(nullptr, 0);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        IniCache::Load("");
        program.reset();
    }

    // Opens the driver and connects a device's command connection; its card is slot 0.
    CHardWare_Lan* OpenWithDevice(landevice::LanDevice& device, const std::string& from = "127.0.0.1")
    {
        drive->Open(0);
        // A command port of 0 means the driver is not listening. Each failure returns null, which
        // callers assert on before they use the card.
        if (drive->CommandPort() == 0 || !device.ConnectCommand("127.0.0.1", drive->CommandPort(), from))
            return nullptr;
        if (!Eventually([&] { return drive->CardCount() >= 1; }))
            return nullptr;
        return dynamic_cast<CHardWare_Lan*>(drive->GetCard(0));
    }

    bool ConnectData(landevice::LanDevice& device, const std::string& from = "127.0.0.1")
    {
        // The count is read before connecting. A connection accepted in between would otherwise be
        // part of the old count and the wait would run to its timeout.
        const int before = drive->DataConnectionCount();
        // A successful connect only proves that the kernel finished the handshake; the driver may
        // accept later, hence the wait for its own count.
        return device.ConnectData("127.0.0.1", drive->DataPort(), from) &&
               Eventually([&] { return drive->DataConnectionCount() > before; });
    }

    // Sends the first block, which the driver drops, and waits until it was read.
    bool SendDroppedFirstBlock(landevice::LanDevice& device)
    {
        // Arrival 99999 is used for no hit that should be recorded, so a block that was not
        // dropped is easy to recognise in the results.
        return device.SendData(landevice::HitBlock({Hit(0, 0, 99999)})) &&
               Eventually([&] { return !drive->DataDiscardPending(); });
    }

    std::vector<std::filesystem::path> Files(const char* ext) const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(home / "Data"))
            if (e.path().extension() == ext)
                files.push_back(e.path());
        // Directory order is unspecified. Sorting by name gives the readers below a fixed order
        // when a recording spans several files.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::vector<HitRecord> RecordedHits() const
    {
        std::vector<HitRecord> hits;
        for (const auto& path : Files(".pra")) {
            const std::string bytes = tarq_test::ReadFile(path);
            // Records start at 0x20000, after the header area, and have a fixed size. A file
            // shorter than that gives no hits, and an incomplete record at the end is left out.
            for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
                HitRecord h;
                std::memcpy(&h, bytes.data() + at, sizeof h);
                hits.push_back(h);
            }
        }
        return hits;
    }
    std::vector<std::vector<uint8_t>> RecordedWaves() const
    {
        std::vector<std::vector<uint8_t>> waves;
        for (const auto& path : Files(".aed")) {
            const std::string bytes = tarq_test::ReadFile(path);
            size_t at = 0x20000;
            // Wave records vary in length, so the next offset follows from the sample count of the
            // current one. Clamping the offset to the file size keeps the pointer inside the
            // string and passes a length of 0 at the end, where the walk stops on a null result.
            while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                      bytes.size() - std::min(at, bytes.size()))) {
                const size_t size = WaveRecordSize(w->sampleCount);
                const auto* p = reinterpret_cast<const uint8_t*>(w);
                waves.emplace_back(p, p + size);
                at += size;
            }
        }
        return waves;
    }

    // Members are destroyed in reverse order, so the dispatcher outlives the driver that posts to
    // it, even if TearDown did not run to its end.
    tarq_test::FakeUiDispatcher ui;
    std::unique_ptr<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    std::unique_ptr<CKEMDrive_Lan> drive;
    std::unique_ptr<tarq_test::DriveState> state;
};

TEST_F(LanDriveTest, DeviceOnLoopbackIsRecordedWithEveryHitAndWaveform)
{
    EventLog events;
    Questions questions;
    landevice::LanDevice device;
    CHardWare_Lan* card = OpenWithDevice(device);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->CardNo, 0);
    EXPECT_EQ(card->Address(), "127.0.0.1");
    {
        // The driver's threads use the cards too, so settings are changed under the card lock.
        std::lock_guard lock(drive->CardLock());
        card->SetWaveLength(600);
        card->ChannelRecords()[1].Gain = 2;
        card->ChannelRecords()[2].IsStreaming = 1;
        card->ChannelRecords()[2].SampleFreq = 1000;
    }

    // The settings text every recording file starts with, built as the session does before a start.
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    // The start packet fails once; the user retries and the device takes it.
    device.FailNext(1);
    questions.Answer(kAnswerRetry);
    ASSERT_EQ(drive->StartSample(), 1);
    EXPECT_EQ(drive->State(), 1);
    ASSERT_TRUE(device.WaitForCommands(2, 10s));
    ASSERT_TRUE(Eventually([&] { return drive->PendingCount() == 0; }));
    auto commands = device.Commands();
    // The whole packet is compared, sequence number included.
    EXPECT_EQ(commands[0], commands[1]) << "the start packet is sent again unchanged";
    EXPECT_EQ(commands[0].size(), 18u);
    EXPECT_EQ(commands[0][15], 0xFF);
    ASSERT_EQ(questions.Count(), 1u);
    EXPECT_EQ(questions.Asked()[0].first, LoadResString(600));
    EXPECT_EQ(questions.Asked()[0].second, ui.ThreadId());

    // Settings, answered a byte per write.
    device.SplitAnswers(true);
    CKEMDrive_Lan::SetSetupDialog([](CKEMDrive_Lan&) { return true; });
    drive->ShowSetupDialog();
    ASSERT_TRUE(device.WaitForCommands(3, 10s));
    commands = device.Commands();
    EXPECT_EQ(landevice::CodeLow(commands[2]), 10);
    EXPECT_EQ(landevice::PacketText(commands[2]), g_SystemConfig.BuildCardDevicesXml(0));
    ASSERT_TRUE(Eventually([&] { return drive->PendingCount() == 0; }));

    ASSERT_TRUE(ConnectData(device));

    Bytes stream;
    auto add = [&](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    std::vector<HitEntry> eight;
    for (uint32_t i = 0; i < 8; ++i)
        eight.push_back(Hit(0, i % 4, 100 + i));
    add(landevice::HitBlock(eight));
    add(landevice::HitBlock({Hit(0, 3, 200), Hit(0, 2, 201), Hit(0, 1, 202)}));
    const std::vector<int16_t> waveSamples = Ramp(600, -300);
    add(landevice::WaveUnit(0, 1, 300, waveSamples));
    // Three blocks of 252 samples make 756, enough for one record of 600; two would give 504 and
    // leave it open. At 1 MHz they follow each other 2520 counts apart, so there is no gap to
    // fill.
    for (uint64_t i = 0; i < 3; ++i)
        add(landevice::StreamBlock(0, 2, 400 + 2520 * i, Ramp(252, int16_t(252 * i))));
    add(landevice::FiveBlockUnit());
    add(landevice::HitBlock({Hit(0, 0, 500)}));
    // The first receive carries a block the driver drops and the start of the next one,
    // which must stay in line. Later pieces also end inside blocks.
    Bytes first = landevice::HitBlock({Hit(0, 0, 99999)});
    first.insert(first.end(), stream.begin(), stream.begin() + 100);
    ASSERT_TRUE(device.SendData(first));
    ASSERT_TRUE(Eventually([&] { return !drive->DataDiscardPending(); }));
    // With blocks of 512 bytes, the cuts at 100 and 700 fall inside the first and second hit
    // blocks and the one at 2500 inside the wave unit. The driver has to carry the remainder from
    // one receive to the next.
    ASSERT_TRUE(device.SendDataPieces({Bytes(stream.begin() + 100, stream.begin() + 700),
                                       Bytes(stream.begin() + 700, stream.begin() + 2500),
                                       Bytes(stream.begin() + 2500, stream.end())}));
    // The twelve hits are 8 + 3 + 1; the two waves are the complete unit and the streamed record.
    // The dropped block adds to neither, nor does the five-block unit.
    ASSERT_TRUE(Eventually([&] { return drive->SavedHitCount() == 12 && drive->SavedWaveCount() == 2; }))
        << drive->SavedHitCount() << " hits, " << drive->SavedWaveCount() << " waves";
    // Before any stop the header on disk counts them: what is read back after a crash. The
    // store rewrites it every refresh interval; the deadline only bounds a machine under load.
    EXPECT_TRUE(Eventually(
        [&] {
            const tarq_test::HeaderCount header = tarq_test::HeaderTotals(Files(".pra"));
            return header.Hits == 12 && header.Waves == 2;
        },
        30s));

    drive->StopSample();
    EXPECT_EQ(drive->State(), 0);
    ASSERT_TRUE(device.WaitForCommands(4, 10s));
    commands = device.Commands();
    // Bytes 4 and 5 are copied from the packet itself, so they are left open while the other
    // sixteen bytes are fixed.
    EXPECT_EQ(commands[3], Bytes({'K', 'O', 'V', 'R', commands[3][4], commands[3][5], 1, 1, 8, 0, 0x57, 0, 0, 0, 0, 0, 0, 0}));

    const auto hits = RecordedHits();
    ASSERT_EQ(hits.size(), 12u);
    const uint64_t times[12] = {100, 101, 102, 103, 104, 105, 106, 107, 200, 201, 202, 500};
    const int32_t channels[12] = {1, 2, 3, 4, 1, 2, 3, 4, 4, 3, 2, 1};
    for (size_t i = 0; i < hits.size(); ++i) {
        // The sequence runs from 0 without a gap across the three hit blocks, which shows that the
        // dropped block used up no number.
        EXPECT_EQ(hits[i].sequence, i);
        EXPECT_EQ(hits[i].arrivalNs, 100 * times[i]) << i;
        EXPECT_EQ(hits[i].channel, channels[i]) << i;
        EXPECT_EQ(hits[i].counts, int32_t(times[i])) << i;
    }
    const auto waves = RecordedWaves();
    ASSERT_EQ(waves.size(), 2u);
    const auto& unit = *reinterpret_cast<const WaveRecord*>(waves[0].data());
    const auto& streamed = *reinterpret_cast<const WaveRecord*>(waves[1].data());
    EXPECT_EQ(unit.channel, 2u);
    EXPECT_EQ(unit.dataFormat, 4) << "gain 2 + 2";
    EXPECT_EQ(unit.timeNs, 30000u);
    // 600 samples of two bytes.
    EXPECT_EQ(std::memcmp(unit.Samples(), waveSamples.data(), 1200), 0);
    EXPECT_EQ(streamed.channel, 3u);
    EXPECT_EQ(streamed.dataFormat, 3);
    EXPECT_EQ(streamed.sampleCount, 600u);
    EXPECT_EQ(streamed.timeNs, 40000u);
    EXPECT_EQ(streamed.Samples()[599], 599);

    // Data notices reach the UI thread with the device's address.
    ui.Sync();
    const auto notices = events.Of(kEventDataReceived);
    ASSERT_FALSE(notices.empty());
    for (const auto& n : notices) {
        EXPECT_EQ(n.text, "127.0.0.1");
        EXPECT_EQ(n.thread, ui.ThreadId());
    }
    EXPECT_EQ(events.Of(kEventSampleStart).size(), 1u);
    EXPECT_EQ(events.Of(kEventSampleStop).size(), 1u);
}

TEST_F(LanDriveTest, ResetDeviceLeavesTheTablesAndCanReconnect)
{
    landevice::LanDevice device;
    CHardWare_Lan* card = OpenWithDevice(device);
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(drive->StartSample(), 1);
    ASSERT_TRUE(Eventually([&] { return drive->PendingCount() == 0; })) << "the start packet was answered";
    ASSERT_TRUE(ConnectData(device));
    ASSERT_TRUE(SendDroppedFirstBlock(device));

    // The data connection is reset first, while the command connection still stands, to show that
    // the two are removed independently.
    device.CloseData(true);
    EXPECT_TRUE(Eventually([&] { return drive->DataConnectionCount() == 0; })) << "a reset connection leaves the table";
    device.CloseCommand(true);
    EXPECT_TRUE(Eventually([&] { return card->CardState.load() == CHardWare_Lan::kStateClosed; }));

    ASSERT_TRUE(device.ConnectCommand("127.0.0.1", drive->CommandPort()));
    // The same card pointer is used after the reconnect: closing the command connection changes
    // the card's state but does not delete the card.
    ASSERT_TRUE(Eventually([&] { return card->CardState.load() == CHardWare_Lan::kStateConnected; }));
    EXPECT_EQ(drive->CardCount(), 1) << "the device keeps its card and card number";
    CKEMDrive_Lan::SetSetupDialog([](CKEMDrive_Lan&) { return true; });
    drive->ShowSetupDialog();
    ASSERT_TRUE(device.WaitForCommands(2, 10s)) << "commands reach the new connection";
    ASSERT_TRUE(Eventually([&] { return drive->PendingCount() == 0; }));

    ASSERT_TRUE(ConnectData(device));
    // No block is sacrificed this time. The drop was used up by the first connection of this
    // recording, so both hits of the first block after the reconnect must be saved.
    ASSERT_TRUE(device.SendData(landevice::HitBlock({Hit(0, 2, 10), Hit(0, 1, 11)})));
    EXPECT_TRUE(Eventually([&] { return drive->SavedHitCount() == 2; }));
}

TEST_F(LanDriveTest, FailedStartCancelledAndOverdueSettingsAskedOnceAtATime)
{
    // Set before the driver opens, so that its send times come from the same clock the test moves.
    // At 1000 ticks per second one tick is a millisecond, which fits kOverdueMs.
    platform::SetTickCounterSource(&FakeTicks, 1000);
    Questions questions;
    landevice::LanDevice device;
    ASSERT_NE(OpenWithDevice(device), nullptr);

    device.FailNext(1);
    ASSERT_EQ(drive->StartSample(), 1);
    // No answer was queued, so the script gives Cancel. The question count alone would be too
    // early a sign, as it rises before the answer is returned.
    ASSERT_TRUE(Eventually([&] { return questions.Count() == 1 && drive->PendingCount() == 0; }))
        << "Cancel removes the pending start packet";
    ui.Sync();
    EXPECT_EQ(device.Commands().size(), 1u) << "nothing is sent again";

    // The settings go unanswered.
    device.Mute(true);
    CKEMDrive_Lan::SetSetupDialog([](CKEMDrive_Lan&) { return true; });
    drive->ShowSetupDialog();
    ASSERT_TRUE(device.WaitForCommands(2, 10s));
    EXPECT_EQ(drive->PendingCount(), 1u);

    // The gate is closed before time moves on; otherwise the retry could be answered before the
    // test looked at the open question.
    questions.Gate();
    questions.Answer(kAnswerRetry);
    g_Ticks += CKEMDrive_Lan::kOverdueMs + 1;
    ASSERT_TRUE(Eventually([&] { return questions.Count() == 2; }));
    EXPECT_EQ(questions.Asked()[1].first, LoadResString(602));
    EXPECT_EQ(questions.Asked()[1].second, ui.ThreadId());
    // While the question is open, the monitor keeps finding the packet overdue.
    g_Ticks += CKEMDrive_Lan::kOverdueMs + 1;
    // Gives the monitor real time to look at the moved clock. A second question for the same
    // packet would be posted in this span and show up in the count after the sync below.
    std::this_thread::sleep_for(100ms);
    questions.Open();
    ASSERT_TRUE(device.WaitForCommands(3, 10s));
    EXPECT_EQ(device.Commands()[2], device.Commands()[1]) << "Retry resends the settings";
    ui.Sync();
    EXPECT_EQ(questions.Count(), 2u) << "one question per overdue packet at a time";

    // The script is empty again, so this third question is answered with Cancel, which takes the
    // resent packet off the pending list.
    g_Ticks += CKEMDrive_Lan::kOverdueMs + 1;
    ASSERT_TRUE(Eventually([&] { return questions.Count() == 3 && drive->PendingCount() == 0; }));
}

TEST_F(LanDriveTest, StartIsAnnouncedOnlyOnceTheRecordingExists)
{
    EventLog events;
    std::vector<std::string> shown;
    SetUserMessageHandler([&](const std::string& text) { shown.push_back(text); });
    std::filesystem::create_directories(home / "blocked");
    std::ofstream(home / "blocked" / "file") << "x";
    // A path element that is a plain file makes creating the folder fail with "Not a directory",
    // also for a user whom missing permissions would not stop.
    g_SystemConfig.DataFilePath = (home / "blocked" / "file" / "Data").string() + "/";
    EXPECT_EQ(drive->StartSample(), 0);
    // Removed before the first ASSERT, which may leave the test early: the handler refers to the
    // local vector and must not outlive it.
    SetUserMessageHandler(nullptr);
    EXPECT_EQ(drive->State(), 0);
    EXPECT_TRUE(events.Of(kEventSampleStart).empty());
    ASSERT_FALSE(shown.empty());
    // The data folder would lie below a plain file: the message says so.
    EXPECT_EQ(shown.back(), LoadResString(CKEMDrive_Lan::kStrCreateFilesFailed) + "\n(Not a directory)");
}

TEST_F(LanDriveTest, CommandLengthNoPacketCanHaveClosesTheConnection)
{
    landevice::LanDevice device;
    CHardWare_Lan* card = OpenWithDevice(device);
    ASSERT_NE(card, nullptr);
    Bytes bad = landevice::CommandPacket(1, 0, {});
    // A length that cannot be right leaves no way to find where the next packet starts, so the
    // connection is closed instead of waiting for more bytes.
    bad[8] = 2; // shorter than the code it must carry
    ASSERT_TRUE(device.SendCommandBytes(bad));
    EXPECT_TRUE(Eventually([&] { return card->CardState.load() == CHardWare_Lan::kStateClosed; }));
}

TEST_F(LanDriveTest, AnAnswerOfUpTo2072BytesIsTakenAndKeepsTheConnection)
{
    landevice::LanDevice device;
    CHardWare_Lan* card = OpenWithDevice(device);
    ASSERT_NE(card, nullptr);
    device.Mute(true);
    CKEMDrive_Lan::SetSetupDialog([](CKEMDrive_Lan&) { return true; });
    drive->ShowSetupDialog();
    ASSERT_TRUE(device.WaitForCommands(1, 10s));
    ASSERT_EQ(drive->PendingCount(), 1u);
    // The device's success answer to the settings, at the largest size an answer may have.
    const uint16_t sequence = landevice::Sequence(device.Commands().back());
    // 14 bytes come before the text, so 2058 bytes of text make exactly 2072. The sequence number
    // is taken from the packet the device received, because the answer must match the pending one.
    ASSERT_TRUE(device.SendCommandBytes(landevice::CommandPacket(sequence, 10, Bytes(2072 - 14, 'z'))));
    EXPECT_TRUE(Eventually([&] { return drive->PendingCount() == 0; }));
    EXPECT_NE(card->CardState.load(), CHardWare_Lan::kStateClosed);
}

TEST_F(LanDriveTest, ItsThreadsRunOneNiceStepAboveTheirStarter)
{
    if (!tarq_test::MayRaisePriority())
        GTEST_SKIP() << "this process may not raise a priority";
    landevice::LanDevice device;
    ASSERT_NE(OpenWithDevice(device), nullptr);
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    ASSERT_EQ(drive->StartSample(), 1);
    // The monitor, the data listener and the two save threads, all started from here; each
    // takes its priority on once it runs.
    const int aboveNormal = tarq_test::OwnNice() - 1;
    EXPECT_TRUE(Eventually([&] { return tarq_test::ThreadsAtNice(aboveNormal).size() == 4u; }));
    EXPECT_EQ(tarq_test::ThreadsAtNice(aboveNormal).size(), 4u);
}

} // namespace

namespace {

TEST_F(LanDriveTest, DataFromAnAddressWithoutACardIsDroppedUnannounced)
{
    EventLog events;
    landevice::LanDevice known, stranger;
    ASSERT_NE(OpenWithDevice(known), nullptr);
    ASSERT_EQ(drive->StartSample(), 1);
    ASSERT_TRUE(ConnectData(stranger, "127.0.0.2"));
    auto& bytes = drive->TransportCounter(CKEMDrive_Lan::kCounterBytes);
    // Read before sending, so the wait below ends once these 512 bytes are counted. They count as
    // received although their content is dropped.
    const uint32_t before = bytes.load();
    ASSERT_TRUE(stranger.SendData(landevice::HitBlock({Hit(0, 1, 20)})));
    ASSERT_TRUE(Eventually([&] { return bytes.load() >= before + 512; }));
    EXPECT_TRUE(drive->DataDiscardPending()) << "the stranger's bytes are not the first the driver drops";
    ASSERT_TRUE(ConnectData(known));
    ASSERT_TRUE(SendDroppedFirstBlock(known));
    ASSERT_TRUE(known.SendData(landevice::HitBlock({Hit(0, 2, 30)})));
    ASSERT_TRUE(Eventually([&] { return drive->SavedHitCount() >= 1; }));
    // The stranger's receive came first on the data thread: had it been announced, its
    // notice would reach the UI thread before the known device's.
    ASSERT_TRUE(Eventually([&] { return !events.Of(kEventDataReceived).empty(); }));
    for (const auto& n : events.Of(kEventDataReceived))
        EXPECT_EQ(n.text, "127.0.0.1");
    drive->StopSample();
    const auto hits = RecordedHits();
    // The save count above was checked as at least 1. Reading the files after the stop shows that
    // neither the stranger's hit nor the known device's first block was recorded.
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].channel, 3);
    EXPECT_EQ(drive->CardCount(), 1);
}

// Plain connections to the data port, each closed when it goes.
class RawConnection {
public:
    explicit RawConnection(uint16_t port) : m_Socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        m_Connected = ::connect(m_Socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() { ::close(m_Socket); }
    // The destructor closes the socket, so a copy would close the same descriptor twice.
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool Connected() const { return m_Connected; }
    // True when the driver closes the connection within the time.
    bool ClosedByPeer(std::chrono::seconds within)
    {
        timeval limit{static_cast<time_t>(within.count()), 0};
        ::setsockopt(m_Socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        uint8_t byte;
        // recv returns 0 when the peer has closed in the normal way. A timeout or a reset gives -1
        // and a received byte gives 1, and both count as not closed. Without the receive timeout a
        // connection left open would block the test.
        return ::recv(m_Socket, &byte, 1, 0) == 0;
    }

private:
    int m_Socket;
    bool m_Connected = false;
};

TEST_F(LanDriveTest, DataPortTakesSixtyThreeDevicesBesideItsListener)
{
    landevice::LanDevice device;
    ASSERT_NE(OpenWithDevice(device), nullptr);
    ASSERT_EQ(drive->StartSample(), 1);
    std::vector<std::unique_ptr<RawConnection>> connections;
    // The listener takes one entry of the table, so kMaxEntries - 1 connections fill it. The
    // vector keeps them open; closing one would free an entry and let the extra connection in.
    for (int i = 0; i < CLan_DataTcp_Thread::kMaxEntries - 1; ++i) {
        connections.push_back(std::make_unique<RawConnection>(drive->DataPort()));
        ASSERT_TRUE(connections.back()->Connected()) << i;
    }
    ASSERT_TRUE(Eventually([&] { return drive->DataConnectionCount() == CLan_DataTcp_Thread::kMaxEntries - 1; }));

    RawConnection extra(drive->DataPort());
    // The kernel completes the handshake before the driver decides, so even the refused connection
    // reports success. The refusal shows as the close that follows.
    ASSERT_TRUE(extra.Connected());
    EXPECT_TRUE(extra.ClosedByPeer(std::chrono::seconds(5))) << "the 64th entry would be one too many";
    EXPECT_EQ(drive->DataConnectionCount(), CLan_DataTcp_Thread::kMaxEntries - 1);
}

TEST_F(LanDriveTest, StopWhileIdleAnnouncesTheEnd)
{
    EventLog events;
    drive->StopSample();
    // Checked without a UI sync, so the event has to be raised before StopSample returns. No
    // recording was started and the driver was not even opened, yet listeners still get exactly
    // one stop.
    EXPECT_EQ(events.Of(kEventSampleStop).size(), 1u);
    EXPECT_EQ(drive->State(), 0);
}

} // namespace
