/*
 * Lets a test push sample blocks through the library and compare the hits that come out as plain
 * values. A configuration from MakeCfg goes into Open, which returns a started handle. Proc and
 * Flush then call PulsorProc, and Completed fetches as many records as that call reported and
 * turns them into Hit values. AddNoise and AddBurst build repeatable input signals by adding onto
 * what the vector already holds.
 */
#pragma once
// Helpers for driving libPulsor through its C interface only.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Pulsor.h"

namespace pulsor_test {

// Runs PulsorCleanup when the Handle leaves scope, so a test that returns early from a failed
// ASSERT still releases it.
struct HandleCloser {
    void operator()(PulsorHandle* h) const { PulsorCleanup(h); }
};
using Handle = std::unique_ptr<PulsorHandle, HandleCloser>;

// The program's requests: 21 ids, 64 bytes, with or without the frequency features.
inline const std::vector<uint32_t>& ProgramIds(bool spectrum)
{
    // Both lists share their first nine ids, so the two layouts differ only in the twelve ids
    // behind Hit::tail.
    static const std::vector<uint32_t> withSpectrum = {0,  1,  6,  2,  3,  4,  5,  9,  10, 16, 17,
                                                       18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
    static const std::vector<uint32_t> withExt = {0,  1,  6,  2,  3,  4,  5,  9,  10, 23, 24,
                                                  25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
    return spectrum ? withSpectrum : withExt;
}

// 40 dB threshold with 40 dB preamplifier gain: 33 ADC counts.
constexpr int32_t kThreshold80Db = 33;

inline PulsorChannelCfg MakeCfg(uint32_t channel, uint32_t rateKHz, uint32_t length)
{
    PulsorChannelCfg c;
    // Zeroing leaves the filter and band power off unless a test sets them.
    std::memset(&c, 0, sizeof c);
    c.Channel = channel;
    c.SampleRate = rateKHz;
    c.WaveLength = length;
    c.ParamThreshold = 40;
    c.PreampGain = 40;
    // Times are in µs, so the window in samples follows the rate: 100 is 100 samples at 1000 kHz
    // and 200 at 2000 kHz.
    c.HitDefTime = 100;
    c.PeakDefTime = 50;
    c.HitLockTime = 200;
    c.SpectrumStep = 1;
    return c;
}

inline Handle Open(const std::vector<PulsorChannelCfg>& cfgs, bool spectrum = false,
                   const int16_t* ext = nullptr)
{
    Handle h(PulsorCreate());
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a failed step is recorded and the next still runs.
    EXPECT_NE(h, nullptr);
    EXPECT_EQ(PulsorImportCfg(h.get(), cfgs.data(), static_cast<int32_t>(cfgs.size())), 0);
    const std::vector<uint32_t>& ids = ProgramIds(spectrum);
    EXPECT_EQ(PulsorSelectParam(h.get(), ids.data(), static_cast<int32_t>(ids.size()), 64), 0);
    EXPECT_EQ(PulsorStart(h.get(), ext), 0);
    return h;
}

// A record as plain fields, so tests can compare and print them.
struct Hit {
    uint16_t channel;
    uint64_t arrival; // 100 ns units
    uint64_t peak;
    uint64_t end;
    uint16_t amplitude;
    uint16_t rise;
    uint16_t counts;
    int32_t absSum;
    int64_t squareSum;
    std::array<uint16_t, 12> tail; // offsets 40 to 63
    bool operator==(const Hit&) const = default;
};

inline Hit ToHit(const PulsorHitParams& r)
{
    Hit h{};
    h.channel = r.Channel;
    // The cast binds before the shift, so the high half is already 64 bits wide: high 1 and low 5
    // give 4294967301.
    h.arrival = r.ArrivalLow | static_cast<uint64_t>(r.ArrivalHigh) << 32;
    h.peak = r.PeakLow | static_cast<uint64_t>(r.PeakHigh) << 32;
    h.end = r.EndLow | static_cast<uint64_t>(r.EndHigh) << 32;
    h.amplitude = r.Amplitude;
    h.rise = r.RiseCounts;
    h.counts = r.Counts;
    h.absSum = r.AbsSum;
    h.squareSum = r.SquareSum;
    std::memcpy(h.tail.data(), reinterpret_cast<const uint8_t*>(&r) + 40, 24);
    return h;
}

inline void PrintTo(const Hit& h, std::ostream* os)
{
    *os << "{ch " << h.channel << " arr " << h.arrival << " peak " << h.peak << " end " << h.end
        << " amp " << h.amplitude << " rise " << h.rise << " counts " << h.counts << " abs "
        << h.absSum << " sq " << h.squareSum << " tail";
    for (uint16_t t : h.tail)
        *os << ' ' << t;
    *os << '}';
}

// The n records a PulsorProc call reported completed.
inline std::vector<Hit> Completed(PulsorHandle* h, int32_t n)
{
    EXPECT_GE(n, 0);
    // A negative result has already failed the check above; clamping it to 0 avoids a huge
    // allocation.
    std::vector<PulsorHitParams> raw(static_cast<size_t>(std::max(n, 0)));
    if (n > 0) {
        EXPECT_EQ(PulsorGetParam(h, static_cast<uint32_t>(n), raw.data()), n);
    }
    std::vector<Hit> hits;
    for (const PulsorHitParams& r : raw)
        hits.push_back(ToHit(r));
    return hits;
}

// One PulsorProc call and the records it completed.
inline std::vector<Hit> Proc(PulsorHandle* h, int32_t channel, uint64_t startNs,
                             std::vector<int32_t>& samples)
{
    return Completed(h, PulsorProc(h, channel, startNs, samples.data(), 0));
}

inline std::vector<Hit> Flush(PulsorHandle* h, int32_t channel)
{
    // Null samples with a last argument of 1 close the pending hit without feeding a block.
    return Completed(h, PulsorProc(h, channel, 0, nullptr, 1));
}

// Decaying oscillation added onto signal from sample at: the shape of an AE burst.
inline void AddBurst(std::vector<int32_t>& signal, size_t at, double amplitude,
                     double periodSamples, double decaySamples)
{
    const double twoPi = 6.283185307179586;
    for (size_t i = at; i < signal.size(); ++i) {
        const double t = static_cast<double>(i - at);
        const double env = amplitude * std::exp(-t / decaySamples);
        // Below 0.5 each further sample would round to 0, and the envelope only shrinks. Amplitude
        // 60 with decay 40 stops after 192 samples.
        if (std::fabs(env) < 0.5)
            break;
        signal[i] += static_cast<int32_t>(std::lround(env * std::cos(twoPi * t / periodSamples)));
    }
}

// Deterministic noise of the given peak amplitude.
inline void AddNoise(std::vector<int32_t>& signal, int32_t peak, uint32_t seed)
{
    uint32_t state = seed * 2654435761u + 1u;
    for (int32_t& s : signal) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, so the cast cannot turn negative; a peak of 20 gives a
        // remainder of 0 to 40, hence -20 to 20.
        s += static_cast<int32_t>(state >> 8) % (2 * peak + 1) - peak;
    }
}

} // namespace pulsor_test
