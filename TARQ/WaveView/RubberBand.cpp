/*
 * Outlines the span between the two stored corners, normalised so any drag direction works.
 */
#include "WaveView/RubberBand.h"

#include <QPainter>

void RubberBand::Draw(QPainter& p) const
{
    if (!m_active)
        return;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 255, 0), 1));
    p.drawRect(QRect(m_start, m_end).normalized());
}
