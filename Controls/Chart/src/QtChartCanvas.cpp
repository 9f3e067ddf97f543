/*
 * Carries out the chart's drawing calls on a QPainter, and offers two entry points that wrap a
 * painter in a canvas and hand it to the chart. Chart rectangles exclude their right and bottom
 * edges, while a QRect's right() and bottom() name the last pixel inside, so rectangles are
 * converted at this border. The chart sets the font size through MakeFonts; TextWidth and Text
 * then pick from the same fonts, which keeps measured widths true to the drawn text.
 */
#include "Chart/QtChartCanvas.h"

#include <algorithm>

#include "UiKit/RibbonStyle.h"
#include "UiKit/SysColor.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

namespace SIMPLE_CHART {

namespace {

QString ToQString(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

// A box from 10 to 15 becomes a QRect of width 5 that covers columns 10 to 14.
QRect ToQRect(const ChartRect& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

int QtAlign(int align)
{
    const int horizontal = align == AlignRight ? Qt::AlignRight : align == AlignHCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    return horizontal | Qt::AlignVCenter | Qt::TextSingleLine;
}

// Arial of weight 400 whose cell (ascent and descent) is at most height pixels, as high as
// that allows: a font asked for by its cell height, not its em size.
QFont ArialOfHeight(int height, const QPaintDevice* device)
{
    QFont font = ui::uiFont(QStringLiteral("Arial"));
    font.setWeight(QFont::Normal);
    int pixels = std::max(height, 1);
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetrics(font, device).height() > height)
        font.setPixelSize(--pixels);
    return font;
}

} // namespace

QtChartCanvas::QtChartCanvas(QPainter& painter) : m_painter(painter)
{
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setBackgroundMode(Qt::TransparentMode);
    // Until the chart gives its character height, the height of the painter's font.
    MakeFonts(QFontMetrics(m_painter.font(), m_painter.device()).height());
}

void QtChartCanvas::MakeFonts(int charHeight)
{
    m_normal = ArialOfHeight(charHeight, m_painter.device());
    m_title = ArialOfHeight(7 * charHeight / 5, m_painter.device()); // 1.4 h, in integers
}

const QFont& QtChartCanvas::Font(ChartFont font) const
{
    return font == ChartFont::Title ? m_title : m_normal;
}

// Measures the painter's current font, not the fonts of MakeFonts. Text changes that font, so the
// chart asks before it draws its first text.
ChartSize QtChartCanvas::CharSize()
{
    const QFontMetrics metrics(m_painter.font(), m_painter.device());
    return {metrics.horizontalAdvance(QLatin1Char('A')), metrics.height()};
}

int QtChartCanvas::TextWidth(ChartFont font, const std::wstring& text)
{
    const QFontMetrics metrics(Font(font), m_painter.device());
    return metrics.horizontalAdvance(ToQString(text));
}

void QtChartCanvas::Text(ChartFont font, const std::wstring& text, const ChartRect& box, int align, COLORREF color)
{
    if (text.empty())
        return;
    m_painter.setFont(Font(font));
    m_painter.setPen(ui::fromColorRef(color));
    if (font != ChartFont::Vertical) {
        m_painter.drawText(ToQRect(box), QtAlign(align), ToQString(text));
        return;
    }
    // Turned a quarter left: reads upwards in a strip one line high at the box's left edge.
    const int lineHeight = QFontMetrics(m_normal, m_painter.device()).height();
    // After the shift to the box's bottom left corner and the turn, local x runs up the screen and
    // local y to the right, so the box's height becomes the width the text is centred in. The
    // restore keeps the turn from reaching later calls.
    m_painter.save();
    m_painter.translate(box.left, box.bottom);
    m_painter.rotate(-90);
    m_painter.drawText(QRect(0, 0, box.bottom - box.top, lineHeight), Qt::AlignCenter | Qt::TextSingleLine, ToQString(text));
    m_painter.restore();
}

void QtChartCanvas::Line(ChartPoint from, ChartPoint to, COLORREF color, int width)
{
    m_painter.setPen(QPen(ui::fromColorRef(color), width, Qt::SolidLine, Qt::FlatCap));
    m_painter.drawLine(from.x, from.y, to.x, to.y);
}

void QtChartCanvas::FillRect(const ChartRect& rect, COLORREF color)
{
    if (!rect.IsEmpty())
        m_painter.fillRect(ToQRect(rect), ui::fromColorRef(color));
}

void QtChartCanvas::FrameRect(const ChartRect& rect, COLORREF color, int width)
{
    if (rect.IsEmpty())
        return;
    const QColor c = ui::fromColorRef(color);
    const int l = rect.left;
    const int t = rect.top;
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    // The bands lie inside the rectangle and shrink with a thin one: width 2 on a height of 1
    // gives a band of 1.
    const int band = std::min({width, w, h});
    m_painter.fillRect(l, t, w, band, c);
    m_painter.fillRect(l, rect.bottom - band, w, band, c);
    m_painter.fillRect(l, t, band, h, c);
    m_painter.fillRect(rect.right - band, t, band, h, c);
}

void QtChartCanvas::Square(const ChartRect& rect, COLORREF fill, COLORREF outline)
{
    if (rect.IsEmpty())
        return;
    const QRect r = ToQRect(rect);
    m_painter.fillRect(r, ui::fromColorRef(fill));
    m_painter.setPen(QPen(ui::fromColorRef(outline), 1));
    m_painter.setBrush(Qt::NoBrush);
    // A one pixel outline covers one column and one row more than the QRect's size, so the
    // rectangle is shrunk to keep it on the edge pixels of the fill.
    m_painter.drawRect(r.adjusted(0, 0, -1, -1));
}

void QtChartCanvas::Polyline(const ChartPoint* points, int count, COLORREF color)
{
    m_points.resize(count);
    for (int i = 0; i < count; ++i)
        m_points[i] = QPoint(points[i].x, points[i].y);
    m_painter.setPen(QPen(ui::fromColorRef(color), 1));
    m_painter.drawPolyline(m_points.constData(), count);
}

void DrawChart(CScChart& chart, QPainter& painter, const QRect& area)
{
    QtChartCanvas canvas(painter);
    // QRect's right() is left + width - 1: a width of 100 at 0 gives 99, and adding 1 makes the
    // excluded edge the chart expects.
    chart.Draw(canvas, {area.left(), area.top(), area.right() + 1, area.bottom() + 1});
}

// The mouse position must use the coordinates of the area last given to DrawChart, as the chart
// compares it with the plot box kept from that drawing.
void DrawChartReadout(CScChart& chart, QPainter& painter, const QPoint& mouse)
{
    QtChartCanvas canvas(painter);
    chart.DrawValueReadout(canvas, {mouse.x(), mouse.y()});
}

} // namespace SIMPLE_CHART
