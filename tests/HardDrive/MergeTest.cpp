/*
 * Checks how the driver merges the hits in its cards' channel FIFOs into one numbered stream in
 * time order, and how it copies out waveforms. Build makes a driver with fake cards, Push queues
 * hits, Merge collects them through GetParamData, and Waiting tells what stayed behind. A live
 * driver is also held to the run clock, which tests set through m_elapsedMs; a replay driver gives
 * hits out without regard to it. Build must come first, since the other helpers go through
 * m_drive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "HitFixtures.h"
#include "KEMCommon/ErrorEvent.h"
#include "KEMCommon/SystemConfig.h"
#include "support/FakeDrive.h"
#include "support/LockWait.h"

using tarq_test::FakeCard;
using tarq_test::FakeDrive;
using tarq_test::kMs;
using tarq_test::MakeHit;
using tarq_test::MakeWave;

namespace {

const SYSTEMTIME kStart{2026, 3, 0, 2, 8, 0, 0, 0};

// A sampling driver with cards in the given slots and a run clock the test sets.
class MergeTest : public ::testing::Test {
protected:
    // Kinds above kLastLiveKind are replays. The clock lambda reads m_elapsedMs on every call, so
    // a test moves time by assigning to it. A second Build replaces the driver, with new cards and
    // empty FIFOs, but leaves m_elapsedMs as it was.
    void Build(int32_t kind, std::initializer_list<int> cards)
    {
        m_drive = std::make_unique<FakeDrive>(kind > CKEMDrive::kLastLiveKind ? "CKEMDrive_File_WLan" : "CKEMDrive_USB30_16Bit", kind);
        for (int c : cards) {
            m_drive->SetCardSlot(c, std::make_unique<FakeCard>(4));
            m_drive->CardSlot(c)->CardState.store(CKEM_HardWare::kStateSampling);
        }
        m_drive->SetRunClock([this] { return static_cast<int64_t>(m_elapsedMs); });
        m_drive->SetStartTime(kStart);
        m_drive->SetState(1);
    }

    // Channels count from 0 within a card, while the hit carries a number from 1 across all cards:
    // card 3, channel 0 gives 3 * 4 + 0 + 1 = 13.
    void Push(int card, int channel, uint64_t ns, double amplitude = 50.0)
    {
        m_drive->CardSlot(card)->ParamFIFO[channel].Push(MakeHit(card * 4 + channel + 1, ns, amplitude), 1);
    }

    std::vector<HitRecord> Merge(uint32_t capacity)
    {
        std::vector<HitRecord> out(capacity);
        const int n = m_drive->GetParamData(out.data(), capacity);
        // A negative result becomes 0, as the cast to size_t would otherwise turn it into a huge
        // size.
        out.resize(static_cast<size_t>(std::max(n, 0)));
        return out;
    }

    uint32_t Waiting()
    {
        uint32_t n = 0;
        for (int c = 0; c < CKEMDrive::kMaxLiveCards; ++c) {
            if (CKEM_HardWare* card = m_drive->CardSlot(c))
                for (auto& fifo : card->ParamFIFO)
                    n += fifo.Count();
        }
        return n;
    }

    std::unique_ptr<FakeDrive> m_drive;
    uint64_t m_elapsedMs = 0;
};

TEST_F(MergeTest, TimeOrderWithTiesByCardThenChannel)
{
    Build(CKEMDrive::kKindReplay, {0, 2, 5});
    std::mt19937 random(7);
    std::vector<std::tuple<uint64_t, int, int>> expected; // time, card, channel
    for (int card : {0, 2, 5}) {
        for (int channel = 0; channel < 4; ++channel) {
            uint64_t t = 0;
            for (int i = 0; i < 200; ++i) {
                t += (random() % 4) * kMs; // steps of 0 to 3 ms: many equal times across FIFOs
                Push(card, channel, t);
                expected.emplace_back(t, card, channel);
            }
        }
    }
    // Within one FIFO equal times keep their order: a stable sort by time, card, channel.
    std::stable_sort(expected.begin(), expected.end());

    // The merge keeps two places of the buffer free, so 2400 hits need a capacity of 2402.
    const std::vector<HitRecord> out = Merge(static_cast<uint32_t>(expected.size()) + 2);
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const auto [t, card, channel] = expected[i];
        ASSERT_EQ(out[i].arrivalNs, t) << i;
        ASSERT_EQ(out[i].channel, card * 4 + channel + 1) << i;
        ASSERT_EQ(out[i].sequence, i);
    }
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(MergeTest, LiveMergeHoldsBackTheNewestHits)
{
    Build(CKEMDrive::kKindCard, {0});
    Push(0, 0, 1000 * kMs);
    // The hit is 150 ms old, then 200, then 250; only an age above 200 ms lets the merge start.
    m_elapsedMs = 1150;
    EXPECT_TRUE(Merge(100).empty());
    m_elapsedMs = 1200;
    EXPECT_TRUE(Merge(100).empty()) << "exactly 200 ms is not older than the hold-back";
    m_elapsedMs = 1250;
    EXPECT_EQ(Merge(100).size(), 1u);
}

TEST_F(MergeTest, LiveMergeStopsAtTheMargin)
{
    Build(CKEMDrive::kKindCard, {0, 1});
    for (uint64_t ms : {1000, 1100, 1200, 1300})
        Push(0, 0, ms * kMs);
    Push(1, 3, 1150 * kMs);
    // The hold-back looks at the oldest hit, 250 ms old here; the 100 ms margin then applies from
    // hit to hit.
    m_elapsedMs = 1250;
    const std::vector<HitRecord> out = Merge(100);
    std::vector<uint64_t> times;
    for (const HitRecord& h : out)
        times.push_back(h.arrivalNs / kMs);
    // 1150 is taken because 1250 > 1100 + 100; after it 1250 > 1150 + 100 fails.
    EXPECT_EQ(times, (std::vector<uint64_t>{1000, 1100, 1150}));
    EXPECT_EQ(Waiting(), 2u);
}

TEST_F(MergeTest, ACardsHitsWaitUntilItHasHandedOverEverythingBefore)
{
    Build(CKEMDrive::kKindReplay, {0, 1});
    auto times = [](const std::vector<HitRecord>& hits) {
        std::vector<uint64_t> out;
        for (const HitRecord& h : hits)
            out.push_back(h.arrivalNs / kMs);
        return out;
    };
    // Card 0 is half-way through a transfer: channel 0's batch is in, channel 1's not yet.
    m_drive->CardSlot(0)->HitsCompleteUpTo.store(20 * kMs);
    Push(0, 0, 10 * kMs);
    Push(0, 0, 30 * kMs);
    Push(1, 2, 40 * kMs);
    // Only 10 lies within card 0's mark of 20. Had 30 gone out as well, channel 1's 25 would have
    // come behind it.
    EXPECT_EQ(times(Merge(100)), (std::vector<uint64_t>{10}));
    Push(0, 1, 25 * kMs);
    // The mark is inclusive: at 30 the hit of exactly 30 ms goes out.
    m_drive->CardSlot(0)->HitsCompleteUpTo.store(30 * kMs);
    // Card 1's 40 waits too: card 0 may still hand over a hit before it.
    EXPECT_EQ(times(Merge(100)), (std::vector<uint64_t>{25, 30}));
    m_drive->CardSlot(0)->HitsCompleteUpTo.store(40 * kMs);
    EXPECT_EQ(times(Merge(100)), (std::vector<uint64_t>{40}));
}

// Card 1's transfers are held up: whatever card 0 has handed over, no hit goes out beyond
// what card 1 has, and the merge stays in time order. A card that does not sample holds
// nothing back, whatever its mark says.
TEST_F(MergeTest, HitsWaitUntilEverySamplingCardHasHandedOverTheirTime)
{
    Build(CKEMDrive::kKindCard, {0, 1, 2});
    m_drive->CardSlot(2)->CardState.store(CKEM_HardWare::kStateIdle);
    // If this idle card counted, its mark of 0 would hold back every hit below.
    m_drive->CardSlot(2)->HitsCompleteUpTo.store(0);
    auto times = [](const std::vector<HitRecord>& hits) {
        std::vector<uint64_t> out;
        for (const HitRecord& h : hits)
            out.push_back(h.arrivalNs / kMs);
        return out;
    };
    for (uint64_t ms : {150, 300, 450})
        Push(0, 1, ms * kMs);
    m_drive->CardSlot(0)->HitsCompleteUpTo.store(500 * kMs);
    Push(1, 0, 120 * kMs);
    m_drive->CardSlot(1)->HitsCompleteUpTo.store(200 * kMs);
    m_elapsedMs = 1000; // every hit is past the hold-back and the margin
    // The lower mark decides: min(500, 200) = 200 lets 120 and 150 go, while 300 waits for card 1.
    EXPECT_EQ(times(Merge(100)), (std::vector<uint64_t>{120, 150}));
    // The held-up transfer comes: hits older than card 0's newest.
    Push(1, 2, 250 * kMs);
    Push(1, 3, 400 * kMs);
    m_drive->CardSlot(1)->HitsCompleteUpTo.store(600 * kMs);
    EXPECT_EQ(times(Merge(100)), (std::vector<uint64_t>{250, 300, 400, 450}));
    EXPECT_EQ(Waiting(), 0u);
}

TEST_F(MergeTest, OverflowStartsTheLiveMergeAtOnce)
{
    Build(CKEMDrive::kKindCard, {0});
    // The oldest hit is 150 ms old, too young for the 200 ms hold-back, so only the number waiting
    // in the FIFO can start the merge. The margin still ends it: after 49, 150 > 49 + 100 holds
    // and 50 is taken; after 50, 150 > 50 + 100 fails.
    for (uint64_t i = 0; i <= CKEMDrive::kFifoOverflow; ++i)
        Push(0, 1, i * kMs);
    m_elapsedMs = 150; // well inside the hold-back
    const std::vector<HitRecord> out = Merge(100000);
    ASSERT_EQ(out.size(), 51u) << "hits 0 to 50 ms; 50 ms is within 100 ms of elapsed";
    EXPECT_EQ(out.back().arrivalNs, 50 * kMs);
    EXPECT_EQ(out.back().sequence, 50u);
}

TEST_F(MergeTest, ReplayReturnsWhatTheBufferHoldsAndNumbersOnAcrossCalls)
{
    Build(CKEMDrive::kKindReplay, {0, 1});
    // The two cards alternate, one hit per ms, 50 in all. The run clock stays at 0, which would
    // hold back every one of them in a live merge.
    for (uint64_t i = 0; i < 25; ++i) {
        Push(0, 0, (1000000 + 2 * i) * kMs);
        Push(1, 2, (1000000 + 2 * i + 1) * kMs);
    }
    const std::vector<HitRecord> first = Merge(10);
    // 10 places less the two kept free give 8 hits; the other 42 stay in the FIFOs for the next
    // call.
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(Waiting(), 42u);
    const std::vector<HitRecord> second = Merge(10);
    ASSERT_EQ(second.size(), 8u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(first[i].sequence, i);
        EXPECT_EQ(second[i].sequence, 8 + i);
        EXPECT_EQ(second[i].arrivalNs, (1000000 + 8 + i) * kMs);
    }
    EXPECT_TRUE(Merge(2).empty()) << "a capacity of 2 returns nothing";
    EXPECT_EQ(Waiting(), 34u);
}

TEST_F(MergeTest, NotSamplingTakesNothing)
{
    Build(CKEMDrive::kKindReplay, {0});
    m_drive->CardSlot(0)->SetWaveLength(8);
    Push(0, 0, 5 * kMs);
    m_drive->CardSlot(0)->WaveFIFO.Push(tarq_test::AsWave(MakeWave(1, 5, 8)));
    // Stopping after the pushes leaves data waiting, so the empty results come from the state and
    // not from empty FIFOs.
    m_drive->SetState(0);

    EXPECT_TRUE(Merge(100).empty());
    std::vector<unsigned char> buffer(4096);
    uint32_t bytes = 4096;
    EXPECT_EQ(m_drive->GetWaveData(buffer.data(), &bytes), 0);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(Waiting(), 1u);
    EXPECT_EQ(m_drive->CardSlot(0)->WaveFIFO.Count(), 1u);
}

TEST_F(MergeTest, AlarmIsPostedWithTheOneBasedHitNumber)
{
    // The filter and the alarm queue are global: the filter is saved and put back, and alarms left
    // from before are drained ahead of the merge.
    const HitEventFilter saved = g_SystemConfig.AlarmFilter;
    g_SystemConfig.AlarmFilter.IsActiveFilter = 1;
    g_SystemConfig.AlarmFilter.FilterCount = 1;
    g_SystemConfig.AlarmFilter.Conditions[0] = FilterCondition{HitEventFilter::kParamAmplitude, 60.0, 100.0};
    g_ErrorEvent.AddAlarmView(); // alarms then wait in the alarm queue
    g_ErrorEvent.DrainAlarmQueue([](const ErrorEventRecord&) {});

    Build(CKEMDrive::kKindReplay, {0});
    // Only the fifth hit, 70.0, lies within 60 to 100. Its sequence is 4, its alarm number 5, and
    // its channel 0 * 4 + 2 + 1 = 3.
    for (uint64_t i = 0; i < 6; ++i)
        Push(0, 2, i * kMs, i == 4 ? 70.0 : 40.0);
    ASSERT_EQ(Merge(100).size(), 6u);

    std::vector<ErrorEventRecord> alarms;
    g_ErrorEvent.DrainAlarmQueue([&alarms](const ErrorEventRecord& r) { alarms.push_back(r); });
    g_ErrorEvent.RemoveAlarmView();
    g_SystemConfig.AlarmFilter = saved;

    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].Code, kEventAlarm);
    EXPECT_STREQ(alarms[0].Text, kTextAlarm);
    EXPECT_EQ(alarms[0].Line, 5);
    EXPECT_EQ(alarms[0].AlarmHitNumber, 5);
    EXPECT_EQ(alarms[0].AlarmChannel, 3);
}

TEST_F(MergeTest, AnInactiveOrEmptyAlarmFilterRaisesNoAlarm)
{
    struct Case {
        const char* what;
        int32_t active;
        int32_t conditions;
    };
    const Case cases[] = {{"active without conditions", 1, 0}, {"inactive with a condition", 0, 1}};
    const HitEventFilter saved = g_SystemConfig.AlarmFilter;
    g_ErrorEvent.AddAlarmView();
    for (const Case& c : cases) {
        g_SystemConfig.AlarmFilter = HitEventFilter();
        g_SystemConfig.AlarmFilter.IsActiveFilter = c.active;
        g_SystemConfig.AlarmFilter.FilterCount = c.conditions;
        // The condition is filled in for both cases and 70.0 lies within it, so only the flag or
        // the count of 0 can keep the alarm from being raised.
        g_SystemConfig.AlarmFilter.Conditions[0] = FilterCondition{HitEventFilter::kParamAmplitude, 0.0, 100.0};
        g_ErrorEvent.DrainAlarmQueue([](const ErrorEventRecord&) {});
        Build(CKEMDrive::kKindReplay, {0});
        for (uint64_t i = 0; i < 3; ++i)
            Push(0, 1, (i + 1) * kMs, 70.0);
        EXPECT_EQ(Merge(100).size(), 3u) << c.what;
        int alarms = 0;
        g_ErrorEvent.DrainAlarmQueue([&alarms](const ErrorEventRecord&) { ++alarms; });
        EXPECT_EQ(alarms, 0) << c.what;
    }
    g_ErrorEvent.RemoveAlarmView();
    g_SystemConfig.AlarmFilter = saved;
}

TEST_F(MergeTest, TheAlarmFilterIsMatchedUnderTheLockItIsChangedUnder)
{
    Build(CKEMDrive::kKindReplay, {0});
    Push(0, 1, kMs);
    size_t merged = 0;
    EXPECT_TRUE(tarq_test::WaitsForLock(g_SystemConfig.AlarmFilterLock, [&] { merged = Merge(100).size(); }));
    EXPECT_EQ(merged, 1u);
}

TEST_F(MergeTest, WaveformsComeCardByCardIndexedWithinTheRoom)
{
    Build(CKEMDrive::kKindCard, {0, 3});
    const uint32_t item = static_cast<uint32_t>(WaveRecordSize(8));
    for (int card : {0, 3}) {
        m_drive->CardSlot(card)->SetWaveLength(8);
        // The second argument of MakeWave is lower for card 3 (70 to 72) than for card 0 (100 to
        // 102), yet card 0's records come out first: the order goes by slot.
        for (int i = 0; i < 3; ++i)
            m_drive->CardSlot(card)->WaveFIFO.Push(tarq_test::AsWave(MakeWave(card * 4 + 1, 100 - card * 10 + i, 8)));
    }

    // With no buffer the call returns 0 and leaves the byte count alone, unlike a stopped driver,
    // which sets it to 0.
    uint32_t bytes = 123;
    EXPECT_EQ(m_drive->GetWaveData(nullptr, &bytes), 0);
    EXPECT_EQ(bytes, 123u);

    // A record goes in only while two more items would fit: in almost five items, three.
    std::vector<unsigned char> buffer(5 * item - 1);
    // bytes carries the room in and the size written out, so it is set again before each call.
    // With three records in, two more would need 5 * item, one byte over the room.
    bytes = 5 * item - 1;
    ASSERT_EQ(m_drive->GetWaveData(buffer.data(), &bytes), 3);
    EXPECT_EQ(bytes, 3 * item);
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* w = reinterpret_cast<const WaveRecord*>(buffer.data() + i * item);
        EXPECT_EQ(w->index, i);
        EXPECT_EQ(w->channel, 1u);
    }
    EXPECT_EQ(m_drive->CardSlot(3)->WaveFIFO.Count(), 3u) << "the next card waits";

    // Card 0 is empty now, so card 3 follows, and the index runs on from 3 instead of starting
    // again at 0 for the new card.
    bytes = 5 * item - 1;
    ASSERT_EQ(m_drive->GetWaveData(buffer.data(), &bytes), 3);
    const auto* w = reinterpret_cast<const WaveRecord*>(buffer.data());
    EXPECT_EQ(w->index, 3u);
    EXPECT_EQ(w->channel, 13u);
}

} // namespace
