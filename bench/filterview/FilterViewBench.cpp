// Filtering of the longest waveform record (131,056 samples) as the filtered-waveform view
// does it: sample conversion, the design (kept between records) and the FIR filter, with 101
// and with 501 taps. Baseline in the same run: one forward FFT of the record's length
// rounded up to a power of two, the transform the filter must stay within a few of.
#include <Vexcalc/Vexcalc.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "WaveView/FilteredWave.h"

namespace {

constexpr uint32_t kSamples = kMaxWaveSamples;
constexpr int kTransform = 131072;

std::vector<unsigned char> record()
{
    std::vector<unsigned char> bytes(WaveRecordSize(kSamples), 0);
    auto* w = reinterpret_cast<WaveRecord*>(bytes.data());
    w->sync = kWaveSync;
    w->channel = 1;
    w->sampleCount = kSamples;
    w->sampleRate = 10000;
    w->dataFormat = 7;
    for (uint32_t i = 0; i < kSamples; ++i)
        w->Samples()[i] = int16_t(12000.0 * std::sin(0.003 * i + 1e-7 * double(i) * i) + (i * 37) % 101 - 50);
    return bytes;
}

void countRecords(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.counters["records/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Baseline_ForwardFft(benchmark::State& state)
{
    std::vector<double> x(kTransform);
    for (int i = 0; i < kTransform; ++i)
        x[size_t(i)] = std::sin(0.003 * i);
    std::vector<double> out(kTransform);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Ffft(out.data(), x.data(), kTransform));
        benchmark::ClobberMemory();
    }
    countRecords(state);
}
BENCHMARK(BM_Baseline_ForwardFft)->Unit(benchmark::kMillisecond);

void BM_FilterRecord(benchmark::State& state)
{
    const std::vector<unsigned char> bytes = record();
    const auto& w = *reinterpret_cast<const WaveRecord*>(bytes.data());
    wave::DigitalFilterSettings s;
    s.order = int32_t(state.range(0)) - 1;
    std::vector<double> out;
    wave::FilterRecord(w, s, 1.0, out); // the design, made once and kept as the view's is
    for (auto _ : state) {
        wave::FilterRecord(w, s, 1.0, out);
        benchmark::DoNotOptimize(out.data());
    }
    countRecords(state);
}
BENCHMARK(BM_FilterRecord)->Arg(101)->Arg(501)->ArgName("taps")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
