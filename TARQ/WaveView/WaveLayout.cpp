/*
 * Computes what the waveform strips show and how they react, without painting anything.
 * LayoutStrips places the boxes, and the label and caption functions turn scales, times and spans
 * into text. A zoom is stored in the samples of the waveform it was made on; SpanOf converts it
 * for another waveform, and ZoomOn and DragZoom produce new zooms. The last functions step through
 * numbered waveforms, whose counter may wrap, and match waveforms to hits by time. No state is
 * kept between calls.
 */
#include "WaveView/WaveLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "KEMCommon/SequenceNumber.h"
#include "UiKit/Res.h"

namespace wave {

std::vector<StripBox> LayoutStrips(const StripBox& client, int count, const TextMetrics& m, bool ownAxes)
{
    std::vector<StripBox> strips;
    if (count < 1)
        return strips;
    const int gap = m.cx / 2 + (ownAxes ? m.cy : 0);
    const int usable = client.bottom - client.top - 3 * m.cy - 2 * m.cy;
    // Height stays fractional so that truncation does not add up from strip to strip. A client 400
    // high with cy 16, cx 8 and three strips leaves 320 usable and gaps of 4, so h is (320 - 8) /
    // 3 = 104 and the tops are 32, 140 and 248.
    const double h = double(usable - (count - 1) * gap) / count;
    for (int i = 0; i < count; ++i) {
        StripBox s;
        s.left = client.left + m.Left();
        s.top = static_cast<int>(i * (h + gap) + m.Top());
        s.right = client.right - m.Right();
        s.bottom = static_cast<int>(s.top + h);
        strips.push_back(s);
    }
    // The last strip always ends on the bottom margin, whatever the truncation gave.
    strips.back().bottom = client.bottom - m.Bottom();
    return strips;
}

bool AxesDiffer(const std::vector<std::vector<QString>>& labels)
{
    // With no labels the predicate is not called, so front() is not reached on an empty vector.
    return std::any_of(labels.begin(), labels.end(), [&](const std::vector<QString>& l) { return l != labels.front(); });
}

void ShareAxisWithBlankStrips(std::vector<std::vector<QString>>& labels, const std::vector<bool>& drawing)
{
    const size_t n = std::min(labels.size(), drawing.size());
    const size_t shown = size_t(std::find(drawing.begin(), drawing.begin() + std::ptrdiff_t(n), true) - drawing.begin());
    // When no strip draws a waveform there is nothing to copy from, and the labels stay as they
    // are.
    if (shown == n)
        return;
    for (size_t i = 0; i < n; ++i)
        if (!drawing[i])
            labels[i] = labels[shown];
}

std::optional<uint32_t> NumberedWave(std::optional<uint32_t> asked, const std::vector<uint32_t>& drawn)
{
    if (drawn.empty())
        return std::nullopt;
    if (asked && std::find(drawn.begin(), drawn.end(), *asked) != drawn.end())
        return asked;
    uint32_t newest = drawn.front();
    // SeqLater is used instead of a plain maximum because a number just after the wrap is small
    // yet newer.
    for (uint32_t d : drawn)
        newest = SeqLater(newest, d);
    return newest;
}

// The cast drops the fraction: 2048 has a logarithm of about 3.31 and gives 3. AmplitudeLabels and
// UnitCaption must both use this value, or the numbers on the axis would not fit the power of ten
// in the caption.
static int Decade(float scale) { return static_cast<int>(std::log10(scale)); }

std::vector<QString> AmplitudeLabels(float verticalScale, bool dB)
{
    const int e = Decade(verticalScale);
    const double p = std::pow(10.0, e);
    // The top grid row stands for 10 / verticalScale, multiplied by p to keep the label readable.
    // At 2048 that is 10000 / 2048 = 4.88, and the four labels read 4.88, 2.44, 0.00 and -2.44.
    const double top = p * 10.0 / verticalScale;
    std::vector<QString> labels;
    for (int k = 0; k <= 6; k += 2) {
        const double value = top - top * 0.25 * k;
        if (!dB) {
            labels.push_back(ui::fmt("%.2f", value));
            continue;
        }
        // Decibels have no power of ten in their caption, so the factor p is taken out again. At
        // scale 2048 the top row becomes 0.00488, which is 73.77 dB relative to one millionth.
        const double v = e > 0 ? value / p : value;
        if (v > 1e-22)
            labels.push_back(ui::fmt("%.2lf", 20.0 * std::log10(v * 1000000.0)));
        else if (v > -1e-22)
            labels.push_back(QStringLiteral("0.0"));
        else
            labels.push_back(ui::fmt("-%.2lf", 20.0 * std::log10(-v * 1000000.0)));
    }
    return labels;
}

QString UnitCaption(const QString& unitWord, float verticalScale, bool dB)
{
    const QByteArray unit = unitWord.toUtf8();
    if (dB)
        return ui::fmt("%s: dB", unit.constData());
    const int e = Decade(verticalScale);
    if (e != 0)
        return ui::fmt("%s: ( x10e-%d ) V", unit.constData(), e);
    return ui::fmt("%s: V", unit.constData());
}

std::vector<QString> TimeLabels(int firstSample, uint32_t sampleCount, uint32_t rateKHz, float zoom)
{
    std::vector<QString> labels;
    const float rate = rateKHz != 0 ? float(rateKHz) : 10000.0f;
    const float z = zoom > 0.0f ? zoom : 1.0f;
    for (int k = 0; k <= 20; k += 2) {
        // A rate in kHz is samples per millisecond, so dividing by it gives milliseconds. Twenty
        // steps of 0.05 make up the visible width, which puts the last label at the end of the
        // span.
        const float value = float(firstSample) / rate + float(k) * 0.05f * float(sampleCount) / rate / z;
        // The added amount makes the three-decimal rounding go up: 2048 samples at 10000 kHz give
        // 0.02048 for k = 2, printed as 0.021.
        labels.push_back(ui::fmt("%.3f", value + 0.0004999f));
    }
    return labels;
}

std::vector<bool> ShownAxisLabels(const std::vector<int>& at, const std::vector<int>& widths, int gap)
{
    const size_t n = std::min(at.size(), widths.size());
    std::vector<bool> shown(n, false);
    if (n == 0)
        return shown;
    shown[n - 1] = true;
    // The last label's room is reserved first, since it is right-aligned and must be drawn. The
    // others are then accepted greedily from the left, so a skipped label does not block the one
    // after it.
    const int lastStart = at[n - 1] - widths[n - 1];
    bool any = false;
    int drawnEnd = 0;
    for (size_t k = 0; k + 1 < n; ++k) {
        const int start = at[k] - widths[k] / 2;
        const int end = start + widths[k];
        if ((!any || start >= drawnEnd + gap) && end + gap <= lastStart) {
            shown[k] = true;
            any = true;
            drawnEnd = end;
        }
    }
    return shown;
}

std::vector<int> AxisLabelPlaces(int left, int right, int n)
{
    std::vector<int> at;
    // Multiplying before dividing makes the last place exactly right. A single label goes to
    // right, where ShownAxisLabels expects the last one to end.
    for (int k = 0; k < n; ++k)
        at.push_back(n > 1 ? left + (right - left) * k / (n - 1) : right);
    return at;
}

QString ChannelCaption(int channel) { return ui::fmt("CH: %2d", channel); }

QString TimeCaption(const WaveRecord& w, int blanks)
{
    return QString(std::max(blanks, 0), QLatin1Char(' ')) +
           ui::fmt("T: %2d:%2d:%02d:%02d:%03d %06d", w.wallClock.wDay, w.wallClock.wHour, w.wallClock.wMinute,
                   w.wallClock.wSecond, w.wallClock.wMilliseconds, static_cast<int>(w.timeNs % 1000000u));
}

namespace {

uint32_t RateOrDefault(uint32_t rate) { return rate != 0 ? rate : 10000; }

// A zoom read in the samples of any waveform: the whole of each, or a span in each one's own.
bool InOwnSamples(const Zoom& z) { return z.count == 0 || (z.horizontal == 1.0f && z.first == 0); }

} // namespace

StripSpan SpanOf(const Zoom& z, uint32_t count, uint32_t rate)
{
    // A zoom factor of zero or less is read as 1, which also keeps the divisions below valid.
    const float h = z.horizontal > 0.0f ? z.horizontal : 1.0f;
    if (InOwnSamples(z) || (z.count == count && RateOrDefault(z.rate) == RateOrDefault(rate)))
        return {float(z.first), h};
    // The span's start and length in time, counted in this waveform's samples.
    const double scale = double(RateOrDefault(rate)) / double(RateOrDefault(z.rate));
    // Example: a zoom of 2 from sample 1024, made on 2048 samples at 10000 kHz, covers 1024
    // samples. For a waveform of 4096 samples at 5000 kHz the scale is 0.5, so the span starts at
    // 512, is 512 long and horizontal becomes 8.
    const double length = double(z.count) / double(h) * scale;
    return {float(double(z.first) * scale), count != 0 && length > 0.0 ? float(double(count) / length) : h};
}

Zoom ZoomOn(const Zoom& z, uint32_t count, uint32_t rate)
{
    const StripSpan span = SpanOf(z, count, rate);
    Zoom out = z;
    out.first = int(std::lround(span.first));
    out.horizontal = span.horizontal;
    out.count = count;
    out.rate = rate;
    return out;
}

std::vector<QString> ZoomTimeLabels(const Zoom& z, uint32_t count, uint32_t rate)
{
    if (InOwnSamples(z))
        return TimeLabels(z.first, count, rate, z.horizontal);
    // Labels come from the zoom's own waveform, not the converted span, so strips of different
    // rates get identical text and AxesDiffer does not see rounding differences.
    return TimeLabels(z.first, z.count, z.rate, z.horizontal);
}

float ScaleWithin(float scale, float factor, float least, float most)
{
    // Only the limit in the direction of change applies, so growing a scale below least does not
    // jump up to it.
    return factor >= 1.0f ? std::min(scale * factor, most) : std::max(scale * factor, least);
}

int FontHeight(int clientWidth, int clientHeight) { return std::min(clientHeight / 6, clientWidth / 20) + 50; }

Span VisibleSpan(int firstSample, uint32_t sampleCount, float zoom)
{
    const float z = zoom > 0.0f ? zoom : 1.0f;
    Span s;
    s.first = std::max(firstSample, 0);
    // The end is counted from firstSample before clamping, so a negative start shortens the span:
    // -100 with 2048 samples at zoom 1 shows 0 to 1948.
    s.end = std::min(static_cast<int>(float(sampleCount) / z + float(firstSample)), static_cast<int>(sampleCount));
    return s;
}

Range ZoomRangeOf(int firstSample, uint32_t sampleCount, float zoom)
{
    const float z = zoom > 0.0f ? zoom : 1.0f;
    Range r;
    r.First = std::max(firstSample, 0) + 1;
    // The end is limited to the last sample index before the shift to 1-based numbers, so a whole
    // waveform of 2048 gives 1 to 2048.
    r.Last = std::min(static_cast<int>(float(sampleCount) / z + float(firstSample)), int(sampleCount) - 1) + 1;
    return r;
}

bool IsDrag(QPoint s, QPoint t) { return std::abs(t.x() - s.x()) > 10 || std::abs(t.y() - s.y()) > 10; }

DragResult DragZoom(QPoint s, QPoint t, const std::vector<StripBox>& strips, const std::vector<Zoom>& zooms,
                    const std::vector<uint32_t>& counts, const TextMetrics& m, const DragLimits& limits)
{
    DragResult result;
    if (!IsDrag(s, t) || strips.empty())
        return result;
    for (size_t i = 0; i < strips.size() && i < zooms.size() && i < counts.size(); ++i) {
        const StripBox& b = strips[i];
        // A press up to 9 pixels left of the strip counts as its left edge, which makes the first
        // sample easier to catch.
        if (s.x() < b.left && b.left - s.x() < 10)
            s.setX(b.left);
        if (!b.Contains(s.x(), s.y()))
            continue;
        // A release outside the strip, above or below included, is moved to the right or left edge
        // according to horizontal direction alone.
        const int x = b.Contains(t.x(), t.y()) ? t.x() : (t.x() > s.x() ? b.right : b.left);
        if (x <= s.x()) {
            result.kind = DragResult::ZoomOut;
            result.strip = int(i);
            result.zoom = zooms[i];
            result.zoom.horizontal = 1.0f;
            result.zoom.first = 0;
            result.range = {1, static_cast<int32_t>(counts[0])};
            return result;
        }
        const int dy = std::abs(t.y() - s.y());
        const int dx = x - s.x();
        // The larger movement decides the axis. Vertically, the dragged height is stretched to the
        // strip's height: 52 pixels in a strip of 104 double the scale, up to maxVertical.
        if (dy > dx) {
            result.kind = DragResult::Vertical;
            result.strip = int(i);
            result.zoom = zooms[i];
            result.zoom.vertical =
                std::min(zooms[i].vertical * float(b.bottom - b.top) / float(dy), limits.maxVertical);
            return result;
        }
        if (dy < dx) {
            const float width = float(b.right - b.left);
            const float z = zooms[i].horizontal;
            const float zNew = width * z / float(dx);
            // A horizontal drag that would exceed the limit is refused with kind None, while a
            // vertical one is clamped.
            if (zNew > limits.maxHorizontal)
                return result;
            const uint32_t n = counts[i];
            Zoom out = zooms[i];
            // The press position becomes a sample offset within the current view and is added to
            // its start, so repeated drags go deeper. On a strip from 56 to 784 showing 2048
            // samples whole, dragging from 420 to 602 gives zoom 4 and first 1024.
            out.first = std::max(
                out.first + static_cast<int>(float(s.x() - m.Left()) / width / z * float(n) * limits.countShare), 0);
            out.horizontal = zNew;
            result.kind = DragResult::Horizontal;
            result.strip = int(i);
            result.zoom = out;
            result.range = ZoomRangeOf(out.first, n, out.horizontal);
            return result;
        }
    }
    return result;
}

std::optional<uint32_t> NavigateNumber(int how, uint32_t number, uint32_t lastShown, uint32_t held, uint32_t saved)
{
    // Places from the first waveform held: 1 for it, count for the newest.
    const uint32_t count = saved - held;
    const uint32_t last = lastShown - held;
    switch (how) {
    case 0:
        return held + 1;
    case 1:
        // Nothing held comes before a waveform cycled away.
        if (last > 1 && last <= count)
            return lastShown - 1;
        return std::nullopt;
    case 2:
        if (uint32_t(number - held) >= 1 && uint32_t(number - held) <= count)
            return number;
        return std::nullopt;
    case 3:
        if (last < count)
            return lastShown + 1;
        // After a waveform cycled away comes the oldest held.
        if (count > 0 && SeqBefore(lastShown - 1, held))
            return held + 1;
        return std::nullopt;
    case 4:
        return saved;
    default:
        return std::nullopt;
    }
}

int SliderPosition(uint32_t number, uint32_t held, uint32_t saved)
{
    const uint32_t count = saved - held;
    if (count == 0)
        return 0;
    // The position is taken from distances to held, so it survives the wrap: number 125 between
    // 100 and 150 gives 100.
    return static_cast<int>(double(uint32_t(number - held)) / double(count) * 200.0);
}

static uint64_t DurationNs(const WaveRecord& w)
{
    // Samples divided by kHz are milliseconds, hence the factor of a million: 2048 samples at
    // 10000 kHz last 204800 ns. Widening first keeps the product from overflowing 32 bits.
    return w.sampleRate != 0 ? uint64_t(w.sampleCount) * 1000000u / w.sampleRate : 0;
}

int WaveMatchesHitSameChannel(const WaveRecord* w, const HitRecord* h)
{
    if (w == nullptr || h == nullptr || static_cast<int64_t>(w->channel) != h->channel)
        return -2;
    // A waveform starting after the arrival belongs to the hit until endNs; one starting earlier
    // belongs if it lasts until the arrival. For an arrival at 1000000, a start at 850000 with
    // 204800 ns of samples matches, while 700000 is too early.
    if (w->timeNs > h->arrivalNs)
        return w->timeNs > h->endNs ? 1 : 0;
    return w->timeNs + DurationNs(*w) >= h->arrivalNs ? 0 : -1;
}

int WaveMatchesHit(const WaveRecord* w, const HitRecord* h)
{
    if (w == nullptr || h == nullptr)
        return -2;
    if (static_cast<int64_t>(w->channel) == h->channel)
        return WaveMatchesHitSameChannel(w, h);
    constexpr uint64_t kNear = 200000000;
    // On another channel only the order can be told, and within 200 ms not even that, so the
    // answer is -2. The margin is added on either side because subtracting it could run below zero
    // in unsigned times.
    if (w->timeNs + kNear > h->arrivalNs)
        return w->timeNs < h->arrivalNs + kNear ? -2 : 1;
    return -1;
}

void ApplyRecordDefaults(WaveRecord& w)
{
    if (w.sampleCount == 0)
        w.sampleCount = 2048;
    if (w.sampleRate == 0)
        w.sampleRate = 10000;
}

} // namespace wave
