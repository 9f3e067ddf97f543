/*
 * Checks the conversion of counter ticks to milliseconds and how the 64-bit and 32-bit clocks
 * relate.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "Platform/TickCount.h"

TEST(TickCount, SplitDivisionDoesNotOverflowNearTheLargestCounter)
{
    constexpr int64_t f = 1000000000; // ns counter
    constexpr int64_t t = std::numeric_limits<int64_t>::max();
    // Exact result from 128-bit arithmetic.
    const int64_t expected = static_cast<int64_t>(static_cast<__int128>(t) * 1000 / f);
    EXPECT_EQ(platform::CounterToMs(t, f), expected);
    // Seven seconds and one tick: the fraction is cut off.
    EXPECT_EQ(platform::CounterToMs(3579545 * 7 + 1, 3579545), 7000);
}

namespace {
int64_t g_fakeCounter = 0;
int64_t FakeCounter() { return g_fakeCounter; }
} // namespace

TEST(TickCount, ClocksAgreeAndTheShortOneWraps)
{
    platform::SetTickCounterSource(&FakeCounter, 1000);
    g_fakeCounter = (int64_t{1} << 32) + 5; // ms, since f = 1000
    EXPECT_EQ(GetTickCountMs64(), (int64_t{1} << 32) + 5);
    // Only the low 32 bits remain, so 2^32 + 5 becomes 5.
    EXPECT_EQ(GetTickCountMs(), 5u);
    // Takes the fake counter out again, so that later calls read the real clock.
    platform::SetTickCounterSource(nullptr, 0);

    const int64_t a = GetTickCountMs64();
    const uint32_t b = GetTickCountMs();
    // Unsigned subtraction survives a wrap between the two reads: from 4294967290 to 3 gives 9.
    EXPECT_LE(static_cast<uint32_t>(b - static_cast<uint32_t>(a)), 1000u);
}
