/*
 * Turns spectrum values and a zoom state into labels, curve points, read-outs and CSV lines,
 * without painting anything. No state is kept here: the views come in as arguments, and Drag and
 * Key change them in place. A view's X start counts steps of one particular plot, so ViewOn has to
 * convert it before it is used with another plot's sample count and rate. The labels, the curve
 * and the read-out then work from the same start and zoom, which keeps them aligned.
 */
#include "WaveView/SpectrumLayout.h"

#include <Qt>

#include <algorithm>
#include <climits>
#include <cmath>

#include "UiKit/Res.h"

namespace spectrum {

uint32_t TransformLength(uint32_t n)
{
    uint32_t length = 2;
    // 1000 gives 1024, 1024 stays 1024, and 0 or 1 gives 2. The cap at 2^30 stops the shift from
    // overflowing to 0, which would loop forever for a huge n.
    while (length < n && length < (1u << 30))
        length <<= 1;
    return length;
}

static int Decade(float scale) { return static_cast<int>(std::log10(scale)); }

std::vector<QString> AmplitudeLabels(float yScale, double rowStep)
{
    const int e = Decade(yScale);
    const double p = std::pow(10.0, e);
    // The top is the value that reaches the box's upper edge in CurvePoints, 10 / yScale, written
    // in units of 10^-e. For scale 40, e is 1 and the top is 2.5, meaning 0.25.
    const double top = p * 10.0 / yScale;
    std::vector<QString> labels;
    for (int i = 0; i <= 6; i += 2)
        labels.push_back(ui::fmt("%.2f", top - top * rowStep * i));
    return labels;
}

QString UnitCaption(const QString& unitWord, float yScale)
{
    const QByteArray unit = unitWord.toUtf8();
    const int e = Decade(yScale);
    return e != 0 ? ui::fmt("%s: ( x10e-%d ) V", unit.constData(), e) : ui::fmt("%s:V", unit.constData());
}

View ViewOn(const View& v, uint32_t count, uint32_t rate)
{
    View out = v;
    out.count = count;
    out.rate = rate;
    // These views need no conversion: one without a reference plot, one showing the whole band, or
    // one already in this plot's steps.
    const bool own = v.count == 0 || (v.xZoom == 1.0f && v.xStart == 0) || (v.count == count && v.rate == rate);
    if (own || v.rate == 0 || rate == 0 || count == 0)
        return out;
    // The band's start and width in kHz are kept: start x rate / count, and rate / 2 / zoom.
    const double startKHz = double(v.xStart) * double(v.rate) / double(v.count);
    out.xStart = int(std::lround(startKHz * double(count) / double(rate)));
    // Start 100 and zoom 4 on 1000 samples at 1000 kHz become start 400 and zoom 2 on 2000 samples
    // at 500 kHz: both begin at 100 kHz and span 125 kHz.
    out.xZoom = float(double(v.xZoom) * double(rate) / double(v.rate));
    return out;
}

int FrequencyOffset(uint32_t rateKHz, uint32_t sampleCount, int xStart)
{
    if (sampleCount == 0)
        return 0;
    // Widened to 64 bits before multiplying, since start times rate can exceed 32 bits; the result
    // is cut to whole kHz.
    return static_cast<int>(int64_t(xStart) * int64_t(rateKHz) / int64_t(sampleCount));
}

std::vector<QString> FrequencyLabels(uint32_t rateKHz, uint32_t sampleCount, const View& v)
{
    const double zoom = v.xZoom > 0.0f ? v.xZoom : 1.0f;
    // One twentieth of the visible band, which is half the rate divided by the zoom: 25 kHz at
    // 1000 kHz and zoom 1, so the labels run from 0 to 500.
    const double step = double(rateKHz) * 0.05 * 0.5 / zoom;
    const int offset = FrequencyOffset(rateKHz, sampleCount, v.xStart);
    std::vector<QString> labels;
    for (int i = 0; i <= 20; i += 2)
        labels.push_back(ui::fmt("%.f", i * step + offset + 0.0005));
    return labels;
}

QString TimeCaption(const WaveRecord& w) { return wave::TimeCaption(w, 1); }

int FontHeight(int clientWidth, int clientHeight) { return std::min(clientHeight / 12, clientWidth / 20) + 50; }

std::vector<QPoint> CurvePoints(const wave::StripBox& box, const double* values, int count, uint32_t sampleCount,
                                const View& v)
{
    std::vector<QPoint> points;
    if (values == nullptr || count < 1 || sampleCount == 0 || v.xZoom <= 0.0f)
        return points;
    // The count bins span half the rate while xStart steps through the full rate, hence the factor
    // 2. Start 100 of 1000 samples with 512 bins gives bin 102, and zoom 4 then ends before bin
    // 230.
    const int s = static_cast<int>(double(v.xStart) * 2.0 / double(sampleCount) * double(count));
    const int e = static_cast<int>(float(count) / v.xZoom + float(s));
    const double step = double(box.right - box.left - 2) / double(count) * double(v.xZoom);
    const double height = double(box.bottom - box.top);
    // Thousands of bins fall on one pixel column when the view is not zoomed: each column
    // keeps its extremes, which draws the same curve.
    int column = INT_MIN;
    int first = 0;
    int last = 0;
    int lo = 0;
    int hi = 0;
    // Emits a column as first, highest, lowest, last, leaving out repeats, so the line enters and
    // leaves the column at its true values. Y grows downwards, so hi holds the smallest y.
    auto flush = [&] {
        if (column == INT_MIN)
            return;
        points.emplace_back(column, first);
        if (hi != first && hi != last)
            points.emplace_back(column, hi);
        if (lo != first && lo != last && lo != hi)
            points.emplace_back(column, lo);
        if (last != first)
            points.emplace_back(column, last);
    };
    for (int k = std::max(s, 0); k < e && k < count; ++k) {
        int x = static_cast<int>(box.left + double(k - s) * step);
        if (x <= box.left + 2)
            x = box.left + 2;
        const double yd = double(box.bottom) - height * values[k] * 0.1 * double(v.yScale);
        // Bounded before the cast because a double outside the int range has no defined
        // conversion.
        const int y = static_cast<int>(std::clamp(yd, -1.0e6, 1.0e6));
        if (x != column) {
            flush();
            column = x;
            first = last = lo = hi = y;
        } else {
            last = y;
            lo = std::max(lo, y);
            hi = std::min(hi, y);
        }
    }
    // The loop flushes a column only when the next one begins, so the last is still pending here.
    flush();
    return points;
}

QString Readout(int x, const wave::StripBox& box, uint32_t rateKHz, uint32_t sampleCount, const View& v)
{
    const double width = double(std::max(box.right - box.left, 1));
    const double zoom = v.xZoom > 0.0f ? v.xZoom : 1.0f;
    const double f = double(x - box.left) / width * (double(rateKHz) * 0.5 / zoom) +
                     FrequencyOffset(rateKHz, sampleCount, v.xStart);
    return ui::fmt("%.2lf kHz", f);
}

bool Drag(QPoint s, QPoint t, const std::vector<wave::StripBox>& plots, std::vector<View>& views,
          const std::vector<uint32_t>& counts, const wave::TextMetrics& m)
{
    std::vector<wave::Zoom> zooms;
    for (const View& v : views)
        zooms.push_back(wave::Zoom{v.yScale, v.xZoom, v.xStart});
    const wave::DragResult r = wave::DragZoom(s, t, plots, zooms, counts, m, wave::DragLimits{kMaxScale, 0.5f});
    const std::vector<View> before = views;
    for (View& v : views) {
        if (r.kind == wave::DragResult::ZoomOut) {
            v.xZoom = 1.0f;
            v.xStart = 0;
        } else if (r.kind == wave::DragResult::Vertical) {
            v.yScale = r.zoom.vertical;
        } else if (r.kind == wave::DragResult::Horizontal) {
            // Every plot takes the count and rate of the plot dragged on along with its start,
            // because that start is meaningful only in that plot's steps.
            v = View{r.zoom.horizontal, r.zoom.first, r.zoom.vertical, before[size_t(r.strip)].count,
                     before[size_t(r.strip)].rate};
        }
    }
    // Count and rate are left out of the comparison, as a new reference plot alone does not count
    // as a change.
    for (size_t i = 0; i < views.size(); ++i)
        if (views[i].xZoom != before[i].xZoom || views[i].xStart != before[i].xStart ||
            views[i].yScale != before[i].yScale)
            return true;
    return false;
}

bool Key(int key, View& v)
{
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        v.yScale = wave::ScaleWithin(v.yScale, key == Qt::Key_Up ? 2.0f : 0.5f, kMinScale, kMaxScale);
        return true;
    case Qt::Key_R:
        // Count and rate fall back to 0 too, so the view is tied to no plot.
        v = View{1.0f, 0, 1.0f};
        return true;
    default:
        return false;
    }
}

int WheelChannel(int channel, int delta)
{
    return delta > 100 ? std::min(channel + 1, kMaxChannel) : std::max(channel - 1, 1);
}

std::vector<QString> CsvLines(const double* values, int count, uint32_t rateKHz, uint32_t transformLength)
{
    std::vector<QString> lines{QStringLiteral("kHz, Value\r\n")};
    if (values == nullptr || transformLength == 0)
        return lines;
    // Bin j lies at j x rate / transformLength: at 1000 kHz and length 1024, bin 1 is written as
    // 0.98.
    for (int j = 0; j < count; ++j)
        lines.push_back(ui::fmt("%.2lf, %.8lf\r\n", double(j) * double(rateKHz) / double(transformLength), values[j]));
    return lines;
}

} // namespace spectrum
