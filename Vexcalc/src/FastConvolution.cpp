// Full convolution by overlap-add on kissfft, with the direct form where that is cheaper.
#include "FirDesign.h"

#include <kissfft.hh>

#include <algorithm>
#include <array>
#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

namespace vexcalc {

namespace {

using Complex = std::complex<double>;

// Largest block transform: beyond it a longer filter gains nothing per output sample.
constexpr int kMaxBlockLog2 = 16;

// Below this many taps the direct loop beats any block transform.
constexpr int kMinFftTaps = 40;

struct BlockPlans {
  std::array<std::unique_ptr<kissfft<double>>, kMaxBlockLog2 + 1> forward;
  std::array<std::unique_ptr<kissfft<double>>, kMaxBlockLog2 + 1> inverse;

  const kissfft<double>& get(int log2, bool inverse) {
    auto& plan = inverse ? this->inverse[log2] : forward[log2];
    if (!plan) plan = std::make_unique<kissfft<double>>(std::size_t(1) << log2, inverse);
    return *plan;
  }
};

// The spectrum of the last filter, so a run of waveforms through one design transforms the
// filter once.
struct FilterSpectrum {
  int log2 = 0;
  std::vector<double> taps;
  std::vector<Complex> bins;
};

thread_local BlockPlans t_plans;
thread_local FilterSpectrum t_filter;
thread_local std::vector<Complex> t_block;
thread_local std::vector<Complex> t_padded;

// Transform cost per output sample of a block of 2^log2 points for a filter of taps.
double blockCost(int log2, int taps) {
  const double n = double(1 << log2);
  return n * log2 / (n - taps + 1);
}

// The block size with the least work per output; never much longer than the signal needs.
int chooseBlockLog2(int n, int taps) {
  int smallest = 1;
  while ((1 << smallest) < 2 * taps) ++smallest;
  int enough = smallest;
  while (enough < kMaxBlockLog2 && (1 << enough) < n + taps - 1) ++enough;
  int best = smallest;
  for (int k = smallest + 1; k <= std::min(enough, kMaxBlockLog2); ++k)
    if (blockCost(k, taps) < blockCost(best, taps)) best = k;
  return best;
}

const std::vector<Complex>& filterSpectrum(const double* h, int taps, int log2) {
  FilterSpectrum& f = t_filter;
  if (f.log2 == log2 && f.taps.size() == std::size_t(taps) && std::equal(h, h + taps, f.taps.begin())) return f.bins;
  const std::size_t n = std::size_t(1) << log2;
  t_padded.assign(n, Complex());
  for (int k = 0; k < taps; ++k) t_padded[std::size_t(k)] = h[k];
  f.bins.resize(n);
  t_plans.get(log2, false).transform(t_padded.data(), f.bins.data());
  // The inverse transform is unscaled: its 1/n goes in here once.
  const double scale = 1.0 / double(n);
  for (Complex& b : f.bins) b *= scale;
  f.taps.assign(h, h + taps);
  f.log2 = log2;
  return f.bins;
}

}  // namespace

void convolveFft(const double* x, int n, const double* h, int taps, double* y) {
  const std::size_t total = std::size_t(n) + std::size_t(taps) - 1;
  std::fill(y, y + total, 0.0);
  const int log2 = chooseBlockLog2(n, taps);
  const std::size_t size = std::size_t(1) << log2;
  const std::size_t step = size - std::size_t(taps) + 1;
  const std::vector<Complex>& spectrum = filterSpectrum(h, taps, log2);
  const kissfft<double>& forward = t_plans.get(log2, false);
  const kissfft<double>& inverse = t_plans.get(log2, true);
  std::vector<Complex>& block = t_block;
  t_padded.resize(size);
  block.resize(size);

  // Two blocks of the real signal ride in one complex transform: the filter is real, so
  // the first block's output comes back in the real part and the second's in the imaginary.
  auto sampleAt = [&](std::size_t i) { return i < std::size_t(n) ? x[i] : 0.0; };
  auto addAt = [&](std::size_t from, std::size_t k, double v) {
    if (from + k < total) y[from + k] += v;
  };
  for (std::size_t start = 0; start < std::size_t(n); start += 2 * step) {
    const std::size_t second = start + step;
    for (std::size_t k = 0; k < step; ++k) t_padded[k] = Complex(sampleAt(start + k), sampleAt(second + k));
    std::fill(t_padded.begin() + std::ptrdiff_t(step), t_padded.end(), Complex());
    forward.transform(t_padded.data(), block.data());
    for (std::size_t k = 0; k < size; ++k) block[k] *= spectrum[k];
    inverse.transform(block.data(), t_padded.data());
    for (std::size_t k = 0; k < size; ++k) {
      addAt(start, k, t_padded[k].real());
      if (second < std::size_t(n)) addAt(second, k, t_padded[k].imag());
    }
  }
}

void convolveFull(const double* x, int n, const double* h, int taps, double* y) {
  // The direct loop costs taps per output; a block transform a few log2(size) per output.
  const bool blocks = taps >= kMinFftTaps && n >= 2 * taps &&
                      blockCost(chooseBlockLog2(n, taps), taps) * 2.0 < double(taps);
  if (blocks)
    convolveFft(x, n, h, taps, y);
  else
    convolveDirect(x, n, h, taps, y);
}

}  // namespace vexcalc
