// Level-9 wavelet decompositions of the longest record (131,056 samples) with all eighteen
// reconstructions, through the wavelet view's path: the samples as volts into the view's kept
// buffer, the library's transform and the copy of its result, as CKEMWaveletView::Transform
// runs it. Baseline in the same run: the library's calls alone on the same samples, ready
// in doubles. Goal: the view's path at least 0.8 of the library's rate.
#include <Vexcalc/Vexcalc.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "WaveView/KEMWaveDraw.h"
#include "WaveView/WaveletLayout.h"

namespace {

constexpr uint32_t kSamples = kMaxWaveSamples;
constexpr int kLevel = 9;

std::vector<unsigned char> Record()
{
    std::vector<unsigned char> bytes(WaveRecordSize(kSamples), 0);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    w->sync = kWaveSync;
    w->channel = 1;
    w->sampleCount = kSamples;
    w->sampleRate = 10000;
    w->dataFormat = 7;
    for (uint32_t i = 0; i < kSamples; ++i)
        w->Samples()[i] = int16_t(12000.0 * std::sin(0.003 * i) * std::exp(-0.00001 * i) + (i * 37) % 101 - 50);
    return bytes;
}

void Count(benchmark::State& state)
{
    state.counters["decompositions/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// range(0): the family (1 db, 6 dmey), order 1.
void BM_Baseline_LibraryAlone(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = Record();
    const auto& w = *reinterpret_cast<const WaveRecord*>(bytes.data());
    std::vector<double> buffer(size_t(2) * kLevel * kSamples, 0.0);
    for (uint32_t i = 0; i < kSamples; ++i)
        buffer[i] = StoredValue(w, i, 1.0);
    for (auto _ : state) {
        wavelet_Initialize(int(kSamples), kLevel);
        benchmark::DoNotOptimize(wavelet_Calculate(buffer.data(), kLevel, int(state.range(0)), 1));
        wavelet_Terminate();
    }
    Count(state);
}
BENCHMARK(BM_Baseline_LibraryAlone)->Arg(1)->Arg(6)->ArgName("family")->Unit(benchmark::kMillisecond);

void BM_WaveletViewPath(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = Record();
    const auto& w = *reinterpret_cast<const WaveRecord*>(bytes.data());
    const wavelet::Options options{int(state.range(0)), 1, kLevel};
    std::vector<double> input;
    std::vector<double> result;
    for (auto _ : state) {
        benchmark::DoNotOptimize(wavelet::Decompose(w, 0, int(kSamples) - 1, 1.0, options, input, result));
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_WaveletViewPath)->Arg(1)->Arg(6)->ArgName("family")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
