/*
 * Encodes a QImage as an uncompressed BMP of 16, 24 or 32 bits per pixel and writes it to disk.
 * encodeBmp builds the whole file in memory, header first and then the pixel rows; writeBmp passes
 * that buffer on for replacing the target only when it is not empty. A caller that names no depth
 * gets that of the primary screen.
 */
#include "UiKit/Bmp.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <cstdint>
#include <limits>
#include <string_view>

#include "Platform/FileReplacement.h"

namespace ui {

namespace {

constexpr int kHeaderSize = 54;

void put16(char* p, uint16_t v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

void put32(char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

int screenBitsPerPixel()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->depth() > 0 ? screen->depth() : 24;
}

QByteArray encodeBmp(const QImage& image, int bitsPerPixel)
{
    if (image.isNull())
        return {};
    // Depths other than 16 and 32 become 24, so a screen of 30 bits gives a 24-bit file.
    const int bpp = bitsPerPixel == 16 || bitsPerPixel == 32 ? bitsPerPixel : 24;
    const uint64_t width = static_cast<uint64_t>(image.width());
    const uint64_t height = static_cast<uint64_t>(image.height());
    // Rows are padded to whole 4-byte words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes.
    const uint64_t rowBytes = (width * static_cast<uint64_t>(bpp) + 31) / 32 * 4;
    const uint64_t imageSize = rowBytes * height;
    // The total must fit both the 32-bit size field of the header and an int.
    if (imageSize > std::numeric_limits<uint32_t>::max() - kHeaderSize ||
        imageSize > static_cast<uint64_t>(std::numeric_limits<int>::max() - kHeaderSize))
        return {};

    // The zero fill supplies the header fields not set below, the row padding and the fourth byte
    // of 32-bit pixels.
    QByteArray bytes(static_cast<qsizetype>(kHeaderSize + imageSize), '\0');
    char* h = bytes.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, static_cast<uint32_t>(kHeaderSize + imageSize));
    put32(h + 10, kHeaderSize);
    put32(h + 14, 40);
    put32(h + 18, static_cast<uint32_t>(width));
    put32(h + 22, static_cast<uint32_t>(height)); // positive: rows bottom-up
    put16(h + 26, 1);
    put16(h + 28, static_cast<uint16_t>(bpp));
    put32(h + 30, 0);
    put32(h + 34, static_cast<uint32_t>(imageSize));

    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (uint64_t y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(height - 1 - y)));
        char* dst = h + kHeaderSize + y * rowBytes;
        for (uint64_t x = 0; x < width; ++x) {
            const QRgb px = src[x];
            const int r = qRed(px), g = qGreen(px), b = qBlue(px);
            if (bpp == 16) {
                // Five bits per channel with red on top: r 255, g 128, b 8 give 31 << 10 | 16 << 5
                // | 1 = 0x7E01.
                put16(dst + 2 * x, static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
            } else {
                char* p = dst + x * static_cast<uint64_t>(bpp / 8);
                p[0] = static_cast<char>(b);
                p[1] = static_cast<char>(g);
                p[2] = static_cast<char>(r);
            }
        }
    }
    return bytes;
}

bool writeBmp(const QString& path, const QImage& image, int bitsPerPixel, std::string* why)
{
    const QByteArray bytes = encodeBmp(image, bitsPerPixel);
    if (bytes.isEmpty())
        return false;
    // An old picture of that name stays whole until the new one is.
    return platform::ReplaceFileWhole(path.toLocal8Bit().toStdString(),
                                      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), why);
}

bool writeBmp(const QString& path, const QImage& image)
{
    return writeBmp(path, image, screenBitsPerPixel());
}

} // namespace ui
