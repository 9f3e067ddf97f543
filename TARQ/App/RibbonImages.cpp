#include "App/RibbonImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ribbon_images {

namespace {

void DrawGlyph(QPainter& painter, const QRectF& cell, int index)
{
    const double s = cell.width();
    const QPointF c = cell.center();
    painter.setPen(QPen(Qt::white, std::max(1.0, s / 12.0)));
    painter.setBrush(Qt::NoBrush);
    switch (index % 5) {
    case 0:
        painter.drawEllipse(c, s / 4.5, s / 4.5);
        break;
    case 1:
        for (int i = 0; i < 3; ++i) {
            const double h = s * (0.2 + 0.15 * i);
            painter.drawLine(QPointF(cell.left() + s * (0.3 + 0.2 * i), cell.bottom() - s * 0.22),
                             QPointF(cell.left() + s * (0.3 + 0.2 * i), cell.bottom() - s * 0.22 - h));
        }
        break;
    case 2: {
        QPainterPath wave;
        wave.moveTo(cell.left() + s * 0.18, c.y());
        wave.cubicTo(c.x() - s * 0.15, cell.top() + s * 0.1, c.x() + s * 0.15, cell.bottom() - s * 0.1,
                     cell.right() - s * 0.18, c.y());
        painter.drawPath(wave);
        break;
    }
    case 3:
        painter.drawRect(QRectF(c.x() - s / 4.5, c.y() - s / 4.5, s / 2.25, s / 2.25));
        painter.drawLine(QPointF(c.x(), c.y() - s / 4.5), QPointF(c.x(), c.y() + s / 4.5));
        break;
    default:
        painter.drawPolygon(QPolygonF({QPointF(c.x(), cell.top() + s * 0.22), QPointF(cell.right() - s * 0.22, cell.bottom() - s * 0.25),
                                       QPointF(cell.left() + s * 0.22, cell.bottom() - s * 0.25)}));
        break;
    }
}

void DrawTile(QPainter& painter, const QRectF& cell, int index)
{
    const QColor base = QColor::fromHsv((index * 47) % 360, 150, 200);
    QLinearGradient gradient(cell.topLeft(), cell.bottomLeft());
    gradient.setColorAt(0, base.lighter(125));
    gradient.setColorAt(1, base.darker(115));
    painter.setPen(QPen(base.darker(150), 1));
    painter.setBrush(gradient);
    const double r = cell.width() / 6.0;
    painter.drawRoundedRect(cell.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    DrawGlyph(painter, cell, index / 7 + index);
}

} // namespace

QImage Strip(int side)
{
    QImage strip(kStripCount * side, side, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < kStripCount; ++i)
        DrawTile(painter, QRectF(i * side + 1, 1, side - 2, side - 2), i);
    return strip;
}

QImage ApplicationButton()
{
    QImage image(26, 26, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(30, 90, 170));
    painter.setPen(QPen(QColor(15, 50, 110), 1));
    painter.drawEllipse(QRectF(1, 1, 24, 24));
    QPainterPath wave;
    wave.moveTo(4, 13);
    wave.lineTo(8, 13);
    wave.lineTo(10, 6);
    wave.lineTo(13, 20);
    wave.lineTo(16, 9);
    wave.lineTo(18, 13);
    wave.lineTo(22, 13);
    painter.setPen(QPen(Qt::white, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(wave);
    return image;
}

QImage TabRow()
{
    QImage strip(5 * 16, 16, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    // Image 0: the About button, a blue "i".
    painter.setBrush(QColor(40, 110, 200));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 14, 14));
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(7, 7, 2, 5));
    painter.drawEllipse(QRectF(7, 3.5, 2, 2));
    for (int i = 1; i < 5; ++i)
        DrawTile(painter, QRectF(i * 16 + 1, 1, 14, 14), i);
    return strip;
}

QImage LocationGallery()
{
    QImage strip(7 * 48, 36, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPen outline(QColor(40, 80, 140), 2);
    const QBrush sensor(QColor(210, 60, 40));
    for (int i = 0; i < 7; ++i) {
        const double x = i * 48;
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        switch (i) {
        case 0: // linear
            painter.drawLine(QPointF(x + 6, 18), QPointF(x + 42, 18));
            break;
        case 1: // planar
            painter.drawRect(QRectF(x + 8, 5, 32, 26));
            break;
        case 2: // cube
            painter.drawRect(QRectF(x + 8, 11, 22, 20));
            painter.drawPolyline(QPolygonF({QPointF(x + 8, 11), QPointF(x + 18, 4), QPointF(x + 40, 4),
                                            QPointF(x + 40, 24), QPointF(x + 30, 31)}));
            painter.drawLine(QPointF(x + 30, 11), QPointF(x + 40, 4));
            break;
        case 3: // tank floor
            painter.drawEllipse(QPointF(x + 24, 18), 16, 14);
            break;
        case 4: // cylinder surface
        case 5: // solid cylinder
            painter.setBrush(i == 5 ? QBrush(QColor(200, 215, 235)) : QBrush(Qt::NoBrush));
            painter.drawRect(QRectF(x + 12, 8, 24, 22));
            painter.drawEllipse(QRectF(x + 12, 4, 24, 8));
            painter.drawEllipse(QRectF(x + 12, 26, 24, 8));
            break;
        default: // sphere
            painter.drawEllipse(QPointF(x + 24, 18), 15, 15);
            painter.drawEllipse(QRectF(x + 9, 14, 30, 8));
            break;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(sensor);
        painter.drawEllipse(QPointF(x + 12, 18), 2.5, 2.5);
        painter.drawEllipse(QPointF(x + 36, 18), 2.5, 2.5);
    }
    return strip;
}

} // namespace ribbon_images
