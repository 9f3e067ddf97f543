/*
 * Paints one channel's strip from a shared wave cache: caption, curve and time axis. DrawCurve has
 * PlanStrip turn the cache into points and baselines in m_plan, then only paints what the plan
 * holds. The curve and the axis take their time window from the same cache, so they agree. Without
 * a cache the captions still appear, but no curve or time labels.
 */
#include "WaveView/KEMAllWaveDraw.h"

#include <QPainter>

#include "UiKit/Res.h"
#include "WaveView/WaveCache.h"

allwave::StripGeometry CKEMAllWaveDraw::Geometry() const
{
    allwave::StripGeometry g;
    g.box = rect;
    g.scale = zoom.vertical;
    if (m_cache != nullptr) {
        g.windowStart = m_cache->windowStart;
        g.windowEnd = m_cache->windowEnd;
    }
    return g;
}

void CKEMAllWaveDraw::DrawWave(QPainter& p, const WaveRecord* detail, const wave::TextMetrics& m,
                               const std::function<double(uint32_t)>& ratioOf)
{
    // The label first: the waveforms are drawn over it.
    DrawStripCaption(p, rect, static_cast<int>(0.3 * m.cx + rect.top), m,
                     wave::ChannelCaption(channel) + QStringLiteral("  "), captionColor);
    DrawCurve(p, detail, ratioOf);
}

void CKEMAllWaveDraw::DrawCurve(QPainter& p, const WaveRecord* detail, const std::function<double(uint32_t)>& ratioOf)
{
    if (m_cache == nullptr)
        return;
    static const allwave::DetailWaves kNone;
    // Detail waves count only if the caller passes a record, m_detail is set and detailCount is
    // above 0. The empty static gives the reference something lasting to bind to otherwise.
    const allwave::DetailWaves& used = detail != nullptr && m_detail != nullptr && detailCount > 0 ? *m_detail : kNone;
    const allwave::StripGeometry g = Geometry();
    allwave::PlanStrip(g, *m_cache, channel, used, float(ratioOf(uint32_t(channel))), m_plan);
    // A wave taller than its strip stays inside it.
    p.save();
    // QRect includes both corner points, hence the - 1: left 0 and right 100 clip to 100 columns.
    p.setClipRect(QRect(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1)));
    p.setPen(QPen(ui::fromColorRef(WaveColor()), 1));
    for (int i = 0; i < m_plan.Polylines(); ++i) {
        const int begin = m_plan.starts[size_t(i)];
        // starts holds only beginnings, so the last polyline ends with the points. Starts 0 and 5
        // with 8 points give 0 to 4 and 5 to 7.
        const int end = i + 1 < m_plan.Polylines() ? m_plan.starts[size_t(i + 1)] : int(m_plan.points.size());
        // A polyline of one point has no segment to draw, so it is painted as a dot.
        if (end - begin == 1)
            p.drawPoint(m_plan.points[size_t(begin)]);
        else
            p.drawPolyline(m_plan.points.data() + begin, end - begin);
    }
    // Without a baseline pen the wave colour stays in use. Baselines come last and lie over the
    // curve.
    if (m_baselinePen != nullptr)
        p.setPen(*m_baselinePen);
    const int mid = g.Mid();
    for (const auto& [from, to] : m_plan.baselines)
        p.drawLine(from, mid, to, mid);
    p.restore();
}

void CKEMAllWaveDraw::DrawCacheTimeAxis(QPainter& p, const wave::StripBox& client, const wave::TextMetrics& m)
{
    p.setPen(ui::fromColorRef(axisColor));
    p.drawText(QRect(m.Left(), m.Top() - static_cast<int>(1.2 * m.cy), 60 * m.cx, m.cy), Qt::AlignLeft | Qt::AlignTop,
               allwave::CacheAmplitudeCaption(ui::str(121), zoom.vertical));
    if (m_cache == nullptr)
        return;
    const allwave::TimeAxis axis =
        allwave::CacheTimeAxis(m_cache->windowStart, m_cache->windowEnd, m_cache->compress != 0, m_cache->gaps);
    const int top = client.bottom - m.Bottom();
    const std::vector<bool> shown = FittingAxisLabels(p, rect, axis.labels, m);
    // i counts twentieths of the strip's width and i / 4 the label, so axis.labels and shown need
    // six entries. In a strip 1000 wide, i = 8 puts label 2 at 400 from the left.
    for (int i = 0; i <= 20; i += 4) {
        if (!shown[size_t(i / 4)])
            continue;
        const int x = i * (rect.right - rect.left) / 20 + rect.left;
        const QString& label = axis.labels[size_t(i / 4)];
        // The last label ends at the strip's right edge; centred there, half of it would stick
        // out.
        if (i == 20)
            p.drawText(QRect(x - 400, top, 400, m.cy), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, label);
        else
            p.drawText(QRect(x - 200, top, 400, m.cy), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                       label);
    }
    const int unitTop = top + static_cast<int>(1.1 * m.cy);
    p.drawText(QRect(QPoint(rect.right - 10 * m.cx, unitTop), QPoint(rect.right, unitTop + m.cy - 1)),
               Qt::AlignRight | Qt::AlignTop, axis.unit);
}
