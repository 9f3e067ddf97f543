// The firls_ entry points: design and filtering with library-owned results.
#include "FirDesign.h"
#include "Vexcalc/Vexcalc.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The last design and the last filtered wave of the calling thread; callers hold pointers
// into them until the matching release.
struct FirResults {
  std::vector<double> coefficients;
  std::vector<double> filtered;
};

// The views design the same filter again for every new waveform, and strips of different
// sampling rates take turns; an order-1000 design takes tens of milliseconds, so the last few
// designs are kept by their arguments apart from the released result.
struct Design {
  int order = 0;
  int type = 0;
  double arguments[5] = {};
  std::vector<double> coefficients;

  bool matches(int o, int t, const double (&a)[5]) const {
    return o == order && t == type && std::equal(a, a + 5, arguments);
  }
};

constexpr std::size_t kKeptDesigns = 8;

// Newest first.
struct DesignCache {
  std::vector<Design> designs;

  const std::vector<double>* find(int order, int type, const double (&a)[5]) {
    for (std::size_t i = 0; i < designs.size(); ++i) {
      if (!designs[i].matches(order, type, a)) continue;
      std::rotate(designs.begin(), designs.begin() + std::ptrdiff_t(i), designs.begin() + std::ptrdiff_t(i) + 1);
      return &designs.front().coefficients;
    }
    return nullptr;
  }

  const std::vector<double>& add(Design d) {
    if (designs.size() == kKeptDesigns) designs.pop_back();
    designs.insert(designs.begin(), std::move(d));
    return designs.front().coefficients;
  }
};

thread_local FirResults t_fir;
thread_local DesignCache t_designs;

void release(std::vector<double>& v) { std::vector<double>().swap(v); }

}  // namespace

extern "C" int firls_Initialize(int order, int type) { return vexcalc::firTapCount(order, type); }

extern "C" double* firls_Calculate(int order, int type, double e1, double e2, double e3, double e4,
                                   double fs, int* status, int* taps) {
  if (status) *status = -1;
  if (taps) *taps = 0;
  try {
    release(t_fir.coefficients);
    const int count = vexcalc::firTapCount(order, type);
    const double edges[4] = {e1, e2, e3, e4};
    if (count == 0 || !std::isfinite(fs) || fs <= 0.0) return nullptr;
    if (!std::all_of(edges, edges + 4, [](double e) { return std::isfinite(e); })) return nullptr;
    const double arguments[5] = {e1, e2, e3, e4, fs};
    const std::vector<double>* kept = t_designs.find(order, type, arguments);
    if (kept == nullptr) {
      std::vector<double> h = vexcalc::designFirls(count, vexcalc::firBands(type, edges, fs));
      if (h.empty()) return nullptr;
      kept = &t_designs.add(Design{order, type, {e1, e2, e3, e4, fs}, std::move(h)});
    }
    t_fir.coefficients = *kept;
    if (status) *status = 0;
    if (taps) *taps = count;
    return t_fir.coefficients.data();
  } catch (...) {
    release(t_fir.coefficients);
    return nullptr;
  }
}

extern "C" double* firls_filter(const double* x, const double* coefficients, int n, int taps) {
  try {
    const int length = std::max(n, 0);
    const bool design = coefficients != nullptr && taps > 0;
    const std::size_t count = design ? std::size_t(length) + std::size_t(taps) - 1 : std::size_t(length);
    std::vector<double> y(std::max<std::size_t>(count, 1), 0.0);
    if (x && length > 0) {
      if (design)
        vexcalc::convolveFull(x, length, coefficients, taps, y.data());
      else
        std::copy(x, x + length, y.begin());
    }
    t_fir.filtered = std::move(y);
    return t_fir.filtered.data();
  } catch (...) {
    release(t_fir.filtered);
    return nullptr;
  }
}

extern "C" void firls_DeleteWave(void) { release(t_fir.filtered); }

extern "C" void firls_Terminated(void) { release(t_fir.coefficients); }
