/*
 * Runs the driver against simulated devices on loopback addresses, from connection to the files on
 * disk. A device's first frame identifies its card, Activate() runs the refresh script over the
 * command port, further scripts download settings and start sampling, and the saved hits and
 * waveforms are read back from the .pra and .aed files. Work goes on in other threads, so tests
 * wait with Eventually() for counters or bus events. Script timeouts follow g_Clock, which stands
 * still until a test moves it. The configuration, endpoints and clock source are global, so the
 * fixture sets them before making a drive and clears them after releasing it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/WLAN/KEMDrive_WLan.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Platform/TickCount.h"
#include "Thread/ThreadManager.h"
#include "support/FakeUiDispatcher.h"
#include "support/HeaderCounters.h"
#include "support/HeaderRowFormats.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"
#include "wlandevice/WLanDevice.h"

namespace {

using namespace std::chrono_literals;
using wlandevice::Bytes;
using wlandevice::ReplyFault;

// Polls every 2 ms against the real steady clock, so it still times out while the scripts' clock
// stands still. The timeout bounds a failing run; a passing one returns as soon as the condition
// holds.
template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds timeout = 10s)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Replies are handled on queue 0: the task queues run for the whole suite.
class TaskQueues : public testing::Environment {
public:
    void SetUp() override { CThreadManager::Instance().Start(); }
    void TearDown() override { CThreadManager::Instance().Stop(); }
};
// The variable exists for its initialiser, which registers the environment before main() runs the
// tests. GoogleTest owns the object from then on and deletes it.
[[maybe_unused]] testing::Environment* const g_TaskQueues = testing::AddGlobalTestEnvironment(new TaskQueues);

// Atomic because the driver reads it from its own threads while a test adds to it. It is never set
// back between tests, so time only moves forward; adding 600 makes a waiting script step overdue.
std::atomic<int64_t> g_Clock{5000000};
int64_t FakeClock()
{
    return g_Clock.load();
}

// The bus events, with the thread they were raised on.
class BusLog {
public:
    // Hooked for the life of the object. The destructor must unhook it, or the bus would go on
    // calling a log that no longer exists.
    explicit BusLog(tarq_test::FakeUiDispatcher& ui) : m_Ui(ui) { g_ErrorEvent.Hook(this, &BusLog::OnEvent); }
    ~BusLog() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char* text, intptr_t, const char*, int)
    {
        std::lock_guard guard(m_Lock);
        // The thread is judged here, inside the callback, because it cannot be told afterwards.
        // The text is copied, so the entry does not depend on the caller's buffer.
        m_Events.push_back({code, text != nullptr ? text : "", m_Ui.IsUiThread()});
    }
    struct Entry {
        int code;
        std::string text;
        bool onUiThread;
    };
    // Hands out a copy, so a test can walk the events without the lock while others are still
    // being raised.
    std::vector<Entry> Events()
    {
        std::lock_guard guard(m_Lock);
        return m_Events;
    }
    // Code and text must both match. Tests wait for a count of exactly 1, so an event raised twice
    // fails them as well as one that never comes.
    int Count(int code, const std::string& text)
    {
        int n = 0;
        for (const Entry& e : Events())
            n += e.code == code && e.text == text;
        return n;
    }

private:
    tarq_test::FakeUiDispatcher& m_Ui;
    std::mutex m_Lock;
    std::vector<Entry> m_Events;
};

class WLanDriveTest : public testing::Test {
protected:
    // The order matters: the global configuration and the clock come first, then the device, whose
    // command port goes into the endpoints, and the drive last, once the endpoints are in place.
    void SetUp() override
    {
        program.emplace("tarq_wlan");
        home = program->Path();
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&layout);
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = "WLanRun";
        g_SystemConfig.SaveFileMaxSize = 1;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        // The scripts resend only when a test moves the clock on.
        platform::SetTickCounterSource(&FakeClock, 1000);

        ASSERT_TRUE(device.Start("127.0.0.51", 0));
        endpoints.bindAddress = "127.0.0.1";
        // Port 0 lets the system pick a free one, so parallel runs do not collide. The real
        // numbers are asked for later, through CommandPort() and DataPort().
        endpoints.commandPort = 0;
        endpoints.dataPort = 0;
        endpoints.deviceCommandPort = device.CommandPort();
        CKEMDrive_WLan::SetTestEndpoints(&endpoints);
        NewDrive();
    }
    // The drive goes first, while the device, endpoints and clock it works with still exist. The
    // files are closed before program.reset() gives up the folder they lie in.
    void TearDown() override
    {
        ReleaseDrive();
        device.Stop();
        CKEMDrive_WLan::SetTestEndpoints(nullptr);
        platform::SetTickCounterSource(nullptr, 0);
        SetUserMessageHandler(nullptr);
        g_DataFileManager.CloseAll(1);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        IniCache::Load("");
        program.reset();
    }

    void NewDrive()
    {
        ReleaseDrive();
        drive = std::make_unique<CKEMDrive_WLan>();
        state = std::make_unique<tarq_test::DriveState>(*drive);
        g_DataFileManager.SetDriverState(state.get());
    }
    // Also works when there is no drive, as on the first NewDrive(). The file manager loses its
    // pointer before the objects behind it are destroyed.
    void ReleaseDrive()
    {
        // Stopping an idle drive raises events too, as StopWhileIdle shows, so the state is asked
        // first to keep them out of the log.
        if (drive && drive->State() == 1)
            drive->StopSample();
        g_DataFileManager.SetDriverState(nullptr);
        drive.reset();
        state.reset();
    }

    // Opens the driver, connects the device's data link and sends a frame without
    // sections: the card of slot 0 exists and is identified.
    CHardWare_WLan* OpenAndIdentify()
    {
        // EXPECT is used here and in Connect() because ASSERT can only return from a void
        // function. Callers check the returned pointer themselves.
        EXPECT_EQ(drive->Open(0), 0);
        EXPECT_EQ(drive->IsListening(), 1);
        // The data port is known only after Open(), which binds it.
        EXPECT_TRUE(device.ConnectData("127.0.0.1", drive->DataPort()));
        EXPECT_TRUE(device.SendData(wlandevice::MakeFrame(1, {})));
        EXPECT_TRUE(Eventually([&] {
            // The card may not exist yet while this polls; dynamic_cast of a null pointer gives
            // null, which the next line treats as not ready.
            auto* c = dynamic_cast<CHardWare_WLan*>(drive->GetCard(0));
            return c != nullptr && c->CardState.load() == CHardWare_WLan::kStateIdentified;
        }));
        return dynamic_cast<CHardWare_WLan*>(drive->GetCard(0));
    }

    // Opens the driver with the fixture's device (127.0.0.51, device 1, card 0) and second
    // (127.0.0.52, device 2, card 1) identified and brought to the connected state.
    bool ConnectBoth(wlandevice::SimWLanDevice& second)
    {
        // Both devices listen on the same command port at different loopback addresses, because
        // the endpoints hold a single device port. Failure is returned rather than asserted, so
        // the caller must wrap the call in ASSERT_TRUE.
        if (!second.Start("127.0.0.52", device.CommandPort()) || drive->Open(0) != 0 ||
            !device.ConnectData("127.0.0.1", drive->DataPort()) || !second.ConnectData("127.0.0.1", drive->DataPort()) ||
            !device.SendData(wlandevice::MakeFrame(1, {})) || !second.SendData(wlandevice::MakeFrame(2, {})))
            return false;
        const bool identified = Eventually([&] {
            for (int slot : {0, 1}) {
                CKEM_HardWare* c = drive->GetCard(slot);
                if (c == nullptr || c->CardState.load() != CHardWare_WLan::kStateIdentified)
                    return false;
            }
            return true;
        });
        if (!identified)
            return false;
        // One call starts a script for each of the two cards. Both must be identified by now,
        // which is why the wait above covers both slots.
        drive->Activate(nullptr, 0, 1);
        return Eventually([&] {
            return events.Count(kEventDeviceConfigOk, "设备0连接成功。") == 1 &&
                   events.Count(kEventDeviceConfigOk, "设备1连接成功。") == 1;
        });
    }

    // ... and brought to the connected state by the refresh script.
    CHardWare_WLan* Connect()
    {
        CHardWare_WLan* card = OpenAndIdentify();
        if (card == nullptr)
            return nullptr;
        drive->Activate(nullptr, 0, 1);
        EXPECT_TRUE(Eventually([&] { return events.Count(kEventDeviceConfigOk, "设备0连接成功。") == 1; }))
            << device.ReceivedCount() << " sent, replies " << drive->RepliesReceived() << " refused " << drive->RepliesRefused()
            << " script " << drive->HasScript(0) << " tick " << GetTickCountMs();
        EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateReady);
        return card;
    }

    std::vector<std::filesystem::path> Files(const char* ext) const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(home / "Data"))
            if (e.path().extension() == ext)
                files.push_back(e.path());
        // Directory order is unspecified; sorting by name gives a recording split over several
        // files the same order on each run.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::vector<HitRecord> RecordedHits() const
    {
        std::vector<HitRecord> hits;
        for (const auto& path : Files(".pra")) {
            const std::string bytes = tarq_test::ReadFile(path);
            // Hits are fixed-size records behind a 0x20000-byte header. The bound leaves out a
            // partial record at the end, and memcpy avoids reading a HitRecord from an unaligned
            // place in the string.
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
            while (at < bytes.size()) {
                // Waveforms differ in size, so each position follows from the sample count of the
                // record before. Reading stops at the first place that holds no valid record, so a
                // damaged file shows up as too few waveforms.
                const WaveRecord* w = WaveRecordAt(bytes.data() + at, bytes.size() - at);
                if (w == nullptr)
                    break;
                const size_t size = WaveRecordSize(w->sampleCount);
                const auto* p = reinterpret_cast<const uint8_t*>(w);
                waves.emplace_back(p, p + size);
                at += size;
            }
        }
        return waves;
    }

    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    tarq_test::FakeUiDispatcher ui;
    // Keeps a reference to ui, so it must stay declared after it: members are built in order of
    // declaration and destroyed in reverse.
    BusLog events{ui};
    wlandevice::SimWLanDevice device;
    CKEMDrive_WLan::Endpoints endpoints;
    std::unique_ptr<CKEMDrive_WLan> drive;
    std::unique_ptr<tarq_test::DriveState> state;
};

TEST_F(WLanDriveTest, StreamingDeviceIsIdentifiedAndConnected)
{
    // Register 127 is given a value before connecting, to be found again in property 2 of slot 0
    // once the script has read it.
    device.SetRegister(127, 7);
    CHardWare_WLan* card = Connect();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(events.Count(kEventListenerState, kTextListening), 1);

    const auto received = device.Received();
    // The refresh script as type and register, one step at a time. Sequence numbers start at 0 and
    // rise by one per command, and five commands bring five replies.
    const std::vector<std::pair<int, int>> expected = {{11, 0}, {13, 112}, {13, 113}, {13, 127}, {13, 119}};
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(std::make_pair(int(received[i].type), int(received[i].reg)), expected[i]);
        EXPECT_EQ(received[i].sequence, i);
        EXPECT_EQ(received[i].cardNo, 0);
        EXPECT_EQ(received[i].addressWord, 0x7F000000u);
    }
    DriveProperty word;
    ASSERT_EQ(drive->GetProperty(2, 0, &word), 1);
    EXPECT_EQ(std::get<int64_t>(word), 7);
    EXPECT_EQ(drive->RepliesReceived(), 5u);

    // Data arrival is told on the UI thread, never on the data thread.
    EXPECT_TRUE(Eventually([&] { return events.Count(kEventDataReceived, "127.0.0.51") >= 1; }));
    for (const auto& e : events.Events()) {
        if (e.code == kEventDataReceived || e.code == kEventDeviceConfigOk) {
            EXPECT_TRUE(e.onUiThread) << e.code;
        }
    }
}

TEST_F(WLanDriveTest, DeviceOfTheWrongIdentityFailsToConnect)
{
    // One less than the value a right device holds in this register. It is read by the third
    // command, so the script must fail there and send neither of its last two.
    device.SetRegister(113, 17248388);
    ASSERT_NE(OpenAndIdentify(), nullptr);
    drive->Activate(nullptr, 0, 1);
    ASSERT_TRUE(Eventually([&] { return events.Count(kEventDeviceConfigFailed, "设备0连接失败。") == 1; }));
    EXPECT_EQ(drive->GetCard(0)->CardState.load(), CHardWare_WLan::kStateFailed);
    EXPECT_EQ(device.ReceivedCount(), 3u);
    EXPECT_EQ(events.Count(kEventDeviceConfigOk, "设备0连接成功。"), 0);
}

TEST_F(WLanDriveTest, SettingsDownloadWritesTheChannelSettings)
{
    CHardWare_WLan* card = Connect();
    ASSERT_NE(card, nullptr);
    CardChannelRecord& c = card->ChannelRecords()[0];
    c.ParamThreashold = 40;
    c.IncrementDB = 40;
    c.SampleFreq = 10000;
    c.SampleLength = 1000;
    c.FilterHigh = 1;
    c.FilterLow = 2;
    c.Gain = 1;
    c.BuiltInPreamp = 1;
    c.ParamPDT = 300;
    c.ParamInterval = 800;
    c.ParamLockOut = 1000;
    // The device counts commands from its start, so the refresh script's are set aside here and in
    // the tests below.
    const size_t before = device.ReceivedCount();
    EXPECT_EQ(drive->DownloadSettings(), 0);
    ASSERT_TRUE(Eventually([&] { return events.Count(kEventDeviceConfigOk, "设备0参数设置成功。") == 1; }));

    // The times are turned from µs into counts of 10 ns: PDT 300 becomes 30000, the interval 800
    // becomes 80000 and the lockout 1000 becomes 100000. The writes must come in exactly this
    // order and nothing else may be sent.
    const std::vector<std::pair<int, uint32_t>> writes = {
        {258, 0},          {260, 0},          {304, 0},       {1040, 1},      {288, 1},
        {272, 0x402244},   {784, 3},          {1056, 10},     {1088, 0x210000}, {1090, 30000},
        {1092, 80000},     {1094, 100000},    {1120, 0},      {1104, 2},      {321, 500000}};
    const auto received = device.Received();
    ASSERT_EQ(received.size(), before + writes.size());
    for (size_t i = 0; i < writes.size(); ++i) {
        const auto& r = received[before + i];
        EXPECT_EQ(r.type, 10);
        EXPECT_EQ(std::make_pair(int(r.reg), r.value), writes[i]) << i;
    }
    // The download also resizes the card's waveform FIFO, so its items hold 1000 samples from here
    // on.
    EXPECT_EQ(card->WaveFIFO.ItemSize(), WaveRecordSize(1000));
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateReady);

    // The test pulse: the low 24 bits of the value, then the trigger.
    EXPECT_EQ(drive->TestPulse(0, 0x7F123456), 1);
    ASSERT_TRUE(Eventually([&] { return device.ReceivedCount() == before + writes.size() + 2; }));
    const auto pulse = device.Received();
    // 0x7F123456 loses its top byte, and the remaining 0x123456 goes out shifted up by four bits
    // as 0x1234560.
    EXPECT_EQ(std::make_pair(int(pulse[pulse.size() - 2].reg), pulse[pulse.size() - 2].value),
              std::make_pair(278, 0x1234560u));
    EXPECT_EQ(std::make_pair(int(pulse.back().reg), pulse.back().value), std::make_pair(790, 3u));
}

TEST_F(WLanDriveTest, RefusedSettingFailsTheDeviceAndTellsTheUser)
{
    std::mutex lock;
    std::vector<std::string> shown;
    // The handler and the test thread share the list, so both sides take the lock, including the
    // polling predicate below.
    SetUserMessageHandler([&](const std::string& text) {
        std::lock_guard guard(lock);
        shown.push_back(text);
    });
    // The write to 1088 is the ninth of the download, so eight settings are accepted before the
    // script meets the refusal.
    device.SetReadOnly(1088);
    CHardWare_WLan* card = Connect();
    ASSERT_NE(card, nullptr);
    const size_t before = device.ReceivedCount();
    const auto repliesBefore = drive->RepliesReceived();
    drive->DownloadSettings();
    ASSERT_TRUE(Eventually([&] { return events.Count(kEventDeviceConfigFailed, "设备0参数设置失败。") == 1; }));
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateFailed);
    EXPECT_EQ(device.ReceivedCount(), before + 9) << "stops at the threshold register";
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard guard(lock);
        return shown == std::vector<std::string>{"配置设备失败。"};
    }));
    // A failed device is neither configured nor started again.
    EXPECT_EQ(drive->DownloadSettings(), 0);
    EXPECT_FALSE(drive->HasScript(0));
    // The poll that drops the failed script finds its step overdue and sends it once more;
    // the answer finds no script.
    g_Clock += 600;
    ASSERT_TRUE(Eventually([&] { return device.ReceivedCount() == before + 10; }));
    const auto received = device.Received();
    EXPECT_EQ(received.back().type, 10);
    EXPECT_EQ(received.back().reg, 1088);
    // Nine replies came from the download itself and one from the repeated command; each counts as
    // received, even though the last finds no script.
    ASSERT_TRUE(Eventually([&] { return drive->RepliesReceived() == repliesBefore + 10; }));
    { std::lock_guard handled(drive->CardLock()); }
    // Taking the card lock just above lets a reply in progress finish, and Sync() then runs what
    // was queued for the UI thread. Without both, the count below could be taken too early to
    // notice a second failure event.
    ui.Sync();
    EXPECT_EQ(events.Count(kEventDeviceConfigFailed, "设备0参数设置失败。"), 1);
}

// One device's stream: per frame two hits and three waveforms of 498 samples. Device d's
// hit k of frame f arrives at base + f ms + k / 2 ms + d / 4 ms, so the two devices
// interleave. (Times in 10 ns counts.)
Bytes DeviceStream(uint32_t deviceNumber, int frames, uint64_t base)
{
    // 25000 counts of 10 ns are a quarter of a millisecond, half the gap between a device's two
    // hits per half millisecond slot, so no two hits share an arrival.
    const uint64_t offset = base + uint64_t(deviceNumber - 1) * 25000;
    Bytes stream;
    for (int f = 0; f < frames; ++f) {
        std::vector<wlandevice::HitEntry> hits(2);
        for (int k = 0; k < 2; ++k) {
            hits[size_t(k)].arrival = uint64_t(f) * 100000 + uint64_t(k) * 50000 + offset;
            hits[size_t(k)].duration = 20000;
            // Rises by one from hit to hit, from 1 to 200 over a hundred frames, so a lost or
            // repeated hit shows up in the recording.
            hits[size_t(k)].counts = uint16_t(2 * f + k + 1);
            hits[size_t(k)].riseBase = 10;
            hits[size_t(k)].energySum = 1000;
            hits[size_t(k)].peak = 2000;
        }
        std::vector<int16_t> samples(498, 0);
        samples[0] = 1000;
        samples[1] = 5000;
        // Carries the frame number, by which a recorded waveform can be traced to the frame that
        // brought it.
        samples[2] = int16_t(f);
        const uint64_t at = uint64_t(f) * 100000 + offset;
        const Bytes frame = wlandevice::MakeFrame(
            deviceNumber, {wlandevice::HitSection(hits), wlandevice::WaveSection(1, at, samples),
                           wlandevice::WaveSection(1, at + 1000, samples), wlandevice::WaveSection(1, at + 2000, samples)});
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

TEST_F(WLanDriveTest, StartHundredFramesStopGiveTheRecording)
{
    // Two devices: 127.0.0.51 is device 1 (card 0, channel 1), 127.0.0.52 device 2.
    wlandevice::SimWLanDevice second;
    ASSERT_TRUE(ConnectBoth(second));
    for (int slot : {0, 1}) {
        auto* card = dynamic_cast<CHardWare_WLan*>(drive->GetCard(slot));
        ASSERT_NE(card, nullptr);
        // Both the card's length and the channel's must match the 498 samples the stream puts into
        // each section.
        card->WaveLength = 498;
        card->ChannelRecords()[0].SampleLength = 498;
    }

    // The settings text every recording file starts with, built as the session does before a start.
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    ASSERT_EQ(drive->StartSample(), 1);
    ASSERT_TRUE(Eventually([&] {
        return events.Count(kEventDeviceConfigOk, "设备0启动采样成功。") == 1 &&
               events.Count(kEventDeviceConfigOk, "设备1启动采样成功。") == 1;
    }));
    EXPECT_EQ(device.Register(800), 5u) << "register 32 answered 0";
    EXPECT_EQ(device.Register(1024), 7u) << "stream, waveforms and hits";

    // Both streams lie two seconds ahead of the clock: the merge holds the first device's
    // hits until the second's are in, however slowly they come.
    constexpr int kFrames = 100;
    // The stream's times count 10 ns, so the millisecond base is multiplied by 100000 below; the
    // recording's are in ns, hence 1000000 in the checks.
    const uint64_t baseMs = uint64_t(drive->ElapsedMs()) + 2000;
    ASSERT_TRUE(device.SendData(DeviceStream(1, kFrames, baseMs * 100000)));
    ASSERT_TRUE(second.SendData(DeviceStream(2, kFrames, baseMs * 100000)));
    // A frame cut short by the device is never parsed.
    ASSERT_TRUE(device.SendTruncated(wlandevice::MakeFrame(1, {wlandevice::HitSection({{}}), {}, {}, {}}), 3000));
    // Two devices with 100 frames each, of two hits and three waveforms, make 400 and 600. The cut
    // frame adds to neither of these nor to the frame count.
    ASSERT_TRUE(Eventually([&] { return drive->SavedHitCount() == 400u && drive->SavedWaveCount() == 600u; }))
        << drive->SavedHitCount() << " " << drive->SavedWaveCount();
    EXPECT_EQ(drive->FramesReceived(), uint32_t(2 * kFrames));
    // Before any stop the headers on disk count them: what is read back after a crash. The
    // store rewrites them every refresh interval; the deadline only bounds a machine under load.
    EXPECT_TRUE(Eventually(
        [&] {
            const tarq_test::HeaderCount headers = tarq_test::HeaderTotals(Files(".pra"));
            return headers.Hits == 400u && headers.Waves == 600u;
        },
        30s));
    drive->StopSample();
    EXPECT_EQ(drive->State(), 0);
    // Of the 7 written at the start, 4 remains: the stop clears the two lower bits and leaves the
    // third set.
    EXPECT_TRUE(Eventually([&] { return device.Register(1024) == 4u && second.Register(1024) == 4u; }));

    const auto hits = RecordedHits();
    ASSERT_EQ(hits.size(), 400u);
    // The merged order has a hit each 250 µs, with the devices taking turns. Hit 15 is device 2,
    // frame 3, second hit: 3 + 0.5 + 0.25 = 3.75 ms after the base, which is 15 * 0.25, on channel
    // 15 % 2 + 1 = 2 with counts 15 / 2 + 1 = 8.
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].sequence, i);
        EXPECT_EQ(hits[i].arrivalNs, baseMs * 1000000 + i * 250000) << i;
        EXPECT_EQ(hits[i].channel, int32_t(i % 2 + 1)) << i;
        EXPECT_EQ(hits[i].counts, int32_t(i / 2 + 1)) << i;
        EXPECT_GE(hits[i].endNs, hits[i].arrivalNs);
    }
    const auto waves = RecordedWaves();
    ASSERT_EQ(waves.size(), 600u);
    // Indexed by channel number, so element 0 stays unused.
    int perChannel[3] = {0, 0, 0};
    for (size_t k = 0; k < waves.size(); ++k) {
        const auto& w = *reinterpret_cast<const WaveRecord*>(waves[k].data());
        EXPECT_EQ(w.index, k);
        ASSERT_TRUE(w.channel == 1 || w.channel == 2) << w.channel;
        // Waveforms are checked in order within each channel, not between the channels. Number 7
        // of a channel comes from frame 7 / 3 = 2 and is its second waveform (7 % 3 = 1), so it
        // lies 2 ms + 10 µs after the channel's start.
        const uint32_t n = uint32_t(perChannel[w.channel]++);
        EXPECT_EQ(w.sampleCount, 498u);
        EXPECT_EQ(w.timeNs, baseMs * 1000000 + (n / 3) * 1000000 + (n % 3) * 10000 + (w.channel - 1) * 250000);
        // 1000 is stored as 1000 * 8 + 2 and 5000 as 2500 * 8 + 3, the low three bits being the
        // scale code.
        EXPECT_EQ(uint16_t(w.Samples()[0]), 8002);
        EXPECT_EQ(uint16_t(w.Samples()[1]), 20003);
        EXPECT_EQ(w.Samples()[2], int16_t(((n / 3) << 3) | 2));
    }
    EXPECT_EQ(perChannel[1], 300);
    EXPECT_EQ(perChannel[2], 300);
    EXPECT_EQ(events.Count(kEventPause, kTextPause), 1);
    EXPECT_EQ(events.Count(kEventPause, kTextUnpause), 1);
}

// The wireless page sets the rate and the length each device records at; the program's
// rows may say otherwise (here 5000 kHz x 1024, as a settings file loaded after the devices
// were set). The recording's header rows give every device's channel what its records
// have, so a recomputation reads them whole; the program's rows stay as they were.
TEST_F(WLanDriveTest, AWirelessRecordingsHeaderRowsGiveTheRateAndLengthOfItsRecords)
{
    // The rows are global and an ASSERT leaves the test early, so a destructor puts them back on
    // every way out.
    struct Restore {
        std::vector<CChannelConfigGridRow> rows;
        ~Restore() { g_SystemConfig.Rows = rows; }
    } restore{g_SystemConfig.Rows};
    for (size_t i = 0; i < g_SystemConfig.Rows.size(); ++i) {
        g_SystemConfig.Rows[i].ChannelId = int16_t(i);
        g_SystemConfig.Rows[i].SampleFreq = 5000;
        g_SystemConfig.Rows[i].SampleLength = 1024;
    }
    wlandevice::SimWLanDevice second;
    ASSERT_TRUE(ConnectBoth(second));
    // Rate in kHz and length in samples, per device. Both pairs differ from each other and from
    // the rows, so a mix-up cannot pass.
    const std::pair<uint32_t, uint32_t> set[2] = {{2000, 1000}, {4000, 498}};
    for (int slot : {0, 1}) {
        auto* card = dynamic_cast<CHardWare_WLan*>(drive->GetCard(slot));
        ASSERT_NE(card, nullptr);
        card->SampleRate = set[slot].first;
        card->WaveLength = set[slot].second;
        card->ChannelRecords()[0].SampleLength = set[slot].second;
    }

    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    ASSERT_EQ(drive->StartSample(), 1);
    // Both devices must have taken the start command before data is sent, since frames that arrive
    // outside sampling are not recorded.
    ASSERT_TRUE(Eventually([&] { return device.Register(1024) == 7u && second.Register(1024) == 7u; }));
    // More samples than either device's length, so each frame fills one waveform completely.
    const std::vector<int16_t> samples(2000, 3);
    ASSERT_TRUE(device.SendData(wlandevice::MakeFrame(1, {wlandevice::WaveSection(1, 100, samples), {}, {}, {}})));
    ASSERT_TRUE(second.SendData(wlandevice::MakeFrame(2, {wlandevice::WaveSection(1, 100, samples), {}, {}, {}})));
    ASSERT_TRUE(Eventually([&] { return drive->SavedWaveCount() == 2u; }));
    drive->StopSample();

    const auto waves = RecordedWaves();
    ASSERT_EQ(waves.size(), 2u);
    std::map<int, std::pair<uint32_t, uint32_t>> recorded;
    for (const auto& bytes : waves) {
        const auto& w = *reinterpret_cast<const WaveRecord*>(bytes.data());
        // Channels count from 1 and row ids from 0, so the key is lowered by one to compare with
        // the header's rows.
        recorded[int(w.channel) - 1] = {w.sampleRate, w.sampleCount};
    }
    EXPECT_EQ(recorded, (std::map<int, std::pair<uint32_t, uint32_t>>{{0, set[0]}, {1, set[1]}}));
    const auto files = Files(".aed");
    ASSERT_FALSE(files.empty());
    const auto header = tarq_test::HeaderRowFormats(tarq_test::ReadFile(files[0]));
    for (int id : {0, 1})
        EXPECT_EQ(header.at(id), set[id]) << id;
    // Row 2 has no device behind it and keeps the program's own 5000 kHz and 1024 samples, even in
    // the header.
    EXPECT_EQ(header.at(2), (std::pair<uint32_t, uint32_t>{5000, 1024}));
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleFreq, 5000u);
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, 1024u);
}

TEST_F(WLanDriveTest, FrameCutByAReconnectIsDroppedAndTheNextFramesAreWhole)
{
    CHardWare_WLan* card = Connect();
    ASSERT_NE(card, nullptr);
    card->WaveLength = 498;
    card->ChannelRecords()[0].SampleLength = 498;
    ASSERT_EQ(drive->StartSample(), 1);
    ASSERT_TRUE(Eventually([&] { return events.Count(kEventDeviceConfigOk, "设备0启动采样成功。") == 1; }));

    const uint64_t base = (uint64_t(drive->ElapsedMs()) + 2000) * 100000;
    // Four sections of twelve hits: a full frame.
    auto fullHitFrame = [&](uint16_t firstCount) {
        // Hit k runs through the sections from 0 to 47, each 500 µs after the one before and with
        // counts of firstCount + k.
        std::array<wlandevice::Section, 4> sections;
        for (size_t s = 0; s < sections.size(); ++s) {
            std::vector<wlandevice::HitEntry> hits(12);
            for (size_t j = 0; j < hits.size(); ++j) {
                const size_t k = s * 12 + j;
                hits[j].arrival = base + k * 50000;
                hits[j].duration = 20000;
                hits[j].counts = uint16_t(firstCount + k);
                hits[j].riseBase = 10;
                hits[j].energySum = 1000;
                hits[j].peak = 2000;
            }
            sections[s] = wlandevice::HitSection(hits);
        }
        return wlandevice::MakeFrame(1, sections);
    };
    // The device resets its link halfway through a frame and comes back from its address.
    ASSERT_TRUE(device.SendTruncated(fullHitFrame(1000), 2000));
    device.CloseData();
    // The new link is opened only once the driver has noticed the loss of the old one, so the two
    // do not overlap and the half frame belongs to a finished connection.
    ASSERT_TRUE(Eventually([&] { return drive->DataConnectionCount() == 0; }));
    ASSERT_TRUE(device.ConnectData("127.0.0.1", drive->DataPort()));
    std::vector<int16_t> samples(498, 0);
    samples[2] = 77;
    // The slot after the last of the 48 hits, which puts the waveforms behind them in time.
    const uint64_t at = base + 48 * 50000;
    const Bytes waves = wlandevice::MakeFrame(
        1, {wlandevice::WaveSection(1, at, samples), wlandevice::WaveSection(1, at + 1000, samples),
            wlandevice::WaveSection(1, at + 2000, samples), {}});
    // Both frames go out in one send. If the half frame's bytes were still held, they would be
    // joined to the start of this one and neither would come out right.
    Bytes stream = fullHitFrame(1);
    stream.insert(stream.end(), waves.begin(), waves.end());
    ASSERT_TRUE(device.SendData(stream));
    ASSERT_TRUE(Eventually([&] { return drive->SavedHitCount() == 48u && drive->SavedWaveCount() == 3u; }))
        << drive->SavedHitCount() << " " << drive->SavedWaveCount();
    drive->StopSample();

    const auto hits = RecordedHits();
    ASSERT_EQ(hits.size(), 48u);
    for (size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].counts, int32_t(i + 1)) << i;
        EXPECT_EQ(hits[i].arrivalNs, base * 10 + i * 500000) << i;
    }
    const auto recordedWaves = RecordedWaves();
    ASSERT_EQ(recordedWaves.size(), 3u);
    for (const auto& w : recordedWaves)
        EXPECT_EQ(reinterpret_cast<const WaveRecord*>(w.data())->Samples()[2], int16_t((77 << 3) | 2));
}

TEST_F(WLanDriveTest, SilentDeviceGetsSevenSendsThenTheFailureEventAndTheNextRefreshTriesAgain)
{
    device.SetReplyFault(ReplyFault::Silent);
    CHardWare_WLan* card = OpenAndIdentify();
    ASSERT_NE(card, nullptr);
    drive->Activate(nullptr, 0, 1);
    ASSERT_TRUE(Eventually([&] { return device.ReceivedCount() == 1u; }));
    for (size_t sends = 2; sends <= 7; ++sends) {
        // The clock moves on only after the previous send has arrived. Two moves without that wait
        // could merge into one resend, and the count would fall short.
        g_Clock += 600;
        ASSERT_TRUE(Eventually([&] { return device.ReceivedCount() == sends; }))
            << sends << " wanted, " << device.ReceivedCount() << " sent, tick " << GetTickCountMs() << " script "
            << drive->HasScript(0);
    }
    // No further move of the clock is needed: the script gives up by itself after the first send
    // and six repeats.
    ASSERT_TRUE(Eventually([&] { return !drive->HasScript(0); }));
    EXPECT_EQ(device.ReceivedCount(), 7u) << "dropped right after the seventh send";
    // Without an answer the script never gets past its first command, so the same type is repeated
    // each time.
    for (const auto& c : device.Received())
        EXPECT_EQ(c.type, 11);
    ASSERT_TRUE(Eventually([&] { return events.Count(kEventDeviceConfigFailed, "设备0连接失败。") == 1; }));
    // The user is told, and the device is still one a refresh configures.
    EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateIdentified);
    // Flushed before reading, as the log's lines may not be in the file yet. The text looked for
    // means "no answer".
    LogChannel0().Flush();
    EXPECT_NE(tarq_test::ReadFile(LogChannel0().CurrentPath()).find("无应答"), std::string::npos);
    for (const auto& e : events.Events()) {
        if (e.code == kEventDeviceConfigFailed) {
            EXPECT_TRUE(e.onUiThread);
        }
    }
    drive->Activate(nullptr, 0, 1);
    EXPECT_TRUE(drive->HasScript(0));
    ASSERT_TRUE(Eventually([&] { return device.ReceivedCount() == 8u; }));
}

TEST_F(WLanDriveTest, RepliesFromStrangersOrDamagedAreIgnored)
{
    for (ReplyFault fault : {ReplyFault::OtherPort, ReplyFault::BadSync, ReplyFault::BadEndMark, ReplyFault::WrongCardNumber}) {
        SCOPED_TRACE(int(fault));
        // A fresh drive for each fault, so its reply counters start at zero. The device stays the
        // same and goes on counting, hence the count taken before.
        NewDrive();
        device.SetReplyFault(fault);
        const size_t before = device.ReceivedCount();
        CHardWare_WLan* card = OpenAndIdentify();
        ASSERT_NE(card, nullptr);
        drive->Activate(nullptr, 0, 1);
        ASSERT_TRUE(Eventually([&] { return drive->RepliesRefused() >= 1u; }));
        EXPECT_EQ(drive->RepliesReceived(), 0u);
        // A refused reply must not set off a resend by itself; with the clock standing still, one
        // command is all the device may see.
        EXPECT_EQ(device.ReceivedCount(), before + 1);
        EXPECT_EQ(card->CardState.load(), CHardWare_WLan::kStateIdentified);

        // The genuine answer to the resend is taken.
        device.SetReplyFault(ReplyFault::None);
        g_Clock += 600;
        ASSERT_TRUE(Eventually([&] { return card->CardState.load() == CHardWare_WLan::kStateReady; }));
        // The step with the bad reply is answered on its resend, so the script still ends with
        // five good replies.
        EXPECT_EQ(drive->RepliesReceived(), 5u);
        // Closes the link to this round's drive, as the next round connects to a new one.
        device.CloseData();
    }
}

TEST_F(WLanDriveTest, StopWhileIdleAnnouncesTheEndBetweenPauseAndUnpause)
{
    drive->StopSample();
    // Read without waiting, so the events must have been raised by the time StopSample() returns.
    // The whole log is compared: an extra event or a different order fails. The drive was never
    // opened here, and stopping it must work all the same.
    std::vector<std::pair<int, std::string>> raised;
    for (const auto& e : events.Events())
        raised.emplace_back(e.code, e.text);
    EXPECT_EQ(raised, (std::vector<std::pair<int, std::string>>{
                          {kEventPause, kTextPause}, {kEventSampleStop, kTextSampleStop}, {kEventPause, kTextUnpause}}));
    EXPECT_EQ(drive->State(), 0);
}

TEST_F(WLanDriveTest, DeviceOutsideTheCardTableIsDropped)
{
    ASSERT_EQ(drive->Open(0), 0);
    wlandevice::SimWLanDevice stranger;
    ASSERT_TRUE(stranger.Start("127.0.0.5", 0));
    ASSERT_TRUE(stranger.ConnectData("127.0.0.1", drive->DataPort()));
    ASSERT_TRUE(stranger.SendData(wlandevice::MakeFrame(1, {})));
    // The event comes even for a refused address. Waiting for it shows that the data has arrived,
    // so a card count of 0 is a refusal and not merely an early look.
    ASSERT_TRUE(Eventually([&] { return events.Count(kEventDataReceived, "127.0.0.5") == 1; }));
    DriveProperty cards;
    ASSERT_EQ(drive->GetProperty(0, 0, &cards), 1);
    EXPECT_EQ(std::get<int64_t>(cards), 0);
}

} // namespace
