// Spectrum and filter throughput on 2048-sample waveforms, the common record length.
// Baselines in the same run: a copy of the same samples (the least any pass costs) and a
// direct DFT of the same waveform (what the spectrum would cost without an FFT).
#include <Vexcalc/Vexcalc.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// The direct DFT wraps its table index with a mask of kSamples - 1, so this has to stay a power of
// two.
constexpr int kSamples = 2048;

// The input is computed, not random, so each benchmark here works on the same samples. The last
// term adds a ripple of -5 to 5 hundredths: i = 1 gives 37 % 11 - 5 = -1, that is -0.01.
std::vector<double> waveform() {
  std::vector<double> x(kSamples);
  for (int i = 0; i < kSamples; ++i) x[i] = std::sin(0.05 * i) * std::exp(-0.001 * i) + 0.01 * ((i * 37) % 11 - 5);
  return x;
}

// Call it after the timing loop, when the iteration count is final. Items are samples, while the
// counter gives whole waveforms per second.
void countWaveforms(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kSamples);
  state.counters["waveforms/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Baseline_CopySamples(benchmark::State& state) {
  const std::vector<double> x = waveform();
  std::vector<double> out(kSamples);
  for (auto _ : state) {
    std::memcpy(out.data(), x.data(), kSamples * sizeof(double));
    // Without these two barriers the compiler could drop a copy whose result nobody reads.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  countWaveforms(state);
}
BENCHMARK(BM_Baseline_CopySamples);

void BM_Baseline_DirectDft(benchmark::State& state) {
  const std::vector<double> x = waveform();
  std::vector<double> cosines(kSamples), sines(kSamples), out(kSamples / 2 + 1);
  // One full turn of cosine and sine, worked out before the timing starts, so the loop below
  // measures only the sums.
  for (int i = 0; i < kSamples; ++i) {
    cosines[i] = std::cos(2.0 * std::numbers::pi * i / kSamples);
    sines[i] = std::sin(2.0 * std::numbers::pi * i / kSamples);
  }
  for (auto _ : state) {
    // A real signal's upper bins mirror the lower ones, so bins 0 to 1024 are enough, which is why
    // out holds 1025 values.
    for (int k = 0; k <= kSamples / 2; ++k) {
      double re = 0.0, im = 0.0;
      for (int i = 0; i < kSamples; ++i) {
        // The angle repeats every 2048 steps: k = 3, i = 1000 gives 3000, which wraps to entry
        // 952. The largest product, 1024 * 2047, still fits an int.
        const int j = (k * i) & (kSamples - 1);
        re += x[i] * cosines[j];
        im -= x[i] * sines[j];
      }
      out[k] = std::hypot(re, im);
    }
    benchmark::DoNotOptimize(out.data());
  }
  countWaveforms(state);
}
BENCHMARK(BM_Baseline_DirectDft)->Unit(benchmark::kMicrosecond);

void BM_dfft(benchmark::State& state) {
  const std::vector<double> x = waveform();
  std::vector<double> out(131056);
  for (auto _ : state) {
    double peak = 0.0;
    benchmark::DoNotOptimize(dfft(out.data(), x.data(), kSamples, &peak));
  }
  countWaveforms(state);
}
BENCHMARK(BM_dfft)->Unit(benchmark::kMicrosecond);

void BM_Ffft(benchmark::State& state) {
  const std::vector<double> x = waveform();
  std::vector<double> out(kSamples);
  for (auto _ : state) benchmark::DoNotOptimize(Ffft(out.data(), x.data(), kSamples));
  countWaveforms(state);
}
BENCHMARK(BM_Ffft)->Unit(benchmark::kMicrosecond);

// A fresh design each time (the edges alternate, so the remembered design never serves).
void BM_FirDesign(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  int i = 0;
  for (auto _ : state) {
    int taps = 0;
    // The first pass asks for 726, the next for 725, so no two in a row share a design. The
    // release is timed with the design.
    benchmark::DoNotOptimize(firls_Calculate(order, 1, 525, (i++ % 2) ? 725 : 726, 0, 0, 10000, nullptr, &taps));
    firls_Terminated();
  }
  state.counters["designs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirDesign)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The filtered-waveform view's pass on each new waveform: design (the same settings, so the
// remembered one), filter, release; taps from the order argument.
void BM_DesignAndFilter(benchmark::State& state) {
  const std::vector<double> x = waveform();
  const int order = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int taps = 0;
    const double* h = firls_Calculate(order, 1, 525, 725, 0, 0, 10000, nullptr, &taps);
    // The filter has to read h before firls_Terminated releases the design, so the order of these
    // calls matters.
    benchmark::DoNotOptimize(firls_filter(x.data(), h, kSamples, taps));
    firls_Terminated();
    firls_DeleteWave();
  }
  countWaveforms(state);
}
BENCHMARK(BM_DesignAndFilter)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Filtering alone with a ready design.
void BM_Filter(benchmark::State& state) {
  const std::vector<double> x = waveform();
  int taps = 0;
  const double* h = firls_Calculate(static_cast<int>(state.range(0)), 1, 525, 725, 0, 0, 10000, nullptr, &taps);
  // The coefficients are copied out first because the loop uses them after firls_Terminated.
  const std::vector<double> design(h, h + taps);
  firls_Terminated();
  for (auto _ : state) {
    benchmark::DoNotOptimize(firls_filter(x.data(), design.data(), kSamples, taps));
    // Paired with each filter call, so its cost is part of the measured time.
    firls_DeleteWave();
  }
  countWaveforms(state);
}
BENCHMARK(BM_Filter)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_WaveletLevel9(benchmark::State& state) {
  // Two blocks of 2048 values for each of the 9 levels, 36,864 doubles. The samples take the first
  // 2048 and the rest starts at zero.
  std::vector<double> buffer(2 * 9 * kSamples, 0.0);
  const std::vector<double> x = waveform();
  std::memcpy(buffer.data(), x.data(), kSamples * sizeof(double));
  for (auto _ : state) {
    wavelet_Initialize(kSamples, 9);
    benchmark::DoNotOptimize(wavelet_Calculate(buffer.data(), 9, static_cast<int>(state.range(0)), 1));
    wavelet_Terminate();
  }
  countWaveforms(state);
}
BENCHMARK(BM_WaveletLevel9)->Arg(1)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace

// The macro defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
