#pragma once
// Reading text back from a widget's picture: how well it stands out, and where its ink is.
#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace tarq_test {

// The contrast ratio of two colours as readability guidelines define it: 1 (none) to 21;
// text wants at least 4.5.
inline double Contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a rectangle of a picture shows: its commonest colour (the face behind the text), the
// pixel that stands out most from it (the text's own colour, where a stroke is solid) and the
// box around every pixel that stands out at all (the ink). Faint gradients and smoothing at
// the very edge of a stroke stay below the ink threshold.
struct Ink {
    QColor Face;
    QColor Text;
    double Contrast = 1.0;
    QRect Box;
};

inline Ink ReadInk(const QImage& picture, const QRect& area, double inkThreshold = 1.5)
{
    const QRect inside = area & picture.rect();
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[picture.pixel(x, y) | 0xFF000000u];
    Ink ink;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            ink.Face = QColor::fromRgb(it.key());
        }
    ink.Text = ink.Face;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = QColor::fromRgb(picture.pixel(x, y));
            const double contrast = Contrast(pixel, ink.Face);
            if (contrast > ink.Contrast) {
                ink.Contrast = contrast;
                ink.Text = pixel;
            }
            if (contrast >= inkThreshold)
                ink.Box |= QRect(x, y, 1, 1);
        }
    return ink;
}

} // namespace tarq_test
