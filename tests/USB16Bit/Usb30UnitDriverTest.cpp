// The unit's live driver against a simulated unit: device choice, backplane presence,
// register programming at start, and acquisition into a recording.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "HardDrive/USB30Unit/KEMDrive_USB30.h"
#include "KEMCommon/ClassRegistry.h"
#include "KEMCommon/EventCodes.h"
#include "KEMCommon/IniCache.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "USB16Bit/RecordingProgram.h"
#include "USB16Bit/UsbSimFixture.h"
#include "support/RecordingEnvironment.h"
#include "usbsim/SimUsb30Unit.h"

namespace {

using usb30_test::WaitFor;
using usbsim::RegisterWrite;

const char* kSettings = "<?xml version=\"1.0\" ?>\n<TARQ DriverName=\"CKEMDrive_USB30\"></TARQ>\n";

class Usb30UnitDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The drive is a member and so is constructed before SetUp runs; the simulated backend
        // only has to be in place before a test calls Open.
        backend = std::make_shared<usbsim::SimBackend>();
        platform::usb::InstallBackend(backend);
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name goes into the folder name, which keeps the recordings of different tests
        // apart.
        program.emplace("tarq_usb30unit_" + std::string(info->name()));
        home = program->Path();
        ASSERT_NO_FATAL_FAILURE(usb30_test::OpenRecordingProgram(home, kSettings, "UnitRun", layout, state));
    }
    void TearDown() override
    {
        // The recording is closed while the simulated backend is still installed, and the program
        // folder goes last, once the drive is done with it.
        usb30_test::CloseRecordingProgram(drive);
        platform::usb::InstallBackend(nullptr);
        backend.reset();
        program.reset();
    }

    std::shared_ptr<usbsim::SimUsb30Unit> AddUnit(uint32_t slots, uint16_t productId = 0x00F3, bool silent = false)
    {
        usbsim::Usb30UnitOptions options;
        // Bit n of the mask puts a card into slot n, so 1u << 4 is slot 4, which the drive numbers
        // as card 3.
        options.slots = slots;
        options.productId = productId;
        options.silentBackplane = silent;
        auto unit = std::make_shared<usbsim::SimUsb30Unit>(options, trace);
        backend->AddDevice(unit);
        return unit;
    }
    std::vector<RegisterWrite> Writes(int address, const std::set<uint32_t>& regs = {}) const
    {
        // The address is the slot, one above the card number, and address 0 selects the unit's own
        // registers. An empty register set matches every register; the order of writing is kept.
        std::vector<RegisterWrite> out;
        for (const RegisterWrite& w : trace->Snapshot())
            if (w.cardNo == address && (regs.empty() || regs.count(w.reg)))
                out.push_back(w);
        return out;
    }
    std::vector<std::filesystem::path> Files(const char* ext) const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(home / "Data"))
            if (e.path().extension() == ext)
                files.push_back(e.path());
        // Directory iteration has no defined order, so the paths are sorted to give the same
        // sequence on each run.
        std::sort(files.begin(), files.end());
        return files;
    }

    std::shared_ptr<usbsim::SimBackend> backend;
    std::shared_ptr<usbsim::RegisterTrace> trace = std::make_shared<usbsim::RegisterTrace>();
    std::optional<tarq_test::ProgramFolder> program;
    std::filesystem::path home;
    tarq_test::EmptyViewLayout layout;
    CKEMDrive_USB30 drive;
    // This holds on to the drive, so it has to be declared after it: members are built in
    // declaration order and destroyed in reverse.
    tarq_test::DriveState state{drive};
};

TEST_F(Usb30UnitDriverTest, CardsInSlotsOneAndFourAreCardsZeroAndThree)
{
    AddUnit(0, 0x7107); // the other product of the vendor comes first and is skipped
    auto unit = AddUnit((1u << 1) | (1u << 4));
    unit->SetCardRegister(4, 8, 0xABCD);
    EXPECT_EQ(drive.Open(1), 2);
    EXPECT_EQ(unit->VendorSelects(), 1);
    ASSERT_NE(drive.GetCard(0), nullptr);
    ASSERT_NE(drive.GetCard(3), nullptr);
    for (int n : {1, 2, 4, 5, 6})
        EXPECT_EQ(drive.GetCard(n), nullptr) << n;
    EXPECT_EQ(drive.GetCard(3)->ChannelCount(), 2u);
    EXPECT_EQ(drive.GetCard(3)->CardState.load(), 1);
    DriveProperty p;
    ASSERT_EQ(drive.GetProperty(0, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 2);
    ASSERT_EQ(drive.GetProperty(1, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 4);
    // Property 2 returns register 8 of the card. The value was stored under slot 4 and is read
    // back as card 3, which ties the two numberings together.
    ASSERT_EQ(drive.GetProperty(2, 3, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 0xABCD);
    // Slot 2 is empty, so there is no card 1 to ask and the call reports failure.
    EXPECT_EQ(drive.GetProperty(2, 1, &p), 0);
    // The card numbers went to slots 1 and 4.
    EXPECT_EQ(trace->Snapshot(), (std::vector<RegisterWrite>{{1, 1, 0}, {4, 1, 3}}));
}

TEST_F(Usb30UnitDriverTest, WithoutAUnitThereAreNoCardsAndAFailedPresenceReadCountsEverySlot)
{
    AddUnit(0xFE, 0x7107);
    EXPECT_EQ(drive.Open(0), 0);
    // Finding no card does not count as a failed open: the drive is open with zero cards.
    EXPECT_EQ(drive.Opened(), 1);
    // A backplane that does not answer reads as all ones in both slot groups.
    AddUnit(0, 0x00F3, true);
    // All ones claim a card in each of the seven slots, so a failed presence read leads to seven
    // cards and not to none.
    EXPECT_EQ(drive.Open(0), 7);
    for (int n = 0; n < 7; ++n)
        EXPECT_NE(drive.GetCard(n), nullptr) << n;
}

TEST_F(Usb30UnitDriverTest, StartProgramsBackplaneAndChannelRegisters)
{
    auto unit = AddUnit(1u << 2);
    ASSERT_EQ(drive.Open(0), 1);
    CardChannelRecord* recs = drive.GetCard(1)->ChannelRecords();
    recs[0].SampleFreq = 10000;
    recs[0].SampleLength = 2400;
    recs[0].PreSampleLength = 600;
    recs[0].ParamThreashold = 40;
    recs[0].SampleThreshold = 60;
    recs[0].IncrementDB = 40;
    recs[0].ParamPDT = 50;
    recs[0].ParamInterval = 300;
    recs[0].ParamLockOut = 1000;
    recs[0].FilterLow = 1;
    recs[0].FilterHigh = 2;
    recs[1].FilterLow = 0;
    recs[1].FilterHigh = 0;
    // Drops the card number written by Open, so that the trace holds the start alone. The start
    // writes that number once more, as the first entry expected below.
    trace->Clear();
    ASSERT_EQ(drive.StartSample(), 1);
    EXPECT_TRUE(unit->Running());
    const uint32_t filters = (2u << 3) | (3u << 5) | (1u << 11) | (1u << 13);
    const std::vector<RegisterWrite> card = Writes(2);
    // Seven writes concern the whole card and 18 follow for each of its two channels. The check
    // also keeps the iterator arithmetic below inside the vector.
    ASSERT_GE(card.size(), 7u + 36u);
    // The four writes to register 9 differ in one bit from 16 to 19, with 4000 in the low half for
    // the first two and 2900 for the last two.
    EXPECT_EQ(std::vector<RegisterWrite>(card.begin(), card.begin() + 7),
              (std::vector<RegisterWrite>{{2, 1, 1}, {2, 8, filters}, {2, 8, filters + 0x120000}, {2, 9, 0x10FA0},
                                          {2, 9, 0x20FA0}, {2, 9, 0x40B54}, {2, 9, 0x80B54}}));
    const std::vector<RegisterWrite> channel0(card.begin() + 7, card.begin() + 7 + 18);
    // Order counts as well as content. The rate of 10000 gives divider 4, and the thresholds of 40
    // and 60 dB at 40 dB gain give 132 and 1311. Times in µs are multiplied by 160: 50 becomes
    // 8000, 300 becomes 48000 and 1000 becomes 160000.
    EXPECT_EQ(channel0, (std::vector<RegisterWrite>{
                            {2, 0x100, 4}, {2, 0x103, 2400}, {2, 0x108, 132}, {2, 0x109, 1311}, {2, 0x105, 8000},
                            {2, 0x106, 48000}, {2, 0x107, 160000}, {2, 0x101, Usb30UnitControlWord(recs[0])},
                            {2, 0x102, 1}, {2, 0x10A, 3200000}, {2, 0x10B, 2u << 24}, {2, 0x10C, 3u << 24},
                            {2, 0x10D, 0x10000}, {2, 0x10E, 20}, {2, 0x10F, 0}, {2, 0x110, 1u << 24},
                            {2, 0x111, 0x40000}, {2, 0x112, 5}}));
    EXPECT_EQ(card[7 + 18].reg, 0x200u); // channel 1 follows at 256 + register
    EXPECT_EQ(recs[0].WaveMode, 1u);
    // Register 16 is cleared first and set to 3 last, with register 32 written in between.
    // Clearing it is also the one write to address 0 that a stop makes.
    EXPECT_EQ(Writes(0), (std::vector<RegisterWrite>{{0, 16, 0}, {0, 32, 2000000}, {0, 16, 3}}));
    drive.StopSample();
    EXPECT_FALSE(unit->Running());
    EXPECT_EQ(unit->VendorSelects(), 1); // the stop selects the device again
}

TEST_F(Usb30UnitDriverTest, StopWhileIdleStopsTheUnitAndAnnouncesTheEnd)
{
    auto unit = AddUnit(1u << 1);
    ASSERT_EQ(drive.Open(0), 1);
    trace->Clear();
    // The recorder has to exist before the stop, or it would miss the event it is meant to count.
    tarq_test::EventRecorder events;
    drive.StopSample();
    const std::vector<int> codes = events.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kEventSampleStop), 1);
    EXPECT_EQ(Writes(0), (std::vector<RegisterWrite>{{0, 16, 0}}));
    EXPECT_EQ(unit->VendorSelects(), 1);
    EXPECT_EQ(drive.State(), 0);
    // Nothing was recorded, so no recording is opened again.
    LogChannel0().Flush();
    EXPECT_EQ(tarq_test::ReadFile(LogChannel0().CurrentPath()).find("refused"), std::string::npos);
    // The unit starts as before.
    EXPECT_EQ(drive.StartSample(), 1);
    EXPECT_TRUE(unit->Running());
}

TEST_F(Usb30UnitDriverTest, AStartWithAZeroSampleRateIsRefused)
{
    AddUnit(1u << 1);
    ASSERT_EQ(drive.Open(0), 1);
    // One channel with rate 0 is enough to refuse the start; the other keeps its default, with
    // which the drive does start in the test before.
    drive.GetCard(0)->ChannelRecords()[1].SampleFreq = 0;
    trace->Clear();
    EXPECT_EQ(drive.StartSample(), 0);
    EXPECT_EQ(drive.State(), 0);
    // 0x100 and 0x200 are the divider registers of the two channels. Neither may be written, not
    // even the one whose rate is valid.
    EXPECT_TRUE(Writes(1, {0x100, 0x200}).empty());
}

TEST_F(Usb30UnitDriverTest, AcquisitionRecordsEverythingTheUnitSent)
{
    auto unit = AddUnit((1u << 1) | (1u << 4));
    ASSERT_EQ(drive.Open(0), 2);
    for (int n : {0, 3}) {
        CKEM_HardWare* card = drive.GetCard(n);
        card->ChannelRecords()[0].SampleFreq = card->ChannelRecords()[1].SampleFreq = 10000;
        // The waveforms below come on channel 1, yet the length is set on channel 0: a card has
        // one wave length for both channels.
        card->ChannelRecords()[0].SampleLength = 16;
    }
    // Reads led by either card, each carrying records of both; waveforms of 16 samples in
    // two segments.
    const std::vector<int16_t> half(8, 100);
    uint64_t tick = 1000;
    int hitsSent = 0, wavesSent = 0;
    for (int read = 0; read < 30; ++read) {
        std::vector<uint8_t> bytes;
        auto add = [&bytes](const std::vector<uint8_t>& r) { bytes.insert(bytes.end(), r.begin(), r.end()); };
        const uint32_t lead = read % 2 == 0 ? 0 : 3;
        for (int k = 0; k < 20; ++k, tick += 50) {
            // Seven of the 20 hits (k = 0, 3, up to 18) belong to the other card and 13 to the
            // lead. As k also alternates the channel, all four channels receive hits.
            add(usbsim::Usb30UnitHitPacket(k % 3 == 0 ? 3 - lead : lead, k % 2, tick, tick + 30, 0x1234, 5, 25));
            ++hitsSent;
        }
        add(usbsim::Usb30UnitSegment(lead, 1, tick, half, false));
        // At one sample per tick the second half starts 8 ticks after the first, so the two join
        // without a gap into one waveform of 16.
        add(usbsim::Usb30UnitSegment(lead, 1, tick + 8, half, false));
        ++wavesSent;
        unit->QueueRead(bytes);
    }
    // A backlog of card 3 longer than one read of the program comes over several reads.
    std::vector<uint8_t> backlog;
    for (int k = 0; k < 3000; ++k, tick += 50) {
        const std::vector<uint8_t> hit = usbsim::Usb30UnitHitPacket(3, k % 2, tick, tick + 30, 0x1234, 5, 25);
        backlog.insert(backlog.end(), hit.begin(), hit.end());
        ++hitsSent;
    }
    unit->QueueRead(backlog);
    // Everything is queued before the start, so the totals are fixed by now: 30 * 20 + 3000 = 3600
    // hits and 30 waveforms.
    ASSERT_EQ(drive.StartSample(), 1);
    backend->Wake();
    ASSERT_TRUE(WaitFor([&] { return unit->ReadsDrained(); }));
    // Drained reads only show that the data left the unit. The saved counts have to catch up
    // before the stop, so that the test checks recording and not how a stop treats pending data.
    ASSERT_TRUE(WaitFor([&] { return drive.SavedHitCount() == uint32_t(hitsSent) && drive.SavedWaveCount() == uint32_t(wavesSent); }));
    drive.StopSample();
    EXPECT_EQ(drive.State(), 0);

    // The recording reopens with every record.
    size_t hits = 0, waves = 0;
    std::set<int> channels;
    for (const auto& path : Files(".pra")) {
        const std::string bytes = tarq_test::ReadFile(path);
        // Hit records have a fixed size and start at 0x20000. The bound leaves out an incomplete
        // record at the end, and entries that are not valid hits are passed over without being
        // counted.
        for (size_t at = 0x20000; at + sizeof(HitRecord) <= bytes.size(); at += sizeof(HitRecord)) {
            HitRecord h;
            std::memcpy(&h, bytes.data() + at, sizeof h);
            if (IsValidHit(h)) {
                ++hits;
                channels.insert(h.channel);
            }
        }
    }
    for (const auto& path : Files(".aed")) {
        const std::string bytes = tarq_test::ReadFile(path);
        size_t at = 0x20000;
        // Waveform records vary in length, so each one gives the offset of the next. Clamping the
        // offset to the file size keeps the pointer in range and makes the remaining length 0 at
        // the end, where the size subtraction would otherwise wrap.
        while (const WaveRecord* w = WaveRecordAt(bytes.data() + std::min(at, bytes.size()),
                                                  bytes.size() - std::min(at, bytes.size()))) {
            ++waves;
            channels.insert(static_cast<int>(w->channel));
            at += WaveRecordSize(w->sampleCount);
        }
    }
    EXPECT_EQ(hits, size_t(hitsSent));
    EXPECT_EQ(waves, size_t(wavesSent));
    // Card n owns channels 2n + 1 and 2n + 2, so cards 0 and 3 account for 1, 2, 7 and 8.
    EXPECT_EQ(channels, (std::set<int>{1, 2, 7, 8}));
}

TEST_F(Usb30UnitDriverTest, DriversAreCreatedByName)
{
    // Registration comes first because Create looks the classes up by name.
    ASSERT_EQ(RegisterKEMDrive_USB30(), 1);
    for (const char* name : {"CKEMDrive_USB30", "CKEMDrive_USB18Bit", "CKEMDrive_File_USB18Bit"}) {
        std::unique_ptr<CKEMDrive> made = GetClassRegistry().Create<CKEMDrive>(name);
        ASSERT_NE(made, nullptr) << name;
        EXPECT_STREQ(made->GetRuntimeClassName(), name);
        if (std::string(name).find("18") != std::string::npos) {
            // The 18-bit names yield drives that open successfully as objects but find no cards,
            // and they report the plain card kind.
            EXPECT_EQ(made->Open(1), 0);
            // Card-less, they are taken for no replay.
            EXPECT_EQ(made->DriveKind(), CKEMDrive::kKindCard) << name;
        } else {
            EXPECT_EQ(made->DriveKind(), CKEMDrive::kKindUsb30);
        }
    }
    EXPECT_TRUE(GetClassRegistry().CanCreate("CUSB30_Data_Thread"));
}

} // namespace
