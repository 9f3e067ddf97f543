// Least-squares linear-phase FIR design and plain convolution, without the C interface.
#pragma once

#include <vector>

namespace vexcalc {

struct FirBand {
  double from;  // normalised to Nyquist, 0..1
  double to;
  double gain;  // desired amplitude over the band
};

// Tap count of a design: order + 1, with odd orders raised by one for the types whose pass
// band reaches Nyquist (an even-length symmetric filter is zero there). 0 when invalid.
int firTapCount(int order, int type);

// The bands of a filter type from the caller's four edges (unused ones ignored) and the
// sampling rate: edges clamped to 0..Nyquist and sorted; bands of zero width dropped.
std::vector<FirBand> firBands(int type, const double edges[4], double fs);

// Coefficients minimising the squared amplitude error over the bands with unit weights,
// from the normal equations. Empty when the arguments are unusable.
std::vector<double> designFirls(int taps, const std::vector<FirBand>& bands);

// Full convolution: n + taps - 1 values into y, which overlaps neither input. convolveFull
// takes the direct loop or overlap-add blocks, whichever costs less for n and taps; the two
// agree to rounding.
void convolveFull(const double* x, int n, const double* h, int taps, double* y);
void convolveDirect(const double* x, int n, const double* h, int taps, double* y);
void convolveFft(const double* x, int n, const double* h, int taps, double* y);

}  // namespace vexcalc
