#pragma once
// What the screenshot tests check of a picture.
#include <QImage>
#include <QSet>

namespace shots_test {

// Distinct colours in a picture: a blank or single-colour window has one or two.
inline int ColourCount(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace shots_test
