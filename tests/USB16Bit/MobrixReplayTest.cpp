// Replay of the portable instrument's recordings written by the test generator: the exact
// conversions, the header, paced and interleaved steps, and a replay that waits for the
// user's stop at the end of the data.
#include <gtest/gtest.h>

#include <cmath>

#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayMobrix/KEMDrive_File_Mobrix.h"
#include "KEMCommon/ResString.h"
#include "USB16Bit/RawReplayFixture.h"
#include "support/TempFolder.h"
#include "support/Unpacked.h"
#include "usbsim/MobrixRecording.h"

namespace {

using raw_replay_test::WaitFor;
using usbsim::MobrixHit;
using usbsim::MobrixPlan;

// Writes synthetic recordings with the usbsim generator and checks what the replay makes of them,
// first by converting single 64-byte hits directly, then through a whole drive. The drive tests
// fill a plan, write it to disk, open and start the drive, and then release data step by step or
// all at once. Configuration in g_SystemConfig is read along the way, so a test sets it before the
// call that depends on it. Progress is observed by waiting on counters, since the replay has its
// own thread.
std::vector<uint8_t> RawHit(const MobrixHit& hit)
{
    // Through the generator, so the test reads what the instrument writes.
    MobrixPlan plan;
    plan.hits = {hit};
    const tarq_test::TempFolder dir("tarq_mobrix_rawhit");
    EXPECT_TRUE(usbsim::WriteMobrixRecording((dir.Path() / "h").string(), plan));
    const std::string bytes = tarq_test::ReadFile(dir.Path() / "h.pra");
    // The start time at offset 200 takes 16 bytes, so the first hit begins at 216 and its 64 bytes
    // end at 280.
    return std::vector<uint8_t>(bytes.begin() + 216, bytes.begin() + 280);
}

TEST(MobrixConversion, HitFieldsAndHeaderCodes)
{
    MobrixHit hit;
    hit.channel0 = 1;
    hit.arrivalTicks = 0x1'0000'0010ull; // above 32 bits
    hit.peakTicks = hit.arrivalTicks + 30;
    hit.endTicks = hit.arrivalTicks + 5000; // 500,000 ns x 1000 / 4000 kHz = 125,000
    hit.peak = 32767;
    hit.energySum = 6000;
    hit.squareSum = 4000000;
    hit.params[0] = 2048;
    hit.params[9] = -1024;
    SYSTEMTIME start{2026, 3, 2, 17, 9, 30, 5, 250};
    HitRecord h{};
    mobrix::ConvertHit(RawHit(hit).data(), 4000, start, &h);
    // Channels are zero-based in the file and one-based in the record, so channel0 1 becomes 2.
    EXPECT_EQ(h.channel, 2);
    // Full scale 32767 stands for 10 V, and 20 * log10(10) + 80 gives 100 dB.
    EXPECT_NEAR(h.amplitudeDb, 100.0, 1e-9);
    const double v = 10.0 / 32767;
    EXPECT_NEAR(h.energy, 6000 * v / 4000 / 100 * 1e6, 1e-9);
    // One tick is 100 ns. The product needs 64-bit arithmetic: 4294967312 ticks are 429496731200
    // ns, which leaves 731200 ns past the full millisecond.
    EXPECT_EQ(h.arrivalNs, 0x1'0000'0010ull * 100);
    EXPECT_EQ(h.peakNs, h.arrivalNs + 3000);
    EXPECT_EQ(h.endUs, (h.arrivalNs + 500000) / 1000);
    EXPECT_EQ(h.arrivalSubMsNs, h.arrivalNs % 1000000);
    EXPECT_EQ(h.counts, 9);
    EXPECT_EQ(h.riseCounts, 3);
    const double blocks = 125000.0 / 100;
    EXPECT_NEAR(h.rmsMv, std::sqrt(4000000 / blocks) * v / 100 * 1000, 1e-9);
    EXPECT_NEAR(h.aslDb, 20 * std::log10(6000 / blocks * v) + 80, 1e-9);
    // Parameters are signed and scale by 10 / 2048, so 2048 reads as 10 and -1024 as -5.
    EXPECT_DOUBLE_EQ(h.params[0], 10.0);
    EXPECT_DOUBLE_EQ(h.params[9], -5.0);

    hit.peak = 1;
    hit.endTicks = hit.arrivalTicks + 1; // below 100 samples: one block
    // A fresh record keeps results of the previous conversion from satisfying the checks below.
    h = HitRecord{};
    mobrix::ConvertHit(RawHit(hit).data(), 4000, start, &h);
    // One step is 10 / 32767 V, about 0.000305 V, or -70.31 dB before the 80 is added.
    EXPECT_NEAR(h.amplitudeDb, 9.69, 0.005);
    EXPECT_NEAR(h.rmsMv, std::sqrt(4000000.0) * v / 100 * 1000, 1e-9);
    hit.peak = 0;
    h = HitRecord{};
    mobrix::ConvertHit(RawHit(hit).data(), 4000, start, &h);
    EXPECT_EQ(tarq_test::Unpacked(h.amplitudeDb), 0.0);
    // The peak is valid again, so the zero amplitude below can only come from channel 128.
    hit.peak = 1000;
    hit.channel0 = 128;
    h = HitRecord{};
    mobrix::ConvertHit(RawHit(hit).data(), 4000, start, &h);
    EXPECT_EQ(tarq_test::Unpacked(h.amplitudeDb), 0.0);

    // Codes are not a plain doubling: 7 gives 512, the same length that code 1 gives in the short
    // header test.
    EXPECT_EQ(mobrix::WaveLengthOfCode(7), 512u);
    EXPECT_EQ(mobrix::WaveLengthOfCode(4), 4096u);
    EXPECT_EQ(mobrix::SampleRateOfCode(3), 2500u);
    EXPECT_EQ(mobrix::SampleRateOfCode(9), 10000u);
}

// Adds the generator plan to the shared replay fixture. GoogleTest builds a new fixture for each
// test, so every test starts from the default plan.
class MobrixReplayTest : public raw_replay_test::RawReplayTest<CKEMDrive_File_Mobrix> {
protected:
    // A failed ASSERT leaves only this helper, and the calling test carries on.
    void Write() { ASSERT_TRUE(usbsim::WriteMobrixRecording(Base(), plan)); }
    // Needs a written recording. Afterwards the drive is sampling but hands on nothing until Step
    // or an exchanged announcement releases it.
    void Start()
    {
        ASSERT_EQ(drive->Open(0), 1);
        ASSERT_EQ(drive->StartSample(), 1);
        EXPECT_EQ(drive->StartAnnouncement(), 0); // waits for run or step
    }
    // A millisecond is 10000 ticks, so HitAt(109, 1) arrives at tick 1090000; each hit lasts 100
    // ticks, or 10 microseconds.
    static MobrixHit HitAt(uint64_t ms, uint16_t channel0 = 0)
    {
        MobrixHit h;
        h.channel0 = channel0;
        h.arrivalTicks = ms * 10000;
        h.endTicks = h.arrivalTicks + 100;
        return h;
    }

    MobrixPlan plan;
};

TEST_F(MobrixReplayTest, OpenReadsTheHeaderIntoOneCardAndLeavesTheRows)
{
    plan.lengthCode = 7;
    plan.rateCode = 3;
    Write();
    // A marker value that the file does not contain, to show later that Open left the
    // configuration rows alone.
    g_SystemConfig.Rows[0].SampleFreq = 1234;
    ASSERT_EQ(drive->Open(0), 1);
    EXPECT_EQ(drive->DriveKind(), CKEMDrive::kKindMobrixReplay);
    ASSERT_NE(dynamic_cast<CHardWare_USB16Bit*>(drive->GetCard(0)), nullptr);
    for (int k = 0; k < 2; ++k) {
        const CardChannelRecord& r = drive->GetCard(0)->ChannelRecords()[k];
        EXPECT_EQ(r.SampleLength, 512u);
        EXPECT_EQ(r.SampleFreq, 2500u);
        EXPECT_EQ(r.FilterHigh, 1u); // code 6
        EXPECT_EQ(r.FilterLow, 3u);
        EXPECT_EQ(r.DigFilterLow, 100u);
        EXPECT_EQ(r.DigFilterHigh, 400u);
        EXPECT_EQ(r.ParamPDT, 1000u);
        EXPECT_EQ(r.ParamInterval, 300u);
        EXPECT_EQ(r.ParamLockOut, 1000u);
        EXPECT_EQ(r.IncrementDB, 40u);
        EXPECT_EQ(r.Gain, 0u);
        EXPECT_EQ(r.PreSampleLength, 64u);
    }
    EXPECT_EQ(g_SystemConfig.Rows[0].SampleFreq, 1234u);
    EXPECT_EQ(drive->GetStartTime().wMilliseconds, 250);
    DriveProperty p;
    ASSERT_EQ(drive->GetProperty(1, 0, &p), 1);
    EXPECT_EQ(std::get<int64_t>(p), 2);
}

TEST_F(MobrixReplayTest, AShortHeaderReadsItsMissingBytesAsZero)
{
    struct Case {
        uint32_t bytes;
        uint32_t rateKHz;
        uint32_t samples;
        uint32_t gain;
    };
    // 42 bytes hold the codes and the gain but not the filter corners (42, 44), the analog
    // filter code (46) or the start time (200); no bytes at all are codes 0: 10000 kHz and
    // 256 samples.
    plan.lengthCode = 1;
    for (const Case& c : {Case{42, 4000, 512, 40}, Case{0, 10000, 256, 0}}) {
        plan.headerBytes = c.bytes;
        Write();
        ASSERT_EQ(drive->Open(0), 1) << c.bytes;
        const CardChannelRecord& r = drive->GetCard(0)->ChannelRecords()[1];
        EXPECT_EQ(r.SampleFreq, c.rateKHz) << c.bytes;
        EXPECT_EQ(r.SampleLength, c.samples) << c.bytes;
        EXPECT_EQ(r.IncrementDB, c.gain) << c.bytes;
        EXPECT_EQ(r.DigFilterHigh, 0u) << c.bytes;
        EXPECT_EQ(r.DigFilterLow, 0u) << c.bytes;
        EXPECT_EQ(r.FilterHigh, 0u) << c.bytes;
        EXPECT_EQ(r.FilterLow, 0u) << c.bytes;
        EXPECT_EQ(drive->GetStartTime().wYear, 0) << c.bytes;
    }
    // Short headers must pass silently; this is checked before the Open below that is expected to
    // fail.
    EXPECT_TRUE(Messages().empty());
    // With both hits and waveforms switched off, Open fails although the recording is still there.
    g_SystemConfig.ReplayParam = g_SystemConfig.ReplayWave = 0;
    EXPECT_EQ(drive->Open(0), 0);
}

// Refused before anything starts, with the open message: no "tmp" recording, no start
// announced (this replay announces no end), nothing running. The settings sheet opens the
// recording it was shown for; its replay page may then name another.
TEST_F(MobrixReplayTest, AStartThatCannotReplayWhatIsNamedIsRefusedBeforeAnythingStarts)
{
    // The first pass removes the .aed file of the opened recording, the second names a recording
    // that does not exist.
    for (const char* named : {"Rec", "Absent"}) {
        SCOPED_TRACE(named);
        plan.hits.push_back(HitAt(1));
        Write();
        if (std::string(named) == "Rec")
            std::filesystem::remove(Base() + ".aed");
        ASSERT_EQ(drive->Open(1), 1);
        g_SystemConfig.ReplayFileName = named;
        // Created after Open, so it records only the events of the refused start.
        tarq_test::EventRecorder events;
        EXPECT_EQ(drive->StartSample(), 0);
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), LoadResString(104));
        EXPECT_EQ(drive->State(), 0);
        EXPECT_EQ(drive->ReplayThread(), nullptr);
        EXPECT_FALSE(HasReplayRecording());
        const std::vector<int> codes = events.Codes();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kEventSampleStart), 0);
        // The next pass opens by this name again, so it must be restored.
        g_SystemConfig.ReplayFileName = "Rec";
    }
}

TEST_F(MobrixReplayTest, AStopWhileIdleDeactivatesWithoutAnnouncingAnEnd)
{
    plan.hits.push_back(HitAt(1));
    Write();
    ASSERT_EQ(drive->Open(0), 1);
    EXPECT_EQ(raw_replay_test::EndsOfAStopWhileIdle(*drive, [&] { drive->StopSample(); }), 0);
    // A stop without a start must not spoil the drive: it can still be opened and started, with
    // its card active.
    Start();
    EXPECT_EQ(drive->CountActiveCards(), 1);
}

TEST_F(MobrixReplayTest, ASingleStepIsAnnouncedOnlyByTheCommandThatAsksForIt)
{
    for (uint64_t i = 0; i < 20; ++i)
        plan.hits.push_back(HitAt(i + 1, static_cast<uint16_t>(i % 2)));
    Write();
    g_SystemConfig.ReplayWave = 0;
    Start();
    EXPECT_EQ(raw_replay_test::AnnouncementsOfSingleSteps(*drive, 3), 3);
}

TEST_F(MobrixReplayTest, HitsWithinTenMillisecondsOfTheNextWaveformGoFirst)
{
    // The first waveform at 100 ms lets hits up to 110 ms go ahead of it: those at 50 and 109
    // pass, the one at 111 waits for the second step.
    plan.waveTicks = {100 * 10000, 300 * 10000};
    plan.hits = {HitAt(50), HitAt(109, 1), HitAt(111)};
    Write();
    Start();
    Step();
    EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == 2u && WavesHandedOn() == 1u; }))
        << HitsHandedOn() << " " << WavesHandedOn();
    Step(); // 11 ms after the first waveform: it waited; the next waveform is far ahead
    EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == 3u && WavesHandedOn() == 1u; }))
        << HitsHandedOn() << " " << WavesHandedOn();
    Step();
    EXPECT_TRUE(WaitFor([&] { return WavesHandedOn() == 2u; })) << WavesHandedOn();
}

TEST_F(MobrixReplayTest, TheBudgetAppliesToWaveformsToo)
{
    // Seven waveforms against a budget of three leave one over after two steps, so the second step
    // also stops at the budget and not at the end of the data.
    for (uint64_t i = 0; i < 7; ++i)
        plan.waveTicks.push_back(i * 10000);
    Write();
    g_SystemConfig.ReplayParam = 0;
    g_SystemConfig.ReplaySpeed = 2500; // 3 per step
    Start();
    Step();
    EXPECT_TRUE(WaitFor([&] { return WavesHandedOn() == 3u; })) << WavesHandedOn();
    Step();
    EXPECT_TRUE(WaitFor([&] { return WavesHandedOn() == 6u; })) << WavesHandedOn();
}

TEST_F(MobrixReplayTest, TheReplayWaitsAtTheEndUntilTheUserStopsIt)
{
    for (int i = 0; i < 1005; ++i)
        plan.hits.push_back(HitAt(static_cast<uint64_t>(i + 1), static_cast<uint16_t>(i % 2)));
    // Index 3 is the hit at 4 ms, which the check for 4000000 ns looks for later. With the next
    // one also dropped, 1005 hits become 1003.
    plan.hits[3].peak = 0;        // dropped
    plan.hits[4].channel0 = 128;  // dropped
    for (int i = 0; i < 120; ++i)
        plan.waveTicks.push_back(static_cast<uint64_t>(i) * 80000 + 5000);
    // These extra bytes must not yield another record; the expected counts stay 1003 and 120.
    plan.tailBytes = 30;
    Write();
    g_SystemConfig.ReplaySpeed = 100000;
    Start();
    // Lets the replay run through without single steps.
    drive->ExchangeStartAnnouncement(-1);
    ASSERT_TRUE(WaitFor([&] { return drive->SavedHitCount() == 1003u && drive->SavedWaveCount() == 120u; },
                        std::chrono::seconds(60)))
        << drive->SavedHitCount() << " " << drive->SavedWaveCount();
    // The end of the data changes nothing: still sampling, no message.
    EXPECT_EQ(drive->State(), 1);
    EXPECT_TRUE(Messages().empty());
    // Stopping comes before reading back, so the replay thread is gone when the saved recording is
    // opened.
    drive->StopSample();
    EXPECT_EQ(drive->State(), 0);
    EXPECT_EQ(drive->ReplayThread(), nullptr);

    std::vector<HitRecord> hits;
    std::vector<std::vector<uint8_t>> waves;
    ReadRecording(&hits, &waves);
    ASSERT_EQ(hits.size(), 1003u);
    ASSERT_EQ(waves.size(), 120u);
    for (const HitRecord& h : hits) {
        EXPECT_TRUE(h.channel == 1 || h.channel == 2);
        EXPECT_EQ(h.params[10], 0.0);
        EXPECT_NE(h.arrivalNs, 4000000u); // the one with peak 0
    }
    // Samples the first and last waveforms and the two on either side of index 100.
    for (size_t i : {size_t{0}, size_t{99}, size_t{100}, size_t{119}}) {
        // Views the bytes in place, so the reference is valid only while waves is unchanged.
        const auto& w = *reinterpret_cast<const WaveRecord*>(waves[i].data());
        EXPECT_EQ(w.channel, 1u);
        EXPECT_EQ(w.sampleCount, 256u);
        EXPECT_EQ(w.sampleRate, 4000u);
        EXPECT_EQ(w.dataFormat, 0);
        EXPECT_EQ(static_cast<uint16_t>(w.Samples()[0]), 2500 * 8 + 5); // 20000
        // Both sides are compared as unsigned 16-bit values: -22 becomes 65514.
        EXPECT_EQ(static_cast<uint16_t>(w.Samples()[3]), static_cast<uint16_t>(-3 * 8 + 2));
    }
}

} // namespace
