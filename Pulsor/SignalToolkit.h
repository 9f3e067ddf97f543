#pragma once
// The numeric routines behind the block filter and the hit spectrum: radix-2 FFT, the
// magnitude spectrum, the least-squares and windowed-sinc FIR designs, Gauss-Jordan
// inversion and direct convolution. Nothing here is exported and nothing keeps state
// between calls: callers own every buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pulsor {

struct Complex {
    double re;
    double im;
};

inline Complex ComplexMul(Complex a, Complex b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// out[k] = a[k] * b[k] on interleaved complex arrays of count values.
void ComplexMulArray(const double* a, const double* b, double* out, int count);

// The tables of one transform size n (a power of two, at most 1024): the bit-reversal
// permutation, the forward twiddle factors in the order the butterflies use them, and the
// inverse transform's rotation tables. Built once, so a transform does no trigonometry.
class FftPlan {
public:
    bool Build(int n);
    int Size() const { return n_; }

private:
    friend void Fft(double* data, const FftPlan& plan);
    friend void BitReverse(double* re, double* im, const FftPlan& plan);
    friend void InverseFft(double* re, double* im, const FftPlan& plan);

    int n_ = 0;
    std::vector<int> reverse_;
    std::vector<double> forward_; // interleaved, n - 1 factors: stage by stage
    std::vector<double> cos_;     // n / 2 values
    std::vector<double> sin_;
};

// In-place forward transform of interleaved complex values, negative exponent, no scaling.
void Fft(double* data, const FftPlan& plan);

void BitReverse(double* re, double* im, const FftPlan& plan);

// In-place inverse transform on split arrays, positive exponent, divided by n.
void InverseFft(double* re, double* im, const FftPlan& plan);

// (n + 1) / 2 values 2|X[k]| / n of the n real inputs, normalised to 1 when the largest
// exceeds 0.001. out may equal in. scratch holds 2n doubles. The largest value before
// normalising goes to *maxOut when given.
void MagnitudeSpectrum(double* out, const double* in, const FftPlan& plan, double* maxOut,
                       double* scratch);

// Inverts the n x n row-major matrix in place with full pivoting; 0 when singular.
int GaussJordanInvert(double* a, int n);

// r x s product of A (r x k) and B (k x s).
std::vector<double> MatrixProduct(const double* a, const double* b, int r, int k, int s);

double Sinc(double x);
double WindowValue(int kind, int m, int i, double beta);
double BesselI0(double x);

// Least-squares linear-phase FIR of length m; edges are fractions of half the sampling
// rate. *error becomes -1 for an edge outside [0, 1] and -2 for a singular system.
std::vector<double> DesignLeastSquares(int m, int bandType, const double* edges, int edgeCount,
                                       int* error);

struct WindowedFilter {
    int order = 0;
    int bandType = 0;
    double f1 = 0;
    double f2 = 0;
    double fs = 0;
    int window = 0;
    double beta = 5;
    double f1Norm = 0;
    double f2Norm = 0;
    std::vector<double> taps; // order + 1
};

WindowedFilter DesignWindowed(int order, int bandType, double f1, double f2, double fs,
                              int window, double beta);
double AmplitudeResponse(const WindowedFilter& filter, double f);
void NormaliseWindowed(WindowedFilter& filter);

// Taps of the block filter's design for band types 1 to 4 (edges and fs in Hz): the
// least-squares design; empty for any other type.
std::vector<double> DesignByBandType(int length, int bandType, double e1, double e2, double e3,
                                     double e4, double fs, int* error);

// Linear convolution of a short filter, computed directly. With about a hundred taps this
// measures several times faster than overlap-save with our transforms: each output is one
// run of multiply-adds over contiguous memory, done for many outputs at once in vector
// registers, and nothing is shuffled.
class DirectConvolution {
public:
    // Outputs computed per pass; Run writes whole passes.
    static constexpr size_t kPass = 32;

    // taps.size() at least 1.
    bool Prepare(const std::vector<double>& taps);
    int TapCount() const { return static_cast<int>(reversed_.size()); }

    // Outputs Run writes for count wanted outputs, and the input values it reads.
    static size_t OutputLength(size_t count) { return (count + kPass - 1) / kPass * kPass; }
    size_t InputLength(size_t count) const { return OutputLength(count) + reversed_.size() - 1; }

    // out[i] = sum over k of taps[k] * in[i + tapCount - 1 - k], i below OutputLength(count):
    // the full convolution of in with the taps from its output tapCount - 1 on.
    void Run(const double* in, size_t count, double* out) const;

private:
    using Kernel = void (*)(const double* in, const double* reversed, size_t taps,
                            size_t passes, double* out);
    std::vector<double> reversed_;
    Kernel kernel_ = nullptr;
};

} // namespace pulsor
