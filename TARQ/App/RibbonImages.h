#pragma once
#include <QImage>

// The ribbon's pictures, drawn at start-up: the strips hold one distinct picture per index,
// so that the indexes of the command table stay meaningful.
namespace ribbon_images {

inline constexpr int kStripCount = 101;

// 101 images of side x side pixels (16 small, 32 large).
QImage Strip(int side);
// The application button's 26 x 26 image.
QImage ApplicationButton();
// Five 16-pixel images of the tab row.
QImage TabRow();
// Seven 48 x 36 pictures of the location gallery, in the gallery's order.
QImage LocationGallery();

} // namespace ribbon_images
