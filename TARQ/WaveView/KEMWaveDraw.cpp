/*
 * Draws waveform strips and holds the helpers for their captions, grid, axes and saved settings. A
 * strip keeps its own copy of the last drawable record, so DrawWave can repaint without a new one;
 * DrawCurve turns that copy into at most two points per pixel column through ColumnPolyline and
 * paints them clipped to the strip. The free functions work from a strip box and a character cell,
 * and several of them draw with whatever pen and font the painter already has, so callers set
 * those first.
 */
#include "WaveView/KEMWaveDraw.h"

#include <QFontMetrics>
#include <QPainter>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "KEMCommon/SampleConversion.h"
#include "UiKit/Res.h"

// Samples must arrive with the same column in a row, since a new x closes the previous column.
// Screen y grows downwards, so m_lo, the lowest place on screen, is the largest y and m_hi the
// smallest.
void ColumnPolyline::Add(int x, float y)
{
    if (x != m_column) {
        Finish();
        m_column = x;
        m_lo = m_hi = y;
    } else {
        m_lo = std::max(m_lo, y);
        m_hi = std::min(m_hi, y);
    }
}

// Writes the open column as its top point and, if different, its bottom point: y values 50, 40 and
// 70 at x = 10 become (10, 40) and (10, 70). It must also be called after the last Add, or the
// last column is lost. INT32_MIN marks that no column is open.
void ColumnPolyline::Finish()
{
    if (m_column == INT32_MIN)
        return;
    m_points.emplace_back(m_column, m_hi);
    if (m_lo != m_hi)
        m_points.emplace_back(m_column, m_lo);
    m_column = INT32_MIN;
}

// The shared colours are read from strip 0, which must exist whatever the count is.
int SaveStripSettings(TiXmlElement* element, int count, const std::function<const CKEMWaveDraw&(int)>& strip)
{
    if (element == nullptr)
        return 0;
    TiXmlElement param("Param");
    param.SetAttribute("BGColor", int(strip(0).BackColor()));
    param.SetAttribute("WaveCount", count);
    param.SetAttribute("GDColor", int(strip(0).axisColor));
    param.SetAttribute("CNColor", int(strip(0).captionColor));
    WriteWaveElements(param, count, [&](int i) { return WaveEntry{strip(i).channel, strip(i).WaveColor()}; });
    // TinyXML inserts a copy, so the element has to be complete by now and may live on the stack.
    element->InsertEndChild(param);
    return 1;
}

void WriteWaveElements(TiXmlElement& param, int count, const std::function<WaveEntry(int)>& entry)
{
    for (int i = 0; i < count; ++i) {
        const WaveEntry e = entry(i);
        TiXmlElement w("Wave");
        w.SetAttribute("Index", i);
        w.SetAttribute("ChannelId", e.channel);
        if (e.color)
            w.SetAttribute("WaveColor", int(*e.color));
        param.InsertEndChild(w);
    }
}

// An entry without a usable Index, or with one outside 0 .. limit - 1, is passed over. The channel
// is kept across the loop: an entry without ChannelId gets the one read last, or 1 if there was
// none.
void ReadWaveElements(TiXmlElement& param, int limit, const std::function<void(int, int, TiXmlElement&)>& take)
{
    int channel = 1;
    for (TiXmlElement* w = param.FirstChildElement("Wave"); w != nullptr; w = w->NextSiblingElement("Wave")) {
        int index = -1;
        w->QueryIntAttribute("ChannelId", &channel);
        if (w->QueryIntAttribute("Index", &index) == TIXML_SUCCESS && index >= 0 && index < limit)
            take(index, channel, *w);
    }
}

// size is the room on entry and the number of values written on return. When the call is refused
// with 0, both size and the values stay as they were.
int GetStripOptions(const CKEMWaveDraw& first, int count, int32_t* values, int& size)
{
    if (values == nullptr || size < 2)
        return 0;
    values[0] = int32_t(first.BackColor());
    values[1] = count;
    size = 2;
    return 1;
}

// The size is in tenths of a point, so 90 gives 9 points. Values under 10 are raised to 1 point,
// because Qt accepts only sizes above zero.
QFont StripFont(int tenths)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(std::max(tenths, 10) / 10.0);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Both sides are at least 1, so layout worked out from the cell never gets a zero width or height.
wave::TextMetrics CellOf(const QFont& font)
{
    const QFontMetrics fm(font);
    wave::TextMetrics m;
    m.cx = std::max(fm.horizontalAdvance(QLatin1Char('a')), 1);
    m.cy = std::max(fm.height(), 1);
    return m;
}

// Multiplying before dividing keeps rounding errors from adding up: with a height of 100 the third
// line lies at 37, not at 3 * 12 = 36. The painter is left with the grid pen, so callers choose
// their own again afterwards.
void DrawGridLines(QPainter& p, const wave::StripBox& rect)
{
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    p.setPen(QPen(QColor(40, 70, 30), 1));
    for (int i = 1; i <= 7; ++i)
        p.drawLine(rect.left + 3, rect.top + i * h / 8, rect.right - 3, rect.top + i * h / 8);
    for (int i = 1; i <= 19; ++i)
        p.drawLine(rect.left + i * w / 20, rect.top + 3, rect.left + i * w / 20, rect.bottom - 3);
}

void DrawAmplitudeLabels(QPainter& p, const wave::StripBox& rect, const std::vector<QString>& labels,
                         const wave::TextMetrics& m)
{
    const int h = rect.bottom - rect.top;
    // Up to four labels go to every second grid line: a strip with top 20 and height 400 has them
    // at 20, 120, 220 and 320. The first box starts at its line so as not to rise above the strip;
    // the others are centred on theirs.
    for (size_t k = 0; k < labels.size() && k < 4; ++k) {
        const int line = rect.top + int(2 * k) * h / 8;
        const int top = k == 0 ? line : line - m.cy;
        p.drawText(QRect(QPoint(1, top), QPoint(rect.left - m.cx / 2 - 1, line + m.cy - 1)),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, labels[k]);
    }
}

void DrawStripCaption(QPainter& p, const wave::StripBox& rect, int y, const wave::TextMetrics& m,
                      const QString& first, uint32_t firstColor, const QString& second, uint32_t secondColor)
{
    p.setPen(ui::fromColorRef(firstColor));
    p.drawText(QRect(rect.left + m.cx, y, 40 * m.cx, m.cy), Qt::AlignLeft | Qt::AlignTop, first);
    if (second.isEmpty())
        return;
    p.setPen(ui::fromColorRef(secondColor));
    // The second text is placed by the number of characters in the first, not by its measured
    // width: 10 characters in cells of 8 pixels put it 80 pixels from the left edge.
    p.drawText(QRect(rect.left + m.cx * int(first.size()), y, 60 * m.cx, m.cy), Qt::AlignLeft | Qt::AlignTop,
               second);
}

void DrawRecordCaption(QPainter& p, const wave::StripBox& rect, int top, uint32_t number, const wave::TextMetrics& m)
{
    p.drawText(QRect(QPoint(rect.right - 30 * m.cx, top), QPoint(rect.right - 1, top + m.cy - 1)),
               Qt::AlignRight | Qt::AlignBottom, ui::fmtRes(119, number));
}

void DrawStripAxis(QPainter& p, const wave::StripBox& rect, int clientBottom, const QString& unitCaption,
                   const QString& axisUnit, const std::vector<QString>& labels, int half, const wave::TextMetrics& m)
{
    p.drawText(QRect(m.Left(), m.Top() - int(1.2 * m.cy), 60 * m.cx, m.cy), Qt::AlignLeft | Qt::AlignTop, unitCaption);
    // The unit goes under the row of labels, which is one cell high: with a client bottom of 600,
    // a bottom margin of 50 and a cell height of 20, the labels start at 550 and the unit at 572.
    const int unitTop = clientBottom - m.Bottom() + int(1.1 * m.cy);
    p.drawText(QRect(QPoint(rect.right - 10 * m.cx, unitTop), QPoint(rect.right - 1, unitTop + m.cy - 1)),
               Qt::AlignRight | Qt::AlignTop, axisUnit);
    DrawAxisLabels(p, rect, clientBottom - m.Bottom(), labels, half, m);
}

// Needs one list of labels for each box, or nothing is drawn. Strips that agree share the axis at
// the bottom; if they differ, that axis shows the last strip's labels and the others get theirs
// directly below their own box.
void DrawStripAxes(QPainter& p, const std::vector<wave::StripBox>& rects,
                   const std::vector<std::vector<QString>>& labels, int clientBottom, const QString& unitCaption,
                   const QString& axisUnit, int half, const wave::TextMetrics& m)
{
    if (rects.empty() || labels.size() < rects.size())
        return;
    const bool own = wave::AxesDiffer(labels);
    DrawStripAxis(p, rects.front(), clientBottom, unitCaption, axisUnit, own ? labels[rects.size() - 1] : labels.front(),
                  half, m);
    if (own)
        for (size_t i = 0; i + 1 < rects.size(); ++i)
            DrawAxisLabels(p, rects[i], rects[i].bottom, labels[i], half, m);
}

void DrawAxisLabels(QPainter& p, const wave::StripBox& rect, int top, const std::vector<QString>& labels, int half,
                    const wave::TextMetrics& m)
{
    const std::vector<bool> shown = FittingAxisLabels(p, rect, labels, m);
    for (size_t k = 0; k < labels.size(); ++k) {
        if (!shown[k])
            continue;
        // Labels stand a tenth of the width apart: with left 60 and width 1000, label 3 is at 360.
        // The last one ends at its place instead of being centred there, so it does not run past
        // the strip.
        const int x = rect.left + (rect.right - rect.left) * int(2 * k) / 20;
        if (k + 1 == labels.size())
            p.drawText(QRect(x - 2 * half, top, 2 * half, m.cy), Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine,
                       labels[k]);
        else
            p.drawText(QRect(x - half, top, 2 * half, m.cy), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                       labels[k]);
    }
}

// Widths are measured with the painter's current font, so it must be the one the labels are then
// drawn with.
std::vector<bool> FittingAxisLabels(const QPainter& p, const wave::StripBox& rect, std::span<const QString> labels,
                                    const wave::TextMetrics& m)
{
    std::vector<int> widths;
    for (const QString& label : labels)
        widths.push_back(p.fontMetrics().horizontalAdvance(label));
    return wave::ShownAxisLabels(wave::AxisLabelPlaces(rect.left, rect.right, int(labels.size())), widths, m.cx / 2);
}

// The index is not checked here; the caller keeps it below the number of samples held.
float StoredValue(const WaveRecord& w, uint32_t i, double ratio)
{
    return SampleToValue(w.Samples()[i], static_cast<int16_t>(w.dataFormat), ratio);
}

CKEMWaveDraw::CKEMWaveDraw() : m_stored(kRecordBuffer, 0)
{
    zoom.vertical = 2048.0f;
    m_points.reserve(8192);
}

// Only the bytes are zeroed. The buffer keeps its size, so Stored() can still be read, and the
// strip's sample count and rate stay, so the axis survives and the curve becomes a flat line.
void CKEMWaveDraw::ClearStored() { std::fill(m_stored.begin(), m_stored.end(), 0); }

void CKEMWaveDraw::TakeWave(const WaveRecord* w)
{
    // Stored() itself may be passed in for a repaint, and memcpy must not be given overlapping
    // memory.
    if (!Drawable(w) || w == &Stored())
        return;
    std::memcpy(m_stored.data(), w, WaveRecordSize(w->sampleCount));
    sampleCount = w->sampleCount;
    sampleRate = w->sampleRate;
}

const std::vector<QString>& CKEMWaveDraw::UpdateTimeLabels()
{
    m_axisLabels = wave::ZoomTimeLabels(zoom, sampleCount, sampleRate);
    return m_axisLabels;
}

void CKEMWaveDraw::DrawWave(QPainter& p, const WaveRecord* w, const wave::TextMetrics& m,
                            const std::function<double(uint32_t)>& ratioOf)
{
    TakeWave(w);
    const WaveRecord& s = Stored();
    // The captions first: the waveform is drawn over them.
    DrawStripCaption(p, rect, static_cast<int>(rect.top + 0.3 * m.cx), m, wave::ChannelCaption(channel), captionColor,
                     wave::TimeCaption(s), captionColor);
    DrawCurve(p, ratioOf);
}

void CKEMWaveDraw::DrawCurve(QPainter& p, const std::function<double(uint32_t)>& ratioOf)
{
    const WaveRecord& s = Stored();
    // The stored copy may hold fewer samples than the strip's count after a reset.
    const uint32_t held = s.sync == kWaveSync ? std::min(s.sampleCount, kMaxSamples) : 0;
    // The zoom's time span in this waveform's samples: it shows what it holds of it.
    const wave::StripSpan shown = wave::SpanOf(zoom, sampleCount, sampleRate);
    // With 2000 samples, a first sample of 500 and a horizontal factor of 2, samples 500 to 1499
    // are drawn; on a usable width of 1000 pixels that is one pixel per sample.
    const int from = std::max(int(std::ceil(shown.first)), 0);
    const int end = int(std::min(float(sampleCount) / shown.horizontal + shown.first, float(sampleCount)));
    if (end <= from || sampleCount == 0)
        return;
    const float width = float(rect.right - rect.left - 2);
    const float step = width / float(sampleCount) * shown.horizontal;
    const float half = float(rect.bottom - rect.top) * 0.5f;
    const double ratio = ratioOf(s.channel);
    // Zero lies at mid-height and a scaled value of 1 at the top: with top 100, height 200, value
    // 0.25 and zoom 2 the result is 150. Samples beyond those held count as zero and are not read.
    // Whole pixels let equal values in a column merge into one point.
    auto yOf = [&](uint32_t i) {
        const float v = i < held ? StoredValue(s, i, ratio) : 0.0f;
        return float(int(float(rect.top) + half - v * half * zoom.vertical));
    };
    ColumnPolyline line(m_points);
    for (int i = from; i < end; ++i) {
        int x = static_cast<int>((float(i) - shown.first) * step + float(rect.left));
        if (x <= rect.left + 2)
            x = rect.left + 2;
        line.Add(x, yOf(uint32_t(i)));
    }
    line.Finish();
    p.save();
    // A large vertical zoom takes points far outside the strip, so they are clipped; restore()
    // then lifts the clip for whatever is drawn next.
    p.setClipRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    p.setPen(QPen(ui::fromColorRef(m_waveColor), 1));
    p.drawPolyline(m_points.data(), int(m_points.size()));
    p.restore();
}

// Unframed, the box is filled with the background colour and would cover a curve drawn earlier;
// framed, only the outline and grid are added over what is there.
void CKEMWaveDraw::DrawStripGrid(QPainter& p, bool framed, const wave::TextMetrics& m)
{
    const QRect box(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    if (framed) {
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(QPen(QColor(192, 192, 192), 2));
        p.setBrush(ui::fromColorRef(m_backColor));
    }
    p.drawRect(box);
    p.setBrush(Qt::NoBrush);
    DrawGridLines(p, rect);
    p.setPen(ui::fromColorRef(axisColor));
    DrawAmplitudeLabels(p, rect, wave::AmplitudeLabels(zoom.vertical, dB), m);
}

// The height comes from area and the right edge from this strip's own box, so the two may differ.
void CKEMWaveDraw::DrawRecordNumber(QPainter& p, uint32_t number, const wave::StripBox& area, const wave::TextMetrics& m)
{
    p.setPen(ui::fromColorRef(axisColor));
    DrawRecordCaption(p, rect, area.top - static_cast<int>(1.2 * m.cy) + m.Top(), number, m);
}
