/*
 * Runs the driver against simulated devices on loopback and checks the recording it leaves on
 * disk. Bytes sent by a device reach the driver's server as blocks, pass through the frame queue,
 * and end as hits in .pra files and waveforms in .aed files, which the fixture reads back. The
 * settings, the ini cache and the data file manager are shared by the whole process, so SetUp
 * fills them and TearDown detaches the fixture's objects. Most tests start the drive, connect,
 * send, close the devices, stop, and then read the files, since held-back hits are written by the
 * stop.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <tinyxml.h>

#include "DriverFixture.h"
#include "KEMCommon/UserMessage.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDriveManager.h"
#include "HardDrive/KEMDriveReplayThread.h"
#include "HardDrive/RecordingFiles.h"
#include "HardDrive/TOLM/KEMDrive_DRAL1.h"
#include "HardDrive/TOLM/ServerQueues.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/GlobalObjects.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/MainWindowSink.h"
#include "KEMCommon/SystemConfig.h"
#include "Platform/TickCount.h"
#include "ServerHarness.h"
#include "Tools/DialogWaveToParamRun.h"
#include "netdevice/NetDevice.h"
#include "support/FakeUiDispatcher.h"
#include "support/RecordingEnvironment.h"

namespace {

using namespace std::chrono_literals;
using netdevice::Bytes;
using tolm_test::Eventually;

constexpr int64_t kEpochNs = 1797228000LL * 1000000000LL; // 2026-12-14 06:00:00 UTC
constexpr int kLength = 100;                              // samples per waveform record
constexpr int kRateKHz = 2000;

// Notes the bus events the driver raises.
class EventLog {
public:
    EventLog() { g_ErrorEvent.Hook(this, &EventLog::OnEvent); }
    ~EventLog() { g_ErrorEvent.Unhook(this); }
    void OnEvent(int code, const char*, intptr_t value, const char*, int)
    {
        codes.push_back(code);
        values.push_back(value);
    }
    std::vector<int> codes;
    std::vector<intptr_t> values;
};

// What workers post to the main window: code and line (the string id of 4208).
class PostedEvents {
public:
    // The handler to install: records what is posted.
    PostedRecordHandler Handler()
    {
        // The handler keeps a pointer to this object, so it has to be uninstalled before the
        // object goes out of scope.
        return [this](int code, ErrorEventRecord* record) { OnPostedRecord(code, record); };
    }
    void OnPostedRecord(int code, ErrorEventRecord* record)
    {
        {
            // The lock covers the list alone. The record belongs to the handler, which reads its
            // line first and frees it once the lock is released.
            std::lock_guard lock(mutex);
            posted.emplace_back(code, record != nullptr ? int(record->Line) : 0);
        }
        g_ErrorEvent.FreeRecord(record);
    }
    std::vector<std::pair<int, int>> Posted()
    {
        // Returns a copy made under the lock, so a test can poll the list while workers go on
        // posting.
        std::lock_guard lock(mutex);
        return posted;
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> posted;
};

// Atomic because a test moves it forward while the driver's threads may be reading it.
std::atomic<int64_t> g_Counter{0};
int64_t FakeCounter()
{
    return g_Counter.load();
}

class DriveTest : public dral1_test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the paths below are built under home.
        ProgramFolderTest::SetUp();
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&layout);
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = "DralRun";
        g_SystemConfig.SaveFileMaxSize = 1;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_SystemConfig.LangID = 4;
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        g_DataFileManager.SetDriverState(&state);

        IniCache::SetString("TOLMAddress", "127.0.0.1");
        IniCache::SetInt("TOLMSSampleFreq", kRateKHz);
        IniCache::SetInt("TOLMSSampleLength", kLength);
        IniCache::SetInt("TOLMCount", 2);
        // The simulated device calls itself AAAA and its hits are expected on channel 3, so the
        // entry has to match in spite of its prefix. The second entry has no prefix and covers the
        // plain form.
        IniCache::SetString("TOLM0", "west-AAAA");
        IniCache::SetInt("Channel0", 3);
        IniCache::SetString("TOLM1", "BBBB");
        IniCache::SetInt("Channel1", 7);
        // Port 0 lets the system pick a free port, so runs don't collide. Connect asks the server
        // which one it got.
        DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(0);
    }
    void TearDown() override
    {
        // A failed assertion can end a test while the drive is still sampling. It is stopped here,
        // before the objects and settings it works with are taken away.
        if (drive.State() == 1)
            drive.StopSample();
        DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(-1);
        platform::SetTickCounterSource(nullptr, 0);
        // The files are closed before the driver state is detached and before the base fixture is
        // torn down.
        g_DataFileManager.CloseAll(1);
        g_DataFileManager.SetDriverState(nullptr);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        ProgramFolderTest::TearDown();
    }

    // Connects and waits until the server has taken the connection.
    bool Connect(netdevice::SimDevice& device)
    {
        // Read before connecting: the server may take the connection at once, and a count read
        // later would already include it, so the wait would see no rise.
        const int before = drive.Server().SocketCount();
        return device.Connect("127.0.0.1", drive.Server().ListenPort()) &&
               Eventually([&] { return drive.Server().SocketCount() > before; });
    }

    // Closes the devices and waits until the server has read everything they sent.
    void CloseAll(std::initializer_list<netdevice::SimDevice*> devices)
    {
        for (auto* d : devices)
            d->Close();
        // The count must reach 0, so the list has to name every device still connected. A failed
        // assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(Eventually([&] { return drive.Server().SocketCount() == 0; }));
    }

    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<std::filesystem::path> Files(const char* ext) const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(home / "Data"))
            if (e.path().extension() == ext)
                files.push_back(e.path());
        // A directory iterator gives no fixed order. Sorting by path makes the files follow one
        // another by name, which the sequence checks across files depend on.
        std::sort(files.begin(), files.end());
        return files;
    }
    // Every hit of the recording, file after file.
    std::vector<HitRecord> RecordedHits() const
    {
        std::vector<HitRecord> hits;
        for (const auto& path : Files(".pra")) {
            const std::string bytes = Read(path);
            // Records start at 0x20000, behind the header. The condition asks for a whole record,
            // so a shorter file gives no hits and a partial record at the end is left out. The
            // bytes are copied because the string need not be aligned for a HitRecord.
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
            const std::string bytes = Read(path);
            size_t at = 0x20000;
            // The position is held to the end of the file, so the pointer stays in range and the
            // remaining length can't wrap below zero. A file shorter than 0x20000 is passed on
            // with length 0. The walk ends at the first null.
            while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                      bytes.size() - std::min(at, bytes.size()))) {
                const size_t size = WaveRecordSize(w->sampleCount);
                const auto* p = reinterpret_cast<const uint8_t*>(w);
                // Copied out, because w points into bytes, which is gone after this file.
                waves.emplace_back(p, p + size);
                at += size;
            }
        }
        return waves;
    }

    tarq_test::EmptyViewLayout layout;
    CKEMDrive_DRAL1 drive;
    // Built from drive, so it must stay declared after it: members are constructed in the order of
    // their declaration.
    tarq_test::DriveState state{drive};
};

netdevice::HitValues Values(int i)
{
    // The index can be read back from a stored hit: counts is i, and an energy of 1000 * i comes
    // back as i. The duration of 300 and rise time of 10 give the end and peak times the first
    // test expects.
    netdevice::HitValues v;
    v.amplitudeDb = 40.0 + i % 50;
    v.energyX1000 = 1000.0 * i;
    v.rms = 0.5;
    v.asl = 20.0;
    v.riseTimeUs = 10;
    v.riseCounts = 2;
    v.durationUs = 300;
    v.counts = i;
    return v;
}

TEST_F(DriveTest, TwoDevicesOnLoopbackBecomeOneRecordingInTimeOrder)
{
    EventLog events;
    ASSERT_EQ(drive.Open(0), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_EQ(drive.State(), 1);
    EXPECT_EQ(drive.RateKHz(), kRateKHz);
    EXPECT_EQ(drive.WaveLength(), kLength);

    netdevice::SimDevice a, b;
    ASSERT_TRUE(Connect(a));
    ASSERT_TRUE(Connect(b));

    // A's hits at even µs, B's at odd µs, sent in rounds of ten frames each: within a
    // round B's earlier hits come after A's later ones. Each block is read before the
    // next is sent, so no device runs further ahead than the hold-back covers.
    constexpr int kPerDevice = 300;
    constexpr int kRound = 10;
    for (int r = 0; r < kPerDevice / kRound; ++r) {
        Bytes blockA, blockB;
        for (int i = r * kRound; i < (r + 1) * kRound; ++i) {
            // A's times are sent in nanoseconds and B's in microseconds. For i = 5, A's hit lies
            // 10000 ns after the epoch and B's 11 µs after it, so together the two devices give
            // one hit per microsecond.
            const Bytes fa = netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + i * 2000, Values(i)));
            const Bytes fb = netdevice::MakeFrame(
                "BBBB", 0, netdevice::PlainHitPayload((kEpochNs + i * 2000 + 1000) / 1000, Values(i)));
            blockA.insert(blockA.end(), fa.begin(), fa.end());
            blockB.insert(blockB.end(), fb.begin(), fb.end());
        }
        // A's block goes first, so A's first hit gives the base time.
        for (auto [device, block] : {std::pair{&a, &blockA}, std::pair{&b, &blockB}}) {
            // Taken before the send, so that the rise shows this block has arrived. Draining the
            // queue then makes sure the driver has handled it before the other device sends.
            const uint32_t taken = DRAL1_SERVER::CDRAL1DataServer::BuffersTaken();
            ASSERT_TRUE(device->Send(*block));
            ASSERT_TRUE(Eventually([&] { return DRAL1_SERVER::CDRAL1DataServer::BuffersTaken() > taken; }));
            tolm_test::DrainFrameQueue();
        }
    }
    // With 100 samples per record, 250 samples need three: 1 to 100, 101 to 200, and a last one
    // with the remaining 50. The values count up from 1, so a sample tells its own place.
    std::vector<int16_t> samples(250);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(i + 1);
    ASSERT_TRUE(a.Send(netdevice::MakeFrame("AAAA", 1, netdevice::MarkedWavePayload(kEpochNs + 1000000, samples))));
    // Sent after A's waveform but 950 µs older, so it must still be written first.
    ASSERT_TRUE(b.Send(netdevice::MakeFrame("BBBB", 1, netdevice::MarkedWavePayload(kEpochNs + 50000, samples))));
    Bytes plain53 = netdevice::PlainHitPayload(kEpochNs / 1000, Values(0));
    // A plain hit with one byte too many. The recording must still hold exactly 600 hits, so this
    // may not become one, and the log must mention it.
    plain53.push_back(0x35);
    ASSERT_TRUE(b.Send(netdevice::MakeFrame("BBBB", 0, plain53)));
    CloseAll({&a, &b});
    // The stop flushes what is still held back for ordering, so the files are complete only after
    // it.
    drive.StopSample();
    EXPECT_EQ(drive.State(), 0);

    const std::vector<HitRecord> hits = RecordedHits();
    ASSERT_EQ(hits.size(), size_t(2 * kPerDevice));
    EXPECT_EQ(drive.NextHitSequence(), uint32_t(2 * kPerDevice));
    for (size_t i = 0; i < hits.size(); ++i) {
        const HitRecord& h = hits[i];
        ASSERT_EQ(h.sequence, i);
        ASSERT_EQ(h.arrivalNs, i * 1000) << i;
        // Even places belong to A and odd ones to B. Place 7 is B's hit number 3: arrival 7000 ns,
        // end 307 µs, peak 17 µs.
        const bool fromA = i % 2 == 0;
        const int n = int(i / 2);
        EXPECT_EQ(h.channel, fromA ? 3 : 7);
        EXPECT_EQ(h.counts, n);
        // B's plain hits are expected to carry the count here too, not the 2 that Values sets.
        EXPECT_EQ(h.riseCounts, fromA ? 2 : n);
        EXPECT_DOUBLE_EQ(h.energy, double(n));
        EXPECT_EQ(uint64_t{h.arrivalUs}, i);
        // A's marked time within its second is i µs; B's plain arrival is i µs.
        EXPECT_EQ(h.arrivalUsLow, fromA ? 0u : uint32_t(i));
        // For place 598, from A, this is 598000. For place 599, from B, only the part below 100 µs
        // is expected: 599 % 100 * 1000 = 99000.
        EXPECT_EQ(h.arrivalSubMsNs, fromA ? uint32_t(i * 1000) : uint32_t(i % 100 * 1000));
        EXPECT_EQ(h.endUs, i + 300);
        EXPECT_EQ(h.peakUs, i + 10);
        EXPECT_EQ(h.peakNs, 0u);
        EXPECT_EQ(h.endNs, i * 1000 + 300000);
        EXPECT_EQ(h.wallClock.wHour, 6);
        // The 600 hits span less than one millisecond, so this is 0 throughout.
        EXPECT_EQ(h.wallClock.wMilliseconds, i / 1000);
    }

    // Three records per waveform, B's first as it is older; the last one centred.
    const auto waves = RecordedWaves();
    ASSERT_EQ(waves.size(), 6u);
    EXPECT_EQ(drive.NextWaveSequence(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        const auto& w = *reinterpret_cast<const WaveRecord*>(waves[k].data());
        EXPECT_EQ(w.index, k);
        EXPECT_EQ(w.channel, k < 3 ? 7u : 3u);
        EXPECT_EQ(w.sampleCount, uint32_t(kLength));
        EXPECT_EQ(w.sampleRate, uint32_t(kRateKHz));
        EXPECT_EQ(w.dataFormat, 101);
        // The fifth record, k = 4, is the second of A's: 1000000 + 1 * 50000 = 1050000 ns.
        EXPECT_EQ(w.timeNs, (k < 3 ? 50000u : 1000000u) + (k % 3) * 50000u); // 100 samples at 2 MHz
        const int16_t* s = w.Samples();
        // The 50 samples left over sit in the middle of the 100: (100 - 50) / 2 = 25, so they fill
        // places 25 to 74 with 201 to 250, and zeros lie on both sides.
        if (k % 3 == 2) {
            EXPECT_EQ(s[24], 0);
            EXPECT_EQ(s[25], 201);
            EXPECT_EQ(s[74], 250);
            EXPECT_EQ(s[75], 0);
        } else {
            EXPECT_EQ(s[0], int16_t(k % 3 * 100 + 1));
        }
    }

    const std::string log = LogText();
    EXPECT_NE(log.find("异常："), std::string::npos);
    EXPECT_NE(log.find("35"), std::string::npos);
    EXPECT_NE(std::find(events.codes.begin(), events.codes.end(), kEventSampleStart), events.codes.end());
    EXPECT_NE(std::find(events.codes.begin(), events.codes.end(), kEventSampleStop), events.codes.end());
    EXPECT_NE(std::find(events.codes.begin(), events.codes.end(), kEventDeviceCount), events.codes.end());
    // The written recording is open again for reading.
    EXPECT_GT(g_DataFileManager.GetPairCount(), 0);
}

TEST_F(DriveTest, PauseLongerThanThreeSecondsCompletesPendingHits)
{
    g_Counter = 5000000;
    // At 1000 ticks per second a tick is one millisecond. The source is set before the start, so
    // the driver doesn't compare a real time with a fake one.
    platform::SetTickCounterSource(&FakeCounter, 1000);
    ASSERT_EQ(drive.StartSample(), 1);
    netdevice::SimDevice a;
    ASSERT_TRUE(Connect(a));
    Bytes ten;
    for (int i = 0; i < 10; ++i) {
        const Bytes f = netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + i * 1000, Values(i)));
        ten.insert(ten.end(), f.begin(), f.end());
    }
    const uint32_t taken = DRAL1_SERVER::CDRAL1DataServer::BuffersTaken();
    ASSERT_TRUE(a.Send(ten)); // one small write arrives as one block
    ASSERT_TRUE(Eventually([&] { return DRAL1_SERVER::CDRAL1DataServer::BuffersTaken() > taken; }));
    std::this_thread::sleep_for(250ms); // idle notices come, but nothing is old yet
    tolm_test::DrainFrameQueue();
    // The real sleep doesn't age the hits, because the fake counter has stood still. They must all
    // still be held back.
    EXPECT_EQ(drive.NextHitSequence(), 0u);

    EXPECT_EQ(drive.TogglePause(), 1);
    // Just past three seconds on the fake clock. No new frame arrives, so the ten hits have to be
    // completed by the passing of time alone, and this must work while paused.
    g_Counter += 3001;
    EXPECT_TRUE(Eventually([&] { return drive.NextHitSequence() == 10u; }));

    // Frames are dropped while paused.
    ASSERT_TRUE(a.Send(netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + 99000, Values(99)))));
    // Closing waits until the server has read the frame, and draining until the queue has handled
    // it. Without both, the frame could be met after the pause has ended and be recorded.
    CloseAll({&a});
    tolm_test::DrainFrameQueue();
    EXPECT_EQ(drive.TogglePause(), 0);
    drive.StopSample();
    EXPECT_EQ(RecordedHits().size(), 10u);
    EXPECT_EQ(drive.TogglePause(), 0); // not sampling
}

TEST_F(DriveTest, StopFlushesBehindFramesStillQueued)
{
    ASSERT_EQ(drive.StartSample(), 1);
    netdevice::SimDevice a;
    ASSERT_TRUE(Connect(a));
    // Holds up the frame queue, so blocks pile up unhandled. It is kept by pointer so that the
    // test can open it at a chosen moment.
    auto gate = std::make_unique<tolm_test::QueueGate>();
    Bytes stream;
    for (int i = 0; i < 200; ++i) {
        const Bytes f = netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + i * 1000, Values(i)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(a.Send(stream));
    CloseAll({&a}); // every block is queued behind the gate now

    // The stop blocks until the queue moves. Called on this thread, it would keep the test from
    // ever reaching the line that opens the gate.
    std::thread stopper([&] { drive.StopSample(); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(drive.State(), 1) << "the stop waits for its flush on the frame queue";
    gate.reset();
    stopper.join();
    EXPECT_EQ(drive.State(), 0);
    // The flush was queued behind the frames, so none of the 200 may be missing.
    const auto hits = RecordedHits();
    ASSERT_EQ(hits.size(), 200u);
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].sequence, i);
}

TEST_F(DriveTest, HeadersWhosePayloadNeverCameCostNoHit)
{
    ASSERT_EQ(drive.StartSample(), 1);
    netdevice::SimDevice a;
    ASSERT_TRUE(Connect(a));
    netdevice::StreamOptions options;
    // With hits at 100 percent, the 400 frames asked for must give 400 hits, whatever stray
    // headers are mixed in between.
    options.hitPercent = 100;
    options.strayPercent = 40;
    netdevice::StreamBuilder builder("AAAA", options, 11);
    const Bytes stream = builder.Frames(400, kEpochNs, 1000);
    // Fixed seeds for the stream and for its cuts make a failure repeatable. The random pieces let
    // a frame be split across sends.
    std::mt19937 random(5);
    ASSERT_TRUE(a.SendPieces(netdevice::SplitRandomly(stream, 1460, random)));
    CloseAll({&a});
    tolm_test::DrainFrameQueue();
    drive.StopSample();
    const auto hits = RecordedHits();
    ASSERT_EQ(hits.size(), 400u);
    for (size_t i = 0; i < hits.size(); ++i) {
        ASSERT_EQ(hits[i].sequence, i);
        // The frames are built 1000 ns apart, so a lost or invented hit would shift the times as
        // well as the sequence.
        ASSERT_EQ(hits[i].arrivalNs, i * 1000) << i;
    }
}

TEST_F(DriveTest, FileCountLimitStopsRecording)
{
    // With the cycle off and a single pair allowed, recording has to end when the first pair is
    // full.
    g_SystemConfig.SaveFileCycle = 0;
    g_SystemConfig.SaveFileMaxCount = 1;
    tarq_test::FakeUiDispatcher ui;
    PostedEvents posted;
    SetPostedRecordHandler(posted.Handler());
    ASSERT_EQ(drive.StartSample(), 1);
    netdevice::SimDevice a;
    ASSERT_TRUE(Connect(a));
    // 1 MB pairs take about 3700 hits before they count as full.
    Bytes stream;
    for (int i = 0; i < 6000; ++i) {
        const Bytes f = netdevice::MakeFrame("AAAA", 0, netdevice::MarkedHitPayload(kEpochNs + i * 1000, Values(i)));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(a.Send(stream));
    CloseAll({&a});
    tolm_test::DrainFrameQueue();
    EXPECT_EQ(drive.IsStoppedByLimit(), 1);
    // Read before the stop and compared with the files after it, so the stop's flush may not add
    // hits that were still held back when the limit was met.
    const uint32_t stored = drive.NextHitSequence();
    EXPECT_GT(stored, 3000u);
    EXPECT_LT(stored, 6000u);
    drive.StopSample();
    const auto hits = RecordedHits();
    ASSERT_EQ(hits.size(), size_t(stored));
    for (size_t i = 0; i < hits.size(); ++i)
        ASSERT_EQ(hits[i].sequence, i);
    // The main frame is told once, and stops acquisition on it.
    ASSERT_TRUE(Eventually([&] { return !posted.Posted().empty(); }));
    // Leaves time for a second notice, which the exact comparison below would catch.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(posted.Posted(), (std::vector<std::pair<int, int>>{{kEventStorageStopped, kStrFileLimit}}));
    SetPostedRecordHandler(nullptr);
}

TEST_F(DriveTest, StartFailsWhenTheServerCannotListenAndAnnouncesNothing)
{
    tolm_test::HeldPort holder;
    ASSERT_NO_FATAL_FAILURE(holder.Hold());
    // The port is already held by another socket, so the server can't listen on it.
    DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(holder.Port());

    EventLog events;
    std::vector<std::string> shown;
    SetUserMessageHandler([&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(drive.StartSample(), 0);
    // SetUp chose LangID 4, which gave the Chinese message. The second failure is shown in
    // English.
    g_SystemConfig.LangID = 0;
    IniCache::SetString("TOLMAddress", "127.0.0.256"); // no address at all
    EXPECT_EQ(drive.StartSample(), 0);
    SetUserMessageHandler(nullptr);
    holder.Release();
    EXPECT_EQ(shown, (std::vector<std::string>{"无法启动服务器。", "Unable to start the server!"}));
    EXPECT_EQ(drive.State(), 0);
    EXPECT_TRUE(events.codes.empty()) << "no start, so no start and no end for the views";

    // The next start works.
    DRAL1_SERVER::CDRAL1DataServer::SetTestPortOverride(0);
    // The override and the address are both put right, since either one would fail the start
    // again.
    IniCache::SetString("TOLMAddress", "127.0.0.1");
    ASSERT_EQ(drive.StartSample(), 1);
    // The log has been hooked since before the two failed starts, so a count of 1 means they
    // raised no start event. The drive is left sampling, and TearDown stops it after this log has
    // unhooked.
    EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), kEventSampleStart), 1);
    EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), kEventSampleStop), 0);
}

TEST_F(DriveTest, StopWhileIdleAnnouncesTheEndAndNoDevices)
{
    EventLog events;
    drive.StopSample();
    EXPECT_EQ(events.codes, (std::vector<int>{kEventSampleStop, kEventDeviceCount}));
    EXPECT_EQ(events.values.back(), 0);
    EXPECT_EQ(drive.State(), 0);

    // After a recording, a second Stop keeps it open for reading.
    ASSERT_EQ(drive.StartSample(), 1);
    drive.StopSample();
    ASSERT_GT(g_DataFileManager.GetPairCount(), 0);
    // Cleared so that the checks below see just the events of the second stop.
    events.codes.clear();
    drive.StopSample();
    EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), kEventSampleStop), 1);
    ASSERT_FALSE(events.codes.empty());
    EXPECT_EQ(events.codes.back(), kEventDeviceCount);
    EXPECT_GT(g_DataFileManager.GetPairCount(), 0);
}

TEST_F(DriveTest, ManagerMakesItTheLiveDriverInSampleMode1)
{
    // Cleared here and again at the end, so that hooks added elsewhere don't run in this test and
    // these don't run in the next.
    ClearGlobalObjectHooks();
    AddKEMDrive_DRAL1GlobalHooks();
    ASSERT_EQ(StartGlobalObjects(), 1);
    EXPECT_EQ(RegisterKEMDrive_DRAL1(), 1);
    IniCache::SetInt("SampleMode", 1);
    CKEMDriveManager manager;
    // In sample mode 1 the name passed in doesn't decide which driver is made.
    const auto live = manager.CreateLiveDriver("anything");
    ASSERT_TRUE(live);
    EXPECT_STREQ(live->GetRuntimeClassName(), "CKEMDrive_DRAL1");
    EXPECT_EQ(live->CountActiveCards(), 1);
    manager.Release();
    EndGlobalObjects();
    ClearGlobalObjectHooks();
}

} // namespace

// A recording of networked devices under the cards' rows (5000 kHz x 1024 samples) while the
// devices record at 10000 kHz x 10000: a 256-sample waveform lies centred at 4872-5127 of
// its record. Its header gives the device's channel in use and the rows the records have,
// and the hits recomputed from its waveforms are one per burst; under the cards' rows, as
// recordings were written before, a recomputation is refused before it writes.
TEST_F(DriveTest, ANetworkedRecordingsHeaderDescribesItsWaveformsAndRecomputesOneHitPerBurst)
{
    struct Restore {
        std::vector<CChannelConfigGridRow> rows;
        // A destructor, so the settings are put back even when an assertion ends the test early.
        // As a local of the test body it runs before TearDown.
        ~Restore()
        {
            g_SystemConfig.Rows = rows;
            g_SystemConfig.SetSampleMode(0);
            g_SystemConfig.SetNetworkedWaveFormat(0, 0);
        }
    } restore{g_SystemConfig.Rows};
    // The program's card rows: four channels of 5000 kHz x 1024 samples, no digital filter.
    std::vector<CChannelConfigGridRow> cards(128);
    for (int i = 0; i < 128; ++i) {
        CChannelConfigGridRow& r = cards[size_t(i)];
        r.ChannelId = int16_t(i);
        r.Exsisted = i < 4 ? 1 : 0;
        r.SampleFreq = 5000;
        r.SampleLength = 1024;
        r.DigFilterLow = r.DigFilterHigh = 0;
    }
    g_SystemConfig.Rows = cards;
    g_SystemConfig.SetSampleMode(1);
    IniCache::SetInt("TOLMSSampleFreq", 10000);
    IniCache::SetInt("TOLMSSampleLength", 10000);
    IniCache::SetInt("TOLMCount", 1);
    IniCache::SetString("TOLM0", "AAAA");
    // Channels here count from one and the rows' ChannelId from zero, so channel 1 is the row with
    // ChannelId 0 in the header check below.
    IniCache::SetInt("Channel0", 1);

    ASSERT_EQ(drive.Open(0), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    netdevice::SimDevice a;
    ASSERT_TRUE(Connect(a));
    // Six bursts 100 ms apart, each a 256-sample sine of a quarter of full scale at 250 kHz:
    // far longer apart than a hit lasts, so each is one hit.
    constexpr int kBursts = 6;
    std::vector<int16_t> burst(256);
    // 40 samples per period at 10000 kHz make 250 kHz. The 256 samples hold a little over six
    // periods.
    for (size_t k = 0; k < burst.size(); ++k)
        burst[k] = int16_t(8000 * std::sin(6.2831853 * double(k) / 40.0));
    for (int i = 0; i < kBursts; ++i) {
        const uint32_t taken = DRAL1_SERVER::CDRAL1DataServer::BuffersTaken();
        ASSERT_TRUE(a.Send(netdevice::MakeFrame("AAAA", 1, netdevice::MarkedWavePayload(kEpochNs + i * 100000000LL, burst))));
        ASSERT_TRUE(Eventually([&] { return DRAL1_SERVER::CDRAL1DataServer::BuffersTaken() > taken; }));
        tolm_test::DrainFrameQueue();
    }
    CloseAll({&a});
    drive.StopSample();

    const auto waves = RecordedWaves();
    ASSERT_EQ(waves.size(), size_t(kBursts));
    for (const auto& bytes : waves) {
        const auto& w = *reinterpret_cast<const WaveRecord*>(bytes.data());
        EXPECT_EQ(w.sampleCount, 10000u);
        EXPECT_EQ(w.sampleRate, 10000u);
        // The padding before the burst is (10000 - 256) / 2 = 4872 samples, so 4871 is the last
        // zero before it and 5128 the first after it. The burst itself starts at sine zero, so
        // sample 10, a quarter period in and at the peak, is the one compared.
        EXPECT_EQ(w.Samples()[4871], 0);
        EXPECT_EQ(w.Samples()[4872 + 10], burst[10]);
        EXPECT_EQ(w.Samples()[5128], 0);
    }

    const auto waveFiles = Files(".aed");
    ASSERT_EQ(waveFiles.size(), 1u);
    const std::string aed = Read(waveFiles[0]);
    std::string header;
    ASSERT_TRUE(recording_file::HeaderUtf8Of(aed.data(), recording_file::kDataOffset, header));
    std::vector<CChannelConfigGridRow> recorded;
    ASSERT_TRUE(tools::ReadRecordedRows(header, recorded));
    for (const CChannelConfigGridRow& r : recorded) {
        // One row alone is in use, but the unused rows must carry the recorded rate and length
        // too.
        EXPECT_EQ(r.Exsisted, r.ChannelId == 0 ? 1u : 0u) << r.ChannelId;
        EXPECT_EQ(r.SampleFreq, 10000u) << r.ChannelId;
        EXPECT_EQ(r.SampleLength, 10000u) << r.ChannelId;
    }
    // The program's own rows stay the cards'.
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleFreq, 5000u);
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleLength, 1024u);

    struct AllHits : tools::IWaveToParamHits {
        // Accepts whatever hit it is offered, so the result's count reflects the hits found in the
        // waveforms and nothing filtered out here.
        bool Build(const PulsorHitParams&, const SYSTEMTIME&, HitRecord&) override { return true; }
    } hits;
    struct NoProgress : tools::IWaveToParamObserver {
        void Progress(int, uint32_t, uint32_t) override {}
    } progress;
    const std::atomic<int> cancel{0};
    tools::WaveToParamSettings s;
    s.WaveFiles = {waveFiles[0].string()};
    s.OutputPath = (home / "out.pra").string();
    s.Channels = {1};
    s.Values = tools::WaveToParamValues{40, 200, 300, 100};
    // These are still the cards' rows in both runs. What changes between them is RecordedRows, so
    // the outcome must follow the rows of the recording and not the current ones.
    s.CurrentRows = g_SystemConfig.Rows;
    s.TotalWaves = kBursts;
    s.HeaderText = header;
    s.RecordedRows = recorded;
    const tools::WaveToParamResult made = tools::RunWaveToParam(s, cancel, hits, progress);
    EXPECT_EQ(made.Result, 1);
    EXPECT_EQ(made.Failure, tools::WaveToParamFailure::None);
    EXPECT_EQ(made.Hits, uint32_t(kBursts));
    // The replay's recomputation reads the recording with its header's rows.
    g_SystemConfig.Rows = recorded;
    EXPECT_EQ(CKEMDriveReplayThread::WavesFitRows(waveFiles[0].string()), CKEMDriveReplayThread::RowsFit::Whole);

    // Under the cards' rows the block of 1024 samples holds nothing but zeros: refused, and
    // the earlier output stays as it was.
    std::ofstream(home / "out.pra", std::ios::binary | std::ios::trunc) << "earlier output";
    // The same waveform file and output path as before, with only the recorded rows exchanged, so
    // a refusal can come from nothing else.
    s.RecordedRows = cards;
    const tools::WaveToParamResult refused = tools::RunWaveToParam(s, cancel, hits, progress);
    EXPECT_EQ(refused.Result, 0);
    EXPECT_EQ(refused.Failure, tools::WaveToParamFailure::WavesUnlikeRows);
    EXPECT_EQ(refused.Hits, 0u);
    EXPECT_TRUE(Read(home / "out.pra") == "earlier output");
    g_SystemConfig.Rows = cards;
    EXPECT_EQ(CKEMDriveReplayThread::WavesFitRows(waveFiles[0].string()), CKEMDriveReplayThread::RowsFit::Cut);
    // Under rows of other channels alone no waveform would make a hit.
    for (CChannelConfigGridRow& r : g_SystemConfig.Rows)
        r.Exsisted = r.ChannelId == 5 ? 1 : 0;
    // The recording's waveforms are on the row with ChannelId 0, which is now switched off. This
    // must be told apart from the cut case above, where the row exists but is too short.
    EXPECT_EQ(CKEMDriveReplayThread::WavesFitRows(waveFiles[0].string()), CKEMDriveReplayThread::RowsFit::NoRow);
}
