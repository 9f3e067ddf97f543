// Replay of the USB 2.0 cards' raw recordings written by the test generator: the header,
// refused headers, pacing, interleaving, a whole replay recorded again and stopped through
// the user-interface thread, and hits recomputed from the waveforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "HardDrive/KEMDrive_File.h"
#include "HardDrive/USB20_16Bit/HardWare_USB16Bit.h"
#include "HardDrive/ReplayUSB20/KEMDrive_File_USB16Bit.h"
#include "HardDrive/ReplayUSB30Unit/KEMDrive_File_USB30.h"
#include "HardDrive/ReplayUSB20/USB16Bit_File_Thread.h"
#include "KEMCommon/ResString.h"
#include "USB16Bit/RawReplayFixture.h"
#include "support/FakeUiDispatcher.h"
#include "support/HeaderCounters.h"
#include "support/Unpacked.h"
#include "usbsim/Usb30RawRecording.h"

namespace {

using raw_replay_test::WaitFor;
using usbsim::RawRecordingPlan;

// Repeats every four samples with sizes that need different scaling when stored. Only the third
// value includes the channel, 100 + 3 = 103 on channel 3, which ties a waveform to its source.
int32_t Sample(int32_t channel, uint32_t i)
{
    static constexpr int32_t kValues[4] = {5000, -20000, 100, 9000};
    return kValues[i % 4] + (i % 4 == 2 ? channel : 0);
}

// A test changes the plan, writes it with Write, and then opens and starts the drive; changes to
// the plan after Write do not reach the files.
class Usb20RawReplayTest : public raw_replay_test::RawReplayTest<CKEMDrive_File_USB16Bit> {
protected:
    void SetUp() override
    {
        RawReplayTest::SetUp();
        plan.usb20 = true;
        plan.usb20Sample = &Sample;
        plan.cards.resize(2);
        plan.cards[0].cardNo = 0;
        plan.cards[1].cardNo = 1;
        // The second channel of card 1, channel 4, differs from the others so that Open can be
        // seen to read settings per channel: it comes out with waveforms on and parameters off.
        plan.cards[1].channels[1].mode = 0;
        plan.cards[1].channels[1].filterCode = 6;
    }
    // The assertion leaves just this helper when it fails; the calling test goes on and then fails
    // at Open.
    void Write() { ASSERT_TRUE(usbsim::WriteUsb30RawRecording(Base(), plan)); }

    // The ends of acquisition raised so far.
    long Stops() const
    {
        const std::vector<int> codes = events.Codes();
        return std::count(codes.begin(), codes.end(), kEventSampleStop);
    }

    tarq_test::FakeUiDispatcher ui;
    RawRecordingPlan plan;
    mutable tarq_test::EventRecorder events;
};

// Speed is in records per second. Up to 1000 one record goes out every 1000 / speed ms, so 200
// gives 5 ms; above that the interval stays at 1 ms and the step grows, 5000 giving 5 records.
// 1500 gives 2 because a fraction is not dropped, and 0 is treated as 1.
TEST(RawReplayPacing, SpeedGivesRecordsPerStepAndInterval)
{
    struct Case {
        int speed;
        uint32_t perStep;
        int interval;
    };
    for (const Case& c : {Case{200, 1, 5}, Case{5000, 5, 1}, Case{1500, 2, 1}, Case{250, 1, 4}, Case{1, 1, 1000},
                          Case{999, 1, 1}, Case{0, 1, 1000}}) {
        uint32_t perStep = 0;
        int interval = 0;
        CKEMDrive_File::ReplayPacing(c.speed, &perStep, &interval);
        EXPECT_EQ(perStep, c.perStep) << c.speed;
        EXPECT_EQ(interval, c.interval) << c.speed;
    }
}

TEST_F(Usb20RawReplayTest, OpenFillsCardsAndRowsAndFallsBackToTheWaveformFile)
{
    // Without the hit file the cards and their settings have to come from the header of the
    // waveform file.
    plan.writeHitFile = false;
    Write();
    // Rows are numbered card x 2 + channel, so row 4 is the first channel of card 2. Open must
    // leave its settings alone.
    g_SystemConfig.Rows[4].ParamThreashold = 77; // card 2 is not in the recording
    ASSERT_EQ(drive->Open(0), 2);
    EXPECT_EQ(drive->DriveKind(), CKEMDrive::kKindRawReplay);
    // Stops the test before the card is dereferenced if Open made none or one of another type.
    ASSERT_NE(dynamic_cast<CHardWare_USB16Bit*>(drive->GetCard(1)), nullptr);
    const CardChannelRecord& r = drive->GetCard(1)->ChannelRecords()[1];
    EXPECT_EQ(r.WaveEnable, 1u);
    EXPECT_EQ(r.ParamEnable, 0u);
    EXPECT_EQ(r.FilterHigh, 1u); // code 6
    EXPECT_EQ(r.FilterLow, 3u);
    EXPECT_EQ(r.WaveMode, 1u);
    EXPECT_EQ(r.PreSampleLength, 256u);
    EXPECT_EQ(r.SampleLength, 64u);
    EXPECT_EQ(r.SampleFreq, 10000u);
    const CChannelConfigGridRow& row = g_SystemConfig.Rows[3];
    EXPECT_EQ(row.Exsisted, 1u);
    EXPECT_EQ(row.ChannelId, 3);
    EXPECT_EQ(row.WaveMode, 1u);
    EXPECT_EQ(row.ParamEnable, 0u);
    EXPECT_EQ(g_SystemConfig.Rows[4].ParamThreashold, 77u);
    EXPECT_EQ(drive->GetStartTime().wMinute, plan.start.wMinute);
}

// Each case spoils one thing in a header that is otherwise accepted: tag 520 with divider 4 and
// length 64 is good. All cases use the same drive, so a refused Open must leave it without cards
// and ready for another try.
TEST_F(Usb20RawReplayTest, MalformedHeadersAreRefusedAndNothingIsCreated)
{
    struct Case {
        const char* what;
        uint32_t tag, divider, waveLength;
        uintmax_t cutTo;
    };
    for (const Case& c : {Case{"version", 519, 4, 64, 0}, Case{"divider", 520, 0, 64, 0}, Case{"no length", 520, 4, 0, 0},
                          Case{"too long", 520, 4, CKEMDrive_File_USB16Bit::kMaxWaveLength + 1, 0},
                          Case{"cut header", 520, 4, 64, 5000}}) {
        plan.tag = c.tag;
        plan.divider = c.divider;
        plan.waveLength = c.waveLength;
        Write();
        // Shortens the hit file after writing, so its header ends early; zero leaves the files
        // whole.
        if (c.cutTo != 0)
            std::filesystem::resize_file(Base() + ".pra", c.cutTo);
        EXPECT_EQ(drive->Open(0), 0) << c.what;
        EXPECT_EQ(drive->GetCard(0), nullptr) << c.what;
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back(), LoadResString(usb30raw::kStrVersion)) << c.what;
        // Starting after a refused Open has to fail as well, without creating a recording.
        EXPECT_EQ(drive->StartSample(), 0) << c.what;
        EXPECT_FALSE(HasReplayRecording()) << c.what;
    }
}

TEST_F(Usb20RawReplayTest, AWaveformOfACardNotInTheRecordingDropsItsBatch)
{
    // Times are in nanoseconds, so the waveforms lie 1, 2 and 3 ms into the recording.
    plan.waves = {{1, 1000000}, {5, 2000000}, {2, 3000000}}; // channel 5: card 2
    Write();
    // With hits switched off, the waveforms alone use up the steps.
    g_SystemConfig.ReplayParam = 0;
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    // The first refill is dropped with the record of the missing card, without using up
    // the step; the next one finds the third waveform.
    Step();
    EXPECT_TRUE(WaitFor([&] { return WavesHandedOn() == 1u; })) << WavesHandedOn();
    // Lets the replay run on to its end without further steps. The saved count is read after the
    // stop, when it is final: one waveform of three.
    drive->ExchangeStartAnnouncement(-1);
    ASSERT_TRUE(WaitFor([&] { return drive->State() == 0; }));
    EXPECT_EQ(drive->SavedWaveCount(), 1u);
}

// Follows records from the recorded files through conversion, the FIFOs and the new recording, and
// compares what was saved with the plan.
TEST_F(Usb20RawReplayTest, AWholeReplayIsConvertedRecordedAgainAndStopsItself)
{
    // Times rise by 0.3 ms from hit to hit, so no two are equal and sorting by arrival restores
    // the order of the plan.
    for (int i = 0; i < 1200; ++i)
        plan.hits.push_back({1 + i % 4, 300000ull * static_cast<uint64_t>(i + 1)});
    for (int i = 0; i < 130; ++i)
        plan.waves.push_back({1 + i % 4, 2700000ull * static_cast<uint64_t>(i + 1)});
    plan.tailBytes = 100; // a record cut off by the end of the file
    Write();
    // 100000 records a second make steps of 100 records every millisecond, which keeps the test
    // short.
    g_SystemConfig.ReplaySpeed = 100000;
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    // The start waits for Replay, which announces it once.
    EXPECT_EQ(drive->StartAnnouncement(), 0);
    EXPECT_EQ(raw_replay_test::AnnouncementsOfRunOn(*drive), 1);
    // The file thread's stop runs on the user-interface thread.
    ASSERT_TRUE(WaitFor([&] { return drive->State() == 0; }, std::chrono::seconds(60)));
    // The end is told after the stop.
    ASSERT_TRUE(WaitFor([&] { return !Messages().empty(); }));
    EXPECT_EQ(Messages().back(), LoadResString(CUSB16Bit_File_Thread::kStrReplayDone));
    // The views and the frame learn of the end once.
    ASSERT_TRUE(WaitFor([&] { return Stops() > 0; }));
    // Waiting above proves there was an end; this proves that the file thread and the
    // user-interface thread did not both report it.
    EXPECT_EQ(Stops(), 1);

    std::vector<HitRecord> hits;
    std::vector<std::vector<uint8_t>> waves;
    ReadRecording(&hits, &waves);
    ASSERT_EQ(hits.size(), plan.hits.size());
    ASSERT_EQ(waves.size(), plan.waves.size());
    // Hits of different channels need not be saved in order of time, so they are sorted before
    // being compared by index.
    std::sort(hits.begin(), hits.end(), [](const HitRecord& a, const HitRecord& b) { return a.arrivalNs < b.arrivalNs; });
    for (size_t i = 0; i < hits.size(); ++i) {
        ASSERT_EQ(hits[i].arrivalNs, plan.hits[i].timeNs) << i;
        ASSERT_EQ(hits[i].channel, plan.hits[i].channel) << i;
        ASSERT_DOUBLE_EQ(hits[i].params[11], 11.5);
        ASSERT_EQ(hits[i].params[12], 0.0);
    }
    // The first, one in between and the last waveform, on channels 1, 4 and 2.
    for (size_t i : {size_t{0}, size_t{7}, size_t{129}}) {
        const auto& w = *reinterpret_cast<const WaveRecord*>(waves[i].data());
        EXPECT_EQ(w.channel, static_cast<uint32_t>(plan.waves[i].channel)) << i; // card in bits 2-7
        EXPECT_EQ(w.timeNs, plan.waves[i].timeNs) << i;
        EXPECT_EQ(w.dataFormat, 0) << i;
        EXPECT_EQ(w.sampleRate, 10000u) << i;
        // A stored sample has a signed 13-bit value above three low bits, which hold 2 plus the
        // number of places shifted. 5000 does not fit in 13 bits, so it is halved: 2500 x 8 + 3 =
        // 20003. -20000 needs three places: -2500 x 8 + 5 = -19995, or 0xB1E5. 100 needs none, and
        // 9000 needs two.
        EXPECT_EQ(static_cast<uint16_t>(w.Samples()[0]), 20003) << i;  // 5000
        EXPECT_EQ(static_cast<uint16_t>(w.Samples()[1]), 0xB1E5) << i; // -20000
        EXPECT_EQ(w.Samples()[2], (100 + static_cast<int>(w.channel)) * 8 + 2) << i;
        EXPECT_EQ(w.Samples()[3], (9000 >> 2) * 8 + 4) << i;
    }
}

// Channels 0, 129 and -5 lie outside 1 to 128 and their hits disappear. A value that is no finite
// number costs the hit just that value, not the record.
TEST_F(Usb20RawReplayTest, HitsOfNoChannelAreDroppedAndAValueThatIsNoNumberReadsAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double minusInf = -std::numeric_limits<double>::infinity();
    // The last one is a hit without level, as the cards convert it: an ASL of minus infinity.
    plan.hits = {{1, 1000000},         {0, 2000000}, {129, 3000000}, {-5, 4000000},
                 {2, 5000000, nan},    {4, 6000000}, {3, 7000000, 61.0, minusInf}};
    plan.writeWaveFile = false;
    Write();
    // Goes with the missing waveform file: the replay is to run on hits alone.
    g_SystemConfig.ReplayWave = 0;
    g_SystemConfig.ReplaySpeed = 100000;
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    EXPECT_EQ(raw_replay_test::AnnouncementsOfRunOn(*drive), 1);
    ASSERT_TRUE(WaitFor([&] { return drive->State() == 0; }, std::chrono::seconds(60)));
    std::vector<HitRecord> hits;
    std::vector<std::vector<uint8_t>> waves;
    ReadRecording(&hits, &waves);
    // Seven planned hits less the three without a channel.
    ASSERT_EQ(hits.size(), 4u);
    std::sort(hits.begin(), hits.end(), [](const HitRecord& a, const HitRecord& b) { return a.arrivalNs < b.arrivalNs; });
    EXPECT_EQ(hits[0].channel, 1);
    EXPECT_EQ(hits[1].channel, 2);
    EXPECT_EQ(tarq_test::Unpacked(hits[1].amplitudeDb), 0.0);
    // The amplitude beside it was no number, yet the ASL keeps its recorded value; the last hit
    // shows the reverse.
    EXPECT_EQ(tarq_test::Unpacked(hits[1].aslDb), 30.0);
    EXPECT_EQ(hits[2].channel, 4);
    EXPECT_EQ(hits[2].arrivalNs, 6000000u);
    EXPECT_EQ(hits[3].channel, 3);
    EXPECT_EQ(tarq_test::Unpacked(hits[3].amplitudeDb), 61.0);
    EXPECT_EQ(tarq_test::Unpacked(hits[3].aslDb), 0.0);
    EXPECT_EQ(tarq_test::Unpacked(hits[3].energy), 1.25);
    EXPECT_EQ(hits[3].counts, 5);
}

// A stop may come from two threads. The first ends the run, and the second must find it ended and
// raise nothing.
TEST_F(Usb20RawReplayTest, AStopWhileTheReplayRunsEndsAcquisitionOnce)
{
    for (int i = 0; i < 20; ++i)
        plan.hits.push_back({1 + i % 4, 1000000ull * static_cast<uint64_t>(i + 1)});
    Write();
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    // From the user-interface thread, as the Stop command comes, and once more from elsewhere.
    ASSERT_TRUE(ui.Send([&] { drive->StopSample(); }, std::chrono::seconds(20)));
    EXPECT_EQ(drive->State(), 0);
    EXPECT_EQ(Stops(), 1);
    drive->StopSample();
    // An empty call that waits its turn on the user-interface thread, so that work the second stop
    // may have queued there has run before the count is read.
    ASSERT_TRUE(ui.Send([] {}, std::chrono::seconds(20)));
    EXPECT_EQ(Stops(), 1);
}

TEST_F(Usb20RawReplayTest, AStopWhileIdleEndsAcquisitionAndDeactivates)
{
    plan.hits.push_back({1, 1000000});
    Write();
    ASSERT_EQ(drive->Open(0), 2);
    // Passes the stop through the user-interface thread and waits for it, so its effects are
    // visible when the call returns.
    const auto onUiThread = [&] { ASSERT_TRUE(ui.Send([&] { drive->StopSample(); }, std::chrono::seconds(20))); };
    EXPECT_EQ(raw_replay_test::EndsOfAStopWhileIdle(*drive, onUiThread), 1);
    // The stop while idle must not use up the opened recording: a start afterwards works and
    // activates both cards again.
    ASSERT_EQ(drive->StartSample(), 1);
    EXPECT_EQ(drive->CountActiveCards(), 2);
}

TEST_F(Usb20RawReplayTest, ASingleStepIsAnnouncedOnlyByTheCommandThatAsksForIt)
{
    for (int i = 0; i < 20; ++i)
        plan.hits.push_back({1 + i % 4, 1000000ull * static_cast<uint64_t>(i + 1)});
    plan.writeWaveFile = false;
    Write();
    g_SystemConfig.ReplayWave = 0;
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    // Three steps asked for, three announcements: the replay thread must not add its own when it
    // carries out a step.
    EXPECT_EQ(raw_replay_test::AnnouncementsOfSingleSteps(*drive, 3), 3);
}

TEST_F(Usb20RawReplayTest, HitsWithinTenMillisecondsOfTheNextWaveformGoFirst)
{
    plan.waves = {{1, 100000000}, {2, 300000000}};
    // In milliseconds the hits are at 50, 105 and 120 and the waveforms at 100 and 300. The first
    // step takes the hits up to 100 + 10 = 110, which are two, and the first waveform.
    plan.hits = {{1, 50000000}, {2, 105000000}, {1, 120000000}};
    Write();
    ASSERT_EQ(drive->Open(0), 2);
    ASSERT_EQ(drive->StartSample(), 1);
    Step();
    EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == 2u && WavesHandedOn() == 1u; }))
        << HitsHandedOn() << " " << WavesHandedOn();
    Step(); // 20 ms after the next waveform: it waits for the hit
    // The hit at 120 ms is earlier than the waveform at 300 ms, so this step hands on the hit
    // alone.
    EXPECT_TRUE(WaitFor([&] { return HitsHandedOn() == 3u && WavesHandedOn() == 1u; }))
        << HitsHandedOn() << " " << WavesHandedOn();
    drive->StopSample();
    EXPECT_TRUE(WaitFor([&] { return drive->State() == 0; }));
}

// Two channels with three joined records of 1000 samples have six periods each. The last period
// gives no hit, which leaves five per channel and ten in all.
TEST_F(Usb20RawReplayTest, WithRecomputationEveryHitComesFromPulsor)
{
    // The samples of the USB 3.0 replay's recomputation, as whole 32-bit values: one hit
    // for every period of 500 samples but each channel's last.
    plan.usb20Sample = nullptr;
    plan.waveLength = 1000;
    plan.digFilterType = 0;
    plan.lockout = 10;
    plan.pdt = 5;
    for (int k = 0; k < 2; ++k) {
        plan.cards[0].channels[k].hdt = 10;
        plan.cards[0].channels[k].hitThreshold = k == 0 ? 76 : 82;
    }
    plan.cards.resize(1);
    for (int i = 0; i < 3; ++i) {
        // A record lasts 1000 samples of 100 ns, so these times join the three records without a
        // gap.
        plan.waves.push_back({1, 100000ull * static_cast<uint64_t>(i)});
        plan.waves.push_back({2, 100000ull * static_cast<uint64_t>(i)});
    }
    plan.hits = {{1, 1000}}; // never read
    Write();
    g_SystemConfig.ReplayWaveToParam = 1;
    ASSERT_EQ(drive->Open(0), 1);
    ASSERT_EQ(drive->StartSample(), 1);
    // With recomputation on, the recorded hits are not opened at all, so none can mix with the
    // computed ones.
    EXPECT_FALSE(drive->ReplayThread()->HitFileOpen());
    EXPECT_EQ(raw_replay_test::AnnouncementsOfRunOn(*drive), 1);
    ASSERT_TRUE(WaitFor([&] { return drive->State() == 0; }, std::chrono::seconds(60)));

    std::vector<HitRecord> hits;
    std::vector<std::vector<uint8_t>> waves;
    ReadRecording(&hits, &waves);
    EXPECT_EQ(waves.size(), 6u);
    // Sorted by channel first, so indexes 0 to 4 are channel 1 and 5 to 9 are channel 2.
    std::sort(hits.begin(), hits.end(), [](const HitRecord& a, const HitRecord& b) {
        return a.channel != b.channel ? a.channel < b.channel : a.arrivalNs < b.arrivalNs;
    });
    ASSERT_EQ(hits.size(), 10u);
    for (size_t i = 0; i < hits.size(); ++i) {
        const int channel = i < 5 ? 1 : 2;
        // Arrival within a period, in samples. The higher threshold of channel 2 is reached 30
        // samples later.
        const uint64_t first = channel == 1 ? 286 : 316;
        EXPECT_EQ(hits[i].channel, channel) << i;
        // One sample of tolerance. Hit 6 is the second of channel 2: (500 + 316) x 100 = 81600 ns.
        EXPECT_NEAR(static_cast<double>(hits[i].arrivalNs), static_cast<double>((500 * (i % 5) + first) * 100), 100.0)
            << i;
    }
}

} // namespace

TEST_F(Usb20RawReplayTest, ARecordingMadeAgainCountsItsRecordsInItsHeaderWhileItRuns)
{
    // Far more hits than one step hands on, so the recording is still open while its header is
    // read.
    for (int i = 0; i < 5000; ++i)
        plan.hits.push_back({1 + i % 4, 300000ull * static_cast<uint64_t>(i + 1)});
    Write();
    ASSERT_EQ(g_SystemConfig.BuildXml(), 1);
    ASSERT_EQ(drive->Open(0), 2);
    // One step of the replay, which then waits for the next: it records, and is not done.
    ASSERT_EQ(drive->StartSample(), 1);
    Step();
    // Equal counts mean that all hits of the step have been saved, so the number stays still until
    // another step.
    ASSERT_TRUE(WaitFor([&] { return drive->SavedHitCount() > 0 && drive->SavedHitCount() == HitsHandedOn(); }));
    const uint32_t saved = drive->SavedHitCount();
    // What a reader finds on disk while the replay still records, as after a crash.
    const auto counted = [&] {
        // Adds up the hits over the files of the new recording, told by names that begin with tmp;
        // a .pra file with another name is passed over.
        uint32_t hits = 0;
        for (const auto& e : std::filesystem::directory_iterator(home)) {
            if (e.path().filename().string().rfind("tmp", 0) == 0 && e.path().extension() == ".pra")
                hits += tarq_test::HeaderCounts(e.path()).Hits;
        }
        return hits;
    };
    // The header may be brought up to date a little after the records are written, so it is polled
    // instead of read once.
    ASSERT_TRUE(WaitFor([&] { return counted() >= saved; })) << counted() << " of " << saved;
    // Still running, so the count on disk cannot come from closing the files.
    EXPECT_EQ(drive->State(), 1);
    EXPECT_LT(saved, 5000u);
    drive->StopSample();
}
