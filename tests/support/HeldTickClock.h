#pragma once
// The millisecond clock held at a reading the test chooses, for as long as the object lives.
#include <atomic>
#include <cstdint>

#include "Platform/TickCount.h"

namespace tarq_test {

class HeldTickClock {
public:
    explicit HeldTickClock(int64_t ms)
    {
        Set(ms);
        platform::SetTickCounterSource(&Read, 1000);
    }
    ~HeldTickClock() { platform::SetTickCounterSource(nullptr, 0); }
    HeldTickClock(const HeldTickClock&) = delete;
    HeldTickClock& operator=(const HeldTickClock&) = delete;

    static void Set(int64_t ms) { Reading().store(ms); }

private:
    static std::atomic<int64_t>& Reading()
    {
        static std::atomic<int64_t> reading{0};
        return reading;
    }
    // A counter of 1000 a second reads as milliseconds.
    static int64_t Read() { return Reading().load(); }
};

} // namespace tarq_test
