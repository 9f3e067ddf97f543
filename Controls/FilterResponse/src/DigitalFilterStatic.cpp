/*
 * Keeps a copy of the values and paints them on a black background. Each paint works the whole
 * scene out again from Fields, the values and the widget's current size and font, so no cached
 * layout can go stale.
 */
#include "FilterResponse/DigitalFilterStatic.h"

#include <QFontMetrics>
#include <QPainter>

#include "UiKit/SysColor.h"

CDigitalFilterStatic::CDigitalFilterStatic(QWidget* parent) : QWidget(parent) {}

void CDigitalFilterStatic::SetCoefficients(const double* values, int n)
{
    if (values == nullptr || n <= 0)
        m_values.clear();
    else
        m_values.assign(values, values + n);
}

filterplot::Scene CDigitalFilterStatic::Compose() const
{
    const QFontMetrics fm(font());
    return filterplot::Compose(Fields, m_values, width(), height(), fm.height(), fm.averageCharWidth());
}

void CDigitalFilterStatic::paintEvent(QPaintEvent*)
{
    const filterplot::Scene scene = Compose();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QFontMetrics fm(font());
    painter.setPen(QPen(ui::fromColorRef(kGridColour), 1, Qt::DotLine));
    for (const auto& line : scene.grid)
        painter.drawLine(line.from.x, line.from.y, line.to.x, line.to.y);
    painter.setPen(ui::fromColorRef(kCurveColour));
    // Labels are placed by their top-left corner.
    for (const auto& label : scene.labels)
        painter.drawText(label.x, label.y + fm.ascent(), QString::fromStdString(label.text));
    if (scene.curve.size() >= 2) {
        const filterplot::Rect& p = scene.plot;
        // Set after the labels, which may lie in the margins and would be cut off. The + 1 keeps
        // the right and bottom grid lines inside: edges 30 and 430 span 401 pixels.
        painter.setClipRect(QRect(p.left, p.top, p.Width() + 1, p.Height() + 1));
        for (size_t i = 1; i < scene.curve.size(); ++i)
            painter.drawLine(scene.curve[i - 1].x, scene.curve[i - 1].y, scene.curve[i].x, scene.curve[i].y);
    }
}
