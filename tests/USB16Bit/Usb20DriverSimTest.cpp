// The USB 2.0 16-bit driver against simulated cards: identification, register programming
// from a settings file, acquisition into a recording (triggered and streamed waveforms),
// test pulses, refused sample rates and failed starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "HardDrive/EventRecorder.h"
#include "HardDrive/KEMDataFileManager.h"
#include "HardDrive/USB20_16Bit/KEMDrive_USB16Bit.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "KEMCommon/UserMessage.h"
#include "Session/CardSettings.h"
#include "USB16Bit/Usb20SimFixture.h"
#include "support/HeaderRowFormats.h"
#include "support/RecordingEnvironment.h"
#include "support/TempFolder.h"

namespace {

using usb20_test::WaitFor;
using usbsim::RegisterWrite;

// Channels 0 and 1 of card 0 are set by hand.
const char* kSettings =
    "<?xml version=\"1.0\" ?>\n"
    "<TARQ WaveMaxTime=\"5000\">\n"
    "  <Devices>\n"
    "    <Channel ChannelId=\"0\" Exsisted=\"1\" Gain=\"1\" IncrementDB=\"40\" ParamThreashold=\"40\"\n"
    "      SampleThreshold=\"50\" FilterHigh=\"1\" FilterLow=\"2\" SampleFreq=\"2000\" SampleLength=\"4096\"\n"
    "      ParamInterval=\"300\" ParamLockOut=\"500\" ParamPDT=\"100\" DigFilterType=\"0\" />\n"
    "    <Channel ChannelId=\"1\" Exsisted=\"1\" Gain=\"2\" IncrementDB=\"34\" ParamThreashold=\"45\"\n"
    "      SampleThreshold=\"60\" FilterHigh=\"3\" FilterLow=\"3\" SampleFreq=\"2000\" SampleLength=\"4096\" />\n"
    "  </Devices>\n"
    "</TARQ>\n";

// Runs one driver object against simulated cards. SetUp points the global configuration, data file
// manager and message handler at members of this fixture, and TearDown detaches them again. A test
// adds its cards first, then opens with OpenWithRows, starts, waits on the simulator's sent
// counters and stops. It then compares the register trace (Writes) or the files on disk
// (RecordedHits, RecordedWaves) with what the simulator says it sent.
class Usb20DriverTest : public usb20_test::Usb20SimTest {
protected:
    // The order matters: home must exist before IniCache, the log and LoadSettings use it, and the
    // layout host is registered before the settings are loaded.
    void SetUp() override
    {
        Usb20SimTest::SetUp();
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Naming the folder after the running test gives each test of this fixture its own folder
        // name.
        program.emplace("tarq_usb20_" + std::string(info->name()));
        home = program->Path();
        IniCache::Load((home / "Config.Ini").string());
        LogSetProgramFolder(home);
        std::filesystem::create_directories(home / "Data");
        g_SystemConfig.SetViewLayoutHost(&layout);
        LoadSettings(kSettings);
        g_DataFileManager.SetDriverState(&state);
        g_SystemConfig.SetRecordingCounters(&g_DataFileManager);
        // The handler captures this, so TearDown has to remove it before the fixture is destroyed.
        SetUserMessageHandler([this](const std::string& text) { messages.push_back(text); });
    }
    void TearDown() override
    {
        // A failed ASSERT_ returns from the test body before its own StopSample, so a run may
        // still be active here. It is stopped before the cards are deleted.
        if (drive.State() == 1)
            drive.StopSample();
        drive.Deactivate();
        drive.DeleteAllCards();
        SetUserMessageHandler(nullptr);
        g_DataFileManager.CloseAll(1);
        // The globals outlive the fixture, so the pointers to its members are cleared here. The
        // data files are closed before that, and the program folder is given up last.
        g_DataFileManager.SetDriverState(nullptr);
        g_SystemConfig.SetRecordingCounters(nullptr);
        g_SystemConfig.SetViewLayoutHost(nullptr);
        IniCache::Load("");
        Usb20SimTest::TearDown();
        program.reset();
    }

    // Can be called again in a test to replace the settings SetUp loaded. The cards get the new
    // rows only through a later OpenWithRows or ApplySettingsToCards.
    void LoadSettings(const std::string& xml)
    {
        const std::string path = (home / "fixture.aec").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before LoadFile reads it.
        std::ofstream(path, std::ios::binary) << xml;
        ASSERT_EQ(g_SystemConfig.LoadFile(path), 1);
        ASSERT_EQ(g_SystemConfig.Apply(0), 1);
        // Set after Apply, so the recording goes to the test's Data folder under a known name
        // whatever the loaded settings held.
        g_SystemConfig.DataFilePath = (home / "Data").string() + "/";
        g_SystemConfig.DataFileName = "Usb20Run";
        g_SystemConfig.SaveFileMaxSize = 50;
        g_SystemConfig.SaveFileMaxCount = 5;
        g_SystemConfig.SaveFileCycle = 1;
        g_SystemConfig.bSaveFile = 1;
    }

    // Opens the driver and gives its cards the settings rows, as the main window does.
    int OpenWithRows()
    {
        // Open comes first because the card objects that receive the rows are found through it.
        // GetCard gives null for a position without a card, so the loop can run over all
        // positions. The card count is returned for the caller to assert on.
        const int cards = drive.Open(0);
        for (int n = 0; n < CKEMDrive::kMaxLiveCards; ++n) {
            if (CKEM_HardWare* card = drive.GetCard(n))
                CopyChannelRowsToCard_USB16Bit(*card, g_SystemConfig.Rows);
        }
        return cards;
    }

    // Returns one card's register writes in the order they were traced, so comparing the result
    // also checks the sequence. An empty set of registers selects all of them.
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
        // Directory iteration has no defined order. Sorting by path gives the readers a fixed file
        // order, which the checks on hit sequence and waveform time across files depend on.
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
            // Records start at offset 0x20000 and have a fixed size. An incomplete record at the
            // end is not read, and a slot that IsValidHit rejects is skipped without losing the
            // alignment of those after it.
            for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
                HitRecord h;
                // Copied out because the string's bytes carry no alignment guarantee for a
                // HitRecord.
                std::memcpy(&h, bytes.data() + at, sizeof h);
                if (IsValidHit(h))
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
            // Clamping the offset keeps pointer and length valid for a file shorter than the
            // header area: with 100 bytes, the pointer is the end of the data and the remaining
            // length is 0. A null result ends the file.
            while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                      bytes.size() - std::min(at, bytes.size()))) {
                const auto* p = reinterpret_cast<const uint8_t*>(w);
                // The whole record is copied, header and samples, because w points into bytes,
                // which lives only for this file. The step to the next record depends on this
                // one's sample count.
                waves.emplace_back(p, p + WaveRecordSize(w->sampleCount));
                at += WaveRecordSize(w->sampleCount);
            }
        }
        return waves;
    }

    // Optional because the folder's name depends on the running test, which SetUp looks up.
    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    CKEMDrive_USB16Bit drive;
    // Bound to drive, so it must stay declared after it: members are initialised in declaration
    // order.
    tarq_test::DriveState state{drive};
    std::vector<std::string> messages;
};

TEST_F(Usb20DriverTest, OpenIdentifiesCardsOfTheFamilyByTheirNumber)
{
    AddCard(1, 0x23); // slot 3 of a kind-2 chassis: card 31
    AddCard(1, 0x43); // slot 3 of another kind: card 46
    // A device of another family at number 9. It must be left out of the count and of GetCard, and
    // its handles must be closed like those of the real cards.
    usbsim::Usb20CardOptions other;
    other.baseNumber = 9;
    other.family = 0x0131;
    AddCard(other);

    EXPECT_EQ(drive.Open(0), 2);
    EXPECT_EQ(drive.Open(0), 0); // opened already
    ASSERT_NE(drive.GetCard(31), nullptr);
    ASSERT_NE(drive.GetCard(46), nullptr);
    EXPECT_EQ(drive.GetCard(9), nullptr);
    EXPECT_EQ(drive.GetCard(31)->ChannelCount(), 2u);
    EXPECT_EQ(drive.GetCard(31)->CardState.load(), 1);
    // Every device that opened is closed again, card or not.
    for (size_t n : {9u, 31u, 46u}) {
        EXPECT_EQ(g_UsbSyncHandles[n].load(), kInvalidUsbHandle) << n;
        EXPECT_EQ(g_UsbAsyncHandles[n].load(), kInvalidUsbHandle) << n;
    }
    DriveProperty p;
    ASSERT_EQ(drive.GetProperty(0, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 2);
    // Property 1 is the channel total over the cards: two cards with two channels give 4. Property
    // 2 below is asked per card number, and returns 0 for number 5, where there is no card.
    ASSERT_EQ(drive.GetProperty(1, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 4);
    ASSERT_EQ(drive.GetProperty(2, 46, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), int64_t{0x02010005});
    EXPECT_EQ(drive.GetProperty(2, 5, &p), 0);
    // An unknown property id still returns 1 but leaves the variant empty, so a return of 1 alone
    // does not mean that a value was set.
    DriveProperty untouched;
    EXPECT_EQ(drive.GetProperty(7, 0, &untouched), 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(untouched));
}

TEST_F(Usb20DriverTest, StartProgramsTheRegistersTheSettingsFileAsksFor)
{
    auto card = AddCard(0);
    ASSERT_EQ(OpenWithRows(), 1);
    // Drops the writes made while opening, so the expected list holds the start sequence alone.
    trace->Clear();
    ASSERT_EQ(drive.StartSample(), 1);

    // Threshold code = trunc(10^((T + G - 120) / 20) x 32767 / 10), plus 1 when it reads
    // back below T; the register takes it shifted by 2.
    const std::vector<RegisterWrite> golden = {
        {0, 16, 0},
        {0, 17, 0x100},
        {0, 19, 0x0D000000},
        {0, 55, 33 << 2},        // hit threshold 40 dB at 40 dB: 32 + 1
        {0, 56, 104 << 2},       // waveform threshold 50 dB at 40 dB: 103 + 1
        {0, 27, 80000000},       // FixTime 1000 x 80000
        {0, 87, 30 << 2},        // channel 1: 45 dB at 34 dB: 29 + 1
        {0, 88, 165 << 2},       // 60 dB at 34 dB: 164 + 1
        {0, 27, 80000000},
        {0, 54, 4096},           // waveform length, both blocks
        {0, 86, 4096},
        {0, 53, 20},             // clock divider 40000 / 2000
        {0, 85, 20},
        {0, 58, 600},            // HDT 300 µs at 2000 kHz
        {0, 90, 600},
        {0, 59, 1000},           // HLT 500 µs
        {0, 91, 1000},
        {0, 74, 200},            // PDT 100 µs
        {0, 106, 200},
        {0, 26, 0x00400000},     // external parameters off
        {0, 62, 0},              // digital filter off
        {0, 94, 0},
        {0, 30, 2047},           // no external-parameter trigger
        {0, 29, 400000},         // waveform time 5000 x 80
        {0, 23, 0x800F4240},
        {0, 28, 200},
        {0, 49, 3},
        {0, 81, 3},
    };
    // Both content and order are compared, but only for the registers named here; writes to others
    // do not fail the test. The second channel's register is the first one's plus 32, for example
    // 55 and 87 for the hit threshold or 53 and 85 for the divider.
    EXPECT_EQ(Writes(0, {16, 17, 19, 55, 56, 27, 87, 88, 54, 86, 53, 85, 58, 90, 59, 91, 74, 106, 26, 62, 94, 30, 29,
                         23, 28, 49, 81}),
              golden);

    // The front end: filters (1,2) give code 5 (low-pass 2, high-pass 1); (3,3) gives code 9,
    // sent as 4 and 4; first with the inputs grounded, then with the ranges + 1.
    const auto commands = card->Commands();
    // In the two commands starting with 1, only bytes 3 and 6 differ. They are 4 for both channels
    // in the grounded pass, then Gain + 1: 2 for channel 0 and 3 for channel 1.
    const std::vector<std::vector<uint8_t>> expected = {
        {11, 0, 0, 0, 0, 0, 0, 0, 0}, {12, 0, 0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0, 0, 0},
        {1, 3, 2, 4, 4, 4, 4, 0, 0},  {1, 3, 2, 2, 4, 4, 3, 0, 0},  {3, 0},
        {5, 0},                       {4, 0}};
    EXPECT_EQ(commands, expected);
}

TEST_F(Usb20DriverTest, AcquisitionRecordsEveryHitAndWaveformTheCardsSent)
{
    usbsim::Usb20Generator generator;
    generator.hitsPerSecond = 4000;
    generator.wavesPerSecond = 20;
    auto first = AddCard(0);
    auto second = AddCard(5);
    first->SetGenerator(generator);
    second->SetGenerator(generator);
    ASSERT_EQ(OpenWithRows(), 2);
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_EQ(drive.State(), 1);
    EXPECT_EQ(drive.StartSample(), 1); // a second start changes nothing
    // These are minimum amounts, not exact ones, since the simulator keeps sending until the stop.
    // The exact counts are read after StopSample.
    ASSERT_TRUE(WaitFor([&] { return first->HitsSent() >= 800 && second->WavesSent() >= 4; }));
    drive.StopSample();
    EXPECT_EQ(drive.State(), 0);
    EXPECT_FALSE(first->Armed());

    const std::vector<HitRecord> hits = RecordedHits();
    const auto waves = RecordedWaves();
    // Recorded channel numbers start at 1 with two per card, so card 0 owns 1 and 2 and card 5
    // owns 5 x 2 + 1 = 11 and 12.
    for (const auto& [card, firstChannel] : {std::pair{first, 1}, std::pair{second, 11}}) {
        const auto ofCard = [firstChannel](auto channel) {
            return int(channel) == firstChannel || int(channel) == firstChannel + 1;
        };
        // Exact equality also covers what was still in flight at the stop: StopSample has to bring
        // that into the files before it returns.
        EXPECT_EQ(uint64_t(std::count_if(hits.begin(), hits.end(), [&](const HitRecord& h) { return ofCard(h.channel); })),
                  card->HitsSent());
        EXPECT_EQ(uint64_t(std::count_if(waves.begin(), waves.end(),
                                         [&](const auto& w) { return ofCard(reinterpret_cast<const WaveRecord*>(w.data())->channel); })),
                  card->WavesSent());
    }
    EXPECT_EQ(hits.size(), drive.SavedHitCount());
    EXPECT_EQ(waves.size(), drive.SavedWaveCount());
    // The hits of both cards are merged into one recording, so arrival times may not go back and
    // the sequence numbers run from 0 without a gap, also from one file to the next.
    for (size_t i = 1; i < hits.size(); ++i) {
        ASSERT_LE(hits[i - 1].arrivalNs, hits[i].arrivalNs) << i;
        ASSERT_EQ(hits[i].sequence, i);
    }
    // Card 0 has the settings file's channels, card 5 the defaults.
    for (const auto& item : waves) {
        const auto* w = reinterpret_cast<const WaveRecord*>(item.data());
        ASSERT_EQ(w->sampleCount, w->channel <= 2 ? 4096u : 2000u) << w->channel;
        ASSERT_EQ(w->sampleRate, w->channel <= 2 ? 2000u : 10000u) << w->channel;
    }
}

// The settings as the start gives them to the two-channel cards at positions 0 and 5:
// card 0's channels ask for different lengths, card 5's rows are ChannelId 10 and 11 (rows
// 20 and 21, which a card of four channels would read as card 5's, ask for something
// else). Every waveform has the rate and length its channel's header row gives, the card's
// one length being the longest of its rows.
TEST_F(Usb20DriverTest, EveryChannelRecordsAtTheRateAndLengthItsHeaderRowGives)
{
    usbsim::Usb20Generator generator;
    generator.hitsPerSecond = 200;
    generator.wavesPerSecond = 20;
    auto first = AddCard(0);
    auto second = AddCard(5);
    first->SetGenerator(generator);
    second->SetGenerator(generator);
    ASSERT_EQ(drive.Open(0), 2);
    // Works on a copy, which is given both to the cards and to the global configuration. The
    // recording's header and the hardware then start from the same rows.
    std::vector<CChannelConfigGridRow> rows = g_SystemConfig.Rows;
    rows[0].SampleLength = 1024;
    rows[1].SampleLength = 4096;
    for (size_t i : {10, 11}) {
        rows[i].SampleFreq = 2000;
        rows[i].SampleLength = 2048;
    }
    for (size_t i : {20, 21}) {
        rows[i].SampleFreq = 5000;
        rows[i].SampleLength = 512;
    }
    ApplySettingsToCards(drive, rows);
    g_SystemConfig.Rows = rows;
    // Rebuilds the XML from the changed rows before the start, so the header read back below
    // describes these settings and not the ones loaded in SetUp.
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    ASSERT_TRUE(WaitFor([&] { return first->WavesSent() >= 4 && second->WavesSent() >= 4; }));
    drive.StopSample();

    const auto files = Files(".aed");
    ASSERT_FALSE(files.empty());
    const auto header = tarq_test::HeaderRowFormats(Read(files[0]));
    // Row 0 asked for 1024 samples, but its header row must say 4096, the longer of the card's two
    // lengths.
    EXPECT_EQ(header.at(0), (std::pair<uint32_t, uint32_t>{rows[0].SampleFreq, 4096}));
    EXPECT_EQ(header.at(1), (std::pair<uint32_t, uint32_t>{rows[1].SampleFreq, 4096}));
    EXPECT_EQ(header.at(10), (std::pair<uint32_t, uint32_t>{2000, 2048}));
    std::set<uint32_t> channels;
    for (const auto& item : RecordedWaves()) {
        const auto* w = reinterpret_cast<const WaveRecord*>(item.data());
        channels.insert(w->channel);
        // Records count channels from 1 and header rows from 0, so channel 11 is checked against
        // row 10: 2000 and 2048.
        ASSERT_EQ((std::pair<uint32_t, uint32_t>{w->sampleRate, w->sampleCount}), header.at(int(w->channel) - 1)) << w->channel;
    }
    EXPECT_EQ(channels, (std::set<uint32_t>{1, 2, 11, 12}));
}

TEST_F(Usb20DriverTest, StreamedAcquisitionRecordsEveryWholeRecord)
{
    LoadSettings(
        "<?xml version=\"1.0\" ?>\n<TARQ><Devices>"
        "<Channel ChannelId=\"0\" IsStreaming=\"1\" SampleFreq=\"2000\" SampleLength=\"1200\" />"
        "</Devices></TARQ>\n");
    usbsim::Usb20Generator generator;
    generator.hitsPerSecond = 1000;
    generator.streamBlocksPerSecond = 2000;
    auto card = AddCard(0);
    card->SetGenerator(generator);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    ASSERT_TRUE(WaitFor([&] { return card->StreamBlocksSent() >= 100; }));
    drive.StopSample();

    // The trace is not cleared in this test, so this also shows that register 2 was written only
    // once since the cards were added.
    EXPECT_EQ(Writes(0, {2}), (std::vector<RegisterWrite>{{0, 2, 1}}));
    EXPECT_EQ(Writes(0, {54}).back().value, 240u); // the card sends 240-sample packets
    const auto waves = RecordedWaves();
    // A record of 1200 samples is made of five 240-sample packets. The integer division leaves out
    // an unfinished record at the end: 103 packets give 20 records.
    EXPECT_EQ(waves.size(), card->StreamBlocksSent() / 5);
    EXPECT_EQ(RecordedHits().size(), card->HitsSent());
    // Consecutive records follow on without a gap.
    for (size_t i = 0; i < waves.size(); ++i) {
        const auto* w = reinterpret_cast<const WaveRecord*>(waves[i].data());
        ASSERT_EQ(w->sampleCount, 1200u);
        // 1200 samples at 2000 kHz last 600 µs, so record i starts at i x 600000 ns.
        ASSERT_EQ(w->timeNs, i * 600000u) << i;
        ASSERT_EQ(w->channel, 1u);
    }
}

// The results differ by cause: -1 when not sampling or when the card is absent, 0 for a channel
// out of range or a pulse that could not be completed, and 1 when it was sent.
TEST_F(Usb20DriverTest, TestPulseAndItsTimeLimit)
{
    auto card = AddCard(0);
    ASSERT_EQ(OpenWithRows(), 1);
    EXPECT_EQ(drive.TestPulse(1, 100), -1); // not sampling
    ASSERT_EQ(drive.StartSample(), 1);
    // With two channels per card, 130 / 2 = 65, which is refused as out of range, while channel 2
    // below gives card 1, a valid position with no card in it.
    EXPECT_EQ(drive.TestPulse(130, 100), 0); // card 65
    EXPECT_EQ(drive.TestPulse(-1, 100), 0);
    EXPECT_EQ(drive.TestPulse(2, 100), -1);  // card 1 is not there
    EXPECT_EQ(drive.TestPulse(1, 0x1234567), 1);
    // Only the low 24 bits of the second argument reach the register: 0x1234567 becomes 0x234567,
    // shifted up by 4 to leave room for the low bits, which are 2 for channel 1.
    EXPECT_EQ(Writes(0, {22}).back().value, (0x234567u << 4) | 2u);
    EXPECT_EQ(Writes(0, {0}).back().value, 4u);

    // With the front end stuck the call has to give up by itself and return 0. The bound of five
    // seconds is there to catch a wait that takes far too long.
    card->SetStuck(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(drive.TestPulse(0, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Usb20DriverTest, AStuckFrontEndGivesUpAndTheStartGoesOn)
{
    auto card = AddCard(0);
    card->SetStuck(true);
    ASSERT_EQ(OpenWithRows(), 1);
    // The start still reports success. A normal start sends two commands beginning with 1, the
    // grounded pass and the one with the real ranges.
    ASSERT_EQ(drive.StartSample(), 1);
    // Only the grounded pass was sent: the handshake stopped at its first poll.
    const auto commands = card->Commands();
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const auto& c) { return c[0] == 1; }), 1);
}

TEST_F(Usb20DriverTest, RatesWhoseDividerDoesNotFitAreRefused)
{
    // The divider is 40000 / rate in whole numbers. 157 gives 254 and is accepted, 156 gives 256
    // and is refused, as is 100 with 400. At the other end 40000 gives 1, while 40001 would give
    // 0.
    struct Case {
        uint32_t rate;
        int started;
    } cases[] = {{100, 0}, {156, 0}, {157, 1}, {40000, 1}, {40001, 0}};
    for (const Case& c : cases) {
        LoadSettings("<?xml version=\"1.0\" ?>\n<TARQ><Devices><Channel ChannelId=\"0\" SampleFreq=\"" +
                     std::to_string(c.rate) + "\" /></Devices></TARQ>\n");
        // The same driver object serves all cases, so each one starts with empty handle tables, a
        // new backend and a new simulated card. Deleting the cards and clearing the opened flag
        // lets Open search again instead of returning 0.
        Usb30Io::ResetTables();
        backend = std::make_shared<usbsim::SimBackend>();
        platform::usb::InstallBackend(backend);
        auto card = AddCard(0);
        drive.DeleteAllCards();
        drive.SetOpened(0);
        ASSERT_EQ(OpenWithRows(), 1);
        trace->Clear();
        messages.clear();
        EXPECT_EQ(drive.StartSample(), c.started) << c.rate;
        EXPECT_EQ(drive.State(), c.started);
        if (c.started) {
            EXPECT_EQ(Writes(0, {53}).back().value, 40000 / c.rate);
            drive.StopSample();
        } else {
            // The refusal must come before the divider is written, and the user gets exactly one
            // message, which names the rate.
            EXPECT_TRUE(Writes(0, {53}).empty()) << c.rate;
            EXPECT_FALSE(card->Armed());
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(std::to_string(c.rate)), std::string::npos);
            EXPECT_EQ(g_UsbSyncHandles[0].load(), kInvalidUsbHandle); // deactivated
        }
    }
}

TEST_F(Usb20DriverTest, AStartWithoutASamplingCardStopsWhatItStarted)
{
    // Both channels of the only card have hits and waveforms switched off, so no card is left to
    // sample and the start must fail and return the card to idle.
    LoadSettings("<?xml version=\"1.0\" ?>\n<TARQ><Devices>"
                 "<Channel ChannelId=\"0\" ParamEnable=\"0\" WaveEnable=\"0\" />"
                 "<Channel ChannelId=\"1\" ParamEnable=\"0\" WaveEnable=\"0\" />"
                 "</Devices></TARQ>\n");
    auto card = AddCard(0);
    ASSERT_EQ(OpenWithRows(), 1);
    EXPECT_EQ(drive.StartSample(), 0);
    EXPECT_EQ(drive.State(), 0);
    EXPECT_EQ(drive.GetCard(0)->CardState.load(), CKEM_HardWare::kStateIdle);
    for (const auto& c : card->Commands())
        EXPECT_NE(c[0], 4); // never started
}

TEST_F(Usb20DriverTest, AForcedOpenWhileSamplingKeepsTheCardsTheDataThreadUses)
{
    usbsim::Usb20Generator generator;
    generator.hitsPerSecond = 4000;
    auto sim = AddCard(0);
    sim->SetGenerator(generator);
    ASSERT_EQ(OpenWithRows(), 1);
    ASSERT_EQ(drive.StartSample(), 1);
    // Kept to compare after the forced open. The data thread works with this object, so the open
    // must not replace it while sampling.
    CKEM_HardWare* card = drive.GetCard(0);
    ASSERT_TRUE(WaitFor([&] { return sim->HitsSent() >= 100; }));

    EXPECT_EQ(drive.Open(1), 0);
    EXPECT_EQ(drive.GetCard(0), card);
    EXPECT_EQ(card->CardState.load(), CKEM_HardWare::kStateSampling);
    // Another 100 hits after the refused open show that the acquisition is still running, and the
    // final count shows that none were lost around it.
    const uint64_t sent = sim->HitsSent();
    ASSERT_TRUE(WaitFor([&] { return sim->HitsSent() >= sent + 100; }));
    drive.StopSample();
    EXPECT_EQ(RecordedHits().size(), sim->HitsSent());
}

TEST_F(Usb20DriverTest, StopWhileIdleDisarmsAndDeactivatesTheCardsAndAnnouncesTheEnd)
{
    auto sim = AddCard(0);
    ASSERT_EQ(OpenWithRows(), 1);
    // Activated as the main window prepares the hardware, but not started.
    int enables[CKEMDrive::kMaxLiveCards] = {1};
    // Leaves the card in the sampling state with an open handle while the driver itself has not
    // started. StopSample must clean this up although there is no run to end.
    drive.Activate(enables, 0, 0);
    ASSERT_EQ(drive.GetCard(0)->CardState.load(), CKEM_HardWare::kStateSampling);
    ASSERT_NE(g_UsbSyncHandles[0].load(), kInvalidUsbHandle);
    trace->Clear();
    // Created before the stop so that it is listening when the stop event is sent.
    tarq_test::EventRecorder events;
    drive.StopSample();
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kEventSampleStop), 1);
    // Bit 0 of the event-armed register of both channel blocks cleared.
    for (const RegisterWrite& w : Writes(0, {}))
        EXPECT_TRUE((w.reg == 49 || w.reg == 81) && (w.value & 1u) == 0) << w.reg;
    // With the loop above this pins the stop to exactly two writes, one for each channel block,
    // and no other register touched.
    EXPECT_EQ(Writes(0, {49, 81}).size(), 2u);
    EXPECT_EQ(drive.GetCard(0)->CardState.load(), CKEM_HardWare::kStateIdle);
    EXPECT_EQ(g_UsbSyncHandles[0].load(), kInvalidUsbHandle);
    EXPECT_EQ(drive.State(), 0);
    // Nothing was recorded, so no recording is opened again.
    LogChannel0().Flush();
    EXPECT_EQ(tarq_test::ReadFile(LogChannel0().CurrentPath()).find("refused"), std::string::npos);
    // The cards start as before.
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_TRUE(sim->Armed());
}

} // namespace
