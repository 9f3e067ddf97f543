// Every routine against the reference vectors of numpy, scipy and pywt.
#include "Goldens.h"

#include <Vexcalc/Vexcalc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using vexcalc_test::GoldenRecord;
using vexcalc_test::testSignal;

// Largest error closeTo allows, as a fraction of the scale it works out for each comparison.
constexpr double kRelative = 1e-9;

const std::vector<GoldenRecord>& goldens() {
  // Loaded on first use and then kept until the program ends, which is what lets withTag hand out
  // pointers into this vector.
  static const std::vector<GoldenRecord> records = vexcalc_test::GoldenReader::load();
  return records;
}

// The records of one kind; a test over none of them fails rather than passing empty.
std::vector<const GoldenRecord*> withTag(const std::string& tag) {
  std::vector<const GoldenRecord*> out;
  for (const GoldenRecord& r : goldens())
    if (r.tag == tag) out.push_back(&r);
  // ADD_FAILURE does not leave the function, so the caller gets an empty list, its loop does
  // nothing, and the test is still marked as failed.
  if (out.empty()) ADD_FAILURE() << "no reference vectors tagged " << tag << " (TARQ_SOURCE_DIR?)";
  return out;
}

// Joins the tag and the integers for the failure trace: tag filter with 100 and 11 reads "filter
// 100 11".
std::string describe(const GoldenRecord& r) {
  std::string s = r.tag;
  for (int v : r.ints) s += " " + std::to_string(v);
  return s;
}

double largestMagnitude(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// Largest deviation, relative to the largest reference value (or to minScale when that is
// larger: bands that are zero but for rounding).
::testing::AssertionResult closeTo(const double* actual, const std::vector<double>& expected, double minScale = 0.0) {
  // A block whose largest reference value is 1e-12, compared with minScale 1e-5, may be off by
  // 1e-14; scaled by itself it would have to match to 1e-21. The caller must supply at least
  // expected.size() values in actual.
  double scale = std::max(largestMagnitude(expected), minScale);
  // With an all-zero reference and no minimum scale, the limit becomes an absolute 1e-9 instead of
  // demanding exact zeros.
  if (scale == 0.0) scale = 1.0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double error = std::abs(actual[i] - expected[i]);
    // Written as a negated comparison so that a NaN, for which every comparison is false, counts
    // as a failure.
    if (!(error <= kRelative * scale))
      return ::testing::AssertionFailure()
             << "at " << i << ": " << actual[i] << " vs " << expected[i] << " (scale " << scale << ")";
  }
  return ::testing::AssertionSuccess();
}

TEST(VexcalcGoldens, FfftMatchesRealFftMagnitudes) {
  for (const GoldenRecord* r : withTag("ffft")) {
    SCOPED_TRACE(describe(*r));
    // The record holds the length and the seed; the input is generated again from them rather than
    // stored.
    const int n = r->ints[0];
    const std::vector<double> x = testSignal(n, r->ints[1]);
    std::vector<double> out(static_cast<std::size_t>(n), -1.0);
    ASSERT_EQ(Ffft(out.data(), x.data(), n), n / 2 + 1);
    EXPECT_TRUE(closeTo(out.data(), r->values));
    // For n = 2 the two results fill the whole array and there is no element after them to check.
    if (n / 2 + 1 < n) {
      EXPECT_EQ(out[static_cast<std::size_t>(n / 2 + 1)], -1.0) << "wrote past its count";
    }
  }
}

TEST(VexcalcGoldens, DfftMatchesOneSidedAmplitudeSpectrum) {
  for (const GoldenRecord* r : withTag("dfft")) {
    SCOPED_TRACE(describe(*r));
    const int n = r->ints[0];
    const std::vector<double> x = testSignal(n, r->ints[1]);
    std::vector<double> out(131056, -1.0);
    double peak = 0.0;
    // The peak must equal the largest value of the reference spectrum, which is checked below with
    // an absolute tolerance.
    ASSERT_EQ(dfft(out.data(), x.data(), n, &peak), n / 2 + 1);
    EXPECT_TRUE(closeTo(out.data(), r->values));
    EXPECT_EQ(out[static_cast<std::size_t>(n / 2 + 1)], -1.0) << "wrote past its count";
    EXPECT_NEAR(peak, *std::max_element(r->values.begin(), r->values.end()), 1e-12);
  }
}

TEST(VexcalcGoldens, WindowsMatchPeriodicWindows) {
  for (const GoldenRecord* r : withTag("window")) {
    SCOPED_TRACE(describe(*r));
    const int n = r->ints[1];
    std::vector<double> w(static_cast<std::size_t>(n), -1.0);
    double gain = 0.0;
    // The integers are the window type and the length; reals[0] is the reference gain.
    WindowFunction(w.data(), r->ints[0], n, &gain);
    EXPECT_TRUE(closeTo(w.data(), r->values));
    EXPECT_NEAR(gain, r->reals[0], kRelative * r->reals[0]);
  }
}

TEST(VexcalcGoldens, FirDesignsMatchLeastSquaresReference) {
  for (const GoldenRecord* r : withTag("firls")) {
    SCOPED_TRACE(describe(*r));
    const std::vector<double>& e = r->reals;
    // Status starts at 1 so that success has to write the 0 expected below.
    int status = 1, taps = 0;
    const double* h = firls_Calculate(r->ints[0], r->ints[1], e[0], e[1], e[2], e[3], e[4], &status, &taps);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(status, 0);
    // This stops the test on a mismatch, since closeTo reads as many values from h as the
    // reference has.
    ASSERT_EQ(taps, static_cast<int>(r->values.size()));
    // Called while h is still live and before it is compared, so asking for the count must not
    // disturb the coefficients.
    EXPECT_EQ(firls_Initialize(r->ints[0], r->ints[1]), taps);
    EXPECT_TRUE(closeTo(h, r->values));
    firls_Terminated();
  }
}

TEST(VexcalcGoldens, FilterMatchesFullConvolution) {
  for (const GoldenRecord* r : withTag("filter")) {
    SCOPED_TRACE(describe(*r));
    const int n = r->ints[0], taps = r->ints[1];
    const std::vector<double> x = testSignal(n, r->ints[2]);
    const std::vector<double> h = testSignal(taps, r->ints[3]);
    // Checks the record itself: a full convolution of 100 samples with 11 taps, for example, has
    // 110 values.
    ASSERT_EQ(r->values.size(), static_cast<std::size_t>(n + taps - 1));
    const double* y = firls_filter(x.data(), h.data(), n, taps);
    ASSERT_NE(y, nullptr);
    EXPECT_TRUE(closeTo(y, r->values));
    firls_DeleteWave();
  }
}

TEST(VexcalcGoldens, WaveletBlocksMatchPywtReconstructions) {
  const auto records = withTag("wavelet");
  // Guards against a reference file that loads but has lost some of its wavelet records.
  EXPECT_GE(records.size(), 62u) << "every family and order";
  for (const GoldenRecord* r : records) {
    SCOPED_TRACE(describe(*r));
    const int family = r->ints[0], order = r->ints[1], level = r->ints[2], n = r->ints[3];
    std::vector<double> buffer(static_cast<std::size_t>(2 * level * n), 0.0);
    const std::vector<double> x = testSignal(n, r->ints[4]);
    std::copy(x.begin(), x.end(), buffer.begin());
    wavelet_Initialize(n, level);
    const double* blocks = wavelet_Calculate(buffer.data(), level, family, order);
    ASSERT_NE(blocks, nullptr);
    // The slices below step through the reference in blocks of n, so its size must be exactly 2 *
    // level * n.
    ASSERT_EQ(r->values.size(), buffer.size());
    // block by block, so small detail bands are held to their own scale
    const double floor = 1e-5 * largestMagnitude(x);
    // Compared as a whole, a weak detail block could be badly wrong and still pass beside a strong
    // approximation. The floor keeps blocks that are only rounding noise from failing: an input
    // peaking at 2 gives 2e-5, so errors up to 2e-14 pass.
    for (int b = 0; b < 2 * level; ++b) {
      const auto first = r->values.begin() + static_cast<std::ptrdiff_t>(b) * n;
      EXPECT_TRUE(closeTo(blocks + static_cast<std::ptrdiff_t>(b) * n, std::vector<double>(first, first + n), floor))
          << "block " << b + 1;
    }
    wavelet_Terminate();
  }
}

}  // namespace
