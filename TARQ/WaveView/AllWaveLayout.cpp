/*
 * Turns times and sample values into pixels, and clicks, drags and keys back into time windows in
 * nanoseconds; nothing is kept between calls. PlanStrip takes a channel's visible records from the
 * cache, places them with XOf and YOf, and draws each from its detail record, as a short glyph or
 * from the cached values, with zero-line runs between them. LayoutScrollBar places the bar and
 * thumb that BarClickStart and ThumbStart read back. RubberBand, ArrowKey and PageKey hand back a
 * window and leave applying it to the caller.
 */
#include "WaveView/AllWaveLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "KEMCommon/SampleConversion.h"
#include "KEMCommon/SequenceNumber.h"
#include "UiKit/Res.h"

namespace allwave {

namespace {

// Far beyond any screen, and well inside an int.
constexpr double kPixelLimit = 1.0e7;

// Clamped before the cast, since converting a double outside int's range is undefined.
int ToPixel(double v) { return static_cast<int>(std::clamp(v, -kPixelLimit, kPixelLimit)); }

// Points of one wave from x0 over w pixels; the first point at or beyond R - 1 ends it.
template <typename Value>
void SpreadPoints(const StripGeometry& g, int x0, int w, uint32_t count, Value value, std::vector<QPoint>& out)
{
    for (uint32_t j = 0; j < count; ++j) {
        // 64-bit, as j * w can outgrow 32 bits. With x0 = 100, w = 10 and 4 points, x runs 100,
        // 102, 105, 107.
        const int x = x0 + static_cast<int>(int64_t(j) * w / int64_t(count));
        if (x >= g.box.right - 1)
            return;
        out.emplace_back(x, g.YOf(value(j)));
    }
}

// The few points of a wave narrower than five pixels; false when it takes the long form.
bool GlyphPoints(const StripGeometry& g, int x0, int w, int yMax, int yMin, std::vector<QPoint>& out)
{
    const int r = g.box.right;
    const int mid = g.Mid();
    // Close to the right edge all four tests fail even for a narrow wave; it then takes the long
    // form, which stops at the edge.
    if (w <= 1 && x0 + 2 < r) {
        out.insert(out.end(), {QPoint(x0, yMax), QPoint(x0, yMin)});
    } else if (w <= 2 && x0 + 2 < r) {
        out.insert(out.end(), {QPoint(x0, yMax), QPoint(x0 + 1, yMin)});
    } else if (w <= 3 && x0 + 3 < r) {
        out.insert(out.end(), {QPoint(x0, yMax), QPoint(x0 + 1, yMin), QPoint(x0 + 2, mid)});
    } else if (w <= 4 && x0 + 3 < r) {
        out.insert(out.end(), {QPoint(x0, mid), QPoint(x0 + 1, yMax), QPoint(x0 + 3, yMin), QPoint(x0 + 3, mid)});
    } else {
        return false;
    }
    return true;
}

} // namespace

int StripGeometry::XOf(int64_t time) const
{
    // windowStart lands on box.left + 1 and windowEnd on box.right - 3. The span divides, so the
    // window must have a width; PlanStrip checks HasWidth first.
    const double span = double(windowEnd - windowStart);
    return ToPixel(double(time - windowStart) * double(box.right - box.left - 4) / span + double(box.left + 1));
}

int StripGeometry::YOf(float value) const
{
    // Pixels per unit: with a height of 100 and scale 2, k is 100, so 0.25 lies 25 pixels above
    // the middle. Values beyond the box are not cut off here.
    const double k = double(box.bottom - box.top) * 0.5 * double(scale);
    return ToPixel(double(Mid()) - double(value) * k);
}

const WaveRecord* DetailWaves::Find(uint32_t sequence) const
{
    if (records.empty() || SeqBefore(sequence, records.front()->index) || SeqBefore(records.back()->index, sequence))
        return nullptr;
    // The unsigned difference holds across the wrap: from front 0xFFFFFFFE, number 1 is slot 3. In
    // a run without missing numbers that slot is the record itself.
    const size_t slot = sequence - records.front()->index;
    if (slot < records.size() && records[slot]->index == sequence)
        return records[slot];
    // A number missing from the run: look it up. The numbers may wrap within the run.
    const auto it = std::lower_bound(records.begin(), records.end(), sequence,
                                     [](const WaveRecord* r, uint32_t s) { return SeqBefore(r->index, s); });
    // lower_bound stops at the first record not before sequence, which is a later one when the
    // number is missing, hence the comparison.
    return it != records.end() && (*it)->index == sequence ? *it : nullptr;
}

void PlanStrip(const StripGeometry& g, const WaveCache& cache, int channel, const DetailWaves& detail, float ratio,
               StripPlan& out)
{
    // Cleared ahead of the early return, so a reused plan never keeps the points of an earlier
    // one.
    out.Clear();
    const WaveCacheChannel* c = cache.Channel(channel);
    int first = 0;
    int last = 0;
    if (c == nullptr || !g.HasWidth() || !cache.GetVisibleRange(c->index, first, last))
        return;
    // Only the cached values use this divisor; detail samples hand the ratio itself to
    // SampleToValue, zero included.
    const float divisor = ratio != 0.0f ? ratio : 1.0f;
    const float* stored = c->Samples();
    int previousEnd = g.box.left;
    // The zero line runs on to the right edge only after a record that was drawn.
    bool lastSkipped = false;
    for (int k = first; k <= last; ++k) {
        const WaveIndexRecord& rec = c->index[size_t(k)];
        if (rec.IsGapMarker())
            continue;
        const int x0 = g.XOf(rec.time);
        // The difference of two mapped positions, not a mapped duration, so a wave ends on the
        // very pixel where a record starting at that time begins.
        const int w = g.XOf(rec.time + rec.Duration()) - x0;
        const size_t begin = out.points.size();
        if (!detail.Empty()) {
            const WaveRecord* full = detail.Find(rec.sequence);
            if (full == nullptr) {
                // Only a last record without detail matters here: its stretch stays blank instead
                // of getting a zero line.
                lastSkipped = k == last;
                continue;
            }
            const int16_t* s = full->Samples();
            const auto format = static_cast<int16_t>(full->dataFormat);
            SpreadPoints(g, x0, w, full->sampleCount, [&](uint32_t j) { return SampleToValue(s[j], format, ratio); },
                         out.points);
        } else if (!GlyphPoints(g, x0, w, g.YOf(rec.maximum / divisor), g.YOf(rec.minimum / divisor), out.points)) {
            // The wave's own values, never past what the map holds.
            const int64_t room = WaveCacheChannel::kCapacity - int64_t(rec.firstSample);
            // A step below 1 counts as 1. With 1000 samples, step 4 and room for 100, the 250
            // stored values are cut to 100.
            const auto count = uint32_t(std::clamp<int64_t>(int64_t(rec.sampleCount) / std::max(cache.step, 1), 0, room));
            SpreadPoints(g, x0, w, count, [&](uint32_t j) { return stored[rec.firstSample + j] / divisor; },
                         out.points);
        }
        // A wave that starts at or beyond the edge adds no points and gets no start, so no
        // polyline is empty.
        if (out.points.size() == begin)
            continue;
        out.starts.push_back(int(begin));
        const int firstX = out.points[begin].x();
        // With the last wave ending at 40 and this one starting at 50, the zero line runs from 41
        // to 49; touching or overlapping waves get none.
        if (previousEnd + 1 < firstX)
            out.baselines.emplace_back(previousEnd + 1, firstX - 1);
        previousEnd = out.points.back().x();
    }
    if (!lastSkipped && previousEnd + 2 < g.box.right)
        out.baselines.emplace_back(previousEnd + 1, g.box.right - 1);
}

TimeAxis CacheTimeAxis(int64_t windowStart, int64_t windowEnd, bool compressed, const std::vector<WaveIndexRecord>& gaps)
{
    TimeAxis axis;
    const int64_t startMs = windowStart / 1000000;
    const int64_t endMs = windowEnd / 1000000;
    // The window's end picks the unit, not its width: an end at 60000 ms reads in minutes however
    // narrow the window is.
    if (endMs < 50) {
        axis.unit = QStringLiteral("ms");
        axis.factorMs = 1;
    } else if (endMs < 50000) {
        axis.unit = QStringLiteral("s");
        axis.factorMs = 1000;
    } else if (endMs < 6000000) {
        axis.unit = QStringLiteral("min");
        axis.factorMs = 60000;
    } else {
        axis.unit = QStringLiteral("h");
        axis.factorMs = 3600000;
    }
    const double factor = double(axis.factorMs);
    const double s = double(startMs) / factor;
    const double d = double(endMs - startMs) / 20.0 / factor;
    for (int i = 0; i <= 20; i += 4) {
        // The addend is just under half of the last decimal shown, so the rounding in the format
        // works almost as rounding up: 1.0001 prints as 1.001.
        double value = i * d + s + 0.0004999;
        if (compressed) {
            // Markers lie in time order; those before this label gave their time back. The
            // label's own time, to the nanosecond: one below a whole unit is after a gap too.
            const int64_t at = static_cast<int64_t>(value * factor * 1000000.0);
            for (const WaveIndexRecord& m : gaps) {
                // The label at the right edge takes in every gap. The others compare with the time
                // fixed above, not with value, which grows as gaps are added.
                if (i != 20 && m.time >= at)
                    break;
                value += double(m.RemovedLength()) / 1000000.0 / factor;
            }
        }
        axis.labels[size_t(i / 4)] = ui::fmt("%.3lf", value);
    }
    return axis;
}

QString CacheAmplitudeCaption(const QString& unitWord, float scale)
{
    const QByteArray unit = unitWord.toUtf8();
    // Truncated to whole decades: a scale of 2000 gives 3. The scale has to be positive for the
    // logarithm.
    const int e = static_cast<int>(std::log10(scale));
    if (e != 0)
        return ui::fmt("%s: ( x10e-%d ) V", unit.constData(), e);
    return ui::fmt("%s:V", unit.constData());
}

ScrollBar LayoutScrollBar(const wave::StripBox& lastStrip, const wave::TextMetrics& m, int charWidth,
                          int64_t windowStart, int64_t windowEnd, int64_t extent)
{
    ScrollBar b;
    if ((windowStart <= 0 && windowEnd >= extent) || extent <= 0)
        return b;
    // With right 800, bottom 600 and charWidth 8, the bar spans 512 to 792 across and 584 to 592
    // down.
    b.bar.right = lastStrip.right - charWidth;
    b.bar.bottom = lastStrip.bottom - charWidth;
    b.bar.top = b.bar.bottom - charWidth;
    b.bar.left = b.bar.right - 35 * charWidth;
    // The bar is already filled in when it does not fit, so callers must go by shown.
    if (b.bar.left <= m.Left() || b.bar.top <= m.Top())
        return b;
    b.thumb = b.bar;
    b.thumb.bottom -= 3;
    const double width = double(b.bar.right - b.bar.left);
    // On a bar from 512 to 792, a window of 250 to 500 in an extent of 1000 gives a thumb from 582
    // to 652, and at least one pixel in a long recording.
    b.thumb.left = static_cast<int>(width * double(windowStart) / double(extent) + b.bar.left);
    b.thumb.right = std::max(static_cast<int>(width * double(windowEnd) / double(extent) + b.bar.left),
                             b.thumb.left + 1);
    b.shown = true;
    return b;
}

int64_t BarClickStart(const ScrollBar& b, int x, int64_t windowWidth, int64_t extent)
{
    // On that bar, x = 582 with a window width of 100 gives 250 - 50 = 200. Near the left end the
    // result is negative. The bar's width divides, so b must be a shown bar.
    return static_cast<int64_t>(double(extent) * double(x - b.bar.left) / double(b.bar.right - b.bar.left)) -
           windowWidth / 2;
}

int64_t ThumbStart(const ScrollBar& b, int thumbLeft, int64_t extent)
{
    // Reverses how LayoutScrollBar places thumb.left: 582 gives 250 again, without centring.
    return static_cast<int64_t>(double(extent) * double(thumbLeft - b.bar.left) / double(b.bar.right - b.bar.left));
}

BandResult RubberBand(QPoint start, QPoint corner, const std::vector<wave::StripBox>& strips, int charWidth,
                      int64_t windowStart, int64_t windowEnd, int64_t duration, int64_t extent)
{
    BandResult r;
    // Up to 10 pixels both ways counts as a click, not a band.
    if (std::abs(corner.x() - start.x()) <= 10 && std::abs(corner.y() - start.y()) <= 10)
        return r;
    for (const wave::StripBox& s : strips) {
        if (!s.Contains(start.x(), start.y()) || !s.Contains(corner.x(), corner.y()))
            continue;
        const int x1 = start.x();
        const int x2 = corner.x();
        // Rightwards the band must be wider than three characters. In a strip from 100 to 600
        // showing 0 to 1000, 200 to 350 asks for 200 to 500.
        if (x1 < x2 - 3 * charWidth) {
            const double span = double(windowEnd - windowStart);
            auto timeOf = [&](int x) {
                return static_cast<int64_t>(double(x - s.left) / double(s.right - s.left) * span + double(windowStart));
            };
            const int64_t t1 = timeOf(x1);
            const int64_t t2 = timeOf(x2);
            // A zoom to duration or less is refused and leaves the window unchanged.
            if (t2 - t1 > duration) {
                r.changed = true;
                r.start = t1;
                r.end = t2;
            }
        } else if (x1 > x2) {
            // Leftwards no minimum width applies beyond the click test.
            r.changed = true;
            r.start = 0;
            r.end = extent;
        }
        return r;
    }
    return r;
}

Window ArrowKey(bool right, bool ctrl, Window w, int64_t duration, int64_t extent)
{
    const int64_t width = w.end - w.start;
    if (!right && ctrl) {
        // Widening moves the end until it reaches extent, and only then the start: 900 to 1900
        // grows to 1950, or to 1920 if that is the extent.
        const auto grown = static_cast<int64_t>(1.05 * double(width));
        if (w.end < extent)
            w.end = std::min(w.start + grown, extent);
        else if (w.start > 0)
            w.start = std::max<int64_t>(w.end - grown, 0);
    } else if (!right) {
        // Limited by start so the window stops at 0 with its width kept; a width below 100 gives
        // no step.
        const int64_t step = std::min(static_cast<int64_t>(0.01 * double(width)), w.start);
        w.start -= step;
        w.end -= step;
    } else if (ctrl) {
        // Narrowing keeps the start and stops before the width falls below duration.
        const auto shrunk = static_cast<int64_t>(0.95 * double(width));
        if (shrunk >= duration)
            w.end = w.start + shrunk;
    } else {
        // The lower bound of 0 keeps a window that already ends past extent from moving back.
        const int64_t step = std::max<int64_t>(std::min(static_cast<int64_t>(0.01 * double(width)), extent - w.end), 0);
        w.start += step;
        w.end += step;
    }
    return w;
}

Window PageKey(bool down, Window w, int64_t extent)
{
    const int64_t width = w.end - w.start;
    int64_t step = 0;
    // The step is cut, not the window: from start 300 with width 1000 it moves back 300 and keeps
    // its width.
    if (!down && w.start > 0)
        step = -std::min(width, w.start);
    else if (down && w.end < extent)
        step = std::min(width, extent - w.end);
    w.start += step;
    w.end += step;
    return w;
}

} // namespace allwave
