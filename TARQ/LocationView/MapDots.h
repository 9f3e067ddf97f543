#pragma once
// The located points as a flat map shows them: each drawn once into a layer of the map's size
// as it comes, and for each pixel the first point whose tooltip box holds it. A paint and a
// mouse move then cost what the map shows, however many points the view holds.
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class MapDots {
public:
    // Empties the layer and the index for a map of this size.
    void Reset(QSize size);
    QSize Size() const { return m_size; }
    // How many points were taken: the number the next one gets.
    size_t Count() const { return m_count; }
    // The next points in their order, at their map positions: drawn on their nearest pixel (a
    // 2 x 2 ellipse in a red pen 2 pixels wide) and indexed.
    void Add(std::span<const QPointF> points);
    // The first point whose tooltip box, 5 x 5 pixels with its top-left corner 3 pixels up and
    // left of the point, holds the pixel (edges included); none outside the map.
    std::optional<size_t> FirstAt(QPoint at) const;
    // The points drawn so far over a transparent background.
    const QImage& Layer() const { return m_layer; }

private:
    // A box's first column (row) and whether it holds 6 pixel columns rather than 5: a point on
    // a whole pixel reaches both edges.
    struct Reach {
        int first = 0;
        bool wide = false;
    };
    static std::optional<Reach> ReachOf(double at);
    void Index(QPointF p, uint32_t number);
    void Mark(QPointF p);

    QSize m_size;
    size_t m_count = 0;
    QImage m_layer;
    // Per kind of box (wide across, wide down), one past the number of the first point whose
    // box starts at each pixel of [-5, width) x [-5, height); 0 for none. Made when first needed.
    std::array<std::vector<uint32_t>, 4> m_first;
};
