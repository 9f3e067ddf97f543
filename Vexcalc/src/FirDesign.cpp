#include "FirDesign.h"

#include "Vexcalc/Vexcalc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vexcalc {

namespace {

// Integral of cos(pi w f) df over every band.
double integralCos(const std::vector<FirBand>& bands, double w) {
  double sum = 0.0;
  for (const FirBand& b : bands) {
    if (w == 0.0) {
      sum += b.to - b.from;
    } else {
      const double pw = std::numbers::pi * w;
      sum += (std::sin(pw * b.to) - std::sin(pw * b.from)) / pw;
    }
  }
  return sum;
}

double integralGainCos(const std::vector<FirBand>& bands, double w) {
  double sum = 0.0;
  for (const FirBand& b : bands) {
    if (b.gain == 0.0) continue;
    if (w == 0.0) {
      sum += b.gain * (b.to - b.from);
    } else {
      const double pw = std::numbers::pi * w;
      sum += b.gain * (std::sin(pw * b.to) - std::sin(pw * b.from)) / pw;
    }
  }
  return sum;
}

// In-place Cholesky of the lower triangle of the m x m matrix a (row-major). Returns the
// smallest pivot relative to its diagonal entry, or a negative value when one is not
// positive.
double cholesky(std::vector<double>& a, int m) {
  double smallest = 1.0;
  for (int j = 0; j < m; ++j) {
    double* rowJ = &a[static_cast<std::size_t>(j) * m];
    const double diagonal = rowJ[j];
    double d = diagonal;
    for (int k = 0; k < j; ++k) d -= rowJ[k] * rowJ[k];
    if (!(d > 0.0)) return -1.0;
    smallest = std::min(smallest, d / diagonal);
    const double root = std::sqrt(d);
    rowJ[j] = root;
    for (int i = j + 1; i < m; ++i) {
      double* rowI = &a[static_cast<std::size_t>(i) * m];
      double s = rowI[j];
      for (int k = 0; k < j; ++k) s -= rowI[k] * rowJ[k];
      rowI[j] = s / root;
    }
  }
  return smallest;
}

void choleskySolve(const std::vector<double>& l, int m, std::vector<double>& b) {
  for (int i = 0; i < m; ++i) {
    const double* row = &l[static_cast<std::size_t>(i) * m];
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= row[k] * b[k];
    b[i] = s / row[i];
  }
  for (int i = m - 1; i >= 0; --i) {
    double s = b[i];
    for (int k = i + 1; k < m; ++k) s -= l[static_cast<std::size_t>(k) * m + i] * b[k];
    b[i] = s / l[static_cast<std::size_t>(i) * m + i];
  }
}

// Below this relative pivot the system is close to singular (a wide transition band at a
// high order): the design is then solved with a small ridge so it stays bounded.
constexpr double kSingularPivot = 1e-11;
constexpr double kRidge = 1e-10;

}  // namespace

int firTapCount(int order, int type) {
  if (order < 1 || order > VEXCALC_FIR_MAX_ORDER) return 0;
  if (type < VEXCALC_FIR_LOWPASS || type > VEXCALC_FIR_BANDSTOP) return 0;
  const bool passAtNyquist = type == VEXCALC_FIR_HIGHPASS || type == VEXCALC_FIR_BANDSTOP;
  if (passAtNyquist && order % 2 == 1) ++order;
  return order + 1;
}

std::vector<FirBand> firBands(int type, const double edges[4], double fs) {
  const double nyquist = fs / 2.0;
  const int edgeCount = (type == VEXCALC_FIR_LOWPASS || type == VEXCALC_FIR_HIGHPASS) ? 2 : 4;
  std::vector<double> points{0.0};
  for (int i = 0; i < edgeCount; ++i) points.push_back(std::clamp(edges[i] / nyquist, 0.0, 1.0));
  std::sort(points.begin() + 1, points.end());
  points.push_back(1.0);

  std::vector<double> gains;
  switch (type) {
    case VEXCALC_FIR_LOWPASS: gains = {1.0, 0.0}; break;
    case VEXCALC_FIR_HIGHPASS: gains = {0.0, 1.0}; break;
    case VEXCALC_FIR_BANDPASS: gains = {0.0, 1.0, 0.0}; break;
    default: gains = {1.0, 0.0, 1.0}; break;
  }
  std::vector<FirBand> bands;
  for (std::size_t i = 0; i < gains.size(); ++i) {
    const FirBand b{points[2 * i], points[2 * i + 1], gains[i]};
    if (b.to > b.from) bands.push_back(b);
  }
  return bands;
}

std::vector<double> designFirls(int taps, const std::vector<FirBand>& bands) {
  if (taps < 1) return {};
  const bool odd = taps % 2 == 1;
  const int half = taps / 2;
  // Amplitude = a0 + 2 sum a_k cos(pi k f) for odd taps, 2 sum a_k cos(pi (k - 1/2) f) for
  // even ones; the unknowns are the coefficients from the centre outwards.
  const int m = odd ? half + 1 : half;
  auto frequency = [odd](int i) { return odd ? double(i) : i + 0.5; };
  auto scale = [odd](int i) { return (odd && i == 0) ? 1.0 : 2.0; };

  // The matrix is Toeplitz plus Hankel in integer arguments: tabulate them once.
  std::vector<double> table(static_cast<std::size_t>(2 * m + 1));
  for (int w = 0; w <= 2 * m; ++w) table[w] = integralCos(bands, w);

  std::vector<double> q(static_cast<std::size_t>(m) * m);
  std::vector<double> b(static_cast<std::size_t>(m));
  double largestDiagonal = 0.0;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j <= i; ++j) {
      const int sum = odd ? i + j : i + j + 1;
      const double v = 0.5 * (table[i - j] + table[sum]) * scale(i) * scale(j);
      q[static_cast<std::size_t>(i) * m + j] = v;
      q[static_cast<std::size_t>(j) * m + i] = v;
    }
    largestDiagonal = std::max(largestDiagonal, q[static_cast<std::size_t>(i) * m + i]);
    b[i] = scale(i) * integralGainCos(bands, frequency(i));
  }
  if (!(largestDiagonal > 0.0)) return std::vector<double>(static_cast<std::size_t>(taps), 0.0);

  std::vector<double> l = q;
  if (cholesky(l, m) < kSingularPivot) {
    l = q;
    for (int i = 0; i < m; ++i) l[static_cast<std::size_t>(i) * m + i] += kRidge * largestDiagonal;
    if (cholesky(l, m) < 0.0) return {};
  }
  choleskySolve(l, m, b);

  std::vector<double> h(static_cast<std::size_t>(taps));
  if (odd) {
    h[half] = b[0];
    for (int k = 1; k < m; ++k) h[half - k] = h[half + k] = b[k];
  } else {
    for (int k = 0; k < m; ++k) h[half - 1 - k] = h[half + k] = b[k];
  }
  return h;
}

void convolveDirect(const double* __restrict x, int n, const double* __restrict h, int taps, double* __restrict y) {
  std::fill(y, y + (std::size_t(n) + std::size_t(taps) - 1), 0.0);
  // one scaled copy of the filter per input sample: a loop the compiler vectorises
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    double* __restrict out = y + i;
    for (int j = 0; j < taps; ++j) out[j] += xi * h[j];
  }
}

}  // namespace vexcalc
