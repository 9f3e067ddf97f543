// Spectra of the longest records (131,056 samples) through the spectrum view's path: the
// record's samples as volts, zero-padded to 131,072 points, and the amplitude spectrum.
// Baseline in the same run: the bare transform of the same length on samples ready in
// doubles. Goal: the view's path at least 0.8 of the bare rate.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Vexcalc/Vexcalc.h"
#include "WaveView/KEMWaveFFTView.h"

namespace {

constexpr uint32_t kSamples = 131056;
constexpr int kLength = 131072;

std::vector<unsigned char> Record()
{
    std::vector<unsigned char> bytes(WaveRecordSize(kSamples), 0);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    w->sync = kWaveSync;
    w->channel = 1;
    w->sampleCount = kSamples;
    w->sampleRate = 2000;
    w->dataFormat = 0;
    for (uint32_t i = 0; i < kSamples; ++i)
        w->Samples()[i] = int16_t(std::lround(8000.0 * std::sin(0.01 * i) * std::exp(-0.00002 * i))) & ~7;
    return bytes;
}

void Count(benchmark::State& state)
{
    state.counters["spectra/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Baseline_BareTransform(benchmark::State& state)
{
    std::vector<double> in(kLength);
    for (int i = 0; i < kLength; ++i)
        in[size_t(i)] = i < int(kSamples) ? std::sin(0.01 * i) : 0.0;
    std::vector<double> out(kSamples);
    for (auto _ : state) {
        double peak = 0.0;
        benchmark::DoNotOptimize(dfft(out.data(), in.data(), kLength, &peak));
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_Baseline_BareTransform)->Unit(benchmark::kMillisecond);

void BM_SpectrumViewPath(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = Record();
    const auto& w = *reinterpret_cast<const WaveRecord*>(bytes.data());
    SpectrumDraw plot;
    for (auto _ : state) {
        plot.ComputeSpectrum(w);
        benchmark::DoNotOptimize(plot.Values());
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_SpectrumViewPath)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
