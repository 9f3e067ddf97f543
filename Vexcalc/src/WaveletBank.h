// Wavelet filter banks and the multilevel transform, without the C interface.
#pragma once

#include <vector>

namespace vexcalc {

// The analysis and synthesis low-pass filters of one wavelet (equal, even lengths); the
// high-pass pair follows from them by alternating signs.
struct WaveletFilterEntry {
  int family;
  int order;  // 1-based position in the family's list
  const char* name;
  const double* decompositionLow;
  const double* reconstructionLow;
  int length;
};

extern const WaveletFilterEntry kWaveletFilters[];
extern const int kWaveletFilterCount;

// The entry of (family, order); dmey has one wavelet and takes any order. Null when unknown.
const WaveletFilterEntry* findWavelet(int family, int order);

// Decomposition of x[0..n-1] to the given level with symmetric extension, written as
// 2 x level blocks of n values: approximations of levels 1..level, then details of levels
// 1..level, each reconstructed alone to full length. out holds 2 x level x n values.
void waveletBlocks(const WaveletFilterEntry& wavelet, const double* x, int n, int level, double* out);

}  // namespace vexcalc
