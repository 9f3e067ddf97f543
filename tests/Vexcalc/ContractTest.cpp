// What the callers rely on beyond the reference values: ownership of returned arrays,
// lengths, refusals, and the behaviour of designs and decompositions as a whole.
#include "Goldens.h"

#include <Vexcalc/Vexcalc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using vexcalc_test::testSignal;

// Amplitude response at a frequency given as a fraction of Nyquist.
double response(const double* h, int taps, double f) {
  // Evaluates the sum of h[k] times exp(-i pi f k) directly, so f = 0 adds the taps up and f = 1
  // (Nyquist) adds them with alternating signs. Taking the magnitude drops the phase, so the
  // filter's delay does not matter to the result.
  double re = 0.0, im = 0.0;
  for (int k = 0; k < taps; ++k) {
    re += h[k] * std::cos(std::numbers::pi * f * k);
    im -= h[k] * std::sin(std::numbers::pi * f * k);
  }
  return std::hypot(re, im);
}

struct FirCase {
  int order, type;
  double e1, e2, e3, e4, fs;
  std::vector<double> pass, stop;  // fractions of Nyquist
};

TEST(VexcalcFirls, DesignsPassAndStopWhereTheEdgesSay) {
  const std::vector<FirCase> cases = {
      {100, 1, 525, 725, 0, 0, 10000, {0.0, 0.05}, {0.2, 0.6, 1.0}},     // view defaults
      {100, 2, 1100, 900, 0, 0, 4000, {0.7, 1.0}, {0.0, 0.3}},           // dialog high-pass
      {101, 2, 1100, 900, 0, 0, 4000, {0.7, 1.0}, {0.0, 0.3}},           // odd order raised
      {100, 3, 600, 700, 1300, 1400, 4000, {0.5}, {0.0, 0.15, 0.85, 1.0}},
      {100, 4, 600, 700, 1300, 1400, 4000, {0.0, 0.15, 0.85, 1.0}, {0.5}},
      {63, 1, 300e3, 300e3, 0, 0, 2e6, {0.0, 0.1}, {0.6, 1.0}},          // card: LP == LS
      {63, 3, 100e3, 100e3, 400e3, 400e3, 2e6, {0.25}, {0.0, 0.8}},       // card band-pass
      {1000, 1, 2400, 2600, 0, 0, 10000, {0.0, 0.3}, {0.7, 1.0}},        // near-singular system
  };
  for (const FirCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "order " << c.order << " type " << c.type);
    int taps = 0;
    // The status pointer is null here because the null check on h is enough. The array belongs to
    // the library and is read only until firls_Terminated at the end of the pass.
    const double* h = firls_Calculate(c.order, c.type, c.e1, c.e2, c.e3, c.e4, c.fs, nullptr, &taps);
    ASSERT_NE(h, nullptr);
    for (int k = 0; k < taps; ++k) {
      ASSERT_TRUE(std::isfinite(h[k]));
      // Mirror-image taps give a constant delay of (taps - 1) / 2 samples, which
      // FilterOutputRemovesDelayAtItsCentre relies on when it lines the output up with the input.
      EXPECT_DOUBLE_EQ(h[k], h[taps - 1 - k]) << "linear phase";
    }
    // Probes keep clear of the transition band, where the response is neither near 1 nor near 0,
    // so a tolerance of 0.05 can hold for short and long designs alike.
    for (double f : c.pass) EXPECT_NEAR(response(h, taps, f), 1.0, 0.05) << "pass at " << f;
    for (double f : c.stop) EXPECT_LT(response(h, taps, f), 0.05) << "stop at " << f;
    firls_Terminated();
  }
}

TEST(VexcalcFirls, TapCounts) {
  struct Case { int order, type, taps; };
  // A design has order + 1 taps, but types 2 and 4 first raise an odd order to the next even one:
  // 41 becomes 42 and gives 43 taps, 63 becomes 64 and gives 65. A symmetric filter with an even
  // number of taps is forced to zero at Nyquist, which these two types have to pass. Types 1 and 3
  // keep odd orders, so 127 gives 128.
  for (const Case& c : {Case{100, 1, 101}, Case{127, 1, 128}, Case{41, 2, 43}, Case{40, 2, 41},
                        Case{63, 3, 64}, Case{63, 4, 65}, Case{10, 4, 11}}) {
    int taps = -1;
    ASSERT_NE(firls_Calculate(c.order, c.type, 300, 400, 600, 700, 4000, nullptr, &taps), nullptr);
    EXPECT_EQ(taps, c.taps) << c.order << "/" << c.type;
    // The count must be the same whether it is asked for alone or comes with a design, including
    // the raised odd orders.
    EXPECT_EQ(firls_Initialize(c.order, c.type), c.taps);
  }
  firls_Terminated();
}

TEST(VexcalcFirls, RefusesWhatItCannotDesign) {
  struct Case { int order, type; double fs, e1; };
  // Each row breaks one rule: type outside 1 to 4, order below 1 or above the maximum, a sampling
  // rate that is zero or negative, and an edge that is not a number.
  for (const Case& c : {Case{100, 0, 4000, 900}, Case{100, 5, 4000, 900}, Case{0, 1, 4000, 900},
                        Case{VEXCALC_FIR_MAX_ORDER + 1, 1, 4000, 900}, Case{100, 1, 0, 900},
                        Case{100, 1, -4000, 900}, Case{100, 1, 4000, std::nan("")}}) {
    // Both start at 7 so that a refusal which leaves them unwritten shows up; a refused design
    // must set status to -1 and taps to 0.
    int status = 7, taps = 7;
    EXPECT_EQ(firls_Calculate(c.order, c.type, c.e1, 1100, 0, 0, c.fs, &status, &taps), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(taps, 0);
  }
  // both pointers may be null
  EXPECT_EQ(firls_Calculate(100, 9, 900, 1100, 0, 0, 4000, nullptr, nullptr), nullptr);
  // A valid design must also work without either output pointer, so null is not itself a reason to
  // refuse.
  EXPECT_NE(firls_Calculate(63, 4, 90e3, 100e3, 400e3, 440e3, 2e6, nullptr, nullptr), nullptr);
  firls_Terminated();
}

TEST(VexcalcFirls, ResultsStayValidUntilTheirOwnRelease) {
  int taps = 0;
  const double* h = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  ASSERT_NE(h, nullptr);
  // Copies are taken while the arrays are live; the later comparisons read the library's own
  // memory against them.
  const std::vector<double> design(h, h + taps);

  const std::vector<double> x = testSignal(2048, 5);
  // The result holds 2048 + 101 - 1 = 2148 values, hence the length of the copy below.
  const double* y = firls_filter(x.data(), h, 2048, taps);
  ASSERT_NE(y, nullptr);
  const std::vector<double> filtered(y, y + 2048 + taps - 1);

  // releasing the coefficients leaves the filtered wave alone, and the other way round
  firls_Terminated();
  // Here y is read after the coefficients it was computed from are gone, so it must not share
  // their storage or their release.
  EXPECT_TRUE(std::equal(filtered.begin(), filtered.end(), y));
  const double* h2 = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  ASSERT_NE(h2, nullptr);
  firls_DeleteWave();
  EXPECT_TRUE(std::equal(design.begin(), design.end(), h2));

  // releases are safe to repeat and without a result
  firls_Terminated();
  // The second call of each pair finds nothing left to release and must do no harm.
  firls_Terminated();
  firls_DeleteWave();
  firls_DeleteWave();
}

TEST(VexcalcFirls, RepeatedDesignsGiveTheSameCoefficients) {
  // the last design is remembered: a change in any argument must still design anew
  int taps = 0;
  // This first design is the baseline. Each tuple below differs from it in one argument (type,
  // order, second edge, sampling rate), so a remembered design matched on too few arguments would
  // return the baseline and fail.
  const double* h = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  const std::vector<double> first(h, h + taps);
  firls_Terminated();
  for (auto [order, type, e2, fs] : {std::tuple{100, 2, 1100.0, 4000.0}, std::tuple{102, 1, 1100.0, 4000.0},
                                     std::tuple{100, 1, 1200.0, 4000.0}, std::tuple{100, 1, 1100.0, 4400.0}}) {
    h = firls_Calculate(order, type, 900, e2, 0, 0, fs, nullptr, &taps);
    ASSERT_NE(h, nullptr);
    // The lengths are compared first: order 102 gives 103 taps and already counts as different,
    // and std::equal runs only when h has as many values as the baseline.
    EXPECT_FALSE(taps == static_cast<int>(first.size()) && std::equal(first.begin(), first.end(), h))
        << order << "/" << type << " " << e2 << " " << fs;
  }
  // Coming back to the baseline after other designs must reproduce it bit for bit, not just within
  // a tolerance.
  h = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  ASSERT_EQ(taps, static_cast<int>(first.size()));
  EXPECT_TRUE(std::equal(first.begin(), first.end(), h));
  h = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), h)) << "again without a release between";
  firls_Terminated();
}

TEST(VexcalcFirls, FilterOutputRemovesDelayAtItsCentre) {
  // a filtered impulse read from (taps - 1) / 2 on stands where the impulse stood
  for (int order : {100, 101}) {
    // Order 100 gives 101 taps with the centre on tap 50. Order 101 gives 102 taps with the centre
    // between taps 50 and 51, so the integer offset 50 leaves half a sample over.
    int taps = 0;
    const double* h = firls_Calculate(order, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
    ASSERT_NE(h, nullptr);
    std::vector<double> x(2048, 0.0);
    x[700] = 1.0;
    // A second, smaller impulse on the last sample tests the tail. At half height it cannot win
    // the peak search below.
    x[2047] = 0.5;
    const double* y = firls_filter(x.data(), h, 2048, taps);
    const double* aligned = y + (taps - 1) / 2;
    const auto peak = std::max_element(aligned, aligned + 2048) - aligned;
    // With 101 taps the impulse at 700 peaks at y[750], which is aligned[700] exactly. With 102
    // taps the two middle taps are equal, so the peak may be found at 700 or 701.
    EXPECT_NEAR(static_cast<double>(peak), 700.0, taps % 2 ? 0.0 : 1.0) << taps;
    // For 101 taps the last index is 2147 = 2047 + 100, reached only by the last sample and the
    // last tap; the impulse at 700 ends at 800.
    EXPECT_NEAR(y[2048 + taps - 2], h[taps - 1] * 0.5, 1e-12) << "the full convolution, n + taps - 1 values";
    firls_DeleteWave();
    firls_Terminated();
  }
}

TEST(VexcalcFirls, LongRecordsFilterAsTheDirectSumDoes) {
  // Long records go through block transforms; every length and tap count must give the
  // direct form's n + taps - 1 values: blocks that end inside the signal, a single block,
  // an odd block count, the longest record, and a filter that changes between calls.
  struct Case { int n, taps, seed; };
  for (const Case& c : {Case{131056, 101, 61}, Case{131056, 501, 62}, Case{1002, 501, 63}, Case{4097, 64, 64},
                        Case{2048, 1001, 65}, Case{70000, 41, 66}, Case{131056, 502, 67}}) {
    SCOPED_TRACE(::testing::Message() << c.n << " samples, " << c.taps << " taps");
    const std::vector<double> x = testSignal(c.n, c.seed);
    const std::vector<double> h = testSignal(c.taps, c.seed + 100);
    std::vector<double> want(std::size_t(c.n + c.taps - 1), 0.0);
    // The reference is the plain double sum: each product x[i] * h[k] lands at i + k, so the
    // largest index is n + taps - 2.
    for (int i = 0; i < c.n; ++i)
      for (int k = 0; k < c.taps; ++k) want[std::size_t(i + k)] += x[std::size_t(i)] * h[std::size_t(k)];
    const double* y = firls_filter(x.data(), h.data(), c.n, c.taps);
    ASSERT_NE(y, nullptr);
    double largest = 0.0, error = 0.0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      largest = std::max(largest, std::fabs(want[i]));
      error = std::max(error, std::fabs(y[i] - want[i]));
    }
    // The error is measured against the largest output value, not value by value, because
    // transform rounding spreads over a whole block and would look large beside outputs near zero.
    EXPECT_LE(error, 1e-12 * largest);
    firls_DeleteWave();
  }
}

TEST(VexcalcFirls, WithoutCoefficientsTheFilterCopiesItsInput) {
  const std::vector<double> x = testSignal(100, 9);
  // Null coefficients mean a copy even when a tap count of 5 is claimed; the case after the loop
  // is the reverse, real coefficients with a count of 0.
  for (int taps : {0, 5}) {
    const double* y = firls_filter(x.data(), nullptr, 100, taps);
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), y));
  }
  const double h[3] = {1, 2, 1};
  const double* y = firls_filter(x.data(), h, 100, 0);
  EXPECT_TRUE(std::equal(x.begin(), x.end(), y));
  // nothing to filter still gives a readable array
  y = firls_filter(nullptr, nullptr, 0, 0);
  // For zero samples and zero taps the formula n + taps - 1 gives -1, so this case needs its own
  // answer: one readable zero rather than null.
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y[0], 0.0);
  firls_DeleteWave();
}

TEST(VexcalcFirls, EachThreadKeepsItsOwnResults) {
  int taps = 0;
  const double* h = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  const std::vector<double> before(h, h + taps);
  // The other thread designs a different filter and releases it while this thread still holds h.
  // Shared storage would overwrite or free h.
  std::thread other([] {
    int t = 0;
    ASSERT_NE(firls_Calculate(40, 2, 1100, 900, 0, 0, 4000, nullptr, &t), nullptr);
    firls_Terminated();
  });
  // Joining first guarantees that both the design and the release have happened before h is
  // compared.
  other.join();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), h));
  firls_Terminated();
}

TEST(VexcalcSpectrum, LargestDfftMatchesDirectSums) {
  const int n = VEXCALC_DFFT_MAX_SIZE;
  const std::vector<double> x = testSignal(n, 77);
  std::vector<double> out(131056, 0.0);
  ASSERT_EQ(dfft(out.data(), x.data(), n, nullptr), n / 2 + 1);
  for (int k : {0, 1, 4097, 32768, n / 2}) {
    long double re = 0, im = 0;
    for (int i = 0; i < n; ++i) {
      // Reducing k * i modulo n keeps the phase within one turn, so cosine and sine lose no
      // precision to large arguments. The product is formed in long long because it can outgrow
      // int.
      const long double phase = 2.0L * std::numbers::pi_v<long double> * ((static_cast<long long>(k) * i) % n) / n;
      re += x[static_cast<std::size_t>(i)] * std::cos(phase);
      im -= x[static_cast<std::size_t>(i)] * std::sin(phase);
    }
    // Bins 0 and n / 2 have no mirror image and scale by 1 / n; the others hold half of their
    // amplitude in the negative frequencies and scale by 2 / n.
    const double scale = (k == 0 || k == n / 2) ? 1.0 / n : 2.0 / n;
    EXPECT_NEAR(out[static_cast<std::size_t>(k)], static_cast<double>(std::hypot(re, im)) * scale, 1e-12) << k;
  }
}

TEST(VexcalcSpectrum, RefusesSizesItCannotTakeAndWritesNothing) {
  std::vector<double> in(262144, 1.0), out(262144, -1.0);
  // 3, 6 and 1000 are not powers of two and 0 and 1 are too short, while 262144 is a power of two
  // but above the limit.
  for (int n : {0, 1, 3, 6, 1000, 262144}) EXPECT_EQ(dfft(out.data(), in.data(), n, nullptr), 0) << n;
  for (int n : {0, 1, 3, 12}) EXPECT_EQ(Ffft(out.data(), in.data(), n), 0) << n;
  // Size 8 is a valid one, so it is the null array that causes the refusal.
  EXPECT_EQ(dfft(nullptr, in.data(), 8, nullptr), 0);
  EXPECT_EQ(Ffft(out.data(), nullptr, 8), 0);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](double v) { return v == -1.0; }));
}

TEST(VexcalcSpectrum, ResponseOfZeroPaddedDesignAsTheDialogDrawsIt) {
  int taps = 0;
  const double* h = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  // The 101 taps are followed by 27 zeros to reach a power of two. Bins are then 4000 / 128 =
  // 31.25 apart, with curve[0] at zero frequency and curve[64] at 2000, half the sampling rate.
  std::vector<double> padded(128, 0.0), curve(128, 0.0);
  std::copy(h, h + taps, padded.begin());
  ASSERT_EQ(Ffft(curve.data(), padded.data(), 128), 65);
  EXPECT_NEAR(curve[0], 1.0, 0.02);
  EXPECT_LT(curve[64], 0.02);
  firls_Terminated();
}

TEST(VexcalcWindow, CardWindowsStayWithinZeroAndOne) {
  // the cards store trunc(w x 131071) in 18 bits and trunc(gain) << 15
  const double expectedGain[] = {1.0, 2.0, 2.0, 1.0, 2.0};
  for (int type = 0; type <= 4; ++type) {
    // Starting from -1 makes a weight that was never written fail the range check.
    std::vector<double> w(1024, -1.0);
    double gain = 0.0;
    WindowFunction(w.data(), type, 1024, &gain);
    EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](double v) { return v >= 0.0 && v <= 1.0; })) << type;
    // Truncation makes rounding matter: a gain that came out as 1.9999 instead of 2 would truncate
    // to 1.
    EXPECT_EQ(std::trunc(gain), expectedGain[type]) << type;
  }
  std::vector<double> w(8, -1.0);
  WindowFunction(w.data(), 9, 8, nullptr);
  EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](double v) { return v == 1.0; })) << "unknown is rectangle";
}

TEST(VexcalcWavelet, BlocksOfOneDecompositionAddUpToTheInput) {
  struct Case { int family, order, level, n; double tolerance; };
  for (const Case& c : {Case{1, 4, 9, 2048, 1e-12}, Case{2, 7, 5, 1001, 1e-12}, Case{3, 5, 3, 333, 1e-12},
                        Case{4, 15, 9, 2048, 1e-12}, Case{5, 8, 4, 777, 1e-12}, Case{1, 1, 1, 1, 1e-12},
                        Case{6, 1, 6, 2048, 2e-2}}) {  // dmey's truncated bank reconstructs to about 1 %
    SCOPED_TRACE(::testing::Message() << c.family << "/" << c.order << " L" << c.level << " n" << c.n);
    // The buffer has room for 2 * level blocks of n values, and the input takes the first block:
    // level 9 with 2048 samples makes 36864 values.
    std::vector<double> buffer(static_cast<std::size_t>(2 * c.level * c.n), 0.0);
    const std::vector<double> x = testSignal(c.n, 3);
    std::copy(x.begin(), x.end(), buffer.begin());
    // wavelet_Calculate takes no sample count, so the length has to be set here before each call.
    wavelet_Initialize(c.n, c.level);
    const double* r = wavelet_Calculate(buffer.data(), c.level, c.family, c.order);
    ASSERT_NE(r, nullptr);
    // Blocks 0 to level - 1 are the approximations and the next level blocks the details, both
    // from shallow to deep. At level 3 the sum takes block 2 plus blocks 3, 4 and 5.
    for (int i = 0; i < c.n; ++i) {
      // the deepest approximation and every detail; the shallower approximations repeat them
      double sum = r[static_cast<std::size_t>((c.level - 1) * c.n + i)];
      for (int j = 1; j <= c.level; ++j) sum += r[static_cast<std::size_t>((c.level + j - 1) * c.n + i)];
      ASSERT_NEAR(sum, x[static_cast<std::size_t>(i)], c.tolerance) << i;
      // The first split must also hold alone: the level 1 approximation plus the level 1 detail
      // gives the input back.
      const double a1 = r[static_cast<std::size_t>(i)];
      ASSERT_NEAR(a1 + r[static_cast<std::size_t>(c.level * c.n + i)], x[static_cast<std::size_t>(i)], c.tolerance);
    }
    EXPECT_TRUE(std::equal(x.begin(), x.end(), buffer.begin())) << "input untouched";
  }
  wavelet_Terminate();
}

TEST(VexcalcWavelet, RefusesUnknownWaveletsLevelsAndLengths) {
  std::vector<double> buffer(64, 0.5);
  wavelet_Initialize(8, 2);
  // The rows cover unknown families (0 and 7), orders one past what their family has, and levels
  // below 1 and above the maximum.
  for (auto [family, order, level] : {std::tuple{0, 1, 2}, std::tuple{7, 1, 2}, std::tuple{1, 11, 2},
                                      std::tuple{2, 8, 2}, std::tuple{4, 16, 2}, std::tuple{1, 1, 0},
                                      std::tuple{1, 1, VEXCALC_WAVELET_MAX_LEVEL + 1}})
    EXPECT_EQ(wavelet_Calculate(buffer.data(), level, family, order), nullptr) << family << "/" << order << " L" << level;
  EXPECT_NE(wavelet_Calculate(buffer.data(), 2, 6, 0), nullptr) << "dmey ignores the order";
  // Arguments that worked a moment ago must now be refused, because the length given here is 0.
  wavelet_Initialize(0, 2);
  EXPECT_EQ(wavelet_Calculate(buffer.data(), 2, 1, 1), nullptr);
  wavelet_Terminate();
  wavelet_Terminate();
}

TEST(VexcalcWavelet, ResultStaysValidAcrossOtherCalls) {
  std::vector<double> buffer(2 * 3 * 256, 0.0);
  const std::vector<double> x = testSignal(256, 8);
  std::copy(x.begin(), x.end(), buffer.begin());
  wavelet_Initialize(256, 3);
  const double* r = wavelet_Calculate(buffer.data(), 3, 2, 3);
  ASSERT_NE(r, nullptr);
  // The copy covers all 2 * 3 * 256 = 1536 values, so a change in any block is seen.
  const std::vector<double> copy(r, r + buffer.size());
  int taps = 0;
  const double* h = firls_Calculate(100, 1, 900, 1100, 0, 0, 4000, nullptr, &taps);
  // The filtered wave itself is not needed; making and releasing it exercises the other routines'
  // storage while r is live.
  firls_filter(x.data(), h, 256, taps);
  firls_DeleteWave();
  firls_Terminated();
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), r));
  wavelet_Terminate();
}

}  // namespace
