#pragma once
// Recordings for the all-channel view: waveforms of 200 samples at 1000 kHz (200,000 ns
// long), every 10 ms, going round channels 1 to 16 (waveform k on channel k mod 16 + 1),
// optionally with an hour of silence before waveform gapBefore. Each is a decaying burst in
// plain signed words that fits its strip at the start scale.
#include <cmath>

#include "WaveSession.h"

namespace allwave_test {

constexpr int64_t kDuration = 200000;
constexpr uint64_t kPeriod = 10000000;
constexpr uint64_t kHour = 3600000000000ull;

inline tarq_test::RecordingBuilder::Shape SixteenChannels(uint32_t waves, uint32_t gapBefore = 0)
{
    tarq_test::RecordingBuilder::Shape shape = wave_test::WaveShape(waves, 4);
    shape.Plan.WaveSamples = 200;
    shape.EditWave = [gapBefore](uint32_t k, WaveRecord& w) {
        w.channel = k % 16 + 1;
        w.timeNs = k * kPeriod + (gapBefore != 0 && k >= gapBefore ? kHour : 0);
        w.dataFormat = 7;
        const double peak = 4.0 + 8.0 * double((k * 7) % 10) / 10.0;
        for (uint32_t j = 0; j < w.sampleCount; ++j)
            w.Samples()[j] = static_cast<int16_t>(peak * std::exp(-double(j) / 40.0) * std::sin(double(j) * 0.9));
    };
    return shape;
}

} // namespace allwave_test
