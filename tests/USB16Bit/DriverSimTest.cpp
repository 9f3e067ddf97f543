// The live driver against simulated cards: identification, register programming from a
// settings file, acquisition into a recording, test pulses and failed starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <optional>
#include <mutex>
#include <thread>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/ReplayFixture.h"
#include "HardDrive/USB30_16Bit/KEMDrive_USB30_16Bit.h"
#include "HardDrive/ReplayUSB30_16Bit/KEMDrive_File_USB30_16Bit.h"
#include "KEMCommon/UserQuestion.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/ResString.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "KEMCommon/SampleConversion.h"
#include "USB16Bit/UsbSimFixture.h"
#include "Vexcalc/Vexcalc.h"
#include "support/RecordingEnvironment.h"
#include "support/UnwritableFiles.h"
#include "support/WritingProcess.h"

namespace {

using usb30_test::WaitFor;
using usbsim::RegisterWrite;

// Channel 0 of card 0 is set by hand; the other rows keep their defaults.
const char* kSettings =
    "<?xml version=\"1.0\" ?>\n"
    "<TARQ DriverName=\"CKEMDrive_USB30_16Bit\" WaveMaxTime=\"5000\" HighTriger=\"1\">\n"
    "  <Devices>\n"
    "    <Channel ChannelId=\"0\" Exsisted=\"1\" Gain=\"1\" IncrementDB=\"40\" ParamThreashold=\"45\"\n"
    "      SampleThreshold=\"50\" FrontPower=\"1\" FilterHigh=\"1\" FilterLow=\"2\" SampleFreq=\"2000\"\n"
    "      SampleLength=\"4096\" ParamInterval=\"300\" DigFilterType=\"3\" DigFilterHigh=\"100\"\n"
    "      DigFilterLow=\"400\" />\n"
    "  </Devices>\n"
    "  <DataFile DataFileName=\"Golden\">\n"
    "    <ExParam DecimateRate=\"2\"><PartPowerEnables Index=\"0\" Value=\"1\" />"
    "<PartPowerFroms Index=\"0\" Value=\"100\" /><PartPowerTos Index=\"0\" Value=\"300\" /></ExParam>\n"
    "  </DataFile>\n"
    "</TARQ>\n";

class DriverSimTest : public usb30_test::UsbSimTest {
protected:
    void SetUp() override
    {
        UsbSimTest::SetUp();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        program.emplace("tarq_usb30_" + std::string(info->name()));
        home = program->Path();
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&layout);
        LoadSettings(kSettings);
        g_DataFileManager.SetDriverState(&state);
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
    }
    void TearDown() override
    {
        if (drive.State() == 1)
            drive.StopSample();
        drive.Deactivate();
        drive.DeleteAllCards();
        g_DataFileManager.CloseAll(1);
        g_DataFileManager.SetDriverState(nullptr);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        IniCache::Load("");
        g_SystemConfig.ReplaySpeed = keptSpeed;
        UsbSimTest::TearDown();
        program.reset();
    }

    void LoadSettings(const std::string& xml)
    {
        const std::string path = (home / "fixture.aec").string();
        std::ofstream(path, std::ios::binary) << xml;
        ASSERT_EQ(g_SystemConfig.LoadFile(path), 1);
        ASSERT_EQ(g_SystemConfig.Apply(0), 1);
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = "Usb30Run";
        g_SystemConfig.SaveFileMaxSize = 50;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
    }

    // Opens the driver and gives its cards the settings rows, as the main window does.
    int OpenWithRows()
    {
        const int cards = drive.Open(0);
        for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
            if (CKEM_HardWare* card = drive.GetCard(n))
                CopyChannelRowsToCard(*card, g_SystemConfig.Rows);
        }
        return cards;
    }

    // Two cards in slots 0 and 5 sending 1000 hits and 20 waveforms a second, their first
    // four channels each set up, recording.
    void StartTwoCardsOfHitsAndWaveforms(std::shared_ptr<usbsim::SimUsb30Card> (&cards)[2])
    {
        usbsim::Usb30Generator generator;
        generator.hitsPerSecond = 1000;
        generator.wavesPerSecond = 20;
        cards[0] = AddCard(0);
        cards[1] = AddCard(5);
        for (auto& card : cards)
            card->SetGenerator(generator);
        AddChassis();
        // A card records every channel at its first row's length: the rows say so too, as the
        // header describes the waveforms by them.
        for (int r : {0, 1, 2, 3, 20, 21, 22, 23}) {
            g_SystemConfig.Rows[size_t(r)].Exsisted = 1;
            g_SystemConfig.Rows[size_t(r)].ChannelId = int16_t(r);
            g_SystemConfig.Rows[size_t(r)].SampleLength = g_SystemConfig.Rows[size_t(r / 4 * 4)].SampleLength;
        }
        ASSERT_EQ(OpenWithRows(), 2);
        ASSERT_EQ(drive.StartSample(), 1);
    }

    // Every file of the recording folder with its bytes.
    std::map<std::filesystem::path, std::string> DataFiles() const
    {
        std::map<std::filesystem::path, std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(home / "Data"))
            files[e.path()] = Read(e.path());
        return files;
    }

    // The replay settings name the recording made, both kinds replayed and hits recomputed.
    void ReplayRecordingRecomputed()
    {
        g_SystemConfig.ReplayFilePath = (home / "Data").string() + "/";
        g_SystemConfig.ReplayFileName = Files(".pra").front().filename().string();
        g_SystemConfig.ReplayParam = 1;
        g_SystemConfig.ReplayWave = 1;
        g_SystemConfig.ReplayWaveToParam = 1;
    }

    std::vector<RegisterWrite> Writes(int cardNo, const std::set<uint32_t>& regs) const
    {
        std::vector<RegisterWrite> out;
        for (const RegisterWrite& w : trace->Snapshot()) {
            if (w.cardNo == cardNo && (regs.empty() || regs.count(w.reg)))
                out.push_back(w);
        }
        return out;
    }

    std::vector<std::filesystem::path> Files(const char* ext) const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(home / "Data"))
            if (e.path().extension() == ext)
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::vector<HitRecord> RecordedHits() const
    {
        std::vector<HitRecord> hits;
        for (const auto& path : Files(".pra")) {
            const std::string bytes = Read(path);
            for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
                HitRecord h;
                std::memcpy(&h, bytes.data() + at, sizeof h);
                if (IsValidHit(h))
                    hits.push_back(h);
            }
        }
        return hits;
    }
    std::vector<WaveRecord> RecordedWaveHeaders() const
    {
        std::vector<WaveRecord> waves;
        for (const auto& path : Files(".aed")) {
            const std::string bytes = Read(path);
            size_t at = 0x20000;
            while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                      bytes.size() - std::min(at, bytes.size()))) {
                waves.push_back(*w);
                at += WaveRecordSize(w->sampleCount);
            }
        }
        return waves;
    }

    // A recomputation refused before its question: what the user is told, and whether the
    // recording's files stayed as recorded. hold runs with the recording closed, before the replay.
    struct RefusedRecomputation {
        std::vector<std::string> Shown;
        int Asked = 0;
        bool FilesAsRecorded = false;
    };
    RefusedRecomputation RecomputeRefused(int wavesPerSecond,
                                          const std::function<std::unique_ptr<tarq_test::WritingProcess>()>& hold)
    {
        RefusedRecomputation result;
        usbsim::Usb30Generator generator;
        generator.hitsPerSecond = 1000;
        generator.wavesPerSecond = wavesPerSecond;
        std::shared_ptr<usbsim::SimUsb30Card> card = AddCard(0);
        card->SetGenerator(generator);
        AddChassis();
        for (int r : {0, 1, 2, 3}) {
            g_SystemConfig.Rows[size_t(r)].Exsisted = 1;
            g_SystemConfig.Rows[size_t(r)].ChannelId = int16_t(r);
        }
        EXPECT_EQ(OpenWithRows(), 1);
        EXPECT_EQ(drive.StartSample(), 1);
        EXPECT_TRUE(WaitFor([&] { return card->HitsSent() >= 200 && card->WavesSent() >= (wavesPerSecond > 0 ? 2u : 0u); }));
        drive.StopSample();
        g_DataFileManager.CloseAll(1);
        const std::map<std::filesystem::path, std::string> recorded = DataFiles();
        EXPECT_FALSE(Files(".pra").empty());
        const std::unique_ptr<tarq_test::WritingProcess> holder = hold ? hold() : nullptr;
        EXPECT_TRUE(holder == nullptr || holder->Holding());

        ReplayRecordingRecomputed();
        CKEMDrive_File_USB30_16Bit replay;
        tarq_test::DriveState replayState(replay);
        SetUserQuestionHandler([&result](const std::string&, QuestionButtons) {
            ++result.Asked;
            return kAnswerOk;
        });
        SetUserMessageHandler([&result](const std::string& text) { result.Shown.push_back(text); });
        g_DataFileManager.SetDriverState(&replayState);
        EXPECT_EQ(replay.Open(0), 1);
        EXPECT_EQ(replay.StartSample(), 0);
        EXPECT_EQ(replay.State(), 0);
        g_DataFileManager.CloseAll(1);
        result.FilesAsRecorded = DataFiles() == recorded;
        SetUserQuestionHandler(nullptr);
        SetUserMessageHandler(nullptr);
        g_SystemConfig.ReplayWaveToParam = 0;
        g_DataFileManager.SetDriverState(&state);
        for (const std::filesystem::path& f : Files(".pra"))
            std::filesystem::remove(f);
        for (const std::filesystem::path& f : Files(".aed"))
            std::filesystem::remove(f);
        return result;
    }

    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    const int keptSpeed = g_SystemConfig.ReplaySpeed;
    CKEMDrive_USB30_16Bit drive;
    tarq_test::DriveState state{drive};
};

TEST_F(DriverSimTest, OpenIdentifiesCardsByNumberAndSkipsTheChassisAndMuteCards)
{
    AddCard(5);
    AddChassis();
    AddCard(0);
    usbsim::Usb30CardOptions mute;
    mute.cardNo = 9;
    mute.answersChannelQuery = false;
    backend->AddDevice(std::make_shared<usbsim::SimUsb30Card>(mute, trace));

    EXPECT_EQ(drive.Open(0), 2);
    EXPECT_EQ(drive.Open(0), 0); // opened already
    ASSERT_NE(drive.GetCard(0), nullptr);
    ASSERT_NE(drive.GetCard(5), nullptr);
    EXPECT_EQ(drive.GetCard(9), nullptr); // no channel count: not created
    EXPECT_EQ(drive.GetCard(5)->CardNo, 5);
    EXPECT_EQ(drive.GetCard(5)->ChannelCount(), 4u);
    DriveProperty p;
    ASSERT_EQ(drive.GetProperty(0, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 2);
    ASSERT_EQ(drive.GetProperty(1, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 8);
    ASSERT_EQ(drive.GetProperty(2, 5, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), int64_t{0x01020003});
    EXPECT_EQ(drive.GetProperty(2, 7, &p), 0);
    // The start-up sequence ran on both cards.
    EXPECT_EQ(Writes(5, {25, 0}), (std::vector<RegisterWrite>{{5, 25, 0x80008452u}, {5, 0, 8}, {5, 25, 0x8452u}, {5, 0, 0}}));
}

TEST_F(DriverSimTest, StartProgramsTheRegistersTheSettingsFileAsksFor)
{
    AddCard(0);
    ASSERT_EQ(OpenWithRows(), 1);
    trace->Clear();
    ASSERT_EQ(drive.StartSample(), 1);

    // Channel 0 (block 0x30) and the card-wide registers, in the order they are written.
    const std::vector<RegisterWrite> golden = {
        {0, 16, 0},
        {0, 17, 0x100},
        {0, 19, 0x0D000000},
        {0, 0x37, 117 << 2},               // hit threshold 45 dB, 5 V range, 40 dB
        {0, 0x4B, 1 << 1},                 // preamplifier power
        {0, 0x38, 207 << 2},               // waveform threshold 50 dB
        {0, 0x44, (102 << 16) | 306},      // band 100-300 kHz of 500 kHz
        {0, 0x4C, (2 << 16) | (2 << 8) | 4}, // range 1, analog filters 1 and 2
        {0, 0x3A, 600},                    // HDT: 300 µs at 2000 kHz
        {0, 0x36, 4096},                   // waveform length
        {0, 0x35, 125},                    // clock divider 250000 / 2000
        {0, 0, 1},                         // armed, hardware-triggered
        {0, 26, 0x1200000},
        {0, 23, 0x800186A0},
        {0, 29, 500000},                   // waveform time 5000 x 100
        {0, 0x31, 3},
    };
    EXPECT_EQ(Writes(0, {16, 17, 19, 0x37, 0x4B, 0x38, 0x44, 0x4C, 0x3A, 0x36, 0x35, 0, 26, 23, 29, 0x31}), golden);

    // The band-pass design of 90, 100, 400 and 440 kHz goes in coefficient by coefficient.
    firls_Initialize(63, VEXCALC_FIR_BANDPASS);
    int taps = 0;
    const double* c = firls_Calculate(63, VEXCALC_FIR_BANDPASS, 90000, 100000, 400000, 440000, 2000000, nullptr, &taps);
    ASSERT_NE(c, nullptr);
    const int order[32] = {31, 3, 7, 11, 15, 19, 23, 27, 30, 2, 6, 10, 14, 18, 22, 26,
                           29, 1, 5, 9, 13, 17, 21, 25, 28, 0, 4, 8, 12, 16, 20, 24};
    std::vector<RegisterWrite> coefficients;
    for (int index : order)
        coefficients.push_back({0, 0x3F, static_cast<uint16_t>(static_cast<int16_t>(std::trunc(c[index] * 32767)))});
    firls_Terminated();
    EXPECT_EQ(Writes(0, {0x3F}), coefficients);
    const auto commands = Writes(0, {0x3E});
    ASSERT_EQ(commands.size(), 1u + 64u + 3u);
    EXPECT_EQ(commands.back().value, 0xE0000000u);
    // Channel 1 keeps the default high-pass type: its filter is designed and loaded too.
    EXPECT_EQ(Writes(0, {0x5F}).size(), 32u);
}

TEST_F(DriverSimTest, AcquisitionRecordsEveryHitAndWaveformTheCardsSent)
{
    const auto cards = AddSendingCards(4000, 20);
    AddCard(2); // samples, but sends nothing: it holds no hit of the others back
    AddChassis();
    ASSERT_EQ(OpenWithRows(), 3);
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_EQ(drive.State(), 1);
    EXPECT_EQ(drive.StartSample(), 1); // a second start changes nothing
    ASSERT_TRUE(WaitFor([&] { return cards[1]->HitsSent() >= 800 && cards[1]->WavesSent() >= 4; }));
    // Recorded while sampling, not only when the stop drains the FIFOs.
    ASSERT_TRUE(WaitFor([&] { return drive.SavedHitCount() >= 400; }));
    drive.StopSample();
    EXPECT_EQ(drive.State(), 0);

    const std::vector<HitRecord> hits = RecordedHits();
    const std::vector<WaveRecord> waves = RecordedWaveHeaders();
    for (int k = 0; k < 2; ++k) {
        // Card 0 has channels 1 to 4, card 5 channels 21 to 24.
        const int first = k == 0 ? 1 : 21;
        const auto ofCard = [first](auto channel) { return int(channel) >= first && int(channel) < first + 4; };
        EXPECT_EQ(uint64_t(std::count_if(hits.begin(), hits.end(), [&](const HitRecord& h) { return ofCard(h.channel); })),
                  cards[k]->HitsSent());
        EXPECT_EQ(uint64_t(std::count_if(waves.begin(), waves.end(), [&](const WaveRecord& w) { return ofCard(w.channel); })),
                  cards[k]->WavesSent());
    }
    EXPECT_EQ(hits.size(), drive.SavedHitCount());
    EXPECT_EQ(waves.size(), drive.SavedWaveCount());
    // Numbered from 0 and in time order across the cards, the quiet one's reads coming
    // back empty however late the simulated cards are served.
    for (size_t i = 0; i < hits.size(); ++i) {
        ASSERT_EQ(hits[i].sequence, i);
        if (i > 0) {
            ASSERT_LE(hits[i - 1].arrivalNs, hits[i].arrivalNs) << i;
        }
    }
    // The chassis was started and stopped.
    EXPECT_EQ(Writes(kUsbChassisNo, {}), (std::vector<RegisterWrite>{{64, 0, 0xFFFFFFFFu}, {64, 2, 0}, {64, 0, 0}}));
}

// A merge kept waiting while a card goes on sending: the card's hit queues fill and drop
// their oldest hits so the newest keep coming. The run counts every hit dropped, and the log
// names each channel's stretch of them: what was recorded and what was dropped make up
// what the card sent.
TEST_F(DriverSimTest, HitsTheQueuesDropWhileTheMergeWaitsAreCountedAndLogged)
{
    usbsim::Usb30Generator generator;
    generator.hitsPerSecond = 400000;
    std::shared_ptr<usbsim::SimUsb30Card> card = AddCard(0);
    card->SetGenerator(generator);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    {
        // The merge takes the card lock.
        std::lock_guard held(drive.CardLock());
        ASSERT_TRUE(WaitFor([&] { return drive.DroppedHitCount() > 0; }));
    }
    card->SetGenerator(usbsim::Usb30Generator{});
    const uint64_t sent = card->HitsSent();
    ASSERT_TRUE(WaitFor([&] { return drive.SavedHitCount() + drive.DroppedHitCount() == sent; }));
    drive.StopSample();

    const uint64_t dropped = drive.DroppedHitCount();
    EXPECT_EQ(RecordedHits().size() + dropped, sent);
    LogChannel0().Flush();
    const std::string log = Read(LogChannel0().CurrentPath());
    uint64_t logged = 0;
    std::set<int> channels;
    for (size_t at = log.find("通道 "); at != std::string::npos; at = log.find("通道 ", at + 1)) {
        int channel = 0;
        unsigned long long count = 0;
        if (std::sscanf(log.c_str() + at, "通道 %d 丢弃撞击 %llu 个", &channel, &count) == 2) {
            channels.insert(channel);
            logged += count;
        }
    }
    EXPECT_EQ(logged, dropped) << log;
    // Which of the card's channels drop depends on how late the merge is let go.
    EXPECT_FALSE(channels.empty());
    for (int channel : channels)
        EXPECT_TRUE(channel >= 1 && channel <= 4) << channel;
}

// A stop ends with what the cards hold: they are disarmed and read until each answers
// short, and the save threads take what they delivered. What cannot be saved is counted as
// lost. Either way the recording and the run's lost hits and waveforms make up what the
// cards sent: with the data thread held up as the stop begins, and with no save thread left.
TEST_F(DriverSimTest, AStopEndsWithWhatTheCardsHoldAndCountsWhatItCannotSave)
{
    const auto cards = AddSendingCards(20000, 100);
    ASSERT_EQ(OpenWithRows(), 2);
    auto hitsSent = [&] { return cards[0]->HitsSent() + cards[1]->HitsSent(); };
    auto wavesSent = [&] { return cards[0]->WavesSent() + cards[1]->WavesSent(); };
    enum class Case { Held, HeldPastTheDrain, NoSaveThread };
    for (const Case run : {Case::Held, Case::HeldPastTheDrain, Case::NoSaveThread}) {
        const bool dataThreadHeld = run != Case::NoSaveThread;
        SCOPED_TRACE(run == Case::Held ? "data thread held up" : run == Case::HeldPastTheDrain ? "held past the drain" : "no save thread");
        const uint64_t hitsBefore = hitsSent();
        const uint64_t wavesBefore = wavesSent();
        ASSERT_EQ(drive.StartSample(), 1);
        ASSERT_TRUE(WaitFor([&] { return drive.SavedHitCount() > 0 && drive.SavedWaveCount() > 0; }));
        if (dataThreadHeld) {
            // The parser hands its hits over under the recording filter's lock: holding it
            // holds the data thread up while the cards go on sending into their backlog,
            // until well after the stop disarmed them, or until the stop gave up waiting
            // and ends the thread with the other card's read come back and not yet served.
            std::unique_lock held(g_SystemConfig.ParamFilterLock);
            std::thread stopper([&] { drive.StopSample(); });
            const bool disarmed = WaitFor([&] { return !cards[0]->Armed() && !cards[1]->Armed(); });
            const auto disarmedSeen = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(disarmedSeen + (run == Case::Held ? std::chrono::milliseconds(600)
                                                                             : CKEMDrive::kDrainLimit + std::chrono::milliseconds(300)));
            held.unlock();
            stopper.join();
            ASSERT_TRUE(disarmed);
        } else {
            drive.StopThread(CKEMDrive::kThreadSaveParam);
            drive.StopThread(CKEMDrive::kThreadSaveWave);
            drive.StopSample();
        }
        EXPECT_EQ(RecordedHits().size() + drive.DroppedHitCount(), hitsSent() - hitsBefore);
        EXPECT_EQ(RecordedWaveHeaders().size() + drive.DroppedWaveCount(), wavesSent() - wavesBefore);
        if (run != Case::HeldPastTheDrain) {
            EXPECT_EQ(drive.DroppedHitCount() == 0, dataThreadHeld);
        }
        g_DataFileManager.CloseAll(1);
        for (const char* ext : {".pra", ".aed"}) {
            for (const std::filesystem::path& f : Files(ext))
                std::filesystem::remove(f);
        }
    }
}

TEST_F(DriverSimTest, WithoutAChassisStartAndStopSendNoChassisCommands)
{
    AddCard(1);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_EQ(drive.DeviceControl(4, 1), 0);
    drive.StopSample();
    EXPECT_TRUE(Writes(kUsbChassisNo, {}).empty());
}

TEST_F(DriverSimTest, TheStopLogsTheFreeBlocksUnderTheDriversName)
{
    AddCard(1);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    drive.StopSample();
    LogChannel0().Flush();
    std::ifstream in(LogChannel0().CurrentPath(), std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("!! 余下USB模块可用内存块数量：511 [HardDrive/USB16Bit/KEMDrive_USB30_16Bit "), std::string::npos)
        << log;
}

TEST_F(DriverSimTest, ManualTriggerSwitchesTheChassisOnly)
{
    AddCard(0);
    AddChassis();
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    trace->Clear();
    EXPECT_EQ(drive.DeviceControl(4, 1), 0);
    EXPECT_EQ(drive.DeviceControl(3, 1), 0);
    EXPECT_EQ(drive.DeviceControl(4, 0), 0);
    EXPECT_EQ(trace->Snapshot(), (std::vector<RegisterWrite>{{64, 2, 0xFFF}, {64, 2, 0}}));
}

TEST_F(DriverSimTest, RegisterDumpShowsEveryRegisterOfEachRunningCardAsProgrammed)
{
    AddCard(0);
    AddCard(3);
    AddChassis();
    ASSERT_EQ(OpenWithRows(), 2);
    ASSERT_EQ(drive.StartSample(), 1);
    std::vector<std::string> shown;
    SetUserMessageHandler([&shown](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(drive.GetProperty(3, 0, nullptr), 1);
    SetUserMessageHandler(nullptr);
    drive.StopSample();

    // One box per card, the chassis left out; all 128 registers, a line break after each
    // register whose number is a multiple of 3.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("CardNo: 0 \n addr:00, value:", 0), 0u) << shown[0].substr(0, 40);
    EXPECT_EQ(shown[1].rfind("CardNo: 3 \n", 0), 0u) << shown[1].substr(0, 40);
    for (const std::string& text : shown) {
        size_t entries = 0;
        for (size_t at = text.find(" addr:"); at != std::string::npos; at = text.find(" addr:", at + 1))
            ++entries;
        EXPECT_EQ(entries, 128u);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 43);
        EXPECT_NE(text.find(" addr:7F, value:"), std::string::npos);
    }
    // What the start programmed into the running card: the waveform time 5000 x 100 and
    // register 26.
    for (const char* entry : {" addr:1D, value:0007A120.  ", " addr:1A, value:01200000.  "})
        EXPECT_NE(shown[0].find(entry), std::string::npos) << entry;
}

TEST_F(DriverSimTest, TestPulseOfASilentCardGivesUpWithinAboutASecond)
{
    auto card = AddCard(0);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_EQ(drive.TestPulse(5, 100), -1); // card 1 is not there
    EXPECT_EQ(drive.TestPulse(2, 0x123), 1);
    EXPECT_EQ(Writes(0, {22}).back().value, (0x123u << 4) | 4u);
    EXPECT_EQ(drive.TestPulse(4 * 64, 1), 0); // beyond card 63

    card->SetSilent(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(drive.TestPulse(1, 100), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    card->SetSilent(false);
}

TEST_F(DriverSimTest, AStartThatCannotProgramACardRollsBack)
{
    LoadSettings(
        "<?xml version=\"1.0\" ?>\n<TARQ><Devices><Channel ChannelId=\"0\" SampleFreq=\"0\" /></Devices></TARQ>\n");
    auto card = AddCard(0);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 0);
    EXPECT_EQ(drive.State(), 0);
    EXPECT_FALSE(card->Armed());
    EXPECT_EQ(drive.TogglePause(), 0);
    EXPECT_EQ(g_UsbAsyncHandles[0].load(), kInvalidUsbHandle); // deactivated
    // No register was written from a division by the zero rate.
    EXPECT_TRUE(Writes(0, {0x35}).empty());
}

TEST_F(DriverSimTest, PauseDropsDataWhileTheCardsKeepStreaming)
{
    usbsim::Usb30Generator generator;
    generator.hitsPerSecond = 2000;
    auto card = AddCard(0);
    card->SetGenerator(generator);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_EQ(drive.TogglePause(), 1);
    EXPECT_EQ(drive.TogglePause(), 0);
    ASSERT_EQ(drive.TogglePause(), 1);
    // Whatever the cards send from now on reaches the parser after the pause began.
    const uint64_t sentWhenPaused = card->HitsSent();
    ASSERT_TRUE(WaitFor([&] { return card->HitsSent() > sentWhenPaused + 200; }));
    drive.StopSample();
    EXPECT_LE(RecordedHits().size(), sentWhenPaused);
    EXPECT_EQ(drive.TogglePause(), 0); // not sampling
}

} // namespace

// Each simulated waveform rings through its whole record with zero crossings closer than any
// hit definition time, so it holds exactly one hit, closed by the gap to the next waveform of
// its channel or at the end of the replay.
// The cards send their samples as the stored words the waveform views and the recomputation
// read back: channel 1 runs on the 5 V range (format code 3), where a count x reads as
// x / 65536, kept to the even counts the word holds.
TEST_F(DriverSimTest, TheCardsWaveformsReadBackAsTheSineTheySent)
{
    usbsim::Usb30Generator generator;
    generator.hitsPerSecond = 100;
    generator.wavesPerSecond = 20;
    std::shared_ptr<usbsim::SimUsb30Card> card = AddCard(0);
    card->SetGenerator(generator);
    AddChassis();
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    ASSERT_TRUE(WaitFor([&] { return card->WavesSent() >= 1; }));
    drive.StopSample();

    const std::string bytes = Read(Files(".aed").front());
    ASSERT_GT(bytes.size(), size_t{0x20000});
    const WaveRecord* w = WaveRecordAt(bytes.data() + 0x20000, bytes.size() - 0x20000);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->channel, 1u);
    ASSERT_EQ(w->dataFormat, 3);
    ASSERT_GT(w->sampleCount, 94u);
    // 8000 sin(0.05 i) exp(-i / 4000): 0 at i = 0, 7936 at i = 31, -7813 at i = 94.
    EXPECT_FLOAT_EQ(SampleToValue(w->Samples()[0], int16_t(w->dataFormat), 1.0), 0.0f);
    EXPECT_FLOAT_EQ(SampleToValue(w->Samples()[31], int16_t(w->dataFormat), 1.0), 7936.0f / 65536.0f);
    EXPECT_FLOAT_EQ(SampleToValue(w->Samples()[94], int16_t(w->dataFormat), 1.0), -7814.0f / 65536.0f);
}

TEST_F(DriverSimTest, RecomputationOfTheCardsRecordingGivesOneHitPerWaveform)
{
    std::shared_ptr<usbsim::SimUsb30Card> cards[2];
    ASSERT_NO_FATAL_FAILURE(StartTwoCardsOfHitsAndWaveforms(cards));
    ASSERT_TRUE(WaitFor([&] { return cards[1]->WavesSent() >= 12; }));
    drive.StopSample();
    const uint64_t sent = cards[0]->WavesSent() + cards[1]->WavesSent();
    ASSERT_EQ(RecordedWaveHeaders().size(), sent);
    g_DataFileManager.CloseAll(1);

    ReplayRecordingRecomputed();
    CKEMDrive_File_USB30_16Bit replay;
    tarq_test::DriveState replayState(replay);
    ASSERT_EQ(replay.Open(0), 2);
    SetUserQuestionHandler([](const std::string&, QuestionButtons) { return kAnswerOk; });
    g_DataFileManager.SetDriverState(&replayState);
    g_SystemConfig.ReplaySpeed = 1000;
    ASSERT_EQ(replay.StartSample(), 1);
    RaiseAcquisitionStarted(replay.ExchangeStartAnnouncement(-1));
    const bool ended = WaitFor([&] { return replay.State() == 0; }, std::chrono::seconds(60));
    SetUserQuestionHandler(nullptr);
    g_SystemConfig.ReplayWaveToParam = 0;
    ASSERT_TRUE(ended);
    EXPECT_EQ(replay.SavedHitCount(), sent);
    g_DataFileManager.CloseAll(1);
    g_DataFileManager.SetDriverState(&state);
}

// The settings a replay recomputes with can leave it no channel to make hits with: the rows
// the replay settings sheet wrote back when its driver handed out no cards (none existing),
// rows of channels none of the recording's cards has, or a row Pulsor refuses. The user's
// hits then stay where they are, untouched, and the user is told why before being asked.
TEST_F(DriverSimTest, ARecomputationThatCanMakeNoHitIsRefusedBeforeTheHitsAreMoved)
{
    std::shared_ptr<usbsim::SimUsb30Card> cards[2];
    ASSERT_NO_FATAL_FAILURE(StartTwoCardsOfHitsAndWaveforms(cards));
    ASSERT_TRUE(WaitFor([&] { return cards[1]->WavesSent() >= 4; }));
    drive.StopSample();
    g_DataFileManager.CloseAll(1);
    const std::map<std::filesystem::path, std::string> recorded = DataFiles();
    ASSERT_FALSE(Files(".pra").empty());

    ReplayRecordingRecomputed();
    CKEMDrive_File_USB30_16Bit replay;
    tarq_test::DriveState replayState(replay);
    int asked = 0;
    std::vector<std::string> shown;
    SetUserQuestionHandler([&asked](const std::string&, QuestionButtons) {
        ++asked;
        return kAnswerOk;
    });
    SetUserMessageHandler([&shown](const std::string& text) { shown.push_back(text); });
    g_DataFileManager.SetDriverState(&replayState);
    const std::pair<const char*, std::function<void(std::vector<CChannelConfigGridRow>&)>> cases[] = {
        {"no row existing", [](auto& rows) { for (auto& row : rows) row.Exsisted = 0; }},
        {"rows of channels without a card",
         [](auto& rows) {
             for (auto& row : rows)
                 row.Exsisted = 0;
             for (int r : {8, 9, 10, 11}) {
                 rows[size_t(r)].Exsisted = 1;
                 rows[size_t(r)].ChannelId = int16_t(r);
             }
         }},
        {"a row Pulsor refuses", [](auto& rows) { rows[0].SampleFreq = 0; }},
        // Hits are made from the waveforms the replay plays: with waveforms off it plays none.
        {"waveforms not replayed", [](auto&) { g_SystemConfig.ReplayWave = 0; }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        asked = 0;
        shown.clear();
        g_SystemConfig.ReplayWave = 1;
        // The recording's own rows, as opening it applies them, then changed.
        ASSERT_EQ(replay.Open(0), 2);
        change(g_SystemConfig.Rows);
        const unsigned reason = g_SystemConfig.ReplayWave != 0 ? 661 : 662;
        EXPECT_EQ(replay.StartSample(), 0);
        EXPECT_EQ(replay.State(), 0);
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(shown, std::vector<std::string>{LoadResString(reason)});
        g_DataFileManager.CloseAll(1);
        EXPECT_TRUE(DataFiles() == recorded);
    }
    SetUserQuestionHandler(nullptr);
    SetUserMessageHandler(nullptr);
    g_SystemConfig.ReplayWaveToParam = 0;
    g_SystemConfig.ReplayWave = 1;
    g_DataFileManager.SetDriverState(&state);
}

// A recording that holds no waveform gives nothing to recompute hits from: the user is told
// so before the question, and its hits stay.
TEST_F(DriverSimTest, ARecordingWithoutWaveformsKeepsItsHitsWhenRecomputationIsAsked)
{
    const RefusedRecomputation none = RecomputeRefused(0, nullptr);
    EXPECT_EQ(none.Asked, 0);
    EXPECT_EQ(none.Shown, std::vector<std::string>{LoadResString(663)});
    EXPECT_TRUE(none.FilesAsRecorded);
}

// One whose file another program holds cannot have its hit files moved: told before the
// question, naming the recording, with its hits where they are.
TEST_F(DriverSimTest, ARecordingAnotherProgramHoldsIsToldBeforeTheQuestionAndKeepsItsHits)
{
    const RefusedRecomputation inUse =
        RecomputeRefused(20, [&] { return std::make_unique<tarq_test::WritingProcess>(Files(".aed").back().string()); });
    EXPECT_EQ(inUse.Asked, 0);
    std::string text = LoadResString(695);
    text.replace(text.find("%s"), 2, "\"" + g_SystemConfig.ReplayFilePath + g_SystemConfig.ReplayFileName + "\"");
    EXPECT_EQ(inUse.Shown, std::vector<std::string>{text});
    EXPECT_TRUE(inUse.FilesAsRecorded);
}

// A recording on a medium that takes no writes replays whole; a recomputation, which would
// write it, is refused before anything is asked, saying why.
TEST_F(DriverSimTest, ARecordingThatCannotBeWrittenReplaysAndARecomputationSaysWhyNot)
{
    std::shared_ptr<usbsim::SimUsb30Card> cards[2];
    ASSERT_NO_FATAL_FAILURE(StartTwoCardsOfHitsAndWaveforms(cards));
    ASSERT_TRUE(WaitFor([&] { return cards[1]->WavesSent() >= 4; }));
    drive.StopSample();
    const uint32_t held = g_DataFileManager.HeldHits().Count;
    ASSERT_GT(held, 0u);
    g_DataFileManager.CloseAll(1);
    const std::map<std::filesystem::path, std::string> recorded = DataFiles();
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : recorded)
        paths.push_back(path.string());
    tarq_test::UnwritableFiles unwritable(paths);
    if (!unwritable.Ok())
        GTEST_SKIP() << "files cannot be made unwritable here";

    ReplayRecordingRecomputed();
    g_SystemConfig.ReplayWaveToParam = 0;
    g_SystemConfig.ReplaySpeed = 1000;
    CKEMDrive_File_USB30_16Bit replay;
    tarq_test::DriveState replayState(replay);
    int asked = 0;
    SetUserQuestionHandler([&asked](const std::string&, QuestionButtons) {
        ++asked;
        return kAnswerOk;
    });
    replay_test::ShownMessages shown;
    g_DataFileManager.SetDriverState(&replayState);
    ASSERT_EQ(replay.Open(0), 2);
    ASSERT_EQ(replay.StartSample(), 1);
    RaiseAcquisitionStarted(replay.ExchangeStartAnnouncement(-1));
    // The replay thread tells the end after it stopped the driver, however late it runs.
    EXPECT_TRUE(WaitFor([&] { return replay.State() == 0 && !shown.Texts().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(replay.SavedHitCount(), held);
    const std::vector<std::string> end{LoadResString(320)};
    EXPECT_EQ(shown.Texts(), end) << "only the end of the replay told";

    g_SystemConfig.ReplayWaveToParam = 1;
    EXPECT_EQ(replay.StartSample(), 0);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(shown.Texts(), (std::vector<std::string>{end[0], WithSystemReason(LoadResString(674), EPERM)}));
    g_DataFileManager.CloseAll(1);
    EXPECT_TRUE(DataFiles() == recorded);
    SetUserQuestionHandler(nullptr);
    g_SystemConfig.ReplayWaveToParam = 0;
    g_DataFileManager.SetDriverState(&state);
}
