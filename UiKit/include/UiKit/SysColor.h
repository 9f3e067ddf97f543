#pragma once
#include <QColor>

#include <cstdint>

class QPalette;

// Colours are stored as COLORREF values (0x00BBGGRR) wherever the program keeps them.
namespace ui {

constexpr uint32_t colorRef(int r, int g, int b)
{
    return static_cast<uint32_t>(r & 0xFF) | (static_cast<uint32_t>(g & 0xFF) << 8) |
           (static_cast<uint32_t>(b & 0xFF) << 16);
}
constexpr int redOf(uint32_t c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }

inline QColor fromColorRef(uint32_t c)
{
    return QColor(redOf(c), greenOf(c), blueOf(c));
}
inline uint32_t toColorRef(const QColor& c)
{
    return colorRef(c.red(), c.green(), c.blue());
}

// The system colour indexes the drawing code asks for, with their numbers.
enum SysColorIndex : int {
    ColorScrollBar = 0,
    ColorBackground = 1,
    ColorActiveCaption = 2,
    ColorInactiveCaption = 3,
    ColorMenu = 4,
    ColorWindow = 5,
    ColorWindowFrame = 6,
    ColorMenuText = 7,
    ColorWindowText = 8,
    ColorCaptionText = 9,
    ColorActiveBorder = 10,
    ColorInactiveBorder = 11,
    ColorAppWorkspace = 12,
    ColorHighlight = 13,
    ColorHighlightText = 14,
    ColorBtnFace = 15,
    ColorBtnShadow = 16,
    ColorGrayText = 17,
    ColorBtnText = 18,
    ColorInactiveCaptionText = 19,
    ColorBtnHighlight = 20,
    Color3DDkShadow = 21,
    Color3DLight = 22,
    ColorInfoText = 23,
    ColorInfoBk = 24,
    ColorHotLight = 26,
    ColorGradientActiveCaption = 27,
    ColorGradientInactiveCaption = 28,
    ColorMenuHilight = 29,
    ColorMenuBar = 30,
};

// The system colour by index, taken from the application's palette (or the given one).
// An unknown index gives black, as the system does.
QColor sysQColor(int index);
QColor sysQColor(int index, const QPalette& palette);
uint32_t sysColor(int index);

} // namespace ui
