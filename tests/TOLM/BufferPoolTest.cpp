/*
 * Checks that a pool lends a buffer to one holder at a time, answers null when it has none to
 * give, and counts no higher than its size when a buffer comes back twice.
 */
#include <gtest/gtest.h>

#include <set>

#include "HardDrive/TOLM/BufferPool.h"

TEST(BufferPoolTest, HandsOutEachBufferOnceAndTakesThemBack)
{
    BufferPool pool;
    ASSERT_EQ(pool.Create(3, 64), 1);
    std::set<uint8_t*> taken;
    for (int i = 0; i < 3; ++i) {
        uint8_t* b = pool.Take();
        ASSERT_NE(b, nullptr);
        std::fill(b, b + 64, uint8_t(i)); // each buffer is fully writable and apart from the others
        taken.insert(b);
    }
    EXPECT_EQ(taken.size(), 3u);
    EXPECT_EQ(pool.Take(), nullptr);

    // This is the one buffer in the pool after the return, so Take must hand out this same
    // address.
    uint8_t* first = *taken.begin();
    pool.GiveBack(first);
    EXPECT_EQ(pool.Take(), first);

    for (uint8_t* b : taken)
        pool.GiveBack(b);
    EXPECT_EQ(pool.FreeCount(), 3);
    pool.GiveBack(first); // one too many: dropped, the stack never overflows
    EXPECT_EQ(pool.FreeCount(), 3);
}

TEST(BufferPoolTest, SecondCreateKeepsTheBlockAndBadSizesMakeNone)
{
    BufferPool pool;
    ASSERT_EQ(pool.Create(2, 16), 1);
    uint8_t* b = pool.Take();
    // The sizes 50 and 1024 are ignored.
    EXPECT_EQ(pool.Create(50, 1024), 1);
    EXPECT_EQ(pool.Count(), 2);
    EXPECT_EQ(pool.BufferSize(), 16);
    pool.GiveBack(b);

    BufferPool empty;
    EXPECT_EQ(empty.Create(0, 16), 0);
    EXPECT_EQ(empty.Take(), nullptr);
}
