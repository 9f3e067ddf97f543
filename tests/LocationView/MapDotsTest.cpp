// The located points of a flat map: drawn once into a layer, and the first point under a
// pixel found without going through every point.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cmath>

#include <optional>
#include <random>
#include <vector>

#include "LocationView/MapDots.h"

namespace {

// What the tooltip asks: the first point whose 5 x 5 box, 3 pixels up and left of it, holds
// the pixel, every point looked at.
std::optional<size_t> FirstByBoxes(const std::vector<QPointF>& points, QPoint at)
{
    for (size_t i = 0; i < points.size(); ++i)
        if (QRectF(points[i].x() - 3, points[i].y() - 3, 5, 5).contains(at))
            return i;
    return std::nullopt;
}

} // namespace

// Points on whole pixels reach 3 up and left and 2 down and right; a point between pixels
// reaches the pixels its box covers. The first point wins where boxes overlap.
TEST(MapDots, ThePointUnderAPixelIsTheFirstWhoseBoxHoldsIt)
{
    MapDots dots;
    dots.Reset(QSize(100, 60));
    const std::vector<QPointF> points = {{10, 10}, {10.5, 20.25}, {10, 10}, {11, 11}, {0, 0}, {99, 59}, {-4, 30}};
    dots.Add(points);
    EXPECT_EQ(dots.Count(), points.size());
    const struct {
        QPoint at;
        std::optional<size_t> first;
    } cases[] = {
        {{10, 10}, 0},        {{7, 7}, 0},          {{12, 12}, 0},   {{13, 13}, 3},   {{14, 14}, std::nullopt},
        {{6, 10}, std::nullopt}, {{8, 18}, 1},      {{12, 22}, 1},   {{7, 18}, std::nullopt}, {{8, 17}, std::nullopt},
        {{13, 22}, std::nullopt}, {{0, 0}, 4},      {{2, 2}, 4},     {{99, 59}, 5},   {{96, 56}, 5},
        {{0, 30}, std::nullopt}, {{100, 30}, std::nullopt}, {{-1, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dots.FirstAt(c.at), c.first) << c.at.x() << ", " << c.at.y();
    // A point at -4 reaches -7 to -2: nothing on the map.
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(dots.FirstAt({x, 30}), std::nullopt) << x;
}

// Many points, on whole pixels, between them, on and off the map, a few thousand pixels
// asked: the answer is always the one every point's box gives.
TEST(MapDots, EveryPixelNamesWhatTheBoxesOfAllPointsName)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> whole(-8, 88);
    std::uniform_real_distribution<double> anywhere(-8.0, 88.0);
    std::vector<QPointF> points;
    for (int i = 0; i < 600; ++i) {
        const int kind = i % 3;
        const double x = kind == 0 ? whole(rng) : anywhere(rng);
        const double y = kind == 1 ? whole(rng) : anywhere(rng);
        points.emplace_back(x, kind == 2 ? double(whole(rng)) + 0.5 : y);
    }
    MapDots dots;
    dots.Reset(QSize(80, 70));
    // In two batches, as a map takes the points located between two paints.
    dots.Add(std::span(points).first(250));
    dots.Add(std::span(points).subspan(250));
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(dots.FirstAt({x, y}), FirstByBoxes(points, {x, y})) << x << ", " << y;
}

// Each point is drawn as the painter draws a 2 x 2 ellipse in a 2-pixel red pen around its
// nearest pixel, on a transparent layer, at the edges too; a reset clears the layer and the
// points.
TEST(MapDots, ThePointsAreDrawnAsEllipsesOnTheirNearestPixels)
{
    const QSize size(50, 40);
    const std::vector<QPointF> points = {{10, 10}, {30.4, 20.6}, {0, 0}, {49.5, 39.2}, {-1.4, 20}, {-30, 5}, {25, 90}};
    MapDots dots;
    dots.Reset(size);
    dots.Add(points);
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.setBrush(Qt::NoBrush);
        for (const QPointF& p : points)
            painter.drawEllipse(QRectF(std::round(p.x()) - 1, std::round(p.y()) - 1, 2, 2));
    }
    ASSERT_EQ(dots.Layer().size(), size);
    EXPECT_EQ(dots.Layer(), drawn);
    EXPECT_EQ(dots.Layer().pixel(30, 21), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(dots.Layer().pixel(20, 30)), 0);

    dots.Reset(size);
    EXPECT_EQ(dots.Count(), 0u);
    EXPECT_EQ(qAlpha(dots.Layer().pixel(10, 10)), 0);
    EXPECT_EQ(dots.FirstAt({10, 10}), std::nullopt);
}
