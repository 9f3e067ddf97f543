// Replay of the unit's raw recordings written by the test generator: opening the header,
// refusing bad headers, the hit budget per step, the interleaving of hits and waveforms,
// a whole replay recorded again through the save threads, and hits recomputed from the
// waveforms when the recording has no hit file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/KEMDrive_File.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "HardDrive/ReplayUSB30Unit/USB30_File_Thread.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "USB16Bit/RawReplayFixture.h"
#include "USB16Bit/UsbSimFixture.h"
#include "support/RecordingEnvironment.h"
#include "usbsim/Usb30RawRecording.h"

namespace {

using usb30_test::WaitFor;
using usbsim::RawRecordingPlan;

const char* kSettings = "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30\"></TARQ>\n";

class Usb30ReplayTest : public testing::Test {
protected:
    // The "tmp" recording a started replay records into, in the program folder.
    bool HasTmpRecording() const
    {
        for (const auto& e : std::filesystem::directory_iterator(home)) {
            if (e.path().filename().string().rfind("tmp", 0) == 0)
                return true;
        }
        return false;
    }
    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        program.emplace("tarq_usb30replay_" + std::string(info->name()));
        home = program->Path();
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
        std::filesystem::create_directories(home / "raw");
        g_SystemConfig.SetViewLayoutHost(&layout);
        const std::string path = (home / "fixture.aec").string();
        std::ofstream(path, std::ios::binary) << kSettings;
        ASSERT_EQ(g_SystemConfig.LoadFile(path), 1);
        ASSERT_EQ(g_SystemConfig.Apply(0), 1);
        g_SystemConfig.ReplayFilePath = (home / "raw").string() + "/";
        g_SystemConfig.ReplayFileName = "Unit";
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplaySpeed = 100;
        g_SystemConfig.SaveFileMaxSize = 50;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
        g_DataFileManager.SetDriverState(&*state);
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        SetUserMessageHandler([this](const std::string& text) {
            std::lock_guard lock(messageLock);
            messages.push_back(text);
        });
        plan.cards.resize(2);
        plan.cards[0].cardNo = 0;
        plan.cards[1].cardNo = 3;
        plan.cards[1].channels[1].filterCode = 8;
        plan.cards[1].channels[1].mode = 1;
    }
    void TearDown() override
    {
        // The store must not ask a driver that is gone: its kind is no replay of the
        // store's own, so closing without one writes the same headers.
        g_DataFileManager.SetDriverState(nullptr);
        drive.reset();
        g_DataFileManager.CloseAll(1);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        SetUserMessageHandler(nullptr);
        IniCache::Load("");
        program.reset();
    }

    void Write() { ASSERT_TRUE(usbsim::WriteUsb30RawRecording((home / "raw" / "Unit").string(), plan)); }
    std::vector<std::string> Messages()
    {
        std::lock_guard lock(messageLock);
        return messages;
    }
    // A start waits for the main window's command: nothing moves until a step is asked.
    void StartPaused()
    {
        ASSERT_GT(drive->Open(0), 0);
        ASSERT_EQ(drive->StartSample(), 1);
        EXPECT_EQ(drive->StartAnnouncement(), 0);
    }
    // Lets the replay thread take one step and waits for it to finish.
    void Step()
    {
        drive->ExchangeStartAnnouncement(1);
        ASSERT_TRUE(WaitFor([&] { return drive->StartAnnouncement() == 0; }));
    }
    // Handed to the first card: taken by the save threads or still in its FIFOs. Read
    // while the save threads move records, so callers poll for the value they expect.
    uint32_t HitsHandedOn() const { return drive->NextHitSequence() + FifoHits(); }
    uint32_t FifoHits() const
    {
        CKEM_HardWare* card = drive->GetCard(0);
        return card->ParamFIFO[0].Count() + card->ParamFIFO[1].Count();
    }
    uint32_t WavesHandedOn() const { return drive->NextWaveSequence() + drive->GetCard(0)->WaveFIFO.Count(); }
    // A fresh driver, which the store asks from now on.
    void ReplaceDrive()
    {
        g_DataFileManager.SetDriverState(nullptr);
        drive = std::make_unique<CKEMDrive_File_USB30>();
        state.emplace(*drive);
        g_DataFileManager.SetDriverState(&*state);
    }

    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    std::unique_ptr<CKEMDrive_File_USB30> drive = std::make_unique<CKEMDrive_File_USB30>();
    std::optional<tarq_test::DriveState> state{std::in_place, *drive};
    RawRecordingPlan plan;
    std::mutex messageLock;
    std::vector<std::string> messages;
};

TEST_F(Usb30ReplayTest, OpenBuildsCardsAndSettingsRowsFromTheHeader)
{
    Write();
    g_SystemConfig.Rows[2].ParamThreashold = 77; // card 1 is not in the recording
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_NE(drive->GetCard(0), nullptr);
    ASSERT_NE(drive->GetCard(3), nullptr);
    EXPECT_EQ(drive->GetCard(1), nullptr);
    EXPECT_EQ(drive->DriveKind(), CKEMDrive::kKindRawReplay);
    EXPECT_NE(dynamic_cast<CKEMDrive_File*>(drive.get()), nullptr);
    EXPECT_NE(dynamic_cast<CHardWare_USB16Bit*>(drive->GetCard(3)), nullptr);
    const CardChannelRecord& r = drive->GetCard(3)->ChannelRecords()[0];
    EXPECT_EQ(r.FilterHigh, 1u); // code 5
    EXPECT_EQ(r.FilterLow, 2u);
    EXPECT_EQ(r.SampleFreq, 10000u);
    EXPECT_EQ(r.SampleLength, 64u);
    EXPECT_EQ(r.ParamInterval, 300u);
    EXPECT_EQ(r.ParamLockOut, 1000u);
    EXPECT_EQ(r.ParamPDT, 50u);
    EXPECT_EQ(r.PreSampleLength, 256u);
    EXPECT_EQ(r.ParamEnable, 1u);
    EXPECT_EQ(r.WaveEnable, 1u);
    const CardChannelRecord& hitsOnly = drive->GetCard(3)->ChannelRecords()[1];
    EXPECT_EQ(hitsOnly.WaveEnable, 0u);
    EXPECT_EQ(hitsOnly.FilterHigh, 2u); // code 8
    EXPECT_EQ(hitsOnly.FilterLow, 3u);
    for (int row : {6, 7}) {
        EXPECT_EQ(g_SystemConfig.Rows[row].ChannelId, row);
        EXPECT_EQ(g_SystemConfig.Rows[row].Exsisted, 1u);
        EXPECT_EQ(g_SystemConfig.Rows[row].SampleFreq, 10000u);
    }
    EXPECT_EQ(g_SystemConfig.Rows[7].FilterHigh, 2u);
    EXPECT_EQ(g_SystemConfig.Rows[2].ParamThreashold, 77u);
    EXPECT_EQ(drive->GetStartTime().wSecond, plan.start.wSecond);
    DriveProperty p;
    ASSERT_EQ(drive->GetProperty(1, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 4);
}

TEST_F(Usb30ReplayTest, MalformedHeadersAreRefusedBeforeAnythingIsRead)
{
    struct Case {
        const char* what;
        uint32_t tag, divider, waveLength;
    };
    for (const Case& c : {Case{"format tag", 519, 4, 64}, Case{"divider", 520, 0, 64}, Case{"no length", 520, 4, 0},
                          Case{"too long", 520, 4, usb30raw::kMaxWaveLength + 1}}) {
        plan.tag = c.tag;
        plan.divider = c.divider;
        plan.waveLength = c.waveLength;
        plan.waves.clear();
        Write();
        EXPECT_EQ(drive->Open(0), 0) << c.what;
        EXPECT_EQ(drive->GetCard(0), nullptr) << c.what;
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), LoadResString(CKEMDrive_File_USB30::kStrVersion)) << c.what;
        // A start refuses the same recording before it announces anything.
        EXPECT_EQ(drive->StartSample(), 0) << c.what;
        EXPECT_EQ(drive->State(), 0) << c.what;
        EXPECT_FALSE(HasTmpRecording()) << c.what;
    }
    std::filesystem::remove_all(home / "raw");
    EXPECT_EQ(drive->Open(0), 0);
    EXPECT_EQ(Messages().back(), LoadResString(CKEMDrive_File_USB30::kStrOpenFailed));
    EXPECT_EQ(drive->StartSample(), 0);
    EXPECT_EQ(drive->State(), 0);
    EXPECT_FALSE(HasTmpRecording());
}

TEST_F(Usb30ReplayTest, EachStepHandsOnTheHitBudgetPlusOne)
{
    for (int i = 0; i < 40; ++i)
        plan.hits.push_back({1 + i % 2, 1000000ull * static_cast<uint64_t>(i + 1)});
    Write();
    g_SystemConfig.ReplayWave = 0;
    struct Case {
        int speed;
        uint32_t perStep;
    };
    for (const Case& c : {Case{50, 2}, Case{250, 3}, Case{1000, 11}}) {
        ReplaceDrive();
        g_SystemConfig.ReplaySpeed = c.speed;
        StartPaused();
        Step();
        EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == c.perStep; })) << c.speed << ": " << HitsHandedOn();
        Step();
        EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == 2 * c.perStep; })) << c.speed << ": " << HitsHandedOn();
        drive->StopSample();
    }
}

TEST_F(Usb30ReplayTest, ASingleStepIsAnnouncedOnlyByTheCommandThatAsksForIt)
{
    for (int i = 0; i < 20; ++i)
        plan.hits.push_back({1 + i % 2, 1000000ull * static_cast<uint64_t>(i + 1)});
    Write();
    g_SystemConfig.ReplayWave = 0;
    StartPaused();
    EXPECT_EQ(raw_replay_test::AnnouncementsOfSingleSteps(*drive, 3), 3);
}

TEST_F(Usb30ReplayTest, HitsWithinTenMillisecondsOfTheNextWaveformGoFirst)
{
    plan.waves = {{1, 100000000}, {2, 300000000}};
    plan.hits = {{1, 50000000}, {2, 109000000}, {1, 111000000}};
    Write();
    StartPaused();
    Step();
    EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == 2u && WavesHandedOn() == 1u; }))
        << HitsHandedOn() << " " << WavesHandedOn();
    Step();
    // 111 ms: more than 10 ms after the next waveform, which waits for it.
    EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == 3u && WavesHandedOn() == 1u; }))
        << HitsHandedOn() << " " << WavesHandedOn();
}

TEST_F(Usb30ReplayTest, AWaveformOfACardNotInTheRecordingDropsItsBatch)
{
    plan.waves = {{1, 1000000}, {5, 2000000}, {2, 3000000}}; // channel 5: card 2
    Write();
    g_SystemConfig.ReplayParam = 0;
    StartPaused();
    // The first refill is dropped with the record of the missing card; the next one
    // finds the third waveform.
    Step();
    EXPECT_TRUE(WaitFor([&] { return WavesHandedOn() == 1u; })) << WavesHandedOn();
    drive->ExchangeStartAnnouncement(-1);
    ASSERT_TRUE(WaitFor([&] { return drive->State() == 0; }));
    EXPECT_EQ(drive->SavedWaveCount(), 1u);
}

TEST_F(Usb30ReplayTest, AStopWhileIdleDeactivatesWithoutAnnouncingAnEnd)
{
    plan.hits.push_back({1, 1000000});
    Write();
    ASSERT_EQ(drive->Open(0), 2);
    EXPECT_EQ(raw_replay_test::EndsOfAStopWhileIdle(*drive, [&] { drive->StopSample(); }), 0);
    ASSERT_EQ(drive->StartSample(), 1);
    EXPECT_EQ(drive->CountActiveCards(), 2);
}

// The settings sheet opens the recording it was shown for; its replay page may then name
// another. A start that cannot replay what the settings name is refused with the open
// message before anything starts: no "tmp" recording, no start announced, nothing running.
TEST_F(Usb30ReplayTest, AStartWithNothingToReplayIsRefusedBeforeAnythingStarts)
{
    struct Case {
        const char* what;
        const char* name; // the recording named after the open
        bool hitFile, waveFile, cards, records;
        int replayWave;
    };
    for (const Case& c : {Case{"hits asked for, no hit file, no waveforms asked", "Unit", false, true, true, true, 0},
                          Case{"renamed to no file", "Absent", true, true, true, true, 1},
                          Case{"renamed to a header of no card", "NoCard", true, true, false, true, 1},
                          Case{"renamed to headers without records", "Empty", true, true, true, false, 1}}) {
        SCOPED_TRACE(c.what);
        ReplaceDrive();
        plan.writeHitFile = true;
        plan.writeWaveFile = true;
        plan.hits = {{1, 1000000}, {2, 2000000}};
        plan.waves = {{1, 1500000}};
        Write();
        ASSERT_EQ(drive->Open(1), 2); // as the settings sheet does
        RawRecordingPlan other = plan;
        other.writeHitFile = c.hitFile;
        other.writeWaveFile = c.waveFile;
        if (!c.cards)
            other.cards.clear();
        if (!c.records) {
            other.hits.clear();
            other.waves.clear();
        }
        const std::string name = c.name;
        if (name == "Unit") {
            plan = other;
            std::filesystem::remove(home / "raw" / "Unit.pra");
            Write();
        } else if (name != "Absent") {
            ASSERT_TRUE(usbsim::WriteUsb30RawRecording((home / "raw" / name).string(), other));
        }
        g_SystemConfig.ReplayFileName = c.name;
        g_SystemConfig.ReplayWave = c.replayWave;
        const size_t told = Messages().size();
        tarq_test::EventRecorder events;
        EXPECT_EQ(drive->StartSample(), 0);
        ASSERT_EQ(Messages().size(), told + 1);
        EXPECT_EQ(Messages().back(), LoadResString(CKEMDrive_File_USB30::kStrOpenFailed));
        EXPECT_EQ(drive->State(), 0);
        EXPECT_FALSE(HasTmpRecording());
        const std::vector<int> codes = events.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kEventSampleStart), 0);
        g_SystemConfig.ReplayFileName = "Unit";
        g_SystemConfig.ReplayWave = 1;
    }
}

TEST_F(Usb30ReplayTest, AWholeReplayIsRecordedAgain)
{
    for (int i = 0; i < 1500; ++i)
        plan.hits.push_back({1 + i % 4 == 3 ? 7 : 1 + i % 2, 200000ull * static_cast<uint64_t>(i + 1)});
    for (int i = 0; i < 120; ++i)
        plan.waves.push_back({i % 3 == 0 ? 8 : 1 + i % 2, 2500000ull * static_cast<uint64_t>(i + 1)});
    Write();
    g_SystemConfig.ReplaySpeed = 100000;
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    // The start waits for Replay, which announces it once.
    EXPECT_EQ(drive->StartAnnouncement(), 0);
    EXPECT_EQ(raw_replay_test::AnnouncementsOfRunOn(*drive), 1);
    ASSERT_TRUE(WaitFor([&] { return drive->State() == 0; }, std::chrono::seconds(60)));
    ASSERT_TRUE(WaitFor([&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages().back(), LoadResString(CUSB30_File_Thread::kStrReplayDone));

    std::vector<HitRecord> hits;
    std::vector<std::vector<uint8_t>> waves;
    for (const auto& e : std::filesystem::directory_iterator(home)) {
        if (e.path().filename().string().rfind("tmp", 0) != 0)
            continue;
        const std::string bytes = tarq_test::ReadFile(e.path());
        if (e.path().extension() == ".pra") {
            for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
                HitRecord h;
                std::memcpy(&h, bytes.data() + at, sizeof h);
                if (IsValidHit(h))
                    hits.push_back(h);
            }
        } else if (e.path().extension() == ".aed") {
            size_t at = 0x20000;
            while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                      bytes.size() - std::min(at, bytes.size()))) {
                waves.emplace_back(bytes.data() + at, bytes.data() + at + WaveRecordSize(w->sampleCount));
                at += WaveRecordSize(w->sampleCount);
            }
        }
    }
    ASSERT_EQ(hits.size(), plan.hits.size());
    ASSERT_EQ(waves.size(), plan.waves.size());
    std::sort(hits.begin(), hits.end(), [](const HitRecord& a, const HitRecord& b) { return a.arrivalNs < b.arrivalNs; });
    for (size_t i = 0; i < hits.size(); ++i) {
        ASSERT_EQ(hits[i].arrivalNs, plan.hits[i].timeNs) << i;
        ASSERT_EQ(hits[i].channel, plan.hits[i].channel) << i;
        ASSERT_EQ(hits[i].counts, 5);
        ASSERT_DOUBLE_EQ(hits[i].params[11], 11.5);
    }
    const auto& w = *reinterpret_cast<const WaveRecord*>(waves[5].data());
    EXPECT_EQ(w.channel, 2u);
    EXPECT_EQ(w.timeNs, plan.waves[5].timeNs);
    EXPECT_EQ(w.sampleCount, 64u);
    EXPECT_EQ(w.sampleRate, 10000u);
    EXPECT_EQ(w.dataFormat, 1);
    EXPECT_EQ(w.Samples()[10], usbsim::RawSample(2, 10));
}

TEST_F(Usb30ReplayTest, WithoutAHitFileHitsAreRecomputedFromTheWaveforms)
{
    // Channel n's samples run n*1000 - 250 .. n*1000 + 249 in periods of 500; the
    // thresholds (76 and 82 dB, 40 dB preamp, range -6 dB) are 1036 and 2066 counts, so
    // every period holds one hit that ends well within the hit definition time of 100
    // samples at 10 MHz. The last period of a channel never ends.
    plan.writeHitFile = false;
    plan.waveLength = 1000;
    plan.digFilterType = 0;
    plan.lockout = 10;
    plan.pdt = 5;
    for (int k = 0; k < 2; ++k) {
        plan.cards[0].channels[k].hdt = 10;
        plan.cards[0].channels[k].hitThreshold = k == 0 ? 76 : 82;
    }
    constexpr int kWavesPerChannel = 3;
    constexpr uint64_t kWaveNs = 100000; // 1000 samples of 100 ns, back to back
    for (int i = 0; i < kWavesPerChannel; ++i) {
        plan.waves.push_back({1, kWaveNs * static_cast<uint64_t>(i)});
        plan.waves.push_back({2, kWaveNs * static_cast<uint64_t>(i)});
    }
    Write();
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    EXPECT_EQ(raw_replay_test::AnnouncementsOfRunOn(*drive), 1);
    // The closing message follows the stop, which has closed the recording files.
    ASSERT_TRUE(WaitFor([&] { return !Messages().empty(); }, std::chrono::seconds(60)));
    ASSERT_EQ(Messages().back(), LoadResString(CUSB30_File_Thread::kStrReplayDone));

    std::vector<HitRecord> hits;
    for (const auto& e : std::filesystem::directory_iterator(home)) {
        if (e.path().filename().string().rfind("tmp", 0) != 0 || e.path().extension() != ".pra")
            continue;
        const std::string bytes = tarq_test::ReadFile(e.path());
        for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
            HitRecord h;
            std::memcpy(&h, bytes.data() + at, sizeof h);
            if (IsValidHit(h))
                hits.push_back(h);
        }
    }
    std::sort(hits.begin(), hits.end(), [](const HitRecord& a, const HitRecord& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.arrivalNs < b.arrivalNs;
    });
    ASSERT_EQ(hits.size(), 2u * (2 * kWavesPerChannel - 1));
    for (size_t i = 0; i < hits.size(); ++i) {
        const int channel = i < hits.size() / 2 ? 1 : 2;
        const size_t period = i % (hits.size() / 2);
        // The first sample at or above the threshold in each period of 500 samples.
        const uint64_t first = channel == 1 ? 286 : 316;
        EXPECT_EQ(hits[i].channel, channel) << i;
        EXPECT_NEAR(static_cast<double>(hits[i].arrivalNs), static_cast<double>((500 * period + first) * 100), 100.0)
            << i;
        EXPECT_GT(hits[i].counts, 0) << i;
    }
}

TEST(Usb30RawConversion, DoublesBeyondTheSignedRangeStayUnsigned)
{
    EXPECT_EQ(usb30raw::ToU64(-5.0), 0u);
    EXPECT_EQ(usb30raw::ToU64(12345.9), 12345u);
    EXPECT_EQ(usb30raw::ToU64(9223372036854775808.0 * 1.5), 13835058055282163712ull);
    EXPECT_EQ(usb30raw::ToU64(1e30), UINT64_MAX);
}

} // namespace
