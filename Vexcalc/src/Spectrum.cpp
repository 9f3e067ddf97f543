// Ffft and dfft on kissfft's C++ transform instantiated for double.
#include "Vexcalc/Vexcalc.h"

#include <kissfft.hh>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

using Complex = std::complex<double>;

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// A real transform of size n is a complex one of n/2 points plus a twiddle pass. The
// plans keep scratch space, so each thread has its own, one per size (at most 31).
struct RealPlans {
  std::array<std::unique_ptr<kissfft<double>>, 32> bySizeLog2;
  std::vector<Complex> bins;

  const kissfft<double>& forSize(int n) {
    int log2 = 0;
    while ((1 << log2) < n) ++log2;
    auto& plan = bySizeLog2[log2];
    if (!plan) plan = std::make_unique<kissfft<double>>(static_cast<std::size_t>(n / 2), false);
    return *plan;
  }
};

thread_local RealPlans t_plans;

// |z| without hypot's overflow guard, which costs more than the transform here and which
// sample values never need.
double magnitude(const Complex& z) { return std::sqrt(z.real() * z.real() + z.imag() * z.imag()); }

// Bins 0..n/2 of the DFT of a real input whose size n is a power of two (at least 2).
const Complex* realSpectrum(const double* in, int n) {
  std::vector<Complex>& bins = t_plans.bins;
  bins.resize(static_cast<std::size_t>(n / 2 + 1));
  if (n == 2) {
    bins[0] = in[0] + in[1];
    bins[1] = in[0] - in[1];
    return bins.data();
  }
  t_plans.forSize(n).transform_real(in, bins.data());
  // transform_real packs the real Nyquist bin into the imaginary part of bin 0
  const double dc = bins[0].real();
  const double nyquist = bins[0].imag();
  bins[0] = dc;
  bins[static_cast<std::size_t>(n / 2)] = nyquist;
  return bins.data();
}

}  // namespace

extern "C" int Ffft(double* out, const double* in, int n) {
  if (!out || !in || n < 2 || !isPowerOfTwo(n)) return 0;
  try {
    const Complex* bins = realSpectrum(in, n);
    const int count = n / 2 + 1;
    for (int k = 0; k < count; ++k) out[k] = magnitude(bins[k]);
    return count;
  } catch (...) {
    return 0;
  }
}

extern "C" int dfft(double* out, const double* in, int n, double* peak) {
  if (!out || !in || n < 2 || n > VEXCALC_DFFT_MAX_SIZE || !isPowerOfTwo(n)) return 0;
  try {
    const Complex* bins = realSpectrum(in, n);
    const int count = n / 2 + 1;
    const double scale = 1.0 / n;
    double largest = 0.0;
    for (int k = 0; k < count; ++k) {
      // the two ends have no mirror image in the other half
      const double amplitude = magnitude(bins[k]) * ((k == 0 || k == count - 1) ? scale : 2.0 * scale);
      out[k] = amplitude;
      largest = std::max(largest, amplitude);
    }
    if (peak) *peak = largest;
    return count;
  } catch (...) {
    return 0;
  }
}
