// Periodic (DFT-even) windows for the cards' FFT.
#include "Vexcalc/Vexcalc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The Gaussian's width: sigma = n / 5, so the window falls to about exp(-12.5) at its ends.
constexpr double kGaussSigmaPerPoint = 0.2;

// The mean of a periodic cosine window is its constant term, exactly; summing the points
// instead can land a hair below a whole gain (1.9999... for Hanning), which the cards
// truncate. Zero for the windows without one.
double cosineWindowMean(int type) {
  switch (type) {
    case VEXCALC_WINDOW_HANNING: return 0.5;
    case VEXCALC_WINDOW_HAMMING: return 0.54;
    case VEXCALC_WINDOW_BLACKMAN: return 0.42;
    default: return 0.0;
  }
}

double windowPoint(int type, int i, int n) {
  const double phase = 2.0 * std::numbers::pi * i / n;
  switch (type) {
    case VEXCALC_WINDOW_GAUSS: {
      const double t = (i - 0.5 * n) / (kGaussSigmaPerPoint * n);
      return std::exp(-0.5 * t * t);
    }
    case VEXCALC_WINDOW_HANNING:
      return 0.5 - 0.5 * std::cos(phase);
    case VEXCALC_WINDOW_HAMMING:
      return 0.54 - 0.46 * std::cos(phase);
    case VEXCALC_WINDOW_BLACKMAN:
      return 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    default:
      return 1.0;
  }
}

}  // namespace

extern "C" void WindowFunction(double* window, int type, int n, double* gain) {
  if (!window || n < 1) {
    if (gain) *gain = 1.0;
    return;
  }
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    // rounding leaves the Blackman ends a hair below zero; the cards take 0..1
    const double v = std::clamp(windowPoint(type, i, n), 0.0, 1.0);
    window[i] = v;
    sum += v;
  }
  if (!gain) return;
  const double mean = cosineWindowMean(type);
  if (mean > 0.0 && n >= 3)
    *gain = 1.0 / mean;
  else
    *gain = sum > 0.0 ? n / sum : 1.0;
}
