// The wavelet_ entry points with a library-owned result.
#include "Vexcalc/Vexcalc.h"
#include "WaveletBank.h"

#include <vector>

namespace {

// Kept per thread, so the length set by one thread is not seen by another.
struct WaveletResult {
  int length = 0;
  std::vector<double> blocks;
};

thread_local WaveletResult t_wavelet;

}  // namespace

extern "C" void wavelet_Initialize(int length, int level) { t_wavelet.length = length > 0 ? length : 0; }

extern "C" double* wavelet_Calculate(const double* x, int level, int family, int order) {
  try {
    // The previous result is freed before any check, so its pointer is dead even when this call
    // returns null.
    std::vector<double>().swap(t_wavelet.blocks);
    const int n = t_wavelet.length;
    if (!x || n < 1 || level < 1 || level > VEXCALC_WAVELET_MAX_LEVEL) return nullptr;
    const vexcalc::WaveletFilterEntry* wavelet = vexcalc::findWavelet(family, order);
    if (!wavelet) return nullptr;
    // The cast comes first so the whole product is computed in size_t; n = 1000 at level 3 gives
    // 6000 values.
    std::vector<double> blocks(static_cast<std::size_t>(2) * level * n);
    vexcalc::waveletBlocks(*wavelet, x, n, level, blocks.data());
    t_wavelet.blocks = std::move(blocks);
    return t_wavelet.blocks.data();
  } catch (...) {
    return nullptr;
  }
}

// The length stays set, so another calculation can follow without initializing again.
extern "C" void wavelet_Terminate(void) { std::vector<double>().swap(t_wavelet.blocks); }
