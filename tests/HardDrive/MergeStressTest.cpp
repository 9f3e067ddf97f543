#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "HitFixtures.h"
#include "support/FakeDrive.h"

using tarq_test::FakeCard;
using tarq_test::FakeDrive;
using tarq_test::MakeHit;

namespace {

// Takes what the merge gives, as the hit saver does, until the producers are done and what
// they left is taken; lastRound runs once they are done, before the last takes.
std::vector<HitRecord> MergeWhileProducing(FakeDrive& drive, const std::atomic<int>& producing,
                                           const std::function<void()>& lastRound = {})
{
    std::vector<HitRecord> merged;
    std::vector<HitRecord> window(4096);
    for (;;) {
        const bool last = producing.load() == 0;
        if (last && lastRound)
            lastRound();
        int n;
        while ((n = drive.GetParamData(window.data(), static_cast<uint32_t>(window.size()))) > 0)
            merged.insert(merged.end(), window.begin(), window.begin() + n);
        if (last)
            return merged;
        std::this_thread::yield();
    }
}

// Four transport threads, one per card, push into their cards' four channels while the
// save thread's side drains the merge. Every hit must come out once, numbered without gaps,
// each channel's hits in the order they were pushed.
TEST(MergeStressTest, FourProducersAndAConcurrentDrainLoseNothing)
{
    constexpr int kCards = 4;
    constexpr int kChannels = 4;
    constexpr uint32_t kPerChannel = 5000; // stays below a FIFO's capacity: nothing overflows
    constexpr uint64_t kTotal = uint64_t(kCards) * kChannels * kPerChannel;

    FakeDrive drive("CKEMDrive_File_WLan", CKEMDrive::kKindReplay);
    for (int c = 0; c < kCards; ++c)
        drive.SetCardSlot(c, std::make_unique<FakeCard>(kChannels));
    drive.SetState(1);

    std::atomic<int> producing{kCards};
    std::vector<std::thread> producers;
    for (int c = 0; c < kCards; ++c) {
        producers.emplace_back([&drive, &producing, c] {
            CKEM_HardWare* card = drive.CardSlot(c);
            for (uint32_t i = 0; i < kPerChannel; ++i) {
                for (int k = 0; k < kChannels; ++k) {
                    // Interleaved times across cards and channels, rising within each.
                    const uint64_t t = (uint64_t(i) * 16 + uint64_t(k) * 4 + uint64_t(c)) * 1000 + 1;
                    card->ParamFIFO[k].Push(MakeHit(c * kChannels + k + 1, t), 1);
                }
            }
            producing.fetch_sub(1);
        });
    }

    const std::vector<HitRecord> merged = MergeWhileProducing(drive, producing);
    for (std::thread& t : producers)
        t.join();

    ASSERT_EQ(merged.size(), kTotal);
    std::vector<uint64_t> lastByChannel(kCards * kChannels + 1, 0);
    for (size_t i = 0; i < merged.size(); ++i) {
        ASSERT_EQ(merged[i].sequence, i);
        uint64_t& last = lastByChannel[static_cast<size_t>(merged[i].channel)];
        ASSERT_GT(merged[i].arrivalNs, last) << "channel " << merged[i].channel;
        last = merged[i].arrivalNs;
    }
    EXPECT_EQ(drive.NextHitSequence(), kTotal);
}

// Four transport threads keep their cards' small FIFOs overflowing, each card handing over
// its transfers as they go in, while the merge drains. The hits a full FIFO drops are lost
// and counted, but the merge never puts a hit behind a later one, however the threads
// interleave: a FIFO that dropped its oldest between the merge's look and its pop holds
// later hits than the merge saw.
TEST(MergeStressTest, FifosThatDropWhileTheMergeTakesNeverPutAHitBehindALaterOne)
{
    constexpr int kCards = 4;
    constexpr int kChannels = 4;
    constexpr uint32_t kCapacity = 64;
    constexpr uint32_t kPerChannel = 200000;
    constexpr uint32_t kTransfer = 8; // hits per channel in one transfer
    constexpr uint64_t kTotal = uint64_t(kCards) * kChannels * kPerChannel;

    FakeDrive drive("CKEMDrive_File_WLan", CKEMDrive::kKindReplay);
    for (int c = 0; c < kCards; ++c) {
        auto card = std::make_unique<FakeCard>(kChannels);
        for (KEMParamFIFO& fifo : card->ParamFIFO)
            ASSERT_EQ(fifo.Allocate(kCapacity), 1);
        card->CardState = CKEM_HardWare::kStateSampling;
        card->BeginHandOver();
        drive.SetCardSlot(c, std::move(card));
    }
    drive.SetState(1);
    const uint64_t droppedBefore = KEMParamFIFO::DroppedCount();
    auto time = [](uint32_t i, int k, int c) { return (uint64_t(i) * 16 + uint64_t(k) * 4 + uint64_t(c)) * 1000 + 1; };

    std::atomic<int> producing{kCards};
    std::vector<std::thread> producers;
    for (int c = 0; c < kCards; ++c) {
        producers.emplace_back([&, c] {
            CKEM_HardWare* card = drive.CardSlot(c);
            HitRecord hits[kTransfer];
            for (uint32_t i = 0; i < kPerChannel; i += kTransfer) {
                for (int k = 0; k < kChannels; ++k) {
                    for (uint32_t j = 0; j < kTransfer; ++j)
                        hits[j] = MakeHit(c * kChannels + k + 1, time(i + j, k, c));
                    card->ParamFIFO[k].PushBatch(hits, kTransfer, 1);
                }
                card->HandedOverUpTo(time(i + kTransfer - 1, kChannels - 1, c));
            }
            producing.fetch_sub(1);
        });
    }

    const std::vector<HitRecord> merged = MergeWhileProducing(drive, producing, [&] {
        for (int c = 0; c < kCards; ++c)
            drive.CardSlot(c)->EndHandOver();
    });
    for (std::thread& t : producers)
        t.join();

    EXPECT_EQ(tarq_test::HitsBehindALaterOne(merged), 0u) << "hits merged behind a later one";
    const uint64_t dropped = KEMParamFIFO::DroppedCount() - droppedBefore;
    EXPECT_EQ(merged.size() + dropped, kTotal);
}

} // namespace
