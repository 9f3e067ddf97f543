/* Vexcalc: FFT, window, least-squares FIR and wavelet routines with a flat C interface.
 *
 * Every array a function returns belongs to the library and stays valid until its release
 * call (firls_Terminated, firls_DeleteWave, wavelet_Terminate) or the next call that
 * produces the same kind of result; callers never free it. The library keeps these last
 * results per calling thread, so threads never see each other's arrays. No call throws.
 */
#ifndef VEXCALC_VEXCALC_H
#define VEXCALC_VEXCALC_H

#if defined(__GNUC__)
#define VEXCALC_API __attribute__((visibility("default")))
#else
#define VEXCALC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Window types of WindowFunction. */
enum {
  VEXCALC_WINDOW_RECTANGLE = 0,
  VEXCALC_WINDOW_GAUSS = 1,
  VEXCALC_WINDOW_HANNING = 2,
  VEXCALC_WINDOW_HAMMING = 3,
  VEXCALC_WINDOW_BLACKMAN = 4
};

/* Filter types of the firls_ functions. */
enum {
  VEXCALC_FIR_LOWPASS = 1,
  VEXCALC_FIR_HIGHPASS = 2,
  VEXCALC_FIR_BANDPASS = 3,
  VEXCALC_FIR_BANDSTOP = 4
};

/* Wavelet families of wavelet_Calculate. */
enum {
  VEXCALC_WAVELET_DB = 1,
  VEXCALC_WAVELET_SYM = 2,
  VEXCALC_WAVELET_COIF = 3,
  VEXCALC_WAVELET_BIOR = 4,
  VEXCALC_WAVELET_RBIO = 5,
  VEXCALC_WAVELET_DMEY = 6
};

/* Largest order firls_Calculate designs. */
#define VEXCALC_FIR_MAX_ORDER 4096
/* Largest transform dfft takes (its output array holds 131056 values). */
#define VEXCALC_DFFT_MAX_SIZE 131072
/* Deepest wavelet decomposition. */
#define VEXCALC_WAVELET_MAX_LEVEL 9

/* Fills window[0..n-1] with the periodic window of the given type (values 0..1) and stores
 * n / sum(window), the amplitude correction of the window, in *gain (when not null).
 * An unknown type gives the rectangle. */
VEXCALC_API void WindowFunction(double* window, int type, int n, double* gain);

/* Magnitudes |X_k| of the real FFT of in[0..n-1], k = 0..n/2, written to out (room for n).
 * n is a power of two from 2 up. Returns the count written (n/2 + 1), 0 for a bad call. */
VEXCALC_API int Ffft(double* out, const double* in, int n);

/* One-sided amplitude spectrum of in[0..n-1]: |X_0|/n, 2|X_k|/n, |X_{n/2}|/n for k = 0..n/2,
 * written to out (room for 131056 values). n is a power of two, 2..131072. Stores the
 * largest amplitude in *peak when peak is not null. Returns the count written, 0 for a
 * bad call. */
VEXCALC_API int dfft(double* out, const double* in, int n, double* peak);

/* Returns the tap count firls_Calculate will give for (order, type), 0 when it designs
 * nothing. Keeps no state. */
VEXCALC_API int firls_Initialize(int order, int type);

/* Least-squares linear-phase FIR design. Edges and fs in one unit; the edges per type:
 * low-pass and high-pass (LP, LS, -, -), band-pass (LS, LP, HP, HS), band-stop
 * (LP, LS, HS, HP). Returns the coefficients (valid until firls_Terminated) and stores the
 * tap count in *taps; *status gets 0, or -1 when nothing was designed (then the result is
 * null and the tap count 0). Both pointers may be null. */
VEXCALC_API double* firls_Calculate(int order, int type, double e1, double e2, double e3,
                                    double e4, double fs, int* status, int* taps);

/* Full convolution of x[0..n-1] with the taps coefficients: n + taps - 1 values, valid
 * until firls_DeleteWave. Without coefficients (null or taps < 1) a copy of x. Null only
 * when memory runs out; n < 1 gives one zero. */
VEXCALC_API double* firls_filter(const double* x, const double* coefficients, int n, int taps);

/* Releases the last filtered array. */
VEXCALC_API void firls_DeleteWave(void);

/* Releases the last designed coefficients. */
VEXCALC_API void firls_Terminated(void);

/* Sets the signal length of the next wavelet_Calculate. */
VEXCALC_API void wavelet_Initialize(int length, int level);

/* Wavelet decomposition of x[0..length-1] to the given level (1..9): 2 x level blocks of
 * length values. Blocks 1..level are the approximations at levels 1..level, blocks
 * level+1..2 x level the details at levels 1..level, each reconstructed to full length.
 * Order is the 1-based position in the family's list (ignored for dmey). Valid until
 * wavelet_Terminate; null for a bad family, order, level or length. */
VEXCALC_API double* wavelet_Calculate(const double* x, int level, int family, int order);

/* Releases the last decomposition. */
VEXCALC_API void wavelet_Terminate(void);

#ifdef __cplusplus
}
#endif

#endif
