#pragma once
// The arithmetic of the wavelet strips, apart from painting: which strips a level gives,
// their captions and frequency bands, the families' order lists, the option checks and the
// wavelet text file.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"

namespace wavelet {

enum Family { Db = 1, Sym, Coif, Bior, Rbio, Dmey };

constexpr int kMaxLevel = 9;
constexpr int kMaxStrips = kMaxLevel + 2;
constexpr int kDefaultBase = 40000;

// Family, order (1-based position in the family's list) and decomposition level.
struct Options {
    int family = Db;
    int order = 1;
    int level = 2;
};

// Strip 0 the waveform, strip 1 the deepest approximation, strips 2 .. level + 1 the details.
int StripCount(int level);
// Kind of strip i: 0 waveform, 1 approximation, k >= 2 detail of level k - 1.
int StripKind(int strip);
// "a%d" / "d%d" of a transform strip; the waveform's caption names its channel instead.
QString TransformCaption(int kind, int level);
// The orders a family offers, as its order combo lists them; none for dmey.
QStringList OrderNames(int family);
// Level 1..9, family 1..6, order inside the family's list (dmey: 1).
bool Valid(const Options& o);

// The top of the waveform's band in kHz: base / (40000 / rate + divider), integer divisions;
// a rate of 0 counts as 10000 kHz. 0 when the divider leaves no band.
int TopFrequency(int base, int divider, uint32_t rateKHz);
// Whether a divider gives a band at that rate (40000 / rate + divider not zero).
bool DividerAllowed(int divider, uint32_t rateKHz);

struct Band {
    double low = 0.0;
    double high = 0.0;
};
// The band of every strip of a level, strip 0 first.
std::vector<Band> Bands(int level, int base, int divider, uint32_t rateKHz);

// The decomposition of samples first..last (inclusive; first reset to 0 when it lies past
// last, both held to the record) of w in volts with the channel's amplitude ratio taken out,
// as the waveform strip draws them: 2 x level blocks of the length taken, in the order the
// library returns them, into result. input is the caller's scratch, kept between calls so a
// long record costs no fresh pages. Returns the length, 0 (result empty) when the record has
// no samples or the library refused.
int Decompose(const WaveRecord& w, int first, int last, double ratio, const Options& o, std::vector<double>& input,
              std::vector<double>& result);

// The decomposition of one transform as the wavelet text file holds it: 2 x level blocks of
// n values each, in the order the library returns them.
struct WaveletTextFile {
    Options options;
    int rateKHz = 0;
    int n = 0;
    std::vector<double> values;
};

// Replaces path with the file. False with error naming what failed and why.
bool WriteWaveletTextFile(const QString& path, const WaveletTextFile& file, QString& error);
// Reads a file the writer wrote. False with error when it is not one.
bool ReadWaveletTextFile(const QString& path, WaveletTextFile& file, QString& error);

} // namespace wavelet
