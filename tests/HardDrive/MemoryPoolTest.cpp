/*
 * Checks that the pool sorts hits by arrival time, numbers them as they leave, and holds them
 * until newest minus oldest exceeds one second. Each test adds hits out of time order, takes them
 * into m_out, then checks what came out and how many blocks are free. A second argument of 1 to
 * Take flushes: hits leave whatever the span.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "HitFixtures.h"
#include "MemoryPool/MemoryPool.h"

using MEMORYPOOL::CMemoryPool;
using tarq_test::kMs;
using tarq_test::MakeHit;

namespace {

class MemoryPoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_pool->Init(), 1); }

    void Add(std::initializer_list<std::pair<int, uint64_t>> hits) // channel, ns
    {
        std::vector<HitRecord> records;
        for (const auto& [channel, ns] : hits)
            records.push_back(MakeHit(channel, ns));
        m_pool->Add(records.data(), static_cast<int>(records.size()));
    }

    std::unique_ptr<CMemoryPool> m_pool = std::make_unique<CMemoryPool>();
    HitRecord m_out[CMemoryPool::kMaxTake];
};

TEST_F(MemoryPoolTest, HitsLeaveSortedOnlyOnceTheSpanPassesOneSecond)
{
    EXPECT_EQ(m_pool->Take(m_out, 1), 0) << "empty";
    Add({{1, 1000 * kMs}, {2, 1500 * kMs}, {3, 1200 * kMs}, {4, 1500 * kMs}, {5, 2000 * kMs}});
    EXPECT_EQ(m_pool->Take(m_out, 0), 0) << "newest - oldest is exactly 1 s";

    Add({{6, 2000 * kMs + 1}});
    // The span is 2000 ms + 1 ns - 1000 ms, just over the limit. Once channel 1 has left, 1200 ms
    // is the oldest and the span is about 800 ms.
    ASSERT_EQ(m_pool->Take(m_out, 0), 1) << "1 s + 1 ns: the oldest leaves, then the span is short again";
    EXPECT_EQ(m_out[0].channel, 1);
    EXPECT_EQ(m_out[0].sequence, 0u);

    ASSERT_EQ(m_pool->Take(m_out, 1), 5);
    const int channels[] = {3, 2, 4, 5, 6}; // equal times keep the order they came in
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m_out[i].channel, channels[i]) << i;
        // Numbering runs on from the earlier take, which used 0.
        EXPECT_EQ(m_out[i].sequence, static_cast<uint32_t>(i + 1));
    }
    EXPECT_EQ(m_pool->OldestTime(), CMemoryPool::kNoTime);
    EXPECT_EQ(m_pool->FreeCount(), CMemoryPool::kBlockCount);
}

TEST_F(MemoryPoolTest, FullPoolDropsAndFlushGivesFiftyAtATime)
{
    std::vector<HitRecord> records;
    // The <= makes one record more than there are blocks; counting down puts 0 ms last, so that is
    // the one refused.
    for (uint64_t i = 0; i <= CMemoryPool::kBlockCount; ++i)
        records.push_back(MakeHit(1, (CMemoryPool::kBlockCount - i) * kMs)); // newest first
    m_pool->Add(records.data(), static_cast<int>(records.size()));
    EXPECT_EQ(m_pool->HeldCount(), CMemoryPool::kBlockCount) << "the 3001st record is dropped";
    EXPECT_EQ(m_pool->FreeCount(), 0);

    ASSERT_EQ(m_pool->Take(m_out, 1), CMemoryPool::kMaxTake);
    for (int i = 0; i < CMemoryPool::kMaxTake; ++i)
        EXPECT_EQ(m_out[i].arrivalNs, (static_cast<uint64_t>(i) + 1) * kMs) << "the 0 ms record never got in";
    EXPECT_EQ(m_pool->FreeCount(), CMemoryPool::kMaxTake);
}

} // namespace
