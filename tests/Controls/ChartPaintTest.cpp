// The chart painted into an image through the QPainter canvas.
#include "Chart/QtChartCanvas.h"
#include "Chart/ScChart.h"
#include "UiKit/RibbonStyle.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cstdlib>

using namespace SIMPLE_CHART;

namespace {

QImage Paint(CScChart& chart, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    DrawChart(chart, painter, image.rect());
    return image;
}

// Pixels close to a colour; smoothed text is only near its colour at the edges.
int CountColour(const QImage& image, QRect area, QRgb colour)
{
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                     std::abs(qBlue(p) - qBlue(colour)) < 120;
        }
    }
    return n;
}

} // namespace

TEST(ChartPaint, BarsLinesAndLegendReachThePicture)
{
    CScChart chart;
    const int bars = chart.AddSeries(0, 0x0000FF, L"撞击数", 0, 0); // red in COLORREF
    const int line = chart.AddSeries(1, 0xFF0000, L"Energy", 0, 1);  // blue
    for (int x = 1; x <= 10; ++x) {
        chart.Series(bars)->AddPoint(x, x * 3);
        chart.Series(line)->AddPoint(x, 100.0 / x);
    }
    const QImage image = Paint(chart, 640, 400);

    const SeriesDrawRecord* r = chart.DrawRecord(bars);
    ASSERT_GT(r->XScale, 0);
    const int px = static_cast<int>((5 - r->XMin) / r->XScale) + r->PlotBox.left;
    EXPECT_EQ(image.pixel(px, r->PlotBox.bottom - 2) & 0xFFFFFF, 0xFF0000u);
    // The line crosses the plot; the legend frame is black at the right.
    EXPECT_GT(CountColour(image, QRect(r->PlotBox.left, r->PlotBox.top, r->PlotBox.right - r->PlotBox.left, r->PlotBox.bottom - r->PlotBox.top), 0x0000FF), 50);
    EXPECT_GT(CountColour(image, QRect(r->PlotBox.right, 0, 640 - r->PlotBox.right, 80), 0x000000), 20);
}

TEST(ChartPaint, SingleSeriesNameStandsBesideItsAxis)
{
    CScChart chart;
    const int i = chart.AddSeries(2, 0x008000, L"Amplitude(dB)", 1, 1);
    chart.Series(i)->AddPoint(1.5, 40);
    chart.Series(i)->AddPoint(3.5, 60);
    chart.SetTitle(L"X:Amplitude(dB)");
    const QImage image = Paint(chart, 500, 300);
    const SeriesDrawRecord* r = chart.DrawRecord(i);
    // The turned caption lies left of the axis labels, in the series colour.
    EXPECT_GT(CountColour(image, QRect(0, r->PlotBox.top, 30, r->PlotBox.bottom - r->PlotBox.top), 0x008000), 20);
    // The caption under the plot is black.
    EXPECT_GT(CountColour(image, QRect(0, r->PlotBox.bottom + 25, 500, 300), 0x000000), 20);
}

// The fonts are made from the height h of "A" in the painter's font at the first drawing:
// Arial of weight 400, the normal and the turned font h high, the title trunc(1.4 h).
TEST(ChartPaint, FontsAreArialOfWeight400MadeFromTheMeasuredHeight)
{
    CScChart chart;
    const int i = chart.AddSeries(0, 0x0000FF, L"Hits", 0, 0);
    chart.Series(i)->AddPoint(1, 2);
    chart.SetTitle(L"X:Channel");
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(20);
    painter.setFont(font);
    const int h = QFontMetrics(font, &image).height();
    QtChartCanvas canvas(painter);
    chart.Draw(canvas, {0, 0, 400, 300});

    const struct {
        ChartFont font;
        int height;
    } cases[] = {{ChartFont::Normal, h}, {ChartFont::Title, static_cast<int>(1.4 * h)}, {ChartFont::Vertical, h}};
    for (const auto& c : cases) {
        const QFont& made = canvas.Font(c.font);
        EXPECT_EQ(made.weight(), QFont::Normal) << static_cast<int>(c.font);
        EXPECT_EQ(made.families(), ui::uiFont(QStringLiteral("Arial")).families());
        const int height = QFontMetrics(made, &image).height();
        EXPECT_LE(height, c.height) << static_cast<int>(c.font);
        EXPECT_GE(height, c.height - 2) << static_cast<int>(c.font);
    }
}
