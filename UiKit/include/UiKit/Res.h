#pragma once
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// Texts and images of the user interface.
namespace ui {

// The string table's text for id in the current language; "" when the id is unknown.
QString str(unsigned id);

// Where str() reads from: LoadResString unless replaced (tests). An empty function
// restores the string table.
using StringLookup = std::function<std::string(unsigned id)>;
void setStringLookup(StringLookup lookup);

// The Chinese or the English text of a pair held in code (UTF-8), by the language index.
QString L(const char* zh, const char* en);
// The same pair chosen by the primary language identifier: Chinese only when it is 4.
// The two differ when English was chosen but its library is missing.
QString LZ(const char* zh, const char* en);

// printf with C formats in the C locale, whatever the process locale is, so that "%.3lf"
// always prints a point. The format and %s arguments are UTF-8.
QString fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with a string-table text as the format ("" for an unknown id).
QString fmtRes(unsigned id, ...);

// Equal-width images cut from one image strip by index, as the ribbon's image lists use.
class IconStrip {
public:
    IconStrip() = default;
    // Each image is imageWidth wide and as high as the strip.
    IconStrip(const QImage& strip, int imageWidth);

    // Adds the images of another strip of the same image size after those already here.
    void append(const QImage& strip);

    int count() const { return static_cast<int>(m_images.size()); }
    QSize imageSize() const { return m_size; }
    // A null image or icon for an index out of range (-1 means "none").
    QImage image(int index) const;
    QPixmap pixmap(int index) const;
    QIcon icon(int index) const;

private:
    QSize m_size;
    std::vector<QImage> m_images;
};

} // namespace ui
