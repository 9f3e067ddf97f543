/*
 * Describes and runs the wavelet decomposition of a waveform and stores its result as text. Valid
 * guards the options for Decompose and for both file functions. Decompose copies a sample range
 * into a buffer, lets the library work on it and returns 2 x level x length values.
 * WriteWaveletTextFile saves such a block behind a short header, and ReadWaveletTextFile accepts
 * only a file of exactly that shape. The strip functions share one order: the whole band, the
 * approximation, then the details from d1.
 */
#include "WaveView/WaveletLayout.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <Vexcalc/Vexcalc.h>

#include "UiKit/Res.h"
#include "WaveView/KEMWaveDraw.h"
#include "WaveView/WaveExport.h"

namespace wavelet {

namespace {

// First line of the text file. The reader compares it exactly, so changing it makes existing files
// unreadable.
constexpr char kMarker[] = "kw_wavelet_data";

int RateOrDefault(uint32_t rateKHz)
{
    return rateKHz == 0 ? 10000 : int(rateKHz);
}

} // namespace

int StripCount(int level)
{
    // One strip for each detail level, plus the whole band and the approximation: level 3 gives
    // five.
    return level + 2;
}

int StripKind(int strip)
{
    return strip;
}

QString TransformCaption(int kind, int level)
{
    // Kind 1 is the approximation at the deepest level and kind 2 is d1, so level 3 reads a3, d1,
    // d2, d3. Kind 0 has no transform caption and should not be passed.
    return kind == 1 ? ui::fmt("a%d", level) : ui::fmt("d%d", kind - 1);
}

QStringList OrderNames(int family)
{
    QStringList names;
    switch (family) {
    case Db:
        for (int i = 1; i <= 10; ++i)
            names << QString::number(i);
        break;
    case Sym:
        // An order is the 1-based place in this list, not the number shown: here order 1 reads
        // "2". Valid checks against the list's size, so adding or removing a name changes which
        // orders are accepted.
        for (int i = 2; i <= 8; ++i)
            names << QString::number(i);
        break;
    case Coif:
        for (int i = 1; i <= 5; ++i)
            names << QString::number(i);
        break;
    case Bior:
    case Rbio:
        for (double v : {1.1, 1.3, 1.5, 2.2, 2.4, 2.6, 2.8, 3.1, 3.3, 3.5, 3.7, 3.9, 4.4, 5.5, 6.8})
            names << ui::fmt("%.1f", v);
        break;
    default:
        break;
    }
    return names;
}

bool Valid(const Options& o)
{
    if (o.level < 1 || o.level > kMaxLevel || o.family < Db || o.family > Dmey)
        return false;
    // dmey has one wavelet and no order list: the ribbon's empty combo gives 0, the
    // analysis dialog 1.
    if (o.family == Dmey)
        return o.order == 0 || o.order == 1;
    return o.order >= 1 && o.order <= int(OrderNames(o.family).size());
}

bool DividerAllowed(int divider, uint32_t rateKHz)
{
    return 40000 / RateOrDefault(rateKHz) + divider != 0;
}

int TopFrequency(int base, int divider, uint32_t rateKHz)
{
    // A record faster than 40 MHz with divider 0 would divide by zero.
    if (!DividerAllowed(divider, rateKHz))
        return 0;
    // Both divisions are whole-number ones: at 10000 kHz with divider 0, a base of 20000 is
    // divided by 4 and gives 5000.
    return base / (40000 / RateOrDefault(rateKHz) + divider);
}

std::vector<Band> Bands(int level, int base, int divider, uint32_t rateKHz)
{
    const double f = TopFrequency(base, divider, rateKHz);
    std::vector<Band> bands;
    bands.push_back({0.0, f});
    bands.push_back({0.0, f / std::ldexp(1.0, level)});
    // Each detail covers the upper half of what the level before left over. With f = 8 and level 3
    // the details are 4 to 8, 2 to 4 and 1 to 2, and the approximation keeps 0 to 1.
    for (int i = 2; i < StripCount(level); ++i)
        bands.push_back({f / std::ldexp(1.0, i - 1), f / std::ldexp(1.0, i - 2)});
    return bands;
}

int Decompose(const WaveRecord& w, int first, int last, double ratio, const Options& o, std::vector<double>& input,
              std::vector<double>& result)
{
    result.clear();
    const int count = int(std::min(w.sampleCount, kMaxWaveSamples));
    if (count < 1 || !Valid(o))
        return 0;
    // A range outside the record is fitted to it: for 2048 samples, 1024 to 5000 becomes 1024 to
    // 2047. A start that is negative or past the end falls back to 0, so length is at least 1.
    const int end = std::clamp(last, 0, count - 1);
    const int start = first < 0 || first > end ? 0 : first;
    const int length = end - start + 1;
    const size_t values = size_t(2) * size_t(o.level) * size_t(length);
    // The library reads the signal from a buffer with room for its whole result.
    if (input.size() < values)
        input.resize(values);
    for (int i = 0; i < length; ++i)
        input[size_t(i)] = StoredValue(w, uint32_t(start + i), ratio);
    wavelet_Initialize(length, o.level);
    const double* r = wavelet_Calculate(input.data(), o.level, o.family, o.order);
    // The values are copied out before wavelet_Terminate, so result does not depend on library
    // memory lasting beyond it. On failure result stays empty and the return value is 0.
    if (r != nullptr)
        result.assign(r, r + values);
    wavelet_Terminate();
    return r != nullptr ? length : 0;
}

bool WriteWaveletTextFile(const QString& path, const WaveletTextFile& file, QString& error)
{
    const Options& o = file.options;
    if (!Valid(o) || file.n < 1 || file.values.size() != size_t(2) * size_t(file.n) * size_t(o.level)) {
        error = ui::fmt("%s: no decomposition to write", path.toLocal8Bit().constData());
        return false;
    }
    return wave::WriteTextFile(
        path,
        [&](std::FILE* f) {
            // Family, order, level, rate and length must keep this order, because the reader
            // assigns them by position.
            bool ok = std::fprintf(f, "%s\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n", kMarker, o.family, o.order, o.level,
                                   file.rateKHz, file.n) >= 0;
            // In the C locale whatever the process's is, so the reader always finds a point.
            for (size_t i = 0; ok && i < file.values.size(); ++i)
                ok = std::fputs(ui::fmt("%.6f\r\n", file.values[i]).toLatin1().constData(), f) >= 0;
            return ok;
        },
        error);
}

bool ReadWaveletTextFile(const QString& path, WaveletTextFile& file, QString& error)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        error = ui::fmt("open %s: %s", path.toLocal8Bit().constData(), in.errorString().toLocal8Bit().constData());
        return false;
    }
    auto bad = [&](const char* what) {
        error = ui::fmt("%s: %s", path.toLocal8Bit().constData(), what);
        return false;
    };
    // A line counts only with its CRLF ending, so a file cut off in the middle of a number is
    // refused instead of yielding a shortened value.
    auto line = [&](QByteArray& text) {
        if (in.atEnd())
            return false;
        text = in.readLine();
        if (!text.endsWith("\r\n"))
            return false;
        text.chop(2);
        return true;
    };
    QByteArray text;
    if (!line(text) || text != kMarker)
        return bad("not a wavelet data file");
    int header[5] = {};
    for (int& v : header) {
        bool ok = false;
        if (!line(text) || (v = text.toInt(&ok), !ok))
            return bad("damaged header");
    }
    WaveletTextFile read;
    read.options = {header[0], header[1], header[2]};
    read.rateKHz = header[3];
    read.n = header[4];
    // The length is bounded before it is used for the reserve, so a damaged header cannot ask for
    // an arbitrary amount of memory.
    if (!Valid(read.options) || read.n < 1 || uint32_t(read.n) > CKEMWaveDraw::kMaxSamples)
        return bad("damaged header");
    // A length of 2048 at level 3 calls for 12288 value lines. Fewer or more make the read fail.
    const size_t count = size_t(2) * size_t(read.n) * size_t(read.options.level);
    read.values.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        bool ok = false;
        if (!line(text))
            return bad("too few values");
        read.values.push_back(text.toDouble(&ok));
        if (!ok)
            return bad("damaged value");
    }
    if (!in.atEnd())
        return bad("values past the end");
    // The caller's file is replaced only here, after the last check, so a failed read leaves it
    // unchanged.
    file = std::move(read);
    return true;
}

} // namespace wavelet
