#pragma once
#include "support/GeneratorDrive.h"

namespace crash_test {

// What the recording child generates: 4000 hits and 100 waveforms a second into pairs of
// 2 MiB nominal size, so that a pair (about 7400 hits) lasts close to two seconds and the
// newest pair's records are covered by the periodic refresh alone for most of its life.
inline tarq_test::GeneratorDrive::Plan Plan()
{
    tarq_test::GeneratorDrive::Plan plan;
    plan.Cards = 4;
    plan.HitPeriodNs = 250000;
    plan.WavePeriodNs = 10000000;
    plan.WaveSamples = 2000;
    return plan;
}
inline constexpr int kSaveFileMaxSize = 2;
inline constexpr unsigned kStartTick = 5151;

} // namespace crash_test
