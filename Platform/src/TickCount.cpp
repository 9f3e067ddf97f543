/*
 * Gives millisecond tick counts from a replaceable counter, by default the steady clock. The
 * source and its frequency are loaded separately on each reading, so a new source belongs in place
 * before other threads read ticks.
 */
#include "Platform/TickCount.h"

#include <atomic>
#include <chrono>

namespace {

int64_t SteadyCounter()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

constexpr int64_t kSteadyFrequency =
    std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num;

std::atomic<platform::CounterSource> g_source{&SteadyCounter};
std::atomic<int64_t> g_frequency{kSteadyFrequency};

int64_t ReadMs()
{
    return platform::CounterToMs(g_source.load(std::memory_order_relaxed)(),
                                 g_frequency.load(std::memory_order_relaxed));
}

} // namespace

int64_t GetTickCountMs64()
{
    return ReadMs();
}

uint32_t GetTickCountMs()
{
    // Keeps the low 32 bits, which wrap to 0 after about 49.7 days; unsigned differences stay
    // right across one wrap.
    return static_cast<uint32_t>(ReadMs());
}

namespace platform {

void SetTickCounterSource(CounterSource source, int64_t frequency)
{
    if (source == nullptr || frequency <= 0) {
        g_source = &SteadyCounter;
        g_frequency = kSteadyFrequency;
        return;
    }
    g_frequency = frequency;
    g_source = source;
}

} // namespace platform
