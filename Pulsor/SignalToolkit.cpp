/*
 * Provides the numerical work behind block filtering and spectra: radix-2 Fourier transforms,
 * linear-phase FIR design and a vectorised direct convolution. An FftPlan has to be built before a
 * transform uses it, since the transforms only read its tables. DesignByBandType scales band edges
 * and passes them to DesignLeastSquares, which sets up a linear system and solves it with
 * GaussJordanInvert and MatrixProduct. The windowed design is a separate route, in which
 * NormaliseWindowed scales the taps by the response that AmplitudeResponse measures.
 * DirectConvolution::Prepare stores taps and picks a kernel for the processor, and Run then
 * applies them. Lasting state sits in the plan and convolution objects, not in this code.
 */
#include "SignalToolkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pulsor {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds up when n is not a power of two: 5 gives 3, 1024 gives 10.
int Log2(int n)
{
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return bits;
}

// Mirrors the lowest bits of value: with 3 bits, 1 (001) becomes 4 (100) and 3 (011) becomes 6
// (110).
int ReverseBits(int value, int bits)
{
    int r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | (value & 1);
        value >>= 1;
    }
    return r;
}

} // namespace

// Arrays hold interleaved real and imaginary parts. Each product is complete before it is stored,
// so out may be the same array as a or b.
void ComplexMulArray(const double* a, const double* b, double* out, int count)
{
    for (int k = 0; k < count; ++k) {
        const Complex p = ComplexMul({a[2 * k], a[2 * k + 1]}, {b[2 * k], b[2 * k + 1]});
        out[2 * k] = p.re;
        out[2 * k + 1] = p.im;
    }
}

// Accepts powers of two from 2 to 1024. A refused size returns before anything is changed, so an
// earlier plan stays usable.
bool FftPlan::Build(int n)
{
    if (n < 2 || n > 1024 || (n & (n - 1)) != 0)
        return false;
    n_ = n;
    const int bits = Log2(n);
    reverse_.resize(n);
    for (int i = 0; i < n; ++i)
        reverse_[i] = ReverseBits(i, bits);

    // Forward twiddles: each stage of span d starts at 1 and turns by (cos(pi/d), -sin(pi/d))
    // after each butterfly position.
    forward_.clear();
    // The stages hold 1 + 2 + 4 + ... + n/2 = n - 1 twiddles of two doubles each, so this
    // reservation covers them all.
    forward_.reserve(2 * static_cast<size_t>(n));
    for (int d = 1; d < n; d <<= 1) {
        const double stepRe = std::cos(kPi / d);
        const double stepIm = -std::sin(kPi / d);
        double wRe = 1.0;
        double wIm = 0.0;
        for (int m = 0; m < d; ++m) {
            forward_.push_back(wRe);
            forward_.push_back(wIm);
            // The new real part waits in a temporary because the imaginary part still needs the
            // old one.
            const double nextRe = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = nextRe;
        }
    }

    // Inverse tables: cos and sin of 2 pi k / n by repeated rotation from (1, 0).
    cos_.resize(n / 2);
    sin_.resize(n / 2);
    const double stepCos = std::cos(2.0 * kPi / n);
    const double stepSin = std::sin(2.0 * kPi / n);
    double c = 1.0;
    double s = 0.0;
    for (int k = 0; k < n / 2; ++k) {
        cos_[k] = c;
        sin_[k] = s;
        const double nc = c * stepCos - s * stepSin;
        s = s * stepCos + c * stepSin;
        c = nc;
    }
    return true;
}

// Transforms 2n interleaved doubles in place, without scaling. Reordering by reversed index first
// lets the butterflies leave the result in natural order.
void Fft(double* data, const FftPlan& plan)
{
    const int n = plan.n_;
    const int* reverse = plan.reverse_.data();
    for (int i = 0; i < n; ++i) {
        const int j = reverse[i];
        // Each pair is swapped only from its lower index; swapping again from the higher one would
        // undo it.
        if (j > i) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
    }
    const double* w = plan.forward_.data();
    for (int d = 1; d < n; d <<= 1) {
        // w moves one twiddle per position m and is not rewound between stages, so this loop order
        // must match the order in which Build filled forward_.
        for (int m = 0; m < d; ++m, w += 2) {
            const double wRe = w[0];
            const double wIm = w[1];
            for (int i = m; i < n; i += 2 * d) {
                const int j = i + d;
                const double tRe = wRe * data[2 * j] - wIm * data[2 * j + 1];
                const double tIm = wRe * data[2 * j + 1] + wIm * data[2 * j];
                data[2 * j] = data[2 * i] - tRe;
                data[2 * j + 1] = data[2 * i + 1] - tIm;
                data[2 * i] += tRe;
                data[2 * i + 1] += tIm;
            }
        }
    }
}

void BitReverse(double* re, double* im, const FftPlan& plan)
{
    const int* reverse = plan.reverse_.data();
    for (int i = 0; i < plan.n_; ++i) {
        const int j = reverse[i];
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
}

// Works on separate real and imaginary arrays, unlike Fft, and divides by n, so it undoes the
// unscaled forward transform.
void InverseFft(double* re, double* im, const FftPlan& plan)
{
    const int n = plan.n_;
    BitReverse(re, im, plan);
    for (int d = 1; d < n; d <<= 1) {
        // One table serves all stages by striding through it. For n = 8 and d = 2 the stride is 2,
        // so m = 1 reads entry 2, a quarter turn. The index stays below n / 2, the table's length.
        const int stride = n / (2 * d);
        for (int m = 0; m < d; ++m) {
            const double wRe = plan.cos_[m * stride];
            const double wIm = plan.sin_[m * stride];
            for (int i = m; i < n; i += 2 * d) {
                const int j = i + d;
                const double tRe = wRe * re[j] - wIm * im[j];
                const double tIm = wRe * im[j] + wIm * re[j];
                re[j] = re[i] - tRe;
                im[j] = im[i] - tIm;
                re[i] += tRe;
                im[i] += tIm;
            }
        }
    }
    // n is a power of two, so multiplying by its reciprocal is exact division.
    const double scale = 1.0 / n;
    for (int i = 0; i < n; ++i) {
        re[i] *= scale;
        im[i] *= scale;
    }
}

// Needs 2n doubles in scratch and writes n / 2 values to out. A sine of amplitude A centred on a
// bin gives A there, while a constant input shows doubled in bin 0. maxOut receives the largest
// value before normalisation.
void MagnitudeSpectrum(double* out, const double* in, const FftPlan& plan, double* maxOut,
                       double* scratch)
{
    const int n = plan.Size();
    for (int i = 0; i < n; ++i) {
        scratch[2 * i] = in[i];
        scratch[2 * i + 1] = 0.0;
    }
    Fft(scratch, plan);
    const int half = (n + 1) / 2;
    double largest = 0.0;
    for (int k = 0; k < half; ++k) {
        const double m = 2.0 * std::hypot(scratch[2 * k], scratch[2 * k + 1]) / n;
        out[k] = m;
        largest = std::max(largest, m);
    }
    // Near-silent input is left unscaled, which also avoids dividing by zero.
    if (largest > 0.001) {
        for (int k = 0; k < half; ++k)
            out[k] /= largest;
    }
    if (maxOut)
        *maxOut = largest;
}

// Inverts a row-major n by n matrix in place, taking the largest remaining element as pivot in
// each step. Returns 1 on success. On 0 the matrix is left partly reduced and does not hold an
// inverse.
int GaussJordanInvert(double* a, int n)
{
    std::vector<int> rowSwap(n);
    std::vector<int> colSwap(n);
    auto at = [a, n](int i, int j) -> double& { return a[static_cast<size_t>(i) * n + j]; };
    for (int k = 0; k < n; ++k) {
        double p = 0.0;
        int pr = k;
        int pc = k;
        for (int i = k; i < n; ++i) {
            for (int j = k; j < n; ++j) {
                if (std::fabs(at(i, j)) > p) {
                    p = std::fabs(at(i, j));
                    pr = i;
                    pc = j;
                }
            }
        }
        // True once the pivot is too small to change 1.0 in double precision, roughly below 1e-16.
        // The test is absolute, so it depends on how the matrix is scaled.
        if (p + 1.0 == 1.0)
            return 0;
        rowSwap[k] = pr;
        colSwap[k] = pc;
        if (pr != k) {
            for (int j = 0; j < n; ++j)
                std::swap(at(k, j), at(pr, j));
        }
        if (pc != k) {
            for (int i = 0; i < n; ++i)
                std::swap(at(i, k), at(i, pc));
        }
        // The order of these steps matters: the pivot is inverted, its row scaled by it, the other
        // rows reduced, and column k rewritten last. The reduction still needs the old values of
        // column k as multipliers.
        at(k, k) = 1.0 / at(k, k);
        for (int j = 0; j < n; ++j) {
            if (j != k)
                at(k, j) *= at(k, k);
        }
        for (int i = 0; i < n; ++i) {
            if (i == k)
                continue;
            for (int j = 0; j < n; ++j) {
                if (j != k)
                    at(i, j) -= at(i, k) * at(k, j);
            }
        }
        for (int i = 0; i < n; ++i) {
            if (i != k)
                at(i, k) = -at(i, k) * at(k, k);
        }
    }
    // Takes the exchanges back in reverse order. In the inverse, rows and columns change roles, so
    // a recorded column swap is undone on rows and a row swap on columns.
    for (int k = n - 1; k >= 0; --k) {
        if (colSwap[k] != k) {
            for (int j = 0; j < n; ++j)
                std::swap(at(k, j), at(colSwap[k], j));
        }
        if (rowSwap[k] != k) {
            for (int i = 0; i < n; ++i)
                std::swap(at(i, k), at(i, rowSwap[k]));
        }
    }
    return 1;
}

// Multiplies an r by k matrix by a k by s matrix, both row-major. With s = 1 it is matrix times
// vector, as DesignLeastSquares uses it.
std::vector<double> MatrixProduct(const double* a, const double* b, int r, int k, int s)
{
    std::vector<double> c(static_cast<size_t>(r) * s, 0.0);
    for (int i = 0; i < r; ++i) {
        for (int j = 0; j < s; ++j) {
            double sum = 0.0;
            for (int t = 0; t < k; ++t)
                sum += a[static_cast<size_t>(i) * k + t] * b[static_cast<size_t>(t) * s + j];
            c[static_cast<size_t>(i) * s + j] = sum;
        }
    }
    return c;
}

// The value at 0 is the limit of the quotient. The least-squares matrix asks for it on its
// diagonal, where two frequencies are equal.
double Sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    return std::sin(kPi * x) / (kPi * x);
}

// Sums the power series, with term holding (x/2)^k / k! and its square being added. For x = 2 the
// sum runs 1, 2, 2.25, 2.278 and so on. It stops when an addition is negligible or after 25 terms.
double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 25; ++k) {
        term *= (x / 2.0) / k;
        const double sq = term * term;
        sum += sq;
        if (sq < 1e-8 * sum)
            break;
    }
    return sum;
}

// Gives point i, from 0 to m - 1, of a symmetric window: 2 is flat with cosine tapers, 3
// triangular, 4 Hann, 5 Hamming, 6 Blackman, 7 Kaiser, others rectangular. Only Kaiser uses beta.
// Kinds 3 to 7 divide by m - 1, so m must be at least 2.
double WindowValue(int kind, int m, int i, double beta)
{
    switch (kind) {
    case 2: {
        // About a tenth of the window tapers at each end. For m = 102, d is 10: points 0 to 10
        // rise, 91 to 101 mirror them, and the rest are 1.
        const int d = (m - 2) / 10;
        if (i <= d)
            return (1.0 - std::cos(i * kPi / (d + 1))) / 2.0;
        if (i >= m - d - 1)
            return (1.0 - std::cos((m - i - 1) * kPi / (d + 1))) / 2.0;
        return 1.0;
    }
    case 3:
        return 1.0 - std::fabs(1.0 - 2.0 * i / (m - 1));
    case 4:
        return (1.0 - std::cos(2.0 * kPi * i / (m - 1))) / 2.0;
    case 5:
        return 0.54 - 0.46 * std::cos(2.0 * kPi * i / (m - 1));
    case 6:
        return 0.42 - 0.5 * std::cos(2.0 * kPi * i / (m - 1)) +
               0.08 * std::cos(4.0 * kPi * i / (m - 1));
    case 7: {
        // Maps the points to -1..1, so the centre gives 1 and both ends 1 / I0(beta).
        const double u = 2.0 * i / (m - 1) - 1.0;
        return BesselI0(beta * std::sqrt(1.0 - u * u)) / BesselI0(beta);
    }
    default:
        return 1.0;
    }
}

// Finds the cosine coefficients with the least squared error over the given bands and mirrors them
// into m symmetric taps. Edges are fractions of half the sample rate. A reported error does not
// stop the function from returning taps, and success does not write to error, so callers should
// set it to 0 first and check it afterwards. An unknown bandType returns an empty vector.
std::vector<double> DesignLeastSquares(int m, int bandType, const double* edgesIn, int edgeCount,
                                       int* error)
{
    static const double kLowPass[] = {1, 1, 0, 0};
    static const double kHighPass[] = {0, 0, 1, 1};
    static const double kBandPass[] = {0, 0, 1, 1, 0, 0};
    static const double kBandStop[] = {1, 1, 0, 0, 1, 1};
    const double* desired = nullptr;
    switch (bandType) {
    case 1: desired = kLowPass; break;
    case 2: desired = kHighPass; break;
    case 3: desired = kBandPass; break;
    case 4: desired = kBandStop; break;
    default: return {};
    }
    const int desiredCount = bandType <= 2 ? 4 : 6;
    // Never takes more edges than the desired table has entries.
    edgeCount = std::min(edgeCount, desiredCount);

    std::vector<double> edges(edgesIn, edgesIn + edgeCount);
    for (double& e : edges) {
        if (e < 0.0 || e > 1.0) {
            if (error)
                *error = -1;
            break;
        }
        // Halving turns fractions of half the rate into cycles per sample, so 1.0 becomes 0.5.
        e /= 2.0;
    }

    // An odd m has a centre tap and whole cosine frequencies: m = 99 gives 50 unknowns, 0 to 49.
    // An even m has none and uses half steps: m = 98 gives 49 unknowns, 0.5 to 48.5.
    const int l = (m - 1) / 2;
    const bool odd = (m % 2) == 1;
    const int unknowns = l + 1;
    std::vector<double> freq(unknowns);
    for (int k = 0; k < unknowns; ++k)
        freq[k] = odd ? k : k + 0.5;

    std::vector<double> b(unknowns, 0.0);
    std::vector<double> g(static_cast<size_t>(unknowns) * unknowns, 0.0);
    double b0 = 0.0;
    // Each pair of edges bounds one band. The gaps between pairs are transitions and add nothing
    // to the error.
    for (int s = 0; s + 1 < edgeCount; s += 2) {
        const double f0 = edges[s];
        const double f1 = edges[s + 1];
        const double a0 = desired[s];
        const double a1 = desired[s + 1];
        // A band of zero width adds nothing; its slope would be 0 / 0.
        const double slope = f1 != f0 ? (a1 - a0) / (f1 - f0) : 0.0;
        // Within a band the target is the line slope * f + icept. In the four tables both ends of
        // a band are equal, so the slope is 0 and icept is the band's gain.
        const double icept = a0 - slope * f0;
        if (odd)
            b0 += icept * (f1 - f0) + (slope / 2.0) * (f1 * f1 - f0 * f0);
        // For odd m the first frequency is 0 and the formula below would divide by it. That
        // integral is collected in b0 instead and stored after the last band.
        for (int k = odd ? 1 : 0; k < unknowns; ++k) {
            const double mk = freq[k];
            // The integral of the target line times cos(2 pi mk f) from f0 to f1, in closed form.
            b[k] += slope / (4.0 * kPi * kPi) *
                        (std::cos(2.0 * kPi * mk * f1) - std::cos(2.0 * kPi * mk * f0)) /
                        (mk * mk) +
                    f1 * (slope * f1 + icept) * Sinc(2.0 * mk * f1) -
                    f0 * (slope * f0 + icept) * Sinc(2.0 * mk * f0);
        }
        for (int i = 0; i < unknowns; ++i) {
            for (int j = 0; j < unknowns; ++j) {
                const double sum = freq[i] + freq[j];
                const double diff = freq[i] - freq[j];
                // The integral over the band of the product of cosines i and j, split into their
                // sum and difference frequencies.
                g[static_cast<size_t>(i) * unknowns + j] +=
                    0.5 * f1 * (Sinc(2.0 * sum * f1) + Sinc(2.0 * diff * f1)) -
                    0.5 * f0 * (Sinc(2.0 * sum * f0) + Sinc(2.0 * diff * f0));
            }
        }
    }
    if (odd)
        b[0] = b0;

    if (!GaussJordanInvert(g.data(), unknowns) && error)
        *error = -2;
    const std::vector<double> a = MatrixProduct(g.data(), b.data(), unknowns, unknowns, 1);

    std::vector<double> taps;
    taps.reserve(m);
    // Each coefficient is shared by the two taps on either side of the centre. For m = 5 the taps
    // are a2/2, a1/2, a0, a1/2, a2/2.
    if (odd) {
        for (int k = l; k >= 1; --k)
            taps.push_back(a[k] / 2.0);
        taps.push_back(a[0]);
        for (int k = 1; k <= l; ++k)
            taps.push_back(a[k] / 2.0);
    } else {
        // There is no centre tap here, so a0 is halved too: m = 4 gives a1/2, a0/2, a0/2, a1/2.
        for (int k = l; k >= 0; --k)
            taps.push_back(0.5 * a[k]);
        for (int k = 0; k <= l; ++k)
            taps.push_back(0.5 * a[k]);
    }
    return taps;
}

// Builds order + 1 symmetric taps from the ideal impulse response times a window. f1, f2 and fs
// must share one unit; f2 shapes only band types 3 and 4. A beta outside the open range 3 to 10 is
// replaced by 5.
WindowedFilter DesignWindowed(int order, int bandType, double f1, double f2, double fs,
                              int window, double beta)
{
    WindowedFilter f;
    f.order = order;
    f.bandType = bandType;
    f.f1 = f1;
    f.f2 = f2;
    f.fs = fs;
    f.window = window;
    f.beta = (beta > 3.0 && beta < 10.0) ? beta : 5.0;
    f.f1Norm = f1 / fs;
    f.f2Norm = f2 / fs;
    f.taps.assign(static_cast<size_t>(order) + 1, 0.0);

    const double tau = order / 2.0;
    const double w1 = 2.0 * kPi * f1 / fs;
    const double w2 = 2.0 * kPi * f2 / fs;
    // Only the first half is computed and then mirrored. Order 5 runs to i = 2; order 4 runs to i
    // = 1 and leaves the centre, where t = 0 would divide by zero, to the block below.
    const int last = (order % 2) ? order / 2 : order / 2 - 1;
    for (int i = 0; i <= last; ++i) {
        const double t = i - tau;
        double h = 0.0;
        switch (bandType) {
        case 1: h = std::sin(w1 * t) / (kPi * t); break;
        case 2: h = (std::sin(kPi * t) - std::sin(w1 * t)) / (kPi * t); break;
        case 3: h = (std::sin(w2 * t) - std::sin(w1 * t)) / (kPi * t); break;
        case 4: h = (std::sin(w1 * t) + std::sin(kPi * t) - std::sin(w2 * t)) / (kPi * t); break;
        default: break;
        }
        h *= WindowValue(window, order + 1, i, f.beta);
        f.taps[i] = h;
        f.taps[order - i] = h;
    }
    if (order % 2 == 0) {
        // The centre tap is the limit of the same formula at t = 0. It takes no window factor
        // because the windows are 1 at their centre.
        double mid = 0.0;
        switch (bandType) {
        case 1: mid = w1 / kPi; break;
        case 2: mid = 1.0 - w1 / kPi; break;
        case 3: mid = (w2 - w1) / kPi; break;
        case 4: mid = (w1 + kPi - w2) / kPi; break;
        default: break;
        }
        f.taps[order / 2] = mid;
    }
    return f;
}

// For symmetric taps the response reduces to a signed cosine sum without the delay. At f = 0 it is
// the sum of the taps.
double AmplitudeResponse(const WindowedFilter& filter, double f)
{
    double sum = 0.0;
    const double half = filter.order / 2.0;
    for (int i = 0; i <= filter.order; ++i)
        sum += filter.taps[i] * std::cos((half - i) * 2.0 * kPi * f / filter.fs);
    return sum;
}

// Samples the response at 1000 frequencies and divides the taps by the largest value found.
// Starting the peak at 0 means that negative responses never count.
void NormaliseWindowed(WindowedFilter& filter)
{
    double peak = 0.0;
    for (int i = 0; i < 1000; ++i) {
        double f = 0.0;
        switch (filter.bandType) {
        case 1: f = filter.f1 * i / 2000.0; break;
        case 2: f = filter.f1 + 3.0 * filter.f1 * i / 1000.0; break;
        // Steps across the band from f1 to just below f2.
        case 3: f = filter.f1 + (filter.f2 - filter.f1) * i / 1000.0; break;
        case 4: f = filter.f2 + 3.0 * filter.f2 * i / 1000.0; break;
        default: break;
        }
        peak = std::max(peak, AmplitudeResponse(filter, f));
    }
    // A design with no positive response cannot be scaled to unity; dividing by zero would
    // only turn the taps into infinities.
    if (peak <= 0.0)
        return;
    for (double& t : filter.taps)
        t /= peak;
}

// Takes edges in the unit of fs and scales them by half of it. Types 1 and 2 ignore e3 and e4. An
// unknown type returns an empty vector without setting error.
std::vector<double> DesignByBandType(int length, int bandType, double e1, double e2, double e3,
                                     double e4, double fs, int* error)
{
    // The block filter wants a linear-phase filter of length - 1 taps delayed by half its
    // length, which is what the least-squares design gives. Splicing in half of the
    // windowed design (one tap longer, so half a sample out of step) ruins the response:
    // it passes 40 % of a band-stop's stop band and a third of DC through a high-pass.
    const double half = fs / 2.0;
    if (bandType == 1 || bandType == 2) {
        const double edges[] = {0.0, e1 / half, e2 / half, 1.0};
        return DesignLeastSquares(length - 1, bandType, edges, 4, error);
    }
    if (bandType == 3 || bandType == 4) {
        const double edges[] = {0.0, e1 / half, e2 / half, e3 / half, e4 / half, 1.0};
        // Keeps the number of taps odd: lengths 100 and 101 both give 99, so there is a centre
        // tap.
        const int m = (length % 2 == 0) ? length - 1 : length - 2;
        return DesignLeastSquares(m, bandType, edges, 6, error);
    }
    return {};
}

namespace {

// Double vectors of the portable kernel; memcpy keeps unaligned loads well defined.
typedef double Pair __attribute__((vector_size(16)));

Pair LoadPair(const double* p)
{
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// SSE2, which every x86-64 has, or whatever two-double vectors the target gives: a pass
// in two halves of eight accumulators, so the adds do not wait on one another and the
// accumulators stay in the sixteen vector registers.
void PortableKernel(const double* in, const double* reversed, size_t taps, size_t passes,
                    double* out)
{
    // With 32 outputs per pass a half is 16 outputs, held as 8 pairs. Output j sums reversed[k] *
    // in[j + k], so the input must reach taps - 1 values past the last output: 64 outputs with 99
    // taps read 162 values.
    constexpr size_t kHalf = DirectConvolution::kPass / 2;
    constexpr size_t kPairs = kHalf / 2;
    for (size_t h = 0; h < 2 * passes; ++h, in += kHalf, out += kHalf) {
        Pair acc[kPairs] = {};
        for (size_t k = 0; k < taps; ++k) {
            const double c = reversed[k];
            const Pair cc = {c, c};
#pragma GCC unroll 8
            for (size_t j = 0; j < kPairs; ++j)
                acc[j] += cc * LoadPair(in + k + 2 * j);
        }
        std::memcpy(out, acc, sizeof acc);
    }
}

#if defined(__x86_64__)
// Four-double fused multiply-adds into eight accumulators: enough independent chains to
// keep both units busy through the multiply-add latency.
__attribute__((target("avx2,fma"))) void Avx2Kernel(const double* in, const double* reversed,
                                                    size_t taps, size_t passes, double* out)
{
    for (size_t p = 0; p < passes; ++p, in += DirectConvolution::kPass) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        __m256d a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        for (size_t k = 0; k < taps; ++k) {
            const __m256d c = _mm256_broadcast_sd(reversed + k);
            // Moving the input by one sample per tap lets all 32 outputs use the same broadcast
            // coefficient. The address is rarely aligned, hence the unaligned loads.
            const double* x = in + k;
            a0 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x), a0);
            a1 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x + 4), a1);
            a2 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x + 8), a2);
            a3 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x + 12), a3);
            a4 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x + 16), a4);
            a5 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x + 20), a5);
            a6 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x + 24), a6);
            a7 = _mm256_fmadd_pd(c, _mm256_loadu_pd(x + 28), a7);
        }
        double* o = out + p * DirectConvolution::kPass;
        _mm256_storeu_pd(o, a0);
        _mm256_storeu_pd(o + 4, a1);
        _mm256_storeu_pd(o + 8, a2);
        _mm256_storeu_pd(o + 12, a3);
        _mm256_storeu_pd(o + 16, a4);
        _mm256_storeu_pd(o + 20, a5);
        _mm256_storeu_pd(o + 24, a6);
        _mm256_storeu_pd(o + 28, a7);
    }
}
// Eight accumulators of four doubles fix the pass size, so another kPass needs a rewritten kernel.
static_assert(DirectConvolution::kPass == 32, "the kernel holds 32 outputs in registers");
#endif

} // namespace

// Stores the taps back to front so the kernels can walk taps and input forwards together: {1, 2,
// 3} gives out[0] = 3 * in[0] + 2 * in[1] + in[2]. Empty taps are refused and leave any earlier
// filter in place.
bool DirectConvolution::Prepare(const std::vector<double>& taps)
{
    if (taps.empty())
        return false;
    reversed_.assign(taps.rbegin(), taps.rend());
    kernel_ = PortableKernel;
#if defined(__x86_64__)
    // Checked at run time, since the wide kernel would fault on a processor without these
    // instructions. It needs both features.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        kernel_ = Avx2Kernel;
#endif
    return true;
}

// Writes whole passes of kPass outputs only. Before a successful Prepare it returns with out
// untouched. The buffers must not overlap, because an early pass would overwrite input that later
// ones still read.
void DirectConvolution::Run(const double* in, size_t count, double* out) const
{
    if (count == 0 || !kernel_)
        return;
    kernel_(in, reversed_.data(), reversed_.size(), OutputLength(count) / kPass, out);
}

} // namespace pulsor
