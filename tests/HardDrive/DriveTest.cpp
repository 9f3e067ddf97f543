/*
 * Checks the defaults and wave buffer of a card, and the state a driver keeps around a run:
 * progress window, start and stop events, saved counters, the pending start announcement, card
 * slots and the run clock. Fake cards and drives take the place of hardware. Several tests set
 * program-wide objects, such as the progress window factory, and have to put them back before
 * their locals go. Where order matters, progress and events are noted in one shared list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EventRecorder.h"
#include "KEMCommon/GlobalObjects.h"
#include "support/FakeDrive.h"

using tarq_test::EventRecorder;
using tarq_test::FakeCard;
using tarq_test::FakeDrive;

namespace {

// A progress window that only notes what is done to it.
class NotedProgress : public CProgressWndThread {
public:
    // The list belongs to the test and is written through a plain pointer, so it must outlive this
    // window.
    explicit NotedProgress(std::vector<std::string>* notes) : m_notes(notes) { m_notes->push_back("progress shown"); }
    void SetStepCount(int steps) override
    {
        m_steps = steps;
        m_notes->push_back("steps " + std::to_string(steps));
    }
    int GetStepCount() const override { return m_steps; }

private:
    std::vector<std::string>* m_notes;
    int m_steps = kProgressWndStepCount;
};

TEST(CardTest, NewCardHasNumberedDefaultChannels)
{
    FakeCard card(4);
    ASSERT_EQ(card.ChannelCount(), 4u);
    for (uint16_t i = 0; i < 4; ++i) {
        const CardChannelRecord& r = card.ChannelRecords()[i];
        EXPECT_EQ(r.ChannelIndex, i);
        EXPECT_EQ(r.ParamEnable, 1u);
        EXPECT_EQ(r.IncrementDB, 40u);
        EXPECT_EQ(r.PreSampleLength, 512u);
        EXPECT_EQ(r.SampleLength, 2048u);
        EXPECT_EQ(r.ParamInterval, 300u);
        EXPECT_EQ(r.ParamLockOut, 300u);
        EXPECT_EQ(r.DigFilterType, 2);
        EXPECT_EQ(r.Spectrum.WaveTrigType, 1u);
        EXPECT_EQ(r.Spectrum.WorkMode, 48u);
    }
    // No wave length is set yet, so an item has no size and no buffer can exist, though the
    // capacity is already fixed.
    EXPECT_EQ(card.WaveFIFO.ItemSize(), 0u);
    EXPECT_EQ(card.WaveFIFO.Capacity(), 1000u);
    EXPECT_FALSE(card.WaveFIFO.HasBuffer());

    card.SetChannelCount(2);
    EXPECT_EQ(card.ChannelCount(), 2u);
    EXPECT_EQ(card.ChannelRecords()[1].ChannelIndex, 1);
}

TEST(CardTest, WaveLengthChangeEmptiesTheWaveFifoAndSetsEveryChannel)
{
    FakeCard card(4);
    card.SetWaveLength(100);
    // A 48-byte header plus 100 samples of 2 bytes each, 248 bytes in all.
    EXPECT_EQ(card.WaveFIFO.ItemSize(), 48u + 200u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(card.ChannelRecords()[i].SampleLength, 100u);

    // A wave record has a variable length, its samples following the header, so it is built in a
    // byte buffer of the full size.
    std::vector<unsigned char> buffer(WaveRecordSize(100));
    auto* wave = reinterpret_cast<WaveRecord*>(buffer.data());
    wave->sync = kWaveSync;
    wave->sampleCount = 100;
    wave->timeNs = 5;
    card.WaveFIFO.Push(*wave);
    card.WaveFIFO.Push(*wave);

    card.SetWaveLength(100);
    EXPECT_EQ(card.WaveFIFO.Count(), 2u) << "the same length keeps the waveforms";

    // A new length changes the item size to 48 + 100 = 148 bytes, so stored waveforms no longer
    // match it: they are dropped and the buffer is given up.
    card.SetWaveLength(50);
    EXPECT_EQ(card.WaveFIFO.Count(), 0u);
    EXPECT_FALSE(card.WaveFIFO.HasBuffer());
    EXPECT_EQ(card.WaveFIFO.OldestTime(), KEMWaveFIFO::kEmptyTime);
    EXPECT_EQ(card.WaveFIFO.ItemSize(), 48u + 100u);
}

TEST(DriveTest, NewDriverIsIdleWithNothingAnnounced)
{
    CKEMDrive drive;
    EXPECT_EQ(drive.State(), 0);
    EXPECT_EQ(drive.DriveKind(), 0);
    EXPECT_EQ(drive.StartAnnouncement(), -1);
    EXPECT_STREQ(drive.GetRuntimeClassName(), "CKEMDrive");
    // The base class stands for no hardware: opening it and starting a thread return 0, and it has
    // no cards to give.
    EXPECT_EQ(drive.Open(1), 0);
    EXPECT_EQ(drive.GetCard(0), nullptr);
    EXPECT_EQ(drive.StartThread(CKEMDrive::kThreadSaveParam), 0);
    EXPECT_EQ(drive.TogglePause(), 1);
    const SYSTEMTIME now = LocalSystemTimeNow();
    EXPECT_EQ(drive.GetStartTime().wYear, now.wYear);
}

TEST(DriveTest, StartShowsProgressRaisesStartThenEndsProgressAndResetsCounters)
{
    std::vector<std::string> notes;
    SetProgressWndThreadFactory([&notes](int, const std::string&) { return std::make_unique<NotedProgress>(&notes); });
    EventRecorder recorder;
    // Events go into the same list as the progress notes, which makes their order relative to each
    // other visible.
    recorder.OnEachEvent([&notes](int code) { notes.push_back("event " + std::to_string(code)); });

    FakeDrive drive("CKEMDrive_USB30_16Bit", CKEMDrive::kKindCard);
    // These values are nonzero so that the reset made by the start can be seen.
    drive.SetSavedHitCount(12);
    drive.SetSavedWaveCount(7);
    drive.TransportCounter(0) = 99;
    SetTagPosition(TagPosition{5, {}, 3, 4});

    EXPECT_EQ(drive.StartSample(), 1);
    EXPECT_EQ(drive.State(), 1);
    EXPECT_EQ(drive.SavedHitCount(), 0u);
    EXPECT_EQ(drive.SavedWaveCount(), 0u);
    EXPECT_EQ(drive.TransportCounter(0).load(), 0u);
    EXPECT_EQ(drive.NextHitSequence(), 0u);
    EXPECT_EQ(GetTagPosition().WaveNo, 0u);
    // The window appears before the start event is raised, and the step count of 0 that ends it
    // comes only after the event.
    EXPECT_EQ(notes, (std::vector<std::string>{"progress shown", "event 4200", "steps 0"}));

    drive.StopSample();
    const auto events = recorder.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Code, kEventSampleStart);
    EXPECT_EQ(events[0].Text, kTextSampleStart);
    EXPECT_EQ(events[1].Code, kEventSampleStop);
    EXPECT_EQ(events[1].Text, kTextSampleStop);

    SetProgressWndThreadFactory(nullptr);
    // The window still points to notes, a local of this test, so it must be destroyed before the
    // list is.
    g_ProgressWndThread.reset();
}

TEST(DriveTest, StartAnnouncementRaisesRunningOnceAfterAReplayStart)
{
    EventRecorder recorder;
    FakeDrive drive("CKEMDrive_File_USB30_16Bit", CKEMDrive::kKindReplay);

    // The exchange takes the pending value and leaves -1 in its place, so one announcement can be
    // consumed only once.
    RaiseAcquisitionStarted(drive.ExchangeStartAnnouncement(-1));
    EXPECT_TRUE(recorder.Codes().empty()) << "-1 announces nothing";

    drive.ExchangeStartAnnouncement(0); // what a replay driver's start does
    // The first exchange yields 0 and raises the running event; the second yields the -1 left
    // behind and raises nothing.
    RaiseAcquisitionStarted(drive.ExchangeStartAnnouncement(-1));
    RaiseAcquisitionStarted(drive.ExchangeStartAnnouncement(-1));
    EXPECT_EQ(recorder.Codes(), std::vector<int>{kEventSampleRunning});
    EXPECT_EQ(drive.StartAnnouncement(), -1);
}

TEST(DriveTest, ActiveCardsCountOnlyOpenedCardsWithAChannelOn)
{
    FakeDrive drive("CKEMDrive_USB30_16Bit", CKEMDrive::kKindCard);
    drive.SetCardSlot(0, std::make_unique<FakeCard>(4));
    drive.SetCardSlot(3, std::make_unique<FakeCard>(2));
    auto quiet = std::make_unique<FakeCard>(4);
    for (uint32_t i = 0; i < 4; ++i) {
        quiet->ChannelRecords()[i].ParamEnable = 0;
        quiet->ChannelRecords()[i].WaveEnable = 0;
    }
    drive.SetCardSlot(5, std::move(quiet));
    // Only the hit enable is cleared here, so the card still counts through its waveform channels,
    // unlike the quiet card with both cleared.
    auto waveOnly = std::make_unique<FakeCard>(4);
    for (uint32_t i = 0; i < 4; ++i)
        waveOnly->ChannelRecords()[i].ParamEnable = 0;
    drive.SetCardSlot(6, std::move(waveOnly));
    drive.SetCardSlot(64, std::make_unique<FakeCard>(4)); // replay slots do not count

    EXPECT_EQ(drive.CountActiveCards(), 0) << "not opened";
    drive.SetOpened(1);
    // Slots 0, 3 and 6 count. Slot 5 has no channel on, and slot 64 lies in the replay range.
    EXPECT_EQ(drive.CountActiveCards(), 3);
    EXPECT_EQ(drive.CardSlot(3)->CardNo, 3);
    EXPECT_EQ(drive.CardSlot(3)->Drive, &drive);

    // Deletes the cards of the live slots only; the replay slot needs DeleteAllCardSlots.
    drive.DeleteAllCards();
    EXPECT_EQ(drive.CardSlot(0), nullptr);
    EXPECT_NE(drive.CardSlot(64), nullptr);
    drive.DeleteAllCardSlots();
    EXPECT_EQ(drive.CardSlot(64), nullptr);
}

// The start time only dates the run: elapsed time and the cards' quiet marks count on the
// run clock from the start, across midnight of a new year as anywhere.
TEST(DriveTest, TheStartTimeDatesTheRunAndElapsedTimeCountsTheRunClock)
{
    CKEMDrive drive;
    // The clock reads this variable by reference, so the test moves time by hand and runMs must
    // outlive the drive's use of it.
    int64_t runMs = 5000;
    drive.SetRunClock([&runMs] { return runMs; });
    const SYSTEMTIME start{2026, 12, 0, 31, 23, 59, 59, 900};
    drive.SetStartTime(start);
    runMs += 1250;
    EXPECT_EQ(drive.ElapsedMs(), 1250);
    // The run clock went from 5000 to 6250 ms, so 1250 ms have elapsed; the quiet mark stays 200
    // ms behind that, at 1050 ms, given in nanoseconds.
    EXPECT_EQ(drive.QuietHandOverNs(), 1050000000u);
    EXPECT_EQ(CompareSystemTime(drive.GetStartTime(), start), 0);
    EXPECT_EQ(drive.GetStartTime().wMilliseconds, 900);
}

} // namespace
