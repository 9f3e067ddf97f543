#pragma once
#include <QByteArray>
#include <QString>

#include <string>

class QImage;

// BMP export of pictures: a 14-byte file header and a 40-byte info header (54 bytes),
// uncompressed rows bottom-up, each padded to 4 bytes, no colour table.
namespace ui {

// The colour depth of the primary screen; 24 without a screen.
int screenBitsPerPixel();

// The file's bytes for image at 16, 24 or 32 bits per pixel. Depths below 16 would need a
// colour table, so they are written at 24. Empty for a null image or one too large for
// the format's 32-bit sizes.
QByteArray encodeBmp(const QImage& image, int bitsPerPixel);

// Replaces path whole with the picture. False, with nothing left behind and why given as
// the system words it (empty when the picture cannot be encoded), when the file cannot be
// written.
bool writeBmp(const QString& path, const QImage& image, int bitsPerPixel, std::string* why = nullptr);
bool writeBmp(const QString& path, const QImage& image);

} // namespace ui
