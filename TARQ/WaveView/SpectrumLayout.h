#pragma once
// The arithmetic of the spectrum plots, apart from painting: the transform length, the
// axis texts, the curve's points, the read-out, the drag and key rules and the CSV lines.
#include <QPoint>
#include <QString>

#include <cstdint>
#include <vector>

#include "KEMCommon/WaveRecord.h"
#include "WaveView/WaveLayout.h"

namespace spectrum {

constexpr float kMinScale = 1.0f;
constexpr float kMaxScale = 2.1e7f;
constexpr float kDefaultScale = 40.0f;
constexpr int kMaxChannel = 127;

// The zoom every plot shares: X zoom, X start (in steps of rate / samples) and Y scale. The
// X part is a band of frequencies, held in the steps of the plot it was made on (a waveform
// of count samples at rate kHz): each plot shows that band of its own spectrum. Zoom 1 and
// start 0 show every plot's whole band; count 0 holds the band in each plot's own steps.
struct View {
    float xZoom = 1.0f;
    int xStart = 0;
    float yScale = kDefaultScale;
    uint32_t count = 0;
    uint32_t rate = 0; // kHz
};
// The view as if made on a plot of count samples at rate kHz: the same band in its steps,
// the start to the nearest step.
View ViewOn(const View& v, uint32_t count, uint32_t rate);

// The smallest power of two 2^k (k from 1) that holds n samples.
uint32_t TransformLength(uint32_t n);

// The amplitude labels at grid rows 0, 2, 4, 6 from the top, each row rowStep of the top
// value below the one above (the wavelet strips, centred on zero, step a quarter).
std::vector<QString> AmplitudeLabels(float yScale, double rowStep = 0.125);
// "Unit: ( x10e-3 ) V" or "Unit:V" with the given unit word.
QString UnitCaption(const QString& unitWord, float yScale);
// The eleven frequency labels (i = 0, 2, ..., 20) in kHz.
std::vector<QString> FrequencyLabels(uint32_t rateKHz, uint32_t sampleCount, const View& v);
// The kHz offset of the plot's left edge.
int FrequencyOffset(uint32_t rateKHz, uint32_t sampleCount, int xStart);
// " T: ..." of a record.
QString TimeCaption(const WaveRecord& w);
// The font height in tenths of a point for a client size.
int FontHeight(int clientWidth, int clientHeight);

// The curve of count spectrum values in a plot box, one point per bin shown.
std::vector<QPoint> CurvePoints(const wave::StripBox& box, const double* values, int count, uint32_t sampleCount,
                                const View& v);
// The read-out "%.2lf kHz" at client x over a plot box.
QString Readout(int x, const wave::StripBox& box, uint32_t rateKHz, uint32_t sampleCount, const View& v);

// A drag from s to t over the plots, views[i] and counts[i] those of plot i (each view in its
// own plot's steps, ViewOn): the plot that holds the start decides from its own view. A
// leftward drag gives every plot the whole band, a tall one every plot that plot's new scale,
// a wide one every plot its new view. False when the drag changes nothing.
bool Drag(QPoint s, QPoint t, const std::vector<wave::StripBox>& plots, std::vector<View>& views,
          const std::vector<uint32_t>& counts, const wave::TextMetrics& m);
// Down halves, Up doubles the Y scale within its bounds; R resets to zoom 1, start 0 and
// scale 1. False for other keys.
bool Key(int key, View& v);
// The channel after a wheel turn of delta.
int WheelChannel(int channel, int delta);

// The CSV lines of an export: the heading, then "frequency, value" per spectrum value, the
// frequency being where the plot shows that bin.
std::vector<QString> CsvLines(const double* values, int count, uint32_t rateKHz, uint32_t transformLength);

} // namespace spectrum
