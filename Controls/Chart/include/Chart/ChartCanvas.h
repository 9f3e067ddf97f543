#pragma once
#include "Chart/ScSeries.h"

#include <algorithm>
#include <string>

namespace SIMPLE_CHART {

// Rectangles are left, top, right, bottom in device pixels; right and bottom are outside.
struct ChartRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool operator==(const ChartRect&) const = default;
};

struct ChartPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ChartPoint&) const = default;
};

struct ChartSize {
    int cx = 0;
    int cy = 0;
};

enum class ChartFont { Normal, Title, Vertical };

// The left edge of a label width pixels wide that is wanted at left, held inside the graph's
// frame from frameLeft to frameRight (outside), so that a long label shows whole. A label
// wider than the frame starts at its left edge.
inline int LabelLeft(int left, int width, int frameLeft, int frameRight)
{
    return std::max(frameLeft, std::min(left, frameRight - width));
}

enum ChartAlign : int {
    AlignLeft = 0x0,
    AlignHCenter = 0x1,
    AlignRight = 0x2,
};

// What the chart draws with. All layout arithmetic stays in CScChart; a canvas only measures
// text and puts shapes on a surface (QPainter in the program, a recorder in tests). Every text
// is centred vertically in its box and kept on one line.
class IChartCanvas {
public:
    virtual ~IChartCanvas() = default;
    // Width and height of the letter "A" in the surface's current font.
    virtual ChartSize CharSize() = 0;
    // The chart's fonts for a character height h: the normal and the turned font h high, the
    // title font 7 h / 5. A canvas that draws no text may ignore it.
    virtual void MakeFonts(int charHeight) {}
    virtual int TextWidth(ChartFont font, const std::wstring& text) = 0;
    virtual void Text(ChartFont font, const std::wstring& text, const ChartRect& box, int align,
                      COLORREF color) = 0;
    virtual void Line(ChartPoint from, ChartPoint to, COLORREF color, int width) = 0;
    virtual void FillRect(const ChartRect& rect, COLORREF color) = 0;
    // A hollow outline drawn inside the rectangle, width pixels thick.
    virtual void FrameRect(const ChartRect& rect, COLORREF color, int width) = 0;
    // The rectangle filled with fill, its outermost pixels drawn in outline.
    virtual void Square(const ChartRect& rect, COLORREF fill, COLORREF outline) = 0;
    virtual void Polyline(const ChartPoint* points, int count, COLORREF color) = 0;
};

} // namespace SIMPLE_CHART
