/*
 * Holds an off-screen image for a window rectangle and draws it through a painter.
 */
#include "UiKit/MemBitmap.h"

#include <QPainter>
#include <QWidget>

int CMemBitmap::Create(QWidget* window, const QRect& rect)
{
    // The old image goes first, so after a failure CopyTo draws nothing.
    m_image = QImage();
    if (window == nullptr)
        return 0;
    if (rect.width() <= 0 || rect.height() <= 0)
        return 1;
    // Sized in device pixels, so that drawing stays sharp on scaled screens.
    const qreal ratio = window->devicePixelRatioF();
    // At a ratio of 1.5, a 100 by 40 rectangle gives 150 by 60 pixels.
    QImage image(rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return 1;
    image.setDevicePixelRatio(ratio);
    m_image = std::move(image);
    return 0;
}

void CMemBitmap::CopyTo(QPainter& painter, const QPoint& topLeft) const
{
    if (!m_image.isNull())
        painter.drawImage(topLeft, m_image);
}
