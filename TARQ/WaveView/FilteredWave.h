#pragma once
// The digital filter of the filtered-waveform view and its dialog, apart from painting: the
// settings and their check, the filtering of one record, automatic gain and the rubber-band
// zoom of the filtered strips.
#include <QPoint>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "WaveView/WaveLayout.h"

namespace wave {

// Type 1 low-pass, 2 high-pass, 3 band-pass, 4 band-stop; band edges in kHz.
struct DigitalFilterSettings {
    int32_t type = 1;
    int32_t order = 100;
    int32_t lp = 525;
    int32_t hp = 825;
    int32_t ls = 725;
    int32_t hs = 725;
    bool operator==(const DigitalFilterSettings&) const = default;
};

// The string id of the first rule the settings break for a record whose Nyquist frequency
// is half kHz (order 10..1000, a type, edges strictly ordered above 0, the highest below
// half: kStrBelowHalfRate, whose text takes half); 0 when they pass.
inline constexpr int kStrBelowHalfRate = 696;
int CheckFilterSettings(int32_t type, int32_t order, double lp, double hp, double ls, double hs, double half);
int CheckFilterSettings(const DigitalFilterSettings& s, double half);

// The Nyquist frequency of a held record (its rate shifted right by one), 2000 without one.
int HalfRate(const WaveRecord* held);

// The band edges a type starts with around m, the middle of the band below the Nyquist
// frequency (kHz): low and high pass use LP and LS only (HP and HS 0); other types get 0.
struct FilterEdges {
    double lp = 0.0;
    double ls = 0.0;
    double hp = 0.0;
    double hs = 0.0;
};
FilterEdges DefaultFilterEdges(int32_t type, double m);

// The four edges in the order the design takes them for a type, or nothing for a type that
// designs nothing.
std::optional<std::array<double, 4>> DesignEdges(int32_t type, double lp, double hp, double ls, double hs);

// Points of the transform the response curve is made from: the smallest power of two not
// below the tap count, at least 4.
int ResponseTransformSize(int taps);

// The samples of w as values (channel ratio applied), filtered with s at the record's own
// rate: w's sample count of values, read from the full convolution at (taps - 1) / 2 so the
// filter's delay is removed. A type that designs nothing passes the values through.
void FilterRecord(const WaveRecord& w, const DigitalFilterSettings& s, double ratio, std::vector<double>& out);

// Amplitude factor that puts the record's largest value at 60 % of half the strip; nothing
// for a record without samples or with a peak below 1e-7.
std::optional<float> AutoGainFactor(const WaveRecord& w, double ratio);

// One filtered strip's horizontal view and amplitude factor. The horizontal view is a time
// span as the waveform view's zoom is one (Zoom): in the samples of the waveform it was made
// on, count samples at rate kHz.
struct FilteredZoom {
    float xZoom = 1.0f;
    int xStart = 0;
    float amplitude = 40.0f;
    uint32_t count = 0;
    uint32_t rate = 0; // kHz
    bool operator==(const FilteredZoom&) const = default;
};
inline Zoom AsZoom(const FilteredZoom& z) { return Zoom{z.amplitude, z.xZoom, z.xStart, z.count, z.rate}; }
// The zoom as if made on a waveform of count samples at rate kHz (ZoomOn).
FilteredZoom FilteredZoomOn(const FilteredZoom& z, uint32_t count, uint32_t rate);
constexpr float kMinAmplitude = 1.0f;
constexpr float kMaxAmplitude = 16384.0f;
constexpr float kMaxFilteredXZoom = 100.0f;

// What a rubber band from s to t makes of the strips: the values every shown strip takes,
// or nothing when the band changes nothing. counts: the strips' sample counts.
std::optional<FilteredZoom> FilteredDrag(QPoint s, QPoint t, const std::vector<StripBox>& strips,
                                         const std::vector<FilteredZoom>& zooms, const std::vector<uint32_t>& counts);

// Where sample i of a strip is drawn, with span what it shows of a waveform of count samples:
// x not left of left + 2.
int FilteredSampleX(const StripBox& box, int i, const StripSpan& span, uint32_t count);

// "Unit: ( x10e-3 ) V" or "Unit:V" for an amplitude factor.
QString FilteredUnitCaption(const QString& unitWord, float amplitude);

} // namespace wave
