#include "WaveletBank.h"

#include <algorithm>
#include <cstddef>

namespace vexcalc {

namespace {

using Signal = std::vector<double>;

struct Filters {
  Signal decLow, decHigh, recLow, recHigh;
};

Filters filtersOf(const WaveletFilterEntry& w) {
  const std::size_t f = static_cast<std::size_t>(w.length);
  Filters out;
  out.decLow.assign(w.decompositionLow, w.decompositionLow + f);
  out.recLow.assign(w.reconstructionLow, w.reconstructionLow + f);
  out.decHigh.resize(f);
  out.recHigh.resize(f);
  for (std::size_t k = 0; k < f; ++k) {
    const double sign = (k % 2 == 0) ? 1.0 : -1.0;
    out.decHigh[k] = -sign * out.recLow[k];
    out.recHigh[k] = sign * out.decLow[k];
  }
  return out;
}

// One analysis step: convolution with both filters, keeping odd positions, over the input
// extended by half-sample symmetry (... x1 x0 | x0 x1 ... xn-1 | xn-1 xn-2 ...), which
// repeats with period 2n however short the input is.
void analyse(const Signal& x, const Filters& f, Signal& low, Signal& high) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x.size());
  const std::ptrdiff_t taps = static_cast<std::ptrdiff_t>(f.decLow.size());
  const std::ptrdiff_t margin = taps - 1;
  Signal extended(static_cast<std::size_t>(n + 2 * margin));
  for (std::ptrdiff_t t = -margin; t < n + margin; ++t) {
    std::ptrdiff_t m = t % (2 * n);
    if (m < 0) m += 2 * n;
    extended[static_cast<std::size_t>(t + margin)] = m < n ? x[m] : x[2 * n - 1 - m];
  }
  const std::size_t count = static_cast<std::size_t>((n + taps - 1) / 2);
  low.assign(count, 0.0);
  high.assign(count, 0.0);
  for (std::size_t o = 0; o < count; ++o) {
    // output o is the convolution at input position 2o + 1
    const double* last = &extended[2 * o + 1 + static_cast<std::size_t>(margin)];
    double sl = 0.0, sh = 0.0;
    for (std::ptrdiff_t j = 0; j < taps; ++j) {
      sl += f.decLow[j] * last[-j];
      sh += f.decHigh[j] * last[-j];
    }
    low[o] = sl;
    high[o] = sh;
  }
}

// One synthesis step for a single band: the part of the upsampled convolution where the
// whole filter overlaps the coefficients, 2 c - F + 2 values.
Signal synthesise(const Signal& c, const Signal& filter) {
  const std::size_t halfTaps = filter.size() / 2;
  if (c.size() < halfTaps) return {};
  const std::size_t steps = c.size() - halfTaps + 1;
  Signal out(2 * steps);
  for (std::size_t k = 0; k < steps; ++k) {
    const std::size_t first = halfTaps - 1 + k;
    double even = 0.0, odd = 0.0;
    for (std::size_t j = 0; j < halfTaps; ++j) {
      even += filter[2 * j] * c[first - j];
      odd += filter[2 * j + 1] * c[first - j];
    }
    out[2 * k] = even;
    out[2 * k + 1] = odd;
  }
  return out;
}

// Carries a reconstruction at some level up to level 0 with zero details: at each step the
// running signal is cut to the size of that level's coefficients when one longer.
Signal carryUp(Signal a, int fromLevel, const std::vector<Signal>& details, const Filters& f) {
  for (int level = fromLevel; level >= 1; --level) {
    const std::size_t size = details[static_cast<std::size_t>(level)].size();
    if (a.size() == size + 1) a.pop_back();
    a = synthesise(a, f.recLow);
  }
  return a;
}

void writeBlock(const Signal& s, int n, double* out) {
  const std::size_t take = std::min(s.size(), static_cast<std::size_t>(n));
  std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(take), out);
  std::fill(out + take, out + n, 0.0);
}

}  // namespace

const WaveletFilterEntry* findWavelet(int family, int order) {
  for (int i = 0; i < kWaveletFilterCount; ++i) {
    const WaveletFilterEntry& w = kWaveletFilters[i];
    if (w.family == family && (w.order == order || family == 6)) return &w;
  }
  return nullptr;
}

void waveletBlocks(const WaveletFilterEntry& wavelet, const double* x, int n, int level, double* out) {
  const Filters f = filtersOf(wavelet);
  // approximations[j] and details[j] are the coefficients of level j (approximations[0] is x)
  std::vector<Signal> approximations(static_cast<std::size_t>(level) + 1);
  std::vector<Signal> details(static_cast<std::size_t>(level) + 1);
  approximations[0].assign(x, x + n);
  for (int j = 1; j <= level; ++j)
    analyse(approximations[static_cast<std::size_t>(j) - 1], f, approximations[static_cast<std::size_t>(j)],
            details[static_cast<std::size_t>(j)]);

  for (int j = 1; j <= level; ++j) {
    const std::size_t uj = static_cast<std::size_t>(j);
    // the level's own band is paired with a same-sized zero band, so no cut at the start
    const Signal approximation = carryUp(synthesise(approximations[uj], f.recLow), j - 1, details, f);
    writeBlock(approximation, n, out + static_cast<std::size_t>(j - 1) * n);
    const Signal detail = carryUp(synthesise(details[uj], f.recHigh), j - 1, details, f);
    writeBlock(detail, n, out + static_cast<std::size_t>(level + j - 1) * n);
  }
}

}  // namespace vexcalc
