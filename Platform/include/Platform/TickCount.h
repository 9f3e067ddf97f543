#pragma once
#include <cstdint>

// Millisecond clocks on the monotonic clock. The counter and its frequency play the
// roles of the high-resolution performance counter; the split division keeps t x 1000
// from overflowing for any counter value.
int64_t GetTickCountMs64();
uint32_t GetTickCountMs();

namespace platform {

// (t / f) x 1000 + ((t mod f) x 1000) / f in signed 64-bit arithmetic.
constexpr int64_t CounterToMs(int64_t counter, int64_t frequency)
{
    return (counter / frequency) * 1000 + ((counter % frequency) * 1000) / frequency;
}

// Tests replace the counter; nullptr restores the monotonic clock.
using CounterSource = int64_t (*)();
void SetTickCounterSource(CounterSource source, int64_t frequency);

} // namespace platform
