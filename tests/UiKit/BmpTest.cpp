/*
 * Compares the BMP writer's output with a header built by hand and with what Qt's own BMP reader
 * makes of it. A small sample picture is the common input, encoded at several bit depths. The
 * other tests make writing fail and check that no new file appears and that an existing one keeps
 * its bytes. Files go to temporary directories that are removed when the test ends.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

#include "UiKit/Bmp.h"
#include "support/FileLimits.h"

namespace {

// 3 x 2 pixels: odd width, so 24-bit rows need padding.
QImage sample()
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(2, 0, qRgb(0, 0, 255));
    img.setPixel(0, 1, qRgb(10, 20, 30));
    img.setPixel(1, 1, qRgb(200, 100, 50));
    img.setPixel(2, 1, qRgb(255, 255, 255));
    return img;
}

// Builds the header for the 3 x 2 sample, numbers low byte first. Only two bytes of each size are
// filled in, so 54 + imageSize must stay below 65536.
QByteArray expectedHeader(uint32_t bpp, uint32_t imageSize)
{
    // 14 bytes of file header and 40 of picture header, so the pixels begin at offset 54.
    const uint32_t fileSize = 54 + imageSize;
    const std::vector<uint8_t> h = {
        'B', 'M',
        uint8_t(fileSize), uint8_t(fileSize >> 8), 0, 0,
        0, 0, 0, 0,
        54, 0, 0, 0,
        40, 0, 0, 0,
        3, 0, 0, 0,
        2, 0, 0, 0,
        1, 0,
        uint8_t(bpp), 0,
        0, 0, 0, 0,
        uint8_t(imageSize), uint8_t(imageSize >> 8), 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    return QByteArray(reinterpret_cast<const char*>(h.data()), static_cast<qsizetype>(h.size()));
}

} // namespace

TEST(Bmp, HeaderIsExactAndPixelsReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QImage img = sample();
    const struct {
        int bpp;
        // Rows are padded to a multiple of four bytes: 3 pixels of 3 bytes make 9, padded to 12,
        // while 3 pixels of 4 bytes are 12 already.
        uint32_t rowBytes;
    } cases[] = {{24, 12}, {32, 12}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("view%1.bmp").arg(c.bpp));
        ASSERT_TRUE(ui::writeBmp(path, img, c.bpp));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const uint32_t imageSize = c.rowBytes * 2;
        ASSERT_EQ(bytes.size(), qsizetype(54 + imageSize)) << c.bpp;
        EXPECT_EQ(bytes.left(54), expectedHeader(static_cast<uint32_t>(c.bpp), imageSize)) << c.bpp;
        // Bottom-up: the file's first row is the picture's last, blue-green-red.
        EXPECT_EQ(uint8_t(bytes[54]), 30);
        EXPECT_EQ(uint8_t(bytes[55]), 20);
        EXPECT_EQ(uint8_t(bytes[56]), 10);

        const QImage back(path);
        ASSERT_FALSE(back.isNull()) << c.bpp;
        ASSERT_EQ(back.size(), img.size());
        // The mask drops the top byte, so only red, green and blue are compared.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                EXPECT_EQ(back.pixel(x, y) & 0xFFFFFF, img.pixel(x, y) & 0xFFFFFF) << c.bpp << " " << x << "," << y;
    }
}

TEST(Bmp, APictureThatFailsPartWayLeavesTheOldOneAsItWas)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("view.bmp"));
    ASSERT_TRUE(ui::writeBmp(path, sample(), 24));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray kept = old.readAll();
    old.close();
    {
        // The disk fills part-way through a picture larger than the old one.
        tarq_test::FileSizeLimit full(4096);
        // 200 rows of 600 bytes plus the header are 120054 bytes, far over the limit of 4096. The
        // old file has only 78.
        EXPECT_FALSE(ui::writeBmp(path, QImage(200, 200, QImage::Format_RGB32), 24));
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), kept);
    // Hidden entries are listed too, so a leftover temporary file would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("view.bmp")});
}

TEST(Bmp, SixteenBitsAndShallowScreens)
{
    const QImage img = sample();
    const QByteArray sixteen = ui::encodeBmp(img, 16);
    // 3 pixels of 2 bytes make 6, padded to 8 for each of the two rows.
    ASSERT_EQ(sixteen.size(), 54 + 8 * 2);
    // The first 16 is the bit depth, the second the number of pixel bytes; they are equal by
    // chance.
    EXPECT_EQ(sixteen.left(54), expectedHeader(16, 16));
    // 5-5-5: (10, 20, 30) keeps its top five bits per channel.
    const uint16_t first = uint16_t(uint8_t(sixteen[54]) | (uint8_t(sixteen[55]) << 8));
    // Shifted right by three the channels are 1, 2 and 3, which gives 1024 + 64 + 3 = 1091.
    EXPECT_EQ(first, uint16_t(((10 >> 3) << 10) | ((20 >> 3) << 5) | (30 >> 3)));
    const QImage back = QImage::fromData(sixteen, "BMP");
    ASSERT_FALSE(back.isNull());
    // The low three bits are lost in 5-5-5, so they are masked off on both sides.
    EXPECT_EQ(qRed(back.pixel(1, 1)) & 0xF8, 200 & 0xF8);

    // No colour table is written, so an 8-bit screen gets a 24-bit file.
    EXPECT_EQ(ui::encodeBmp(img, 8), ui::encodeBmp(img, 24));
}

TEST(Bmp, FailuresWriteNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(ui::writeBmp(dir.filePath(QStringLiteral("empty.bmp")), QImage(), 24));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("empty.bmp"))));
    // The folder in this path does not exist, and the writer reports that instead of creating it.
    EXPECT_FALSE(ui::writeBmp(dir.filePath(QStringLiteral("missing/view.bmp")), sample(), 24));
}
