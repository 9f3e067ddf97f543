#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HardDrive/KEMParamFIFO.h"
#include "HardDrive/KEMWaveFIFO.h"
#include "HitFixtures.h"
#include "KEMCommon/Log.h"
#include "KEMCommon/SystemConfig.h"
#include "support/LockWait.h"
#include "support/TempFolder.h"

using tarq_test::kMs;
using tarq_test::MakeHit;
using tarq_test::MakeWave;

namespace {

std::vector<uint64_t> PopAllTimes(KEMParamFIFO& fifo)
{
    std::vector<uint64_t> times;
    HitRecord hit{};
    while (fifo.Pop(&hit) == 1)
        times.push_back(hit.arrivalNs);
    return times;
}

// The log's text from where it ended when made.
class LogSince {
public:
    LogSince() : m_from(Read().size()) {}
    std::string Text() const { return Read().substr(m_from); }

private:
    static std::string Read()
    {
        LogChannel0().Flush();
        return tarq_test::ReadFile(LogChannel0().CurrentPath());
    }
    size_t m_from;
};

// Whether the lines stand in the text in this order.
bool InOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        if (at == std::string::npos)
            return false;
        at += line.size();
    }
    return true;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(ParamFifoTest, FullFifoKeepsTheNewest30000)
{
    auto fifo = std::make_unique<KEMParamFIFO>();
    for (uint64_t i = 1; i <= KEMParamFIFO::kCapacity + 1; ++i)
        fifo->Push(MakeHit(1, i * 1000), 1);
    EXPECT_EQ(fifo->Count(), KEMParamFIFO::kCapacity);
    EXPECT_EQ(fifo->OldestTime(), 2000u) << "the first hit was lost";

    const std::vector<uint64_t> times = PopAllTimes(*fifo);
    ASSERT_EQ(times.size(), KEMParamFIFO::kCapacity);
    EXPECT_EQ(times.front(), 2000u);
    EXPECT_EQ(times.back(), (KEMParamFIFO::kCapacity + 1) * 1000);
    EXPECT_EQ(fifo->Count(), 0u);
    EXPECT_EQ(fifo->OldestTime(), KEMParamFIFO::kEmptyTime);
    HitRecord untouched = MakeHit(9, 9);
    EXPECT_EQ(fifo->Pop(&untouched), 0);
    EXPECT_EQ(untouched.channel, 9) << "an empty FIFO writes nothing";
}

TEST(ParamFifoTest, StaleRuleDropsOneOldRecordOnlyWhenAsked)
{
    struct Case {
        int checkTime;
        uint64_t newHitMs;
        std::vector<uint64_t> expectedMs;
    };
    const Case cases[] = {
        {1, 9000, {21000, 9000}},         // 11 s before the oldest: one old record goes
        {0, 9000, {20000, 21000, 9000}},  // without the check nothing goes
        {1, 10000, {20000, 21000, 10000}}, // exactly 10 s is not more than 10 s
    };
    for (const Case& c : cases) {
        KEMParamFIFO fifo;
        fifo.Push(MakeHit(1, 20000 * kMs), 1);
        fifo.Push(MakeHit(1, 21000 * kMs), 1);
        fifo.Push(MakeHit(1, c.newHitMs * kMs), c.checkTime);
        std::vector<uint64_t> expected;
        for (uint64_t ms : c.expectedMs)
            expected.push_back(ms * kMs);
        EXPECT_EQ(PopAllTimes(fifo), expected) << "check " << c.checkTime << " at " << c.newHitMs;
    }

    KEMParamFIFO single;
    single.Push(MakeHit(1, 20000 * kMs), 1);
    single.Push(MakeHit(1, 5000 * kMs), 1);
    EXPECT_EQ(single.Count(), 1u);
    EXPECT_EQ(single.OldestTime(), 5000 * kMs) << "the FIFO emptied by the rule takes the new hit's time";
}

TEST(ParamFifoTest, RecordingFilterRejectsBeforeTheFifo)
{
    const HitEventFilter saved = g_SystemConfig.ParamFilter;
    g_SystemConfig.ParamFilter.IsActiveFilter = 1;
    g_SystemConfig.ParamFilter.FilterCount = 1;
    g_SystemConfig.ParamFilter.Conditions[0] = FilterCondition{HitEventFilter::kParamAmplitude, 60.0, 100.0};

    KEMParamFIFO fifo;
    fifo.Push(MakeHit(1, 5 * kMs, 50.0), 1);
    EXPECT_EQ(fifo.Count(), 0u);
    EXPECT_EQ(fifo.OldestTime(), KEMParamFIFO::kEmptyTime);
    fifo.Push(MakeHit(1, 6 * kMs, 70.0), 1);
    EXPECT_EQ(fifo.Count(), 1u);
    EXPECT_EQ(fifo.OldestTime(), 6 * kMs);

    g_SystemConfig.ParamFilter = saved;
}

TEST(ParamFifoTest, TheRecordingFilterIsMatchedUnderTheLockItIsChangedUnder)
{
    KEMParamFIFO fifo;
    EXPECT_TRUE(tarq_test::WaitsForLock(g_SystemConfig.ParamFilterLock, [&] { fifo.Push(MakeHit(1, 5 * kMs, 50.0), 1); }));
    EXPECT_EQ(fifo.Count(), 1u);
}

TEST(ParamFifoTest, BatchStoresWhatSinglePushesStoreInTheSameOrder)
{
    const HitEventFilter saved = g_SystemConfig.ParamFilter;
    g_SystemConfig.ParamFilter.IsActiveFilter = 1;
    g_SystemConfig.ParamFilter.FilterCount = 1;
    g_SystemConfig.ParamFilter.Conditions[0] = FilterCondition{HitEventFilter::kParamAmplitude, 60.0, 100.0};

    // Rejected hits at the start, in the middle and at the end, a wrap of the ring, and a
    // clock that goes back more than 10 s within the run.
    std::vector<HitRecord> hits;
    for (uint64_t i = 1; i <= 40; ++i)
        hits.push_back(MakeHit(1, (20000 + i) * kMs, (i % 3 == 1) ? 50.0 : 70.0));
    for (uint64_t i = 1; i <= 5; ++i)
        hits.push_back(MakeHit(1, i * kMs, 70.0));
    KEMParamFIFO single;
    KEMParamFIFO batched;
    ASSERT_EQ(single.Allocate(16), 1);
    ASSERT_EQ(batched.Allocate(16), 1);
    for (const HitRecord& hit : hits)
        single.Push(hit, 1);
    batched.PushBatch(hits.data(), static_cast<uint32_t>(hits.size()), 1);
    batched.PushBatch(hits.data(), 0, 1);

    EXPECT_EQ(batched.Count(), single.Count());
    EXPECT_EQ(batched.OldestTime(), single.OldestTime());
    EXPECT_EQ(PopAllTimes(batched), PopAllTimes(single));

    g_SystemConfig.ParamFilter = saved;
}

// A full FIFO still drops its oldest hit to keep the newest coming, but no drop goes
// untold: each is counted, and each stretch of drops is logged with its channel, its count
// and the times it spans once it ends (a gap of more than a second, another cause, the end
// of a run). What a stop discards is counted and logged the same way.
TEST(ParamFifoTest, EveryDroppedHitIsCountedAndEachStretchIsLogged)
{
    const LogSince log;
    const uint64_t droppedBefore = KEMParamFIFO::DroppedCount();
    KEMParamFIFO fifo;
    ASSERT_EQ(fifo.Allocate(16), 1);
    auto push = [&fifo](uint64_t fromMs, uint64_t toMs) {
        for (uint64_t ms = fromMs; ms <= toMs; ++ms)
            fifo.Push(MakeHit(3, ms * kMs), 1);
    };
    push(1, 21); // hits 1 to 5 ms make room for the last five
    EXPECT_EQ(KEMParamFIFO::DroppedCount() - droppedBefore, 5u);
    EXPECT_EQ(fifo.OldestTime(), 6 * kMs);
    PopAllTimes(fifo);
    push(30001, 30018); // 30.001 and 30.002 s dropped
    // A hit from 30 s before the oldest pushes out one more, as the clock went back.
    fifo.Push(MakeHit(3, 1 * kMs), 1);
    EXPECT_EQ(KEMParamFIFO::DroppedCount() - droppedBefore, 8u);
    fifo.EndDropStretch();
    fifo.EndDropStretch(); // nothing more to tell
    PopAllTimes(fifo);
    push(40001, 40002);
    EXPECT_EQ(fifo.Discard(), 2u);
    EXPECT_EQ(fifo.Count(), 0u);
    EXPECT_EQ(fifo.OldestTime(), KEMParamFIFO::kEmptyTime);
    EXPECT_EQ(KEMParamFIFO::DroppedCount() - droppedBefore, 10u);

    const std::string text = log.Text();
    EXPECT_TRUE(InOrder(text, {
                                  "通道 3 丢弃撞击 5 个（0.001000 s 至 0.005000 s），撞击缓冲区已满 [HardDrive/KEMParamFIFO ",
                                  "通道 3 丢弃撞击 2 个（30.001000 s 至 30.002000 s），撞击缓冲区已满 [HardDrive/KEMParamFIFO ",
                                  "通道 3 丢弃撞击 1 个（30.003000 s 至 30.003000 s），通道时钟倒退 [HardDrive/KEMParamFIFO ",
                                  "通道 3 丢弃撞击 2 个（40.001000 s 至 40.002000 s），停止采集时未保存 [HardDrive/KEMParamFIFO ",
                              }))
        << text;
    EXPECT_EQ(Occurrences(text, "丢弃撞击"), 4u) << text;
}

// A ring that stays full over many transfers drops hits at every one of them: that is one
// stretch, told in one line. The line is written once the ring is let go, so the merge
// never waits for the disk.
TEST(ParamFifoTest, AStretchOfDropsOverManyTransfersIsOneLineWrittenOutsideTheLock)
{
    const LogSince log;
    KEMParamFIFO fifo;
    ASSERT_EQ(fifo.Allocate(16), 1);
    // Hits 100 ms apart: a full ring spans 1.6 s, more than the gap that ends a stretch.
    uint64_t ms = 0;
    auto transfer = [&](uint64_t stepMs) {
        std::vector<HitRecord> hits;
        for (int i = 0; i < 4; ++i)
            hits.push_back(MakeHit(2, (ms += stepMs) * kMs));
        fifo.PushBatch(hits.data(), static_cast<uint32_t>(hits.size()), 1);
    };
    for (int t = 0; t < 14; ++t)
        transfer(100); // the last ten drop 0.1 s to 4.0 s
    PopAllTimes(fifo);
    // The next transfer, 2 s later, ends the stretch. It must not be the one whose pushes
    // cross a step of the push count, whose line would wait for the log before the ring.
    KEMParamFIFO scratch;
    while (KEMParamFIFO::PushCount() % KEMParamFIFO::kPushLogStep > KEMParamFIFO::kPushLogStep - 8)
        scratch.Push(MakeHit(1, 1), 1);
    {
        const uint64_t firstLate = (ms + 2000) * kMs;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::unique_lock logHeld(LogChannel0().Lock());
        std::atomic<pid_t> pusher{0};
        std::atomic<bool> pushed{false};
        std::thread late([&] {
            pusher = ::gettid();
            transfer(2000);
            pushed = true;
        });
        while (!pushed && (pusher == 0 || !tarq_test::SleepsOnFutex(pusher)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_FALSE(pushed) << "the transfer that ends the stretch wrote no line";
        // The transfer's line waits for the log: the merge takes the transfer meanwhile.
        std::atomic<bool> popped{false};
        std::thread merge([&] {
            HitRecord hit{};
            popped = fifo.Pop(&hit) == 1 && hit.arrivalNs == firstLate;
        });
        while (!popped && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(popped) << "the merge waited for the ring while the log was held";
        logHeld.unlock();
        late.join();
        merge.join();
    }
    const std::string text = log.Text();
    EXPECT_EQ(Occurrences(text, "丢弃撞击"), 1u) << text;
    EXPECT_NE(text.find("通道 2 丢弃撞击 40 个（0.100000 s 至 4.000000 s），撞击缓冲区已满"), std::string::npos) << text;
}

// Waveforms a full ring drops, and those a stop discards, are counted and logged a stretch
// a line, as hits are.
TEST(WaveFifoTest, EveryDroppedOrDiscardedWaveformIsCountedAndEachStretchLogged)
{
    const LogSince log;
    const uint64_t droppedBefore = KEMWaveFIFO::DroppedCount();
    KEMWaveFIFO fifo;
    fifo.SetItemSize(static_cast<uint32_t>(WaveRecordSize(8)));
    ASSERT_EQ(fifo.Allocate(4), 1);
    // Channels 1 to 4 in turn, 10 ms apart: the first three make room for the last three.
    for (uint64_t k = 1; k <= 7; ++k)
        fifo.Push(tarq_test::AsWave(MakeWave(static_cast<int32_t>((k - 1) % 4 + 1), k * 10 * kMs, 8)));
    EXPECT_EQ(KEMWaveFIFO::DroppedCount() - droppedBefore, 3u);
    std::vector<unsigned char> out(WaveRecordSize(8));
    ASSERT_EQ(fifo.Pop(reinterpret_cast<WaveRecord*>(out.data())), 1);
    EXPECT_EQ(reinterpret_cast<WaveRecord*>(out.data())->timeNs, 40 * kMs);
    EXPECT_EQ(fifo.Discard(), 3u);
    EXPECT_EQ(fifo.Count(), 0u);
    EXPECT_EQ(KEMWaveFIFO::DroppedCount() - droppedBefore, 6u);
    fifo.EndDropStretch(); // nothing more to tell

    const std::string text = log.Text();
    EXPECT_TRUE(InOrder(text, {
                                  "通道 1 至 3 丢弃波形 3 个（0.010000 s 至 0.030000 s），波形缓冲区已满 [HardDrive/KEMWaveFIFO ",
                                  "通道 1 至 3 丢弃波形 3 个（0.050000 s 至 0.070000 s），停止采集时未保存 [HardDrive/KEMWaveFIFO ",
                              }))
        << text;
    EXPECT_EQ(Occurrences(text, "丢弃波形"), 2u) << text;
}

TEST(WaveFifoTest, RingKeepsTheNewestWaveformsOfTheItemSize)
{
    KEMWaveFIFO fifo;
    fifo.SetItemSize(static_cast<uint32_t>(WaveRecordSize(8)));
    for (uint64_t i = 1; i <= KEMWaveFIFO::kCapacity + 5; ++i)
        fifo.Push(tarq_test::AsWave(MakeWave(1, i, 8)));
    EXPECT_EQ(fifo.Count(), KEMWaveFIFO::kCapacity);
    EXPECT_EQ(fifo.OldestTime(), 6u);

    std::vector<unsigned char> out(WaveRecordSize(8));
    auto* wave = reinterpret_cast<WaveRecord*>(out.data());
    ASSERT_EQ(fifo.Pop(wave), 1);
    EXPECT_EQ(wave->timeNs, 6u);
    EXPECT_EQ(wave->Samples()[7], 7);
    EXPECT_EQ(fifo.OldestTime(), 7u);
}

TEST(WaveFifoTest, ShortRecordIsPaddedAndNothingFitsWithoutALength)
{
    KEMWaveFIFO fifo;
    fifo.Push(tarq_test::AsWave(MakeWave(1, 1, 8)));
    EXPECT_EQ(fifo.Count(), 0u) << "no wave length set yet";

    fifo.SetItemSize(static_cast<uint32_t>(WaveRecordSize(8)));
    const std::vector<unsigned char> shortWave = MakeWave(2, 3, 2, 5); // only its own bytes are read
    fifo.Push(tarq_test::AsWave(shortWave));
    std::vector<unsigned char> out(WaveRecordSize(8), 0xEE);
    auto* wave = reinterpret_cast<WaveRecord*>(out.data());
    ASSERT_EQ(fifo.Pop(wave), 1);
    EXPECT_EQ(wave->channel, 2u);
    EXPECT_EQ(wave->Samples()[1], 5);
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(wave->Samples()[i], 0) << i;
}

} // namespace
