#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "HitFixtures.h"
#include "support/FakeDrive.h"

using tarq_test::FakeCard;
using tarq_test::FakeDrive;
using tarq_test::MakeHit;

namespace {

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

    std::vector<HitRecord> merged;
    merged.reserve(kTotal);
    std::vector<HitRecord> window(4096);
    for (;;) {
        const bool lastRound = producing.load() == 0;
        int n;
        while ((n = drive.GetParamData(window.data(), static_cast<uint32_t>(window.size()))) > 0)
            merged.insert(merged.end(), window.begin(), window.begin() + n);
        if (lastRound)
            break;
        std::this_thread::yield();
    }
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

} // namespace
