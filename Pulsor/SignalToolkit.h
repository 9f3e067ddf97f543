#pragma once
// The numeric routines behind the block filter and the hit spectrum: radix-2 FFT, the
// magnitude spectrum, the least-squares and windowed-sinc FIR designs, Gauss-Jordan
// inversion and overlap-save convolution. Nothing here is exported and nothing keeps state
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

// Linear convolution by overlap-save with the taps transformed once. Prepare, then Run any
// range of the full output (signal length + taps - 1 values).
class OverlapSave {
public:
    // taps.size() at least 2; the transform size stays at most 1024.
    bool Prepare(const std::vector<double>& taps);
    int TapCount() const { return tapCount_; }
    int BlockSize() const { return blockSize_; }
    int Step() const { return step_; }

    // Padded signal length needed for a signal of n samples.
    size_t PaddedLength(size_t n) const { return n + 2 * static_cast<size_t>(tapCount_ - 1); }

    // padded: the signal with tapCount - 1 zeros on both sides. Writes full-convolution
    // outputs [first, first + count) to out[0 .. count).
    void Run(const double* padded, size_t signalLength, size_t first, size_t count,
             double* out) const;

private:
    void Block(const double* src, double* re, double* im) const;

    int tapCount_ = 0;
    int blockSize_ = 0;
    int step_ = 0;
    std::vector<double> tapSpectrum_; // interleaved, blockSize_ values
    FftPlan plan_;
};

} // namespace pulsor
