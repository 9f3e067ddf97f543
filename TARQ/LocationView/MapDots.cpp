#include "LocationView/MapDots.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Boxes start at most this far left of (above) the map and still reach into it.
constexpr int kMargin = 5;

// The pixels of a point's mark around its pixel, as the painter draws a 2 x 2 ellipse in a
// red pen 2 pixels wide there: written straight into the layer, a mark costs a few stores.
const std::vector<QPoint>& MarkPixels()
{
    static const std::vector<QPoint> pixels = [] {
        constexpr int kCentre = 8;
        QImage image(2 * kCentre, 2 * kCentre, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setPen(QPen(QColor(255, 0, 0), 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(kCentre - 1, kCentre - 1, 2, 2));
        }
        std::vector<QPoint> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    out.emplace_back(x - kCentre, y - kCentre);
        return out;
    }();
    return pixels;
}

} // namespace

void MapDots::Reset(QSize size)
{
    m_size = size;
    m_count = 0;
    m_layer = size.isEmpty() ? QImage() : QImage(size, QImage::Format_ARGB32_Premultiplied);
    if (!m_layer.isNull())
        m_layer.fill(Qt::transparent);
    for (auto& first : m_first)
        first.clear();
}

std::optional<MapDots::Reach> MapDots::ReachOf(double at)
{
    // As the box tests it: from at - 3 to that plus 5, both edges in.
    const double left = at - 3;
    const double right = left + 5;
    if (!std::isfinite(left) || std::abs(left) > 1e9)
        return std::nullopt;
    const double first = std::ceil(left);
    return Reach{static_cast<int>(first), std::floor(right) - first >= 5};
}

void MapDots::Index(QPointF p, uint32_t number)
{
    const std::optional<Reach> x = ReachOf(p.x());
    const std::optional<Reach> y = ReachOf(p.y());
    const int w = m_size.width(), h = m_size.height();
    if (!x || !y || x->first < -kMargin || x->first >= w || y->first < -kMargin || y->first >= h)
        return;
    std::vector<uint32_t>& first = m_first[size_t(x->wide) | size_t(y->wide) << 1];
    if (first.empty())
        first.assign(size_t(w + kMargin) * size_t(h + kMargin), 0);
    uint32_t& cell = first[size_t(y->first + kMargin) * size_t(w + kMargin) + size_t(x->first + kMargin)];
    if (cell == 0)
        cell = number + 1;
}

void MapDots::Mark(QPointF p)
{
    const int w = m_layer.width(), h = m_layer.height();
    // On its nearest pixel; a mark wholly off the map is not drawn.
    if (!(std::abs(p.x()) < 1e9 && std::abs(p.y()) < 1e9) || p.x() < -kMargin || p.y() < -kMargin ||
        p.x() > w + kMargin || p.y() > h + kMargin)
        return;
    const int cx = static_cast<int>(std::lround(p.x()));
    const int cy = static_cast<int>(std::lround(p.y()));
    for (const QPoint& d : MarkPixels()) {
        const int x = cx + d.x(), y = cy + d.y();
        if (x >= 0 && y >= 0 && x < w && y < h)
            reinterpret_cast<QRgb*>(m_layer.scanLine(y))[x] = qRgb(255, 0, 0);
    }
}

void MapDots::Add(std::span<const QPointF> points)
{
    for (const QPointF& p : points) {
        if (!m_layer.isNull())
            Mark(p);
        // A number past what a cell holds is drawn but names no tooltip.
        if (m_count < UINT32_MAX - 1)
            Index(p, static_cast<uint32_t>(m_count));
        ++m_count;
    }
}

std::optional<size_t> MapDots::FirstAt(QPoint at) const
{
    const int w = m_size.width(), h = m_size.height();
    if (at.x() < 0 || at.y() < 0 || at.x() >= w || at.y() >= h)
        return std::nullopt;
    uint32_t best = 0;
    for (size_t kind = 0; kind < m_first.size(); ++kind) {
        const std::vector<uint32_t>& first = m_first[kind];
        if (first.empty())
            continue;
        // A box starting at x reaches x + 4, or x + 5 when wide.
        const int across = (kind & 1) != 0 ? 5 : 4;
        const int down = (kind & 2) != 0 ? 5 : 4;
        for (int y = std::max(at.y() - down, -kMargin); y <= at.y(); ++y)
            for (int x = std::max(at.x() - across, -kMargin); x <= at.x(); ++x) {
                const uint32_t cell = first[size_t(y + kMargin) * size_t(w + kMargin) + size_t(x + kMargin)];
                if (cell != 0 && (best == 0 || cell < best))
                    best = cell;
            }
    }
    if (best == 0)
        return std::nullopt;
    return best - 1;
}
