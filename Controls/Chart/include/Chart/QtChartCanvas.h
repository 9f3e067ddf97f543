#pragma once
#include "Chart/ChartCanvas.h"
#include "Chart/ScChart.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QVector>

class QPainter;

namespace SIMPLE_CHART {

// The chart's canvas on a QPainter (a QImage back buffer or a widget). Fonts: Arial of weight
// 400 (its Linux substitutes, CJK glyphs from the Chinese family) as high as the chart asks,
// the vertical axis caption the normal font turned to read upwards at the left of its box.
class QtChartCanvas : public IChartCanvas {
public:
    explicit QtChartCanvas(QPainter& painter);

    ChartSize CharSize() override;
    void MakeFonts(int charHeight) override;
    int TextWidth(ChartFont font, const std::wstring& text) override;
    void Text(ChartFont font, const std::wstring& text, const ChartRect& box, int align, COLORREF color) override;
    void Line(ChartPoint from, ChartPoint to, COLORREF color, int width) override;
    void FillRect(const ChartRect& rect, COLORREF color) override;
    void FrameRect(const ChartRect& rect, COLORREF color, int width) override;
    void Square(const ChartRect& rect, COLORREF fill, COLORREF outline) override;
    void Polyline(const ChartPoint* points, int count, COLORREF color) override;

    // The font the chart's texts of that kind are drawn in.
    const QFont& Font(ChartFont font) const;

private:

    QPainter& m_painter;
    QFont m_normal;
    QFont m_title;
    QVector<QPoint> m_points;
};

// Convenience for owners that paint with a QPainter.
void DrawChart(CScChart& chart, QPainter& painter, const QRect& area);
void DrawChartReadout(CScChart& chart, QPainter& painter, const QPoint& mouse);

} // namespace SIMPLE_CHART
