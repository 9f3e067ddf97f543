#pragma once
// The arithmetic of the waveform strips, kept apart from painting so it is tested to the
// pixel without a display: where the strips go, what the scales, captions and labels read,
// what a drag or a navigation command turns into, and which stored waveform belongs to a hit.
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "KEMCommon/HitRecord.h"
#include "KEMCommon/WaveRecord.h"

namespace wave {

// The character cell of the strip font and the margins derived from it.
struct TextMetrics {
    int cx = 8;
    int cy = 16;
    int Left() const { return 7 * cx; }
    int Top() const { return 2 * cy; }
    int Right() const { return 2 * cx; }
    int Bottom() const { return 3 * cy; }
};

// Strip rectangles for n strips in the client rectangle (right and bottom exclusive edges
// as stored, i.e. QRect built from left/top/right/bottom values as the strips use them).
struct StripBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
// With ownAxes every strip but the last has a line of its own time labels under it (the
// last one's are the axis at the bottom), so strips lie a text line further apart.
std::vector<StripBox> LayoutStrips(const StripBox& client, int count, const TextMetrics& m, bool ownAxes = false);
// Whether the strips' axis labels read differently, so that each strip needs its own.
bool AxesDiffer(const std::vector<std::vector<QString>>& labels);
// A strip that draws no waveform (drawing[i] false) has no time of its own: it reads the labels
// of the first strip that draws one, so that only the waveforms shown decide the axes.
void ShareAxisWithBlankStrips(std::vector<std::vector<QString>>& labels, const std::vector<bool>& drawing);

// Amplitude labels at grid rows 0, 2, 4, 6 from the top.
std::vector<QString> AmplitudeLabels(float verticalScale, bool dB);
// "Unit: ( x10e-3 ) V", "Unit: V" or "Unit: dB" with the given unit word.
QString UnitCaption(const QString& unitWord, float verticalScale, bool dB);
// The eleven time labels (k = 0, 2, ..., 20) in ms.
std::vector<QString> TimeLabels(int firstSample, uint32_t sampleCount, uint32_t rateKHz, float zoom);
// Which of the axis labels under a strip, from left to right, are drawn: label k is centred
// on at[k] and widths[k] wide, the last one right-aligned ending at its place. The last is
// always drawn, every other one only when it keeps gap pixels clear of the label drawn before
// it and of the last, so that a narrow strip leaves labels out rather than print one over
// another.
std::vector<bool> ShownAxisLabels(const std::vector<int>& at, const std::vector<int>& widths, int gap);
// The places of n labels spread evenly from left to right (the first at left, the last at right).
std::vector<int> AxisLabelPlaces(int left, int right, int n);
// "CH: %2d" and the time caption of a waveform, "T: ..." after the given blanks.
QString ChannelCaption(int channel);
QString TimeCaption(const WaveRecord& w, int blanks = 2);
// The font height in tenths of a point for a client size.
int FontHeight(int clientWidth, int clientHeight);

// Visible span of a strip: [first, end) of its samples.
struct Span {
    int first = 0;
    int end = 0;
};
Span VisibleSpan(int firstSample, uint32_t sampleCount, float zoom);

// The 1-based sample range of the zoom event.
struct Range {
    int32_t First = 0;
    int32_t Last = 0;
};
Range ZoomRangeOf(int firstSample, uint32_t sampleCount, float zoom);

// The zoom state every strip shares after a zoom command. Its horizontal part is a time
// span, held in the samples of the waveform it was made on (count samples at rate kHz): each
// strip shows that span of its own waveform, whatever its length and rate. Horizontal 1 and
// first 0 show every strip's waveform whole; count 0 holds the span in each strip's own samples.
struct Zoom {
    float vertical = 2048.0f;
    float horizontal = 1.0f;
    int first = 0;
    uint32_t count = 0;
    uint32_t rate = 0; // kHz
};
// What a strip shows of its waveform of count samples at rate kHz under a zoom: from sample
// first (between two samples where the span was made on another rate) as many samples across
// its width as count / horizontal.
struct StripSpan {
    float first = 0.0f;
    float horizontal = 1.0f;
};
StripSpan SpanOf(const Zoom& z, uint32_t count, uint32_t rate);
// The zoom as if made on that waveform: first and horizontal in its samples (first to the
// nearest one).
Zoom ZoomOn(const Zoom& z, uint32_t count, uint32_t rate);
// The eleven time labels a strip with that waveform reads under the zoom: those of the span.
std::vector<QString> ZoomTimeLabels(const Zoom& z, uint32_t count, uint32_t rate);
constexpr float kMinVertical = 1.0f;
constexpr float kMaxVertical = 16384.0f;
constexpr float kMaxHorizontal = 800.0f;
// A scale multiplied by factor: growing it stops at most, shrinking it at least; a scale below
// least still doubles from where it is.
float ScaleWithin(float scale, float factor, float least, float most);

// The outcome of a drag from s to t on strips (mouse release).
struct DragResult {
    enum Kind { None, ZoomOut, Vertical, Horizontal } kind = None;
    int strip = -1;
    Zoom zoom;          // the new shared values (Vertical, Horizontal)
    Range range;        // the event payload (ZoomOut, Horizontal)
};
// What a drag may reach: the largest vertical scale, and the share of a strip's count that
// its width stands for (the spectrum plots half the sampled band).
struct DragLimits {
    float maxVertical = kMaxVertical;
    float countShare = 1.0f;
    float maxHorizontal = kMaxHorizontal;
};
// zooms: the current values of each strip; counts: sample count of each strip.
DragResult DragZoom(QPoint s, QPoint t, const std::vector<StripBox>& strips, const std::vector<Zoom>& zooms,
                    const std::vector<uint32_t>& counts, const TextMetrics& m, const DragLimits& limits = {});
// A press and release farther than 10 pixels apart in either direction.
bool IsDrag(QPoint s, QPoint t);

// Navigation commands of the ribbon: 0 first, 1 previous, 2 go to, 3 next, 4 last. The new
// 1-based number, none when there is nowhere to go. The waveforms held are those numbered
// from held on up to saved, counted across the wrap: 1-based numbers held + 1 to saved, where
// 0 stands for the last waveform before the wrap. Next from a waveform cycled away is the
// oldest held.
std::optional<uint32_t> NavigateNumber(int how, uint32_t number, uint32_t lastShown, uint32_t held, uint32_t saved);
// The slider position (0..200) for number among the waveforms held up to saved; 0 with none.
int SliderPosition(uint32_t number, uint32_t held, uint32_t saved);

// -1 the waveform is earlier than the hit, 1 later, 0 the hit's own, -2 no information.
// Times compare as 64-bit integer nanoseconds.
int WaveMatchesHit(const WaveRecord* w, const HitRecord* h);
int WaveMatchesHitSameChannel(const WaveRecord* w, const HitRecord* h);

// The waveform a caption numbers, given the one asked for and those the strips draw: the
// asked one when a strip draws it, else the newest drawn (across the wrap); none without any.
std::optional<uint32_t> NumberedWave(std::optional<uint32_t> asked, const std::vector<uint32_t>& drawn);

// A record copied into a slot gets usable defaults: no samples reads as 2048, no rate as
// 10000 kHz (the samples beyond what was stored are zero).
void ApplyRecordDefaults(WaveRecord& w);

} // namespace wave
