#include "WaveView/KEMWaveDraw.h"

#include <QPainter>

#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "KEMCommon/SampleConversion.h"
#include "UiKit/Res.h"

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

void ColumnPolyline::Finish()
{
    if (m_column == INT32_MIN)
        return;
    m_points.emplace_back(m_column, m_hi);
    if (m_lo != m_hi)
        m_points.emplace_back(m_column, m_lo);
    m_column = INT32_MIN;
}

int SaveStripSettings(TiXmlElement* element, int count, const std::function<const CKEMWaveDraw&(int)>& strip)
{
    if (element == nullptr)
        return 0;
    TiXmlElement param("Param");
    param.SetAttribute("BGColor", int(strip(0).BackColor()));
    param.SetAttribute("WaveCount", count);
    param.SetAttribute("GDColor", int(strip(0).axisColor));
    param.SetAttribute("CNColor", int(strip(0).captionColor));
    for (int i = 0; i < count; ++i) {
        TiXmlElement w("Wave");
        w.SetAttribute("Index", i);
        w.SetAttribute("ChannelId", strip(i).channel);
        w.SetAttribute("WaveColor", int(strip(i).WaveColor()));
        param.InsertEndChild(w);
    }
    element->InsertEndChild(param);
    return 1;
}

int GetStripOptions(const CKEMWaveDraw& first, int count, int32_t* values, int& size)
{
    if (values == nullptr || size < 2)
        return 0;
    values[0] = int32_t(first.BackColor());
    values[1] = count;
    size = 2;
    return 1;
}

QFont StripFont(int tenths)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(std::max(tenths, 10) / 10.0);
    font.setWeight(QFont::DemiBold);
    return font;
}

float StoredValue(const WaveRecord& w, uint32_t i, double ratio)
{
    return SampleToValue(w.Samples()[i], static_cast<int16_t>(w.dataFormat), ratio);
}

CKEMWaveDraw::CKEMWaveDraw() : m_stored(kRecordBuffer, 0)
{
    zoom.vertical = 2048.0f;
    m_points.reserve(8192);
}

void CKEMWaveDraw::ClearStored() { std::fill(m_stored.begin(), m_stored.end(), 0); }

void CKEMWaveDraw::DrawWave(QPainter& p, const WaveRecord* w, const wave::TextMetrics& m,
                            const std::function<double(uint32_t)>& ratioOf)
{
    if (w != nullptr && w->sampleCount != 0 && w->sampleCount <= kMaxSamples) {
        std::memcpy(m_stored.data(), w, WaveRecordSize(w->sampleCount));
        sampleCount = w->sampleCount;
        sampleRate = w->sampleRate;
    }
    const WaveRecord& s = Stored();
    p.setPen(ui::fromColorRef(captionColor));
    const QString first = wave::ChannelCaption(channel);
    const int y = static_cast<int>(rect.top + 0.3 * m.cx);
    p.drawText(QRect(rect.left + m.cx, y, 40 * m.cx, m.cy), Qt::AlignLeft | Qt::AlignTop, first);
    p.drawText(QRect(rect.left + m.cx * int(first.size()), y, 60 * m.cx, m.cy), Qt::AlignLeft | Qt::AlignTop,
               wave::TimeCaption(s));

    // The stored copy may hold fewer samples than the strip's count after a reset.
    const uint32_t held = s.sync == kWaveSync ? std::min(s.sampleCount, kMaxSamples) : 0;
    const wave::Span span = wave::VisibleSpan(zoom.first, sampleCount, zoom.horizontal);
    if (span.end <= span.first || sampleCount == 0)
        return;
    const float width = float(rect.right - rect.left - 2);
    const float step = width / float(sampleCount) * zoom.horizontal;
    const float half = float(rect.bottom - rect.top) * 0.5f;
    const double ratio = ratioOf(s.channel);
    auto yOf = [&](uint32_t i) {
        const float v = i < held ? StoredValue(s, i, ratio) : 0.0f;
        return float(int(float(rect.top) + half - v * half * zoom.vertical));
    };
    ColumnPolyline line(m_points);
    for (int i = span.first; i < span.end; ++i) {
        int x = static_cast<int>(float(i - span.first) * step + float(rect.left));
        if (x <= rect.left + 2)
            x = rect.left + 2;
        line.Add(x, yOf(uint32_t(i)));
    }
    line.Finish();
    p.save();
    p.setClipRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    p.setPen(QPen(ui::fromColorRef(m_waveColor), 1));
    p.drawPolyline(m_points.data(), int(m_points.size()));
    p.restore();
}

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
    const QPen grid(QColor(40, 70, 30), 1);
    const int height = rect.bottom - rect.top;
    const std::vector<QString> labels = wave::AmplitudeLabels(zoom.vertical, dB);
    for (int k = 1; k <= 7; ++k) {
        const int y = static_cast<int>(rect.top + k * height * 0.125);
        p.setPen(grid);
        p.drawLine(rect.left + 3, y, rect.right - 3, y);
    }
    p.setPen(ui::fromColorRef(axisColor));
    for (int k = 0; k <= 6; k += 2) {
        const int line = static_cast<int>(rect.top + k * height * 0.125);
        const int top = k == 0 ? line : line - m.cy;
        p.drawText(QRect(QPoint(1, top), QPoint(rect.left - m.cx / 2 - 1, line + m.cy - 1)),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, labels[size_t(k / 2)]);
    }
    p.setPen(grid);
    for (int k = 1; k <= 19; ++k) {
        const int x = rect.left + (rect.right - rect.left) * k / 20;
        p.drawLine(x, rect.top + 3, x, rect.bottom - 3);
    }
}

void CKEMWaveDraw::DrawTimeAxis(QPainter& p, const wave::StripBox& area, const wave::TextMetrics& m)
{
    p.setPen(ui::fromColorRef(axisColor));
    p.drawText(QRect(m.Left(), m.Top() - static_cast<int>(1.2 * m.cy), 60 * m.cx, m.cy),
               Qt::AlignLeft | Qt::AlignTop, wave::UnitCaption(ui::str(121), zoom.vertical, dB));
    const int msTop = area.bottom - m.Bottom() + static_cast<int>(1.1 * m.cy);
    p.drawText(QRect(QPoint(rect.right - 10 * m.cx, msTop), QPoint(rect.right, msTop + m.cy - 1)),
               Qt::AlignRight | Qt::AlignTop, QStringLiteral("ms"));
    const std::vector<QString> labels = wave::TimeLabels(zoom.first, sampleCount, sampleRate, zoom.horizontal);
    const int top = area.bottom - m.Bottom();
    for (int k = 0; k <= 20; k += 2) {
        const int x = rect.left + (rect.right - rect.left) * k / 20;
        if (k == 20)
            p.drawText(QRect(x - 400, top, 400, m.cy), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                       labels[size_t(k / 2)]);
        else
            p.drawText(QRect(x - 200, top, 400, m.cy), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                       labels[size_t(k / 2)]);
    }
}

void CKEMWaveDraw::DrawRecordNumber(QPainter& p, int number, const wave::StripBox& area, const wave::TextMetrics& m)
{
    p.setPen(ui::fromColorRef(axisColor));
    const int top = area.top - static_cast<int>(1.2 * m.cy) + m.Top();
    p.drawText(QRect(QPoint(rect.right - 30 * m.cx, top), QPoint(rect.right, top + m.cy - 1)),
               Qt::AlignRight | Qt::AlignBottom, ui::fmtRes(119, number));
}
