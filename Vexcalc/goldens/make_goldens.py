#!/usr/bin/python3
"""Reference vectors for the Vexcalc tests.

Run by hand with Debian's python3-numpy, python3-scipy and python3-pywt:

    /usr/bin/python3 Vexcalc/goldens/make_goldens.py            # writes vexcalc_goldens.bin
    /usr/bin/python3 Vexcalc/goldens/make_goldens.py --filters  # also rewrites WaveletFilters.cpp

CI never runs this: the tests compare against the committed file.

File layout (little-endian): b"VXG1", u32 record count, then per record:
u8 tag length, tag (ASCII), u16 int count, i32 ints, u16 real count, f64 reals,
u32 value count, f64 values. What ints, reals and values mean depends on the tag
(see the writers below and tests/Vexcalc/Goldens.h).

Inputs are not stored: every signal comes from the same small generator that the tests
carry (test_signal), so both sides start from bit-identical doubles.
"""
import os
import struct
import sys
import warnings

import numpy as np
import pywt
import scipy.signal

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "vexcalc_goldens.bin")
FILTERS_CPP = os.path.join(HERE, "..", "src", "WaveletFilters.cpp")

FAMILIES = {
    1: ("db", [str(i) for i in range(1, 11)]),
    2: ("sym", [str(i) for i in range(2, 9)]),
    3: ("coif", [str(i) for i in range(1, 6)]),
    4: ("bior", "1.1 1.3 1.5 2.2 2.4 2.6 2.8 3.1 3.3 3.5 3.7 3.9 4.4 5.5 6.8".split()),
    5: ("rbio", "1.1 1.3 1.5 2.2 2.4 2.6 2.8 3.1 3.3 3.5 3.7 3.9 4.4 5.5 6.8".split()),
    6: ("dmey", [""]),
}


def wavelet_name(family, order):
    prefix, orders = FAMILIES[family]
    return prefix + orders[order - 1]


def test_signal(n, seed):
    """LCG samples in [-1, 1] with three decimals: exact on both sides."""
    s = seed & 0x7FFFFFFF
    out = np.empty(n)
    for i in range(n):
        s = (s * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = (((s >> 8) % 2001) - 1000) / 1000.0
    return out


class Writer:
    def __init__(self):
        self.records = []

    def add(self, tag, ints, reals, values):
        self.records.append((tag, list(ints), list(reals), np.asarray(values, dtype="<f8")))

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"VXG1")
            f.write(struct.pack("<I", len(self.records)))
            for tag, ints, reals, values in self.records:
                t = tag.encode("ascii")
                f.write(struct.pack("<B", len(t)) + t)
                f.write(struct.pack("<H", len(ints)) + struct.pack("<%di" % len(ints), *ints))
                f.write(struct.pack("<H", len(reals)) + struct.pack("<%dd" % len(reals), *reals))
                f.write(struct.pack("<I", len(values)) + values.tobytes())


# ---- FFTs ---------------------------------------------------------------------------

def add_ffts(w):
    # ints: N, seed; values: |rfft| (Ffft) or the one-sided amplitude spectrum (dfft).
    for n, seed in [(4, 11), (8, 12), (64, 13), (512, 14)]:
        x = test_signal(n, seed)
        w.add("ffft", [n, seed], [], np.abs(np.fft.rfft(x)))
    for n, seed in [(2, 21), (4, 22), (32, 23), (256, 24), (512, 25)]:
        x = test_signal(n, seed)
        a = np.abs(np.fft.rfft(x)) / n
        a[1:-1] *= 2.0
        w.add("dfft", [n, seed], [], a)


def add_spectrum_zoom(w):
    # ints: n, seed, first, last (1-based); values: the one-sided amplitude spectrum of the
    # zoomed samples (int16 = round(30000 x test signal), read as code-7 volts = s / 32768)
    # zero-padded to the next power of two, as the spectrum view transforms them.
    n, seed, first, last = 2048, 31, 101, 200
    samples = np.rint(test_signal(n, seed) * 30000.0)
    x = samples[first - 1:last] / 32768.0
    size = 2
    while size < len(x):
        size *= 2
    a = np.abs(np.fft.rfft(np.concatenate([x, np.zeros(size - len(x))]))) / size
    a[1:-1] *= 2.0
    w.add("spectrum_zoom", [n, seed, first, last], [], a)


# ---- windows ------------------------------------------------------------------------

GAUSS_STD_PER_N = 0.2  # std = N / 5, so the periodic window ends near exp(-12.5)


def window(kind, n):
    if kind == 1:
        return scipy.signal.get_window(("gaussian", GAUSS_STD_PER_N * n), n)
    name = {2: "hann", 3: "hamming", 4: "blackman"}.get(kind)
    if name is None:
        return np.ones(n)
    return scipy.signal.get_window(name, n)


def add_windows(w):
    # ints: type, N; reals: gain (N / sum); values: the window, clipped to 0..1.
    for kind in range(5):
        for n in (16, 33):
            v = np.clip(window(kind, n), 0.0, 1.0)
            w.add("window", [kind, n], [n / v.sum()], v)


# ---- FIR design ---------------------------------------------------------------------

def band_layout(ftype, e, fs):
    """Bands (normalised to Nyquist) and desired gains, as the library lays them out."""
    nyq = fs / 2.0
    if ftype in (1, 2):
        edges = sorted(min(max(v / nyq, 0.0), 1.0) for v in e[:2])
        gains = [1.0, 0.0] if ftype == 1 else [0.0, 1.0]
    else:
        edges = sorted(min(max(v / nyq, 0.0), 1.0) for v in e)
        gains = [0.0, 1.0, 0.0] if ftype == 3 else [1.0, 0.0, 1.0]
    points = [0.0] + edges + [1.0]
    bands = [(points[2 * i], points[2 * i + 1], gains[i]) for i in range(len(gains))]
    return [b for b in bands if b[1] > b[0]]


def taps_for(order, ftype):
    if order % 2 == 1 and ftype in (2, 4):
        order += 1
    return order + 1


def firls_normal_equations(taps, bands):
    """Least squares on the amplitude response with unit weights, for odd or even taps."""
    m = taps // 2
    if taps % 2:
        k = np.arange(m + 1, dtype=float)   # a0 + 2 sum h cos(pi k f)
        scale = np.where(k == 0, 1.0, 2.0)
    else:
        k = np.arange(1, m + 1) - 0.5      # 2 sum h cos(pi (k - 1/2) f)
        scale = np.full(m, 2.0)

    def icos(w):  # integral of cos(pi w f) over every band
        out = np.zeros_like(w, dtype=float)
        for f1, f2, _ in bands:
            with np.errstate(divide="ignore", invalid="ignore"):
                v = (np.sin(np.pi * w * f2) - np.sin(np.pi * w * f1)) / (np.pi * w)
            out += np.where(w == 0, f2 - f1, v)
        return out

    kk, ll = np.meshgrid(k, k, indexing="ij")
    q = 0.5 * (icos(kk - ll) + icos(kk + ll)) * np.outer(scale, scale)
    b = np.zeros(len(k))
    for f1, f2, d in bands:
        with np.errstate(divide="ignore", invalid="ignore"):
            v = (np.sin(np.pi * k * f2) - np.sin(np.pi * k * f1)) / (np.pi * k)
        b += d * np.where(k == 0, f2 - f1, v)
    b *= scale
    assert np.linalg.cond(q) < 1e7, "golden design too ill-conditioned to compare tightly"
    a = np.linalg.solve(q, b)
    if taps % 2:
        return np.concatenate([a[:0:-1], [a[0]], a[1:]])
    return np.concatenate([a[::-1], a])


FIR_CASES = [
    # order, type, e1..e4, fs: what the filtered-waveform view, the filter dialog, the
    # cards and the conversion pass in, with coincident edges where they pass them.
    (100, 1, 525, 725, 0, 0, 10000),
    (40, 1, 900, 1100, 0, 0, 4000),
    (40, 2, 1100, 900, 0, 0, 4000),
    (41, 2, 1100, 900, 0, 0, 4000),        # odd order, pass band at Nyquist: raised
    (41, 1, 900, 1100, 0, 0, 4000),        # odd order low-pass: even taps
    (30, 3, 600, 700, 1300, 1400, 4000),
    (31, 3, 600, 700, 1300, 1400, 4000),
    (30, 4, 600, 700, 1300, 1400, 4000),
    (63, 1, 300e3, 300e3, 0, 0, 2e6),      # card low-pass, LP == LS
    (63, 3, 100e3, 100e3, 400e3, 400e3, 2e6),   # card band-pass, coincident pairs
    (63, 4, 90e3, 100e3, 400e3, 440e3, 2e6),    # card band-stop
    (63, 4, 100e3, 100e3, 100e3, 100e3, 2e6),   # band-stop of zero width: all pass
    (20, 4, 600, 1000, 1000, 1400, 4000),       # stop band of zero width dropped
]


def add_firls(w):
    # ints: order, type; reals: e1, e2, e3, e4, fs; values: the coefficients.
    for order, ftype, e1, e2, e3, e4, fs in FIR_CASES:
        taps = taps_for(order, ftype)
        bands = band_layout(ftype, (e1, e2, e3, e4), fs)
        ref = firls_normal_equations(taps, bands)
        # scipy takes odd tap counts and bands of non-zero width only
        if taps % 2 and len(bands) == (2 if ftype < 3 else 3):
            flat = [v for f1, f2, _ in bands for v in (f1, f2)]
            desired = [d for _, _, d in bands for _ in (0, 1)]
            sc = scipy.signal.firls(taps, flat, desired, fs=2.0)
            assert np.allclose(sc, ref, rtol=0, atol=1e-12 * np.abs(ref).max()), (order, ftype)
            ref = sc
        w.add("firls", [order, ftype], [e1, e2, e3, e4, fs], ref)


def add_filters(w):
    # ints: n, taps, seed of x, seed of h; values: numpy.convolve full (n + taps - 1).
    for n, taps, sx, sh in [(50, 21, 31, 32), (7, 9, 33, 34), (300, 64, 35, 36), (1, 1, 37, 38)]:
        x = test_signal(n, sx)
        h = test_signal(taps, sh)
        w.add("filter", [n, taps, sx, sh], [], np.convolve(x, h))


def chirp_samples(n, rate_khz):
    """A linear chirp from 50 kHz to a quarter of the rate as 16-bit sample words."""
    t = np.arange(n) / (rate_khz * 1e3)
    f0, f1 = 50e3, rate_khz * 1e3 / 4.0
    phase = 2.0 * np.pi * (f0 * t + (f1 - f0) * t * t / (2.0 * t[-1]))
    return np.round(20000.0 * np.sin(phase)).astype(np.int32)


def add_filtered_waves(w):
    # ints: n, order, type, LP, LS, rate (kHz), then the n sample words read with data
    # format 7 (word / 32768 at a channel ratio of 1); values: the n filtered samples the
    # filtered-waveform view shows, the full convolution from (taps - 1) / 2 on.
    for n, order, ftype, lp, ls, rate in [(2048, 100, 1, 525, 725, 10000)]:
        samples = chirp_samples(n, rate)
        taps = taps_for(order, ftype)
        bands = band_layout(ftype, (lp, ls, 0, 0), rate)
        flat = [v for f1, f2, _ in bands for v in (f1, f2)]
        desired = [d for _, _, d in bands for _ in (0, 1)]
        h = scipy.signal.firls(taps, flat, desired, fs=2.0)
        x = samples / 32768.0
        y = np.convolve(x, h)[(taps - 1) // 2:(taps - 1) // 2 + n]
        w.add("filteredwave", [n, order, ftype, lp, ls, rate] + samples.tolist(), [], y)


# ---- wavelets -----------------------------------------------------------------------

def wavelet_blocks(x, name, level):
    """2 x level blocks of len(x): approximations a1..aL, then details d1..dL, each
    reconstructed alone to full length (waverec with every other band zeroed)."""
    n = len(x)
    wav = pywt.Wavelet(name)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # levels past the usual limit are wanted here
        out = []
        for j in range(1, level + 1):
            c = pywt.wavedec(x, wav, mode="symmetric", level=j)
            keep = [c[0]] + [np.zeros_like(v) for v in c[1:]]
            out.append(pywt.waverec(keep, wav, mode="symmetric")[:n])
        c = pywt.wavedec(x, wav, mode="symmetric", level=level)
        for j in range(1, level + 1):
            idx = level + 1 - j
            keep = [np.zeros_like(v) for v in c]
            keep[idx] = c[idx]
            out.append(pywt.waverec(keep, wav, mode="symmetric")[:n])
    return np.concatenate(out)


def add_wavelets(w):
    # ints: family, order, level, n, seed; values: 2 x level x n.
    seed = 41
    for family, (_, orders) in FAMILIES.items():
        for order in range(1, len(orders) + 1):
            name = wavelet_name(family, order)
            x = test_signal(9, seed)
            w.add("wavelet", [family, order, 2, 9, seed], [], wavelet_blocks(x, name, 2))
            seed += 1
    # several levels and lengths, odd ones included, on one of each family
    for family, order in [(1, 4), (2, 5), (3, 2), (4, 10), (5, 7), (6, 1)]:
        name = wavelet_name(family, order)
        for level, n in [(1, 1), (9, 2), (4, 17), (3, 12)]:
            x = test_signal(n, seed)
            w.add("wavelet", [family, order, level, n, seed], [], wavelet_blocks(x, name, level))
            seed += 1


def add_wavelet_view(w):
    # ints: n, seed, family, order, level; values: the 2 x level blocks of the wavelet view's
    # decomposition of int16 = round(30000 x test signal) read as code-7 volts (s / 32768).
    for n, seed, family, order, level in [(300, 61, 1, 1, 2)]:
        x = np.rint(test_signal(n, seed) * 30000.0) / 32768.0
        w.add("wavelet_view", [n, seed, family, order, level], [],
              wavelet_blocks(x, wavelet_name(family, order), level))


# ---- filter bank source ----------------------------------------------------------------

def write_filters(path):
    """The analysis and synthesis low-pass filters per wavelet; the library derives the
    high-pass pair (dec_hi[k] = (-1)^(k+1) rec_lo[k], rec_hi[k] = (-1)^k dec_lo[k])."""
    lines = [
        "// Standard wavelet filter banks: analysis and synthesis low-pass filters.",
        "// Written by goldens/make_goldens.py --filters; do not edit by hand.",
        '#include "WaveletBank.h"',
        "",
        "namespace vexcalc {",
        "namespace {",
        "",
    ]
    entries = []
    for family, (_, orders) in FAMILIES.items():
        for order in range(1, len(orders) + 1):
            name = wavelet_name(family, order)
            wav = pywt.Wavelet(name)
            dl, _, rl, rh = (np.asarray(v) for v in wav.filter_bank)
            k = np.arange(len(dl))
            assert np.array_equal(np.asarray(wav.dec_hi), ((-1.0) ** (k + 1)) * rl)
            assert np.array_equal(rh, ((-1.0) ** k) * dl)
            ident = name.replace(".", "_")
            for suffix, arr in (("dec", dl), ("rec", rl)):
                body = ",\n    ".join(", ".join(repr(float(v)) for v in arr[i:i + 3])
                                      for i in range(0, len(arr), 3))
                lines.append("const double k_%s_%s[] = {\n    %s};" % (ident, suffix, body))
            entries.append("    {%d, %d, \"%s\", k_%s_dec, k_%s_rec, %d}," % (
                family, order, name, ident, ident, len(dl)))
    lines += [
        "",
        "}  // namespace",
        "",
        "const WaveletFilterEntry kWaveletFilters[] = {",
        *entries,
        "};",
        "const int kWaveletFilterCount = sizeof(kWaveletFilters) / sizeof(kWaveletFilters[0]);",
        "",
        "}  // namespace vexcalc",
        "",
    ]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    w = Writer()
    add_ffts(w)
    add_spectrum_zoom(w)
    add_windows(w)
    add_firls(w)
    add_filters(w)
    add_filtered_waves(w)
    add_wavelets(w)
    add_wavelet_view(w)
    w.save(OUT)
    print("%s: %d records, %d bytes" % (OUT, len(w.records), os.path.getsize(OUT)))
    if "--filters" in sys.argv[1:]:
        write_filters(FILTERS_CPP)
        print("%s written" % FILTERS_CPP)


if __name__ == "__main__":
    main()
