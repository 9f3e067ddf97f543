#pragma once
// Stamps of blocks that follow each other without a gap, as the cards give them: in 100-ns
// ticks, rounded down, the first block's first sample 99 ns after a tick so that the
// rounding differs from block to block.
#include <cstdint>

namespace tarq_test {

// Rates whose sample period is shorter than a stamp tick (13,333 kHz: 40,000 / 3).
inline constexpr uint32_t kRatesAboveTheTick[] = {12500, 13333, 20000, 25000};

// The stamp of block k of n samples each at rateKHz.
inline uint64_t BlockStamp100ns(uint64_t k, uint32_t n, uint32_t rateKHz)
{
    return (99 + k * n * 1000000 / rateKHz) / 100;
}

} // namespace tarq_test
