/*
 * Stands in for a real drawing surface: a chart drawn onto it leaves plain records instead of
 * pixels. Each drawing call appends one record to a shared list, so list order is call order,
 * while the two measuring calls answer from constants and record nothing. A test draws first and
 * then picks records out by kind or by font. Nothing here empties the list, so a second drawing on
 * the same recorder adds to the first.
 */
#pragma once
// A chart canvas that records what is drawn, with fixed character metrics so that the layout
// can be checked to the pixel.
#include "Chart/ChartCanvas.h"

#include <string>
#include <vector>

namespace chart_test {

using namespace SIMPLE_CHART;

// One record type serves all kinds. A field the call has no value for keeps its default, so width
// 0 on a Fill means "not given".
struct Drawn {
    enum Kind { Text, Line, Fill, Frame, Square, Polyline } kind = Text;
    ChartRect rect;

    static Drawn Make(Kind k, const ChartRect& r)
    {
        Drawn d;
        d.kind = k;
        d.rect = r;
        return d;
    }
    std::wstring text;
    ChartFont font = ChartFont::Normal;
    int align = 0;
    COLORREF color = 0;
    int width = 0;
    std::vector<ChartPoint> points;
};

class ChartRecorder : public IChartCanvas {
public:
    static constexpr int kW = 8;
    static constexpr int kH = 16;

    std::vector<Drawn> drawn;

    ChartSize CharSize() override { return {kW, kH}; }
    // The font makes no difference and the count is in wchar_t units: L"Energy" is 6 * 8 = 48
    // wide.
    int TextWidth(ChartFont, const std::wstring& text) override { return kW * static_cast<int>(text.size()); }
    void Text(ChartFont font, const std::wstring& text, const ChartRect& box, int align, COLORREF color) override
    {
        Drawn d = Drawn::Make(Drawn::Text, box);
        d.text = text;
        d.font = font;
        d.align = align;
        d.color = color;
        drawn.push_back(d);
    }
    void Line(ChartPoint from, ChartPoint to, COLORREF color, int width) override
    {
        // The ends are kept as given and not sorted, so a line drawn leftwards has its larger x
        // first.
        Drawn d = Drawn::Make(Drawn::Line, ChartRect{from.x, from.y, to.x, to.y});
        d.color = color;
        d.width = width;
        drawn.push_back(d);
    }
    void FillRect(const ChartRect& rect, COLORREF color) override
    {
        Drawn d = Drawn::Make(Drawn::Fill, rect);
        d.color = color;
        drawn.push_back(d);
    }
    void FrameRect(const ChartRect& rect, COLORREF color, int width) override
    {
        Drawn d = Drawn::Make(Drawn::Frame, rect);
        d.color = color;
        d.width = width;
        drawn.push_back(d);
    }
    void Square(const ChartRect& rect, COLORREF fill, COLORREF) override
    {
        Drawn d = Drawn::Make(Drawn::Square, rect);
        // The outline colour is not kept; a test can check only the fill.
        d.color = fill;
        drawn.push_back(d);
    }
    void Polyline(const ChartPoint* points, int count, COLORREF color) override
    {
        Drawn d = Drawn::Make(Drawn::Polyline, ChartRect{});
        d.color = color;
        // Copied, so the record stays valid after the caller's array is gone.
        d.points.assign(points, points + count);
        drawn.push_back(d);
    }

    std::vector<Drawn> Of(Drawn::Kind kind) const
    {
        std::vector<Drawn> out;
        for (const Drawn& d : drawn) {
            if (d.kind == kind)
                out.push_back(d);
        }
        return out;
    }
    // Title and turned texts are left out unless their font is asked for.
    std::vector<std::wstring> Texts(ChartFont font = ChartFont::Normal) const
    {
        std::vector<std::wstring> out;
        for (const Drawn& d : drawn) {
            if (d.kind == Drawn::Text && d.font == font)
                out.push_back(d.text);
        }
        return out;
    }
};

} // namespace chart_test
